/*
 * Reads import text into a checked ImportSet and applies it to a working copy of the remote
 * library, by merge or by replace. read_import_set tries four forms in order: a backup document
 * with a text format field, a library file with a remotes key, an older library file with version
 * 1 and profiles, and a single profile with a buttons array. Every remote it reads has its
 * triggers repaired from raw packets and is then validated. prepare_import adds the summary counts
 * and the chat-focus settings to write, without touching the library. apply_import_to_library
 * sends a single profile to apply_profile and everything else to apply_remotes, then migrates
 * voice triggers and copies the auto-focus flag onto the active remote.
 */
#include "backup/backup_import.hpp"

#include <algorithm>
#include <set>

#include "backup/backup_document.hpp"
#include "backup/backup_messages.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "model/key_ids.hpp"
#include "store/config_store.hpp"
#include "store/store_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/remote_validation.hpp"

namespace zx {
namespace {

namespace msg = backup_msg;
using Json = nlohmann::json;

// These caps are checked when applying, not when reading. A merge fails once the library would
// pass 24 remotes, and appending a profile fails when the active remote already holds 24.
constexpr std::size_t kMaxImportRemotes = 24;
constexpr std::size_t kMaxImportProfiles = 24;

// Reading failures: a plain reason, or the display form of a store error.
std::unexpected<std::string> parse_failure(std::string_view text) {
  return std::unexpected(std::string(text));
}
std::unexpected<std::string> parse_failure(const ConfigStoreError& error) {
  return parse_failure(error.display());
}

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// A button that was exported without its key id but with its raw packet gets the key id back.
void fill_triggers_from_raw_packets(std::vector<Button>& buttons) {
  for (Button& button : buttons) {
    // Only rebindable buttons with no trigger but a raw packet are touched; a button that already
    // has a trigger keeps it even if its packet would give another.
    if (!is_rebindable_role(button.role) || !button.trigger.empty() || !button.raw_packet) continue;
    const RawKeyPacket& packet = *button.raw_packet;
    if (!packet.usage_page || !packet.usage) continue;
    const std::uint32_t page = *packet.usage_page;
    const std::uint32_t usage = *packet.usage;
    // Only pages 7, 9 and 12 with usages from 1 to 65535 become a trigger; for example page 7 with
    // usage 4 gives "hid:7:4". Any other packet leaves the trigger empty for validation to judge.
    if ((page != 7 && page != 9 && page != 12) || usage < 1 || usage > 65535) continue;
    button.trigger = "hid:" + std::to_string(page) + ":" + std::to_string(usage);
  }
}

std::expected<void, std::string> repair_and_validate(Remote& remote, std::string_view platform) {
  // Repair comes first so validate_remote sees the restored triggers.
  for (Profile& profile : remote.profiles) fill_triggers_from_raw_packets(profile.buttons);
  return validate_remote(remote, platform);
}

std::expected<ImportSet, std::string> read_library_file(std::string_view text, std::string_view platform) {
  // The library form is parsed again from the raw text by the library file reader, not taken from
  // the document already parsed.
  auto library = parse_library_json(text);
  if (!library) return parse_failure(library.error());
  ImportSet set;
  for (Remote& remote : library->remotes) {
    // One invalid remote rejects the whole file; no partial set is returned.
    if (auto ok = repair_and_validate(remote, platform); !ok) return parse_failure(ok.error());
  }
  set.remotes = std::move(library->remotes);
  set.active = std::move(library->active);
  // A library file always counts as library scope, so replacing with it replaces every remote.
  set.scope = std::string(kBackupScopeLibrary);
  // Settings that are empty or not an object are dropped, so merging such a file leaves the
  // current settings untouched.
  if (library->settings.is_object() && !library->settings.empty())
    set.settings = std::move(library->settings);
  return set;
}

// A profile exported without a name still imports: it is stored under the default profile name (the
// remote made for it is named by the import), since a stored profile needs a name.
Profile with_stored_name(Profile profile) {
  if (trim_white_space(profile.name).empty()) profile.name = default_profile_name();
  return profile;
}

std::expected<ImportSet, std::string> read_single_profile(const Json& document, std::string_view platform) {
  // Works on a copy because the document is const; the "serial" field is removed before the
  // profile is read.
  Json object = document;
  object.erase("serial");
  auto profile = read_profile(object);
  if (!profile) return parse_failure(ConfigStoreError::json(profile.error()));
  fill_triggers_from_raw_packets(profile->buttons);
  // The default name goes only onto the copy being validated, while the set keeps the original
  // name. The apply path adds the default again through with_stored_name or remote_for_profile.
  if (auto ok = validate_profile(with_stored_name(*profile), platform); !ok) return parse_failure(ok.error());
  ImportSet set;
  set.profile = std::move(*profile);
  return set;
}

std::expected<ImportSet, std::string> read_backup_document(const Json& document, std::string_view platform) {
  ImportSet set;
  const Json* remotes = jsonf::find(document, "remotes");
  // Unlike a library file, a backup document must hold a remotes array. An empty array still
  // reads, but apply_remotes refuses it unless it replaces a library or fills an empty one.
  if (!remotes || !remotes->is_array()) return parse_failure(msg::kImportNoRemotes);
  for (const Json& value : *remotes) {
    auto remote = parse_remote_value(value);
    if (!remote) return parse_failure(remote.error());
    if (auto ok = repair_and_validate(*remote, platform); !ok) return parse_failure(ok.error());
    set.remotes.push_back(std::move(*remote));
  }

  if (const Json* active = jsonf::find(document, "active")) {
    if (!active->is_string()) return parse_failure(msg::kImportActiveNotText);
    // An empty active string is allowed and names no remote; a non-empty one must match a remote
    // id in this document.
    set.active = active->get<std::string>();
    if (!set.active.empty() && std::none_of(set.remotes.begin(), set.remotes.end(),
                                            [&](const Remote& r) { return r.id == set.active; })) {
      return parse_failure(msg::kActiveUnknown);
    }
  }

  if (const Json* scope = jsonf::find(document, "scope")) {
    if (!scope->is_string() || (*scope != kBackupScopeLibrary && *scope != kBackupScopeRemote)) {
      return parse_failure(msg::kImportScopeInvalid);
    }
    set.scope = scope->get<std::string>();
  } else {
    // Without a scope field, exactly one remote means a remote backup and zero or several mean a
    // library backup; for example two remotes give "library".
    set.scope = std::string(set.remotes.size() == 1 ? kBackupScopeRemote : kBackupScopeLibrary);
  }
  const bool remote_scope = set.scope == kBackupScopeRemote;
  // An explicit "remote" scope with zero or two remotes fails here.
  if (remote_scope && set.remotes.size() != 1) return parse_failure(msg::kImportRemoteScopeCount);

  if (const Json* settings = jsonf::find(document, "settings")) {
    if (!settings->is_object()) return parse_failure(msg::kImportSettingsNotObject);
    set.settings = without_duplicate_marks(*settings);
  }
  if (const Json* chat_focus = jsonf::find(document, "chat_focus")) {
    if (!chat_focus->is_object()) return parse_failure(msg::kImportChatFocusNotObject);
    set.chat_focus = without_duplicate_marks(*chat_focus);
  }
  // A remote backup may carry an empty settings object, but neither chat_focus nor non-empty
  // settings.
  if (remote_scope && (set.chat_focus || (set.settings && !set.settings->empty()))) {
    return parse_failure(msg::kImportRemoteScopeGlobals);
  }
  return set;
}

// The remote's active profile replaced by `profile`, which takes over its id.
void replace_active_profile(Remote& remote, Profile profile) {
  // When the remote has no active profile, the imported one is appended and made active, keeping
  // its own id or getting a new one if it had none.
  Profile* current = active_profile(remote);
  if (!current) {
    if (profile.id.empty()) profile.id = new_uuid_id();
    remote.active_profile_id = profile.id;
    remote.profiles.push_back(std::move(profile));
    return;
  }
  // The replacement takes the old profile's id, so active_profile_id still points at it.
  profile.id = current->id;
  *current = std::move(profile);
}

Remote remote_for_profile(Profile profile) {
  Remote remote;
  // Used when a single profile arrives in a library with no remotes: the new remote gets a fresh
  // id, one USB connection with the profile's vendor and product, and default voice settings.
  remote.id = new_uuid_id();
  // The remote takes the profile's name as given, or kImportedRemoteName when it is blank; the
  // profile itself then gets the default profile name if it is blank.
  remote.name = trim_white_space(profile.name).empty() ? std::string(msg::kImportedRemoteName) : profile.name;
  Connection connection;
  connection.transport = ConnectionTransport::Usb;
  connection.vendor = profile.vendor;
  connection.product = profile.product;
  remote.connections.push_back(connection);
  // Only this vendor and product pair sets a voice protocol; any other keeps the Remote default.
  if (profile.vendor == kReceiverVendor && profile.product == kReceiverProduct) {
    remote.voice_protocol = VoiceProtocol::Usb04160602;
  }
  remote.voice = default_voice_config();
  profile = with_stored_name(std::move(profile));
  if (profile.id.empty()) profile.id = new_uuid_id();
  remote.active_profile_id = profile.id;
  remote.profiles.push_back(std::move(profile));
  return remote;
}

std::expected<void, std::string> apply_profile(RemoteLibrary& working, const Profile& imported,
                                               bool replace) {
  // An empty library gets a new remote built around the profile, and that remote becomes active
  // whatever replace says.
  if (working.remotes.empty()) {
    working.remotes.push_back(remote_for_profile(imported));
    working.active = working.remotes.back().id;
    return {};
  }
  Remote* target = active_remote(working);
  if (!target) return fail(std::string(msg::kImportNoActiveRemote));
  // Replace overwrites the active profile in place, while merge appends the profile and makes it
  // active.
  if (replace) {
    replace_active_profile(*target, with_stored_name(imported));
    return {};
  }
  // The cap is checked only when appending, so replacing never fails on the count.
  if (target->profiles.size() >= kMaxImportProfiles) return fail(std::string(msg::kImportTooManyProfiles));
  Profile profile = with_stored_name(imported);
  const bool taken = std::any_of(target->profiles.begin(), target->profiles.end(),
                                 [&](const Profile& p) { return p.id == profile.id; });
  // An imported id that is empty or already used on the target remote is replaced with a new one,
  // so ids on one remote stay distinct.
  if (profile.id.empty() || taken) profile.id = new_uuid_id();
  target->active_profile_id = profile.id;
  target->profiles.push_back(std::move(profile));
  return {};
}

// The library's remotes become the imported ones.
std::expected<void, std::string> take_whole_library(RemoteLibrary& working, const ImportSet& set) {
  // The count is checked before anything is assigned, so a set that is too large leaves working
  // untouched.
  if (set.remotes.size() > kMaxImportRemotes) return fail(std::string(msg::kImportTooManyRemotes));
  working.remotes = set.remotes;
  const bool active_known = std::any_of(set.remotes.begin(), set.remotes.end(), [&](const Remote& r) {
    return !set.active.empty() && r.id == set.active;
  });
  // The stated active remote is used only when it is present, otherwise the first imported remote,
  // or an empty id for an empty set. For example active "b" with remotes a and b gives "b", while
  // active "" gives "a".
  working.active = active_known ? set.active : set.remotes.empty() ? std::string() : set.remotes.front().id;
  return {};
}

// Appends the imported remotes, giving each id already present a new one.
std::expected<void, std::string> add_remotes(RemoteLibrary& working, const ImportSet& set) {
  // The total is checked before anything is added, so a failing merge leaves working unchanged;
  // for example 20 present plus 5 imported fails.
  if (working.remotes.size() + set.remotes.size() > kMaxImportRemotes) {
    return fail(std::string(msg::kImportMergeTooManyRemotes));
  }
  std::set<std::string> ids;
  for (const Remote& r : working.remotes) ids.insert(r.id);
  std::optional<std::string> new_active;
  std::string first_added;
  for (const Remote& imported : set.remotes) {
    Remote remote = imported;
    // Each id is checked against the existing remotes and those already added, so two imported
    // remotes with the same id also end up distinct.
    if (ids.contains(remote.id)) remote.id = new_uuid_id();
    ids.insert(remote.id);
    if (first_added.empty()) first_added = remote.id;
    // The active remote is matched on the imported id before any renaming, so the choice follows
    // the remote even when it got a new id.
    if (!new_active && !set.active.empty() && imported.id == set.active) new_active = remote.id;
    working.remotes.push_back(std::move(remote));
  }
  // A merge always makes an imported remote active: the stated one, otherwise the first one added.
  working.active = new_active.value_or(first_added);
  return {};
}

std::expected<void, std::string> apply_remotes(RemoteLibrary& working, const ImportSet& set, bool replace) {
  const bool library_scope = set.scope == kBackupScopeLibrary;
  const bool library_empty = working.remotes.empty();
  // An empty remotes list is accepted only for library scope, and only when replacing (which
  // empties the library) or when the library is already empty.
  if (set.remotes.empty() && !(library_scope && (replace || library_empty))) {
    return fail(std::string(msg::kImportNothingToImport));
  }
  if (!replace) {
    if (library_empty) {
      if (auto ok = take_whole_library(working, set); !ok) return ok;
    } else if (auto ok = add_remotes(working, set); !ok) {
      return ok;
    }
    // Merging never removes settings keys; only a library replace below swaps the whole settings
    // object.
    merge_settings(set.settings, working.settings, false);
    return {};
  }
  if (library_scope) {
    if (auto ok = take_whole_library(working, set); !ok) return ok;
    // A library replace sets settings to the imported object, or to an empty object when the
    // document had none.
    merge_settings(set.settings, working.settings, true);
    return {};
  }
  // A remote backup replacing: into an empty library it is the whole library; otherwise it takes the
  // place and the id of the active remote.
  if (library_empty) {
    if (auto ok = take_whole_library(working, set); !ok) return ok;
  } else {
    Remote* target = active_remote(working);
    if (!target) return fail(std::string(msg::kImportNoActiveRemote));
    // The whole remote is copied over, profiles included; only the old id is put back, so the
    // library's active id still matches.
    const std::string id = target->id;
    *target = set.remotes.front();
    target->id = id;
  }
  merge_settings(set.settings, working.settings, false);
  return {};
}

}  // namespace

std::expected<ImportSet, std::string> read_import_set(std::string_view text, std::string_view platform) {
  // The size limit is checked on the raw byte count, before any parsing.
  if (text.size() > kMaxBackupBytes) return parse_failure(msg::kImportTooLarge);
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) return parse_failure(ConfigStoreError::json(parsed.error()));
  const Json& document = *parsed;
  if (!document.is_object()) return parse_failure(msg::kImportNotObject);

