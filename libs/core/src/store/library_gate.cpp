#include "store/library_gate.hpp"

#include "store/config_files.hpp"
#include "store/store_messages.hpp"
#include "validation/remote_validation.hpp"

#include <algorithm>

namespace zx {

std::expected<void, ConfigStoreError> check_library(const RemoteLibrary& library,
                                                    std::optional<std::string_view> platform) {
  if (library.version != kLibraryVersion)
    return std::unexpected(ConfigStoreError::message(store_msg::kUnsupportedVersion));
  if (library.remotes.size() > kMaxRemotes) {
    return std::unexpected(ConfigStoreError::message(std::string(store_msg::kTooManyRemotesPrefix) +
                                                     std::to_string(kMaxRemotes) +
                                                     std::string(store_msg::kTooManyRemotesSuffix)));
  }
  const std::string_view platform_name = platform.value_or(std::string_view());
  for (std::size_t i = 0; i < library.remotes.size(); ++i) {
    const Remote& remote = library.remotes[i];
    if (auto ok = validate_remote(remote, platform_name); !ok) {
      return std::unexpected(ConfigStoreError::message(ok.error()));
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (library.remotes[j].id == remote.id) {
        return std::unexpected(ConfigStoreError::message(store_msg::kRemoteIdInvalid));
      }
    }
  }
  if (!library.remotes.empty() && active_remote(library) == nullptr) {
    return std::unexpected(ConfigStoreError::message(store_msg::kMissingActiveRemote));
  }
  return {};
}

std::expected<std::string, ConfigStoreError> serialize_library(const RemoteLibrary& library,
                                                               std::optional<std::string_view> platform) {
  if (auto ok = check_library(library, platform); !ok) return std::unexpected(ok.error());
  std::string text = library_to_pretty_json(library);
  if (text.size() > kMaxConfigBytes)
    return std::unexpected(ConfigStoreError::message(store_msg::kLibraryTooLarge));
  return text;
}

const Remote* active_remote(const RemoteLibrary& library) {
  if (library.active.empty()) return nullptr;
  auto it = std::find_if(library.remotes.begin(), library.remotes.end(),
                         [&](const Remote& remote) { return remote.id == library.active; });
  return it == library.remotes.end() ? nullptr : &*it;
}

Remote* active_remote(RemoteLibrary& library) {
  return const_cast<Remote*>(active_remote(static_cast<const RemoteLibrary&>(library)));
}

}  // namespace zx
