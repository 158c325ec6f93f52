#pragma once

// The backup document "zentravox.backup.v1" (schema 2): the whole configuration (scope "library") or
// one remote (scope "remote"). Every writer builds, then embeds the default photo, then encodes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/library.hpp"
#include "store/config_store_error.hpp"

namespace zx {

inline constexpr std::string_view kBackupFormat = "zentravox.backup.v1";
inline constexpr std::uint32_t kBackupSchemaVersion = 2;
inline constexpr std::string_view kBackupExportAppVersion = "1.0.0";
inline constexpr std::string_view kBackupScopeLibrary = "library";
inline constexpr std::string_view kBackupScopeRemote = "remote";
inline constexpr std::size_t kMaxBackupRemotes = 24;
inline constexpr std::size_t kMaxBackupBytes = 30'000'000;

// Fields in written order.
struct LibraryBackup {
  std::string format{kBackupFormat};
  std::uint32_t schema_version = kBackupSchemaVersion;
  std::string app_version;  // written only when not empty
  std::uint64_t exported_at = 0;
  std::string scope;
  std::string active;  // written only when not empty
  std::vector<Remote> remotes;
  std::optional<nlohmann::json> settings;    // library scope, only when the library's settings have a key
  std::optional<nlohmann::json> chat_focus;  // library scope, the chat-focus settings as a value
};

// Whole seconds since the Unix epoch; 0 when the clock is before it.
std::uint64_t unix_time_secs();

LibraryBackup build_remote_backup(const Remote& remote, std::uint64_t exported_at);
LibraryBackup build_library_backup(const RemoteLibrary& library, std::optional<nlohmann::json> chat_focus,
                                   std::string_view app_version, std::uint64_t exported_at);

// True when the remote belongs to the built-in USB receiver by one of its connections.
bool is_receiver_remote(const Remote& remote);

// Gives every blank-image profile of the built-in receiver the default photo, in place.
void embed_default_remote_photo(std::vector<Remote>& remotes);

// The checks, then the text; `platform` is the backend's platform name ("darwin").
std::expected<std::string, ConfigStoreError> encode_backup_json(const LibraryBackup& backup,
                                                                std::string_view platform);

}  // namespace zx