  const Json* format = jsonf::find(document, "format");
  // A text format field decides the form outright: a matching value reads a backup document and
  // any other value fails. A format of another JSON type is ignored, and the other forms are
  // tried.
  if (format && format->is_string()) {
    if (*format != kBackupFormat)
      return parse_failure(fill_message(msg::kImportUnsupportedFormat, format->get<std::string>()));
    return read_backup_document(document, platform);
  }
  // Any remotes key, whatever its type, makes the text a library file; the library reader then
  // judges it.
  if (jsonf::find(document, "remotes")) return read_library_file(text, platform);
  const Json* version = jsonf::find(document, "version");
  // Older library files are recognised by an unsigned version equal to 1 together with a profiles
  // key.
  if (version && version->is_number_unsigned() && version->get<std::uint64_t>() == 1 &&
      jsonf::find(document, "profiles")) {
    return read_library_file(text, platform);
  }
  const Json* buttons = jsonf::find(document, "buttons");
  // A buttons array is taken as a single exported profile only when no earlier form matched.
  if (buttons && buttons->is_array()) return read_single_profile(document, platform);
  return parse_failure(msg::kImportUnknownForm);
}

std::expected<ImportSet, std::string> read_import_text(std::string_view text, std::string_view platform) {
  auto set = read_import_set(text, platform);
  // Every reading failure gets the kParseFailed prefix, and prepare_import passes that message on
  // unchanged.
  if (!set) return fail(fill_message(msg::kParseFailed, set.error()));
  return set;
}

