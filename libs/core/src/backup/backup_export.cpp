/*
 * Turns the export commands' JSON arguments into either backup document text or one profile's
 * pretty JSON, reading only the snapshot held in BackupExportSource. export_remote_backup_json
 * reads the optional remoteId and scope texts. It then lets choose_document pick between a
 * one-remote backup and a whole-library backup, embeds the default remote photo and encodes the
 * result with the platform name. export_profile_json requires a profileId argument, finds that
 * profile within the active remote, validates it for the platform and writes it out. Every failure
 * comes back as a message string on the error side of std::expected.
 */
#include "backup/backup_export.hpp"

#include <algorithm>

#include "backup/backup_document.hpp"
#include "backup/backup_messages.hpp"
#include "json/json_fields.hpp"
#include "model/key_ids.hpp"
#include "store/library_gate.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/remote_validation.hpp"

namespace zx {
namespace {

namespace msg = backup_msg;
using Json = nlohmann::json;

// The command names only appear inside kInvalidArgs messages, so a badly typed argument is
// reported together with the command it was passed to.
constexpr std::string_view kExportBackupCommand = "export_remote_backup_json";
constexpr std::string_view kExportProfileCommand = "export_profile_json";

// Wraps a message as the error side of any std::expected with a string error, so each function
// here can return it whatever its value type.
std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// An optional text argument: absent or null gives none; any other non-text fails the command.
std::expected<std::optional<std::string>, std::string> optional_text_arg(const Json& args,
                                                                         std::string_view key,
                                                                         std::string_view command) {
  // A key present with a null value counts as absent, so {"scope": null} behaves like leaving
  // scope out. A number such as 5 fails with the key, the command and the type complaint filled
  // into kInvalidArgs.
  const Json* v = jsonf::find(args, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string())
    return fail(fill_message(msg::kInvalidArgs, {key, command, jsonf::invalid_type(*v, "a string")}));
  return v->get<std::string>();
}

// A missing value and one of only white space are treated alike; callers use this to fall back to
// the active remote or profile instead of looking up an empty id.
bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_white_space(*text).empty();
}

std::expected<LibraryBackup, std::string> choose_document(const std::optional<std::string>& remote_id,
                                                          const std::optional<std::string>& scope,
                                                          const BackupExportSource& source,
                                                          std::uint64_t exported_at) {
  // Any remoteId, even a blank one, selects the remote path, and a non-blank scope then overrides
  // that choice. For example remoteId "" with scope "library" exports the whole library, while
  // remoteId "" alone exports the active remote.
  bool remote_path = remote_id.has_value();
  if (!is_blank(scope)) {
    const std::string_view trimmed = trim_white_space(*scope);
    // Scope is compared after trimming, so " remote " matches; any other non-blank text fails with
    // the trimmed value in the message.
    if (trimmed == kBackupScopeRemote) {
      remote_path = true;
    } else if (trimmed == kBackupScopeLibrary) {
      remote_path = false;
    } else {
      return fail(fill_message(msg::kUnsupportedScope, trimmed));
    }
  }

  if (remote_path) {
    const Remote* remote = nullptr;
    // A blank id falls back to the active remote. A non-blank one must match exactly after
    // trimming, and a miss fails instead of falling back.
    if (!is_blank(remote_id)) {
      const std::string_view id = trim_white_space(*remote_id);
      const auto& remotes = source.library.remotes;
      auto it = std::find_if(remotes.begin(), remotes.end(), [&](const Remote& r) { return r.id == id; });
      if (it == remotes.end()) return fail(fill_message(msg::kRemoteNotFound, id));
      remote = &*it;
    } else {
      remote = active_remote(source.library);
      if (!remote) return fail(std::string(msg::kNoActiveRemote));
    }
    // The remote path returns before the load errors are checked, so a single-remote backup is
    // built from whatever remote is in memory.
    return build_remote_backup(*remote, exported_at);
  }

  // Only the library path checks these, because only a library backup carries the library as a
  // whole and the chat-focus settings.
  if (source.library_load_error) return fail(fill_message(msg::kLibraryCorrupt, *source.library_load_error));
  if (source.chat_focus_load_error)
    return fail(fill_message(msg::kChatFocusCorrupt, *source.chat_focus_load_error));
  std::optional<Json> chat_focus;
  // The chat-focus value is left out of the document when chat_focus_to_value gives none.
  if (auto value = chat_focus_to_value(source.chat_focus)) chat_focus = std::move(*value);
  return build_library_backup(source.library, std::move(chat_focus), kBackupExportAppVersion, exported_at);
}

}  // namespace

std::expected<std::string, std::string> export_remote_backup_json(const Json& args,
                                                                  const BackupExportSource& source,
                                                                  std::uint64_t exported_at) {
  // Arguments are read in order, so a mistyped remoteId is reported before any problem with scope.
  auto remote_id = optional_text_arg(args, "remoteId", kExportBackupCommand);
  if (!remote_id) return fail(std::move(remote_id.error()));
  auto scope = optional_text_arg(args, "scope", kExportBackupCommand);
  if (!scope) return fail(std::move(scope.error()));

  auto backup = choose_document(*remote_id, *scope, source, exported_at);
  if (!backup) return fail(std::move(backup.error()));
  // The photo goes onto the built document's remotes, not onto source.library, which is const
  // here.
  embed_default_remote_photo(backup->remotes);
  auto text = encode_backup_json(*backup, source.platform);
  // Encoding errors are turned into their display text so the command still gives one message
  // string.
  if (!text) return fail(text.error().display());
  return std::move(*text);
}

std::expected<std::string, std::string> export_profile_json(const Json& args,
                                                            const BackupExportSource& source) {
  auto profile_id = optional_text_arg(args, "profileId", kExportProfileCommand);
  if (!profile_id) return fail(std::move(profile_id.error()));
  // Unlike remoteId, profileId must be present, and null counts as missing here too; a blank
  // string instead selects the active profile.
  if (!*profile_id) {
    return fail(fill_message(msg::kInvalidArgs,
                             {"profileId", kExportProfileCommand, jsonf::missing_field("profileId")}));
  }

  // Profiles are only looked up within the active remote, so an id that belongs to another remote
  // ends in kProfileNotFound.
  const Remote* remote = active_remote(source.library);
  if (!remote) return fail(std::string(msg::kNoActiveRemote));
  const Profile* profile = nullptr;
  if (!is_blank(*profile_id)) {
    const std::string_view id = trim_white_space(**profile_id);
    auto it = std::find_if(remote->profiles.begin(), remote->profiles.end(),
                           [&](const Profile& p) { return p.id == id; });
    // A non-blank id that matches nothing leaves profile null, which gives the same not-found
    // message as a remote with no active profile.
    if (it != remote->profiles.end()) profile = &*it;
  } else {
    profile = active_profile(*remote);
  }
  if (!profile) return fail(std::string(msg::kProfileNotFound));
  // Uses the same validate_profile check that read_single_profile applies on import, so the
  // profile is checked for this platform before it is written.
  if (auto ok = validate_profile(*profile, source.platform); !ok) return fail(std::move(ok.error()));
  // Our writer cannot fail, so kProfileWriteFailed has no path here.
  return profile_to_pretty_json(*profile);
}

}  // namespace zx
