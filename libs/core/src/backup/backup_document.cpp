/*
 * Builds backup records from one remote or from the whole library, gives receiver profiles the
 * default photo, then checks a record and writes it as pretty JSON. The build functions copy the
 * remotes with their raw packets filled in. embed_default_remote_photo edits the built remotes in
 * place. encode_backup_json refuses a record it could not restore before it writes any text.
 */
#include "backup/backup_document.hpp"

#include <algorithm>
#include <chrono>

#include "backup/backup_messages.hpp"
#include "backup/default_remote_photo.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "model/key_ids.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/remote_validation.hpp"

namespace zx {
namespace {

namespace msg = backup_msg;

// Each remote as it travels: every button carries a raw packet, so the document imports without
// learning keys again.
std::vector<Remote> prepared_remotes(const std::vector<Remote>& remotes) {
  std::vector<Remote> out;
  out.reserve(remotes.size());
  // The input is const and each result is pushed as a new Remote, so the caller's remotes keep
  // their own packets.
  for (const Remote& remote : remotes) out.push_back(fill_derived_raw_packets(remote));
  return out;
}

bool is_receiver(std::uint16_t vendor, std::uint16_t product) {
  return vendor == kReceiverVendor && product == kReceiverProduct;
}

// Wraps a user-facing text as the ConfigStoreError failure that encode_backup_json returns.
std::unexpected<ConfigStoreError> fail(std::string text) {
  return std::unexpected(ConfigStoreError::message(text));
}

}  // namespace

std::uint64_t unix_time_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock before the epoch gives a negative count, which is clamped to 0 rather than cast to a
  // huge unsigned value.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

LibraryBackup build_remote_backup(const Remote& remote, std::uint64_t exported_at) {
  LibraryBackup backup;
  // A remote backup always carries the fixed export version; a library backup takes the caller's
  // version instead.
  backup.app_version = std::string(kBackupExportAppVersion);
  backup.exported_at = exported_at;
  backup.scope = std::string(kBackupScopeRemote);
  // The active id is the exported remote's own id, so encode_backup_json's active check finds it.
  backup.active = remote.id;
  backup.remotes = prepared_remotes({remote});
  return backup;
}

LibraryBackup build_library_backup(const RemoteLibrary& library, std::optional<nlohmann::json> chat_focus,
                                   std::string_view app_version, std::uint64_t exported_at) {
  LibraryBackup backup;
  backup.app_version = std::string(app_version);
  backup.exported_at = exported_at;
  backup.scope = std::string(kBackupScopeLibrary);
  backup.active = library.active;
  backup.remotes = prepared_remotes(library.remotes);
  // Null values, arrays and {} all leave settings absent, so no "settings" key is written.
  if (library.settings.is_object() && !library.settings.empty()) backup.settings = library.settings;
  backup.chat_focus = std::move(chat_focus);
  return backup;
}

bool is_receiver_remote(const Remote& remote) {
  return std::any_of(remote.connections.begin(), remote.connections.end(),
                     [](const Connection& c) { return is_receiver(c.vendor, c.product); });
}

void embed_default_remote_photo(std::vector<Remote>& remotes) {
  // The photo is encoded only on the first profile that needs it; later profiles in the same call
  // reuse that text.
  std::optional<std::string> photo;  // encoded at most once per call
  for (Remote& remote : remotes) {
    const bool receiver_remote = is_receiver_remote(remote);
    for (Profile& profile : remote.profiles) {
      // A profile whose image holds anything other than white space keeps its own image.
      if (!trim_white_space(profile.image).empty()) continue;
      // A profile qualifies through either its remote or itself. Example: a remote with no
      // receiver connection still gets the photo on a profile whose own vendor and product are the
      // receiver's.
      if (!receiver_remote && !is_receiver(profile.vendor, profile.product)) continue;
      if (!photo) photo = default_remote_photo_base64();
      profile.image = *photo;
    }
  }
}

std::expected<std::string, ConfigStoreError> encode_backup_json(const LibraryBackup& backup,
                                                                std::string_view platform) {
  if (backup.format != kBackupFormat) return fail(std::string(msg::kUnsupportedFormat));
  const std::string limit = std::to_string(kMaxBackupRemotes);
  // A remote-scope backup needs at least one remote, while a library backup may hold none; both
  // messages are filled with the limit, 24.
  if (backup.scope != kBackupScopeLibrary && backup.remotes.empty())
    return fail(fill_message(msg::kNeedRemotes, limit));
  if (backup.remotes.size() > kMaxBackupRemotes) return fail(fill_message(msg::kTooManyRemotes, limit));
  // An empty active id is allowed; any other value must match one of the remotes.
  if (!backup.active.empty() && std::none_of(backup.remotes.begin(), backup.remotes.end(),
                                             [&](const Remote& r) { return r.id == backup.active; })) {
    return fail(std::string(msg::kActiveUnknown));
  }
  // Each remote is validated, then compared only with the ones before it, so the first repeat
  // fails. The quadratic scan is bounded by the check of at most 24 remotes.
  for (std::size_t i = 0; i < backup.remotes.size(); ++i) {
    const Remote& remote = backup.remotes[i];
    if (auto ok = validate_remote(remote, platform); !ok) return fail(std::move(ok.error()));
    for (std::size_t j = 0; j < i; ++j) {
      if (backup.remotes[j].id == remote.id) return fail(std::string(msg::kDuplicateRemoteId));
    }
  }

  // Keys are written in LibraryBackup's field order; optional fields that are empty or absent are
  // left out.
  JsonWriter writer(JsonStyle::Pretty);
  writer.begin_object();
  writer.entry_string("format", backup.format);
  writer.entry_uint("schema_version", backup.schema_version);
  if (!backup.app_version.empty()) writer.entry_string("app_version", backup.app_version);
  writer.entry_uint("exported_at", backup.exported_at);
  writer.entry_string("scope", backup.scope);
  if (!backup.active.empty()) writer.entry_string("active", backup.active);
  write_remotes_pretty(backup.remotes, writer);
  if (backup.settings) writer.entry_json("settings", *backup.settings);
  if (backup.chat_focus) writer.entry_json("chat_focus", *backup.chat_focus);
  writer.end_object();
  std::string text = writer.take();
  // The size limit applies to the finished text, so large embedded photos count against it.
  if (text.size() > kMaxBackupBytes) return fail(std::string(msg::kTooLarge));
  // The document nests the settings and the chat-focus settings one level deeper than their own files,
  // so a file that loads can still be too deep for the import: such a backup could never be restored.
  if (json_text_depth(text) > kJsonMaxDepth)
    return fail(fill_message(msg::kTooDeep, std::to_string(kJsonMaxDepth)));
  return text;
}

}  // namespace zx