std::expected<std::optional<ChatFocusConfig>, std::string> chat_focus_to_restore(const ImportSet& set,
                                                                                 bool replace) {
  // A single profile never touches the chat-focus settings; a replacing library import without them
  // resets them to the defaults; otherwise only a document that carries them restores them.
  if (set.profile) return std::nullopt;
  // The document's chat-focus object is turned into a config here, so a bad value fails during
  // preparation, before the library is changed.
  if (set.chat_focus) {
    auto config = chat_focus_config_from_value(*set.chat_focus);
    if (!config) return fail(std::move(config.error()));
    return std::move(*config);
  }
  if (replace && set.scope == kBackupScopeLibrary) return ChatFocusConfig{};
  return std::nullopt;
}

ImportSummary count_import_summary(const ImportSet& set) {
  ImportSummary summary;
  auto count_profile = [&](const Profile& profile) {
    ++summary.imported_profiles;
    summary.imported_buttons += profile.buttons.size();
    for (const Button& button : profile.buttons) {
      // A raw packet counts only when raw_key_packet_is_empty says it holds something, and a blank
      // image counts as no photo.
      if (button.raw_packet && !raw_key_packet_is_empty(*button.raw_packet)) ++summary.raw_packets_present;
    }
    if (!trim_white_space(profile.image).empty()) ++summary.photos_present;
  };
  // A single profile reports zero remotes and one profile.
  if (set.profile) {
    count_profile(*set.profile);
    return summary;
  }
  summary.imported_remotes = set.remotes.size();
  for (const Remote& remote : set.remotes) {
    for (const Profile& profile : remote.profiles) count_profile(profile);
  }
  return summary;
}

