/*
 * Decides whether a library may be written. check_library runs its checks in a fixed order and
 * returns the first failure. serialize_library runs those checks before producing pretty JSON and
 * measuring it. active_remote finds the remote that `active` names, which the last check requires.
 */
#include "store/library_gate.hpp"

#include "base/try.hpp"
#include "store/config_files.hpp"
#include "store/store_messages.hpp"
#include "util/message_template.hpp"
#include "validation/remote_validation.hpp"

#include <algorithm>

namespace zx {

std::expected<void, ConfigStoreError> check_library(const RemoteLibrary& library,
                                                    std::optional<std::string_view> platform) {
  if (library.version != kLibraryVersion)
    return std::unexpected(ConfigStoreError::message(store_msg::kUnsupportedVersion));
  if (library.remotes.size() > kMaxRemotes) {
    return std::unexpected(
        ConfigStoreError::message(fill_message(store_msg::kTooManyRemotes, {std::to_string(kMaxRemotes)})));
  }
  // With no platform, each remote is validated against an empty name, as a load does.
  const std::string_view platform_name = platform.value_or(std::string_view());
  for (std::size_t i = 0; i < library.remotes.size(); ++i) {
    const Remote& remote = library.remotes[i];
    if (auto ok = validate_remote(remote, platform_name); !ok) {
      return std::unexpected(ConfigStoreError::message(ok.error()));
    }
    // Each remote is compared with every earlier one; the size check above bounds this at 24
    // remotes, so at most 276 comparisons.
    for (std::size_t j = 0; j < i; ++j) {
      if (library.remotes[j].id == remote.id) {
        return std::unexpected(ConfigStoreError::message(store_msg::kRemoteIdInvalid));
      }
    }
  }
  // An empty library passes whatever `active` holds; with remotes, `active` must match one of
  // their ids.
  if (!library.remotes.empty() && active_remote(library) == nullptr) {
    return std::unexpected(ConfigStoreError::message(store_msg::kMissingActiveRemote));
  }
  return {};
}

std::expected<std::string, ConfigStoreError> serialize_library(const RemoteLibrary& library,
                                                               std::optional<std::string_view> platform) {
  ZX_TRY(check_library(library, platform));
  std::string text = library_to_pretty_json(library);
  // The limit applies to the pretty text, whose length is known only after serialising.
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
  // Shares the const search; the pointer it gives points into `library`, which the caller passed
  // as modifiable.
  return const_cast<Remote*>(active_remote(static_cast<const RemoteLibrary&>(library)));
}

}  // namespace zx