std::expected<PreparedImport, std::string> prepare_import(std::string_view text, bool replace,
                                                          std::string_view platform) {
  auto set = read_import_text(text, platform);
  if (!set) return fail(std::move(set.error()));
  PreparedImport prepared;
  prepared.replace = replace;
  // Counted from the set as read, before apply may rename ids or merge into the library.
  prepared.summary = count_import_summary(*set);

  auto chat_focus = chat_focus_to_restore(*set, replace);
  if (!chat_focus) return fail(fill_message(msg::kImportChatFocusInvalid, chat_focus.error()));
  prepared.chat_focus = std::move(*chat_focus);
  if (prepared.chat_focus) {
    // The file text is made during preparation, so a serialising failure is reported before the
    // library is touched.
    auto text_out = write_chat_focus_config_json(*prepared.chat_focus);
    if (!text_out) return fail(fill_message(msg::kImportChatFocusWriteFailed, text_out.error()));
    prepared.chat_focus_text = std::move(*text_out);
  }
  prepared.set = std::move(*set);
  return prepared;
}

std::expected<void, std::string> apply_import_to_library(RemoteLibrary& working,
                                                         const PreparedImport& prepared) {
  const ImportSet& set = prepared.set;
  // A set holds either a profile or remotes, so exactly one apply path runs.
  auto applied = set.profile ? apply_profile(working, *set.profile, prepared.replace)
                             : apply_remotes(working, set, prepared.replace);
  if (!applied) return applied;
  // Runs over every remote in the working library, including those that were already there, not
  // only the imported ones.
  for (Remote& remote : working.remotes) migrate_voice_button_trigger(remote);
  if (prepared.chat_focus) {
    // Only the remote that is active after the import gets the auto-focus flag; with no active
    // remote the flag is not copied anywhere.
    if (Remote* active = active_remote(working))
      active->voice.auto_focus = prepared.chat_focus->voice_auto_focus;
  }
  return {};
}

void merge_settings(const std::optional<Json>& imported, Json& current, bool replace) {
  if (replace) {
    // Replacing with no imported object gives an empty object, not null.
    current = imported.value_or(Json::object());
    return;
  }
  if (!imported) return;
  // A current value that is not an object is discarded first, so assigning keys works.
  if (!current.is_object()) current = Json::object();
  // Only top-level keys are overwritten; a nested object from the import replaces the current one
  // whole rather than being merged.
  for (const auto& [key, value] : imported->items()) current[key] = value;
}

std::string import_backup_reply_json(const ImportResult& result) {
  const ImportSummary& s = result.summary;
  JsonWriter summary(JsonStyle::Compact);
  summary.begin_object();
  summary.entry_uint("imported_remotes", s.imported_remotes);
  summary.entry_uint("imported_profiles", s.imported_profiles);
  summary.entry_uint("imported_buttons", s.imported_buttons);
  summary.entry_uint("raw_packets_present", s.raw_packets_present);
  summary.entry_uint("photos_present", s.photos_present);
  summary.end_object();
  // Built by joining strings: the library and the summary are already JSON text, and the revision
  // is appended as an escaped JSON string.
  std::string out = "{\"library\":" + library_to_compact_json(result.library) +
                    ",\"summary\":" + summary.take() + ",\"revision\":";
  append_json_string(out, result.library_revision);
  out += "}";
  return out;
}

std::string import_profile_reply_json(const ImportResult& result) {
  // The profile import reply is only the library, with no summary or revision.
  return library_to_compact_json(result.library);
}

}  // namespace zx
