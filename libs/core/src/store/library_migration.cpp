/*
 * Turns a library document text into a checked RemoteLibrary, accepting the current form and two
 * older forms. parse_library_json first tries read_current_form_directly, a streaming pass over
 * the bytes that gives up with nullopt on any repeated key, any other version or any error. The
 * general reader then parses a tree with duplicate keys marked and chooses a reader from "version"
 * and from which of "profiles" and "remotes" are present. Older forms are rebuilt as Remote
 * records: profiles without a usable id get ids derived by hashing, old voice settings are brought
 * into range, and built-in receiver entries may be merged into one receiver remote. Every
 * successful path ends in finish, which stamps the current version and runs the library checks.
 */
#include "store/library_migration.hpp"

#include "base/try.hpp"
#include "json/json_cursor.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "json/json_writer.hpp"
#include "model/direct_read.hpp"
#include "model/key_ids.hpp"
#include "store/library_gate.hpp"
#include "store/revision.hpp"
#include "store/store_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/legacy_voice_settings.hpp"
#include "validation/remote_validation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace zx {
namespace {

using nlohmann::json;

// Upper bound on entries in a development-list document. A longer "remotes" array is refused
// before any entry is read, with the too-many-remotes message.
constexpr std::size_t kMaxLegacyEntries = 24;
// A receiver remote that already holds this many profiles takes no more merged profiles. A further
// stock-button entry then becomes a remote of its own.
constexpr std::size_t kMaxProfilesPerRemote = 24;

// The 13 keys of an old "settings" object that held the voice settings.
constexpr std::array<std::string_view, 13> kLegacySettingsKeys = {
    "voice_source",
    "voice_keys",
    "voice_mode",
    "record_mode",
    "input_routing",
    "output",
    "gain",
    "codec",
    "voice_auto_focus",
    "guide_voice_choice",
    "guide_verified_voice",
    "app_layers_enabled",
    "active_profile_id",
};

// Button ids of the built-in receiver's stock remote: a learned profile using one of them belongs to it.
constexpr std::array<std::string_view, 30> kStockButtonIds = {
    "tv-power",      "tv-tv",       "tv-settings", "tv-mute",        "tv-up",           "tv-left",
    "tv-ok",         "tv-right",    "tv-down",     "tv-menu",        "tv-back",         "tv-voice",
    "tv-channel-up", "tv-home",     "tv-m",        "tv-volume-down", "tv-channel-down", "tv-volume-up",
    "tv-number-1",   "tv-number-2", "tv-number-3", "tv-number-4",    "tv-number-5",     "tv-number-6",
    "tv-number-7",   "tv-number-8", "tv-number-9", "tv-number-#",    "tv-number-0",     "tv-number-*",
};

// Exact, case-sensitive comparison against the 13 names above, by linear search.
bool is_legacy_settings_key(std::string_view key) {
  return std::find(kLegacySettingsKeys.begin(), kLegacySettingsKeys.end(), key) != kLegacySettingsKeys.end();
}

std::string_view trim(std::string_view text) {
  return trim_white_space(text);
}

// A JSON string that is not empty after trimming.
bool is_usable_id(const json* value) {
  // A null pointer (key absent), a non-string value and a blank string are all unusable. Callers
  // then derive an id by hashing the element.
  return value != nullptr && value->is_string() && !trim(value->get_ref<const std::string&>()).empty();
}

ConfigStoreError message(std::string_view text) {
  return ConfigStoreError::message(text);
}

// The limit filled into the message is kMaxRemotes, not kMaxLegacyEntries.
std::string too_many_remotes() {
  return fill_message(store_msg::kTooManyRemotes, {std::to_string(kMaxRemotes)});
}

// Four zero-padded lower-case hex digits: 0x2a gives "002a" and 0xffff gives "ffff". The 8-byte
// buffer holds the four digits and the terminator.
std::string hex4(std::uint16_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04x", static_cast<unsigned>(value));
  return buffer;
}

// Compact JSON of a value as read (object keys in ascending byte order, no white space), for hashing.
std::string compact_for_hash(const json& value) {
  // Removing the duplicate marks before serializing makes the hashed text depend only on the
  // values read. The same profile text therefore yields the same derived id on every load.
  return json_to_compact(without_duplicate_marks(value));
}

// One stored remote; `profiles_read` holds its profiles when the caller read them already.
std::expected<Remote, ConfigStoreError> read_remote_value(const json& value,
                                                          std::vector<Profile>* profiles_read);

// Old voice settings as a current VoiceConfig. Values that earlier releases let through but the save
// refuses would make the whole library unloadable and unsaveable, so they are brought into range here:
// the gain is clamped into 0-24 dB and trigger keys the shortcut check refuses fall back to the default.
VoiceConfig convert_legacy_voice(const json& old) {
  // read_legacy_voice_settings does the key-by-key reading. Only the gain and the trigger keys are
  // adjusted afterwards.
  VoiceConfig voice = read_legacy_voice_settings(old);
  // NaN would pass through std::clamp unchanged, because every comparison with it is false, so it
  // is replaced by the default first.
  if (std::isnan(voice.gain_db)) {
    voice.gain_db = kDefaultGainDb;
  } else {
    // Example: a stored 30 dB becomes 24, and a stored -3 becomes 0.
    voice.gain_db = std::clamp(voice.gain_db, 0.0f, 24.0f);
  }
  // Only the pass/fail result is used, with an empty context. Any refusal replaces only
  // trigger_keys; the other fields stay as read.
  if (!validate_voice_config(voice, "")) voice.trigger_keys = default_trigger_keys();
  return voice;
}

// The legacy keys of an old settings object, and the rest.
void split_legacy_settings(const json& settings, json& legacy, json& rest) {
  // Both outputs are reset, so whatever the caller passed in is discarded.
  legacy = json::object();
  rest = json::object();
  const json clean = without_duplicate_marks(settings);  // the rest is kept verbatim, at every depth
  // Each top-level member is copied whole to one of the two objects, chosen by its key alone.
  // Nested objects are not split.
  for (auto it = clean.begin(); it != clean.end(); ++it) {
    (is_legacy_settings_key(it.key()) ? legacy : rest)[it.key()] = it.value();
  }
}

// True when any button id equals one of the 30 stock ids. This decides whether a learned receiver
// profile may be merged into the receiver remote.
bool profile_uses_stock_button(const Profile& profile) {
  return std::any_of(profile.buttons.begin(), profile.buttons.end(), [](const Button& b) {
    return std::find(kStockButtonIds.begin(), kStockButtonIds.end(), b.id) != kStockButtonIds.end();
  });
}

// When merging, derived ids are retried with a counter suffix until this returns false.
bool has_profile_id(const Remote& remote, std::string_view id) {
  return std::any_of(remote.profiles.begin(), remote.profiles.end(),
                     [&](const Profile& p) { return p.id == id; });
}

// Every reader ends here. The version is set to the current one before check_library, so the
// checks see a current-form library whatever the input form was. A check failure is passed up
// unchanged through ZX_TRY.
std::expected<RemoteLibrary, ConfigStoreError> finish(RemoteLibrary library) {
  library.version = kLibraryVersion;
  ZX_TRY(check_library(library));
  return library;
}

// Reads version 2 from the duplicate-marked tree. remotes must be an array; active must be a
// string and settings an object when present, and absent ones leave the defaults.
std::expected<RemoteLibrary, ConfigStoreError> parse_current_form(const json& document) {
  RemoteLibrary library;
  const json* remotes = jsonf::find(document, "remotes");
  if (remotes == nullptr || !remotes->is_array())
    return std::unexpected(message(store_msg::kRemotesNotArray));
  for (const json& element : *remotes) {
    // One invalid remote fails the whole document; no element is skipped.
    auto remote = parse_remote_value(element);
    if (!remote) return std::unexpected(remote.error());
    // Applied to each remote as it is read, matching the loop after the direct reader, so both
    // readers give the same records.
    migrate_voice_button_trigger(*remote);
    library.remotes.push_back(std::move(*remote));
  }
  if (const json* active = jsonf::find(document, "active")) {
    if (!active->is_string()) return std::unexpected(message(store_msg::kActiveNotText));
    library.active = active->get<std::string>();
  }
  if (const json* settings = jsonf::find(document, "settings")) {
    if (!settings->is_object()) return std::unexpected(message(store_msg::kSettingsNotObject));
    // Settings are not interpreted, only carried along with the marks stripped.
    library.settings = without_duplicate_marks(*settings);
  }
  return finish(std::move(library));
}

// Reads version 1 with a top-level profiles array and no remotes. Only built-in receiver profiles
// are kept, and they become one remote with the fixed id kReceiverRemoteId. Profiles of other
// devices are still read, so they must be valid, and are then dropped.
std::expected<RemoteLibrary, ConfigStoreError> parse_single_receiver_form(const json& document) {
  const json* profiles = jsonf::find(document, "profiles");
  if (profiles == nullptr || !profiles->is_array())
    return std::unexpected(message(store_msg::kV02MissingProfiles));
  json legacy = json::object();
  json rest = json::object();
  // The voice keys of settings feed the receiver remote's voice, and every other setting becomes
  // the library settings.
  if (const json* settings = jsonf::find(document, "settings")) {
    if (!settings->is_object()) return std::unexpected(message(store_msg::kV02SettingsNotObject));
    split_legacy_settings(*settings, legacy, rest);
  }

  std::vector<Profile> kept;
  std::size_t position = 0;
  // Taken by value so that an id can be added without changing the parsed document.
  for (json element : *profiles) {
    // A non-object element is passed on unchanged so that read_profile reports its error.
    if (element.is_object() && !is_usable_id(jsonf::find(element, "id"))) {
      // Position counts every element, kept or not. Two identical id-less profiles at positions 0
      // and 3 hash "v02:0:…" and "v02:3:…" and so get different ids.
      const std::string hashed = "v02:" + std::to_string(position) + ":" + compact_for_hash(element);
      element["id"] = derive_migrated_id("migrated-v02", hashed);
    }
    ++position;
    auto profile = read_profile(element);
    if (!profile) return std::unexpected(ConfigStoreError::json(profile.error()));
    // Matching profiles are kept in document order.
    if (profile->vendor == kReceiverVendor && profile->product == kReceiverProduct)
      kept.push_back(std::move(*profile));
  }

  RemoteLibrary library;
  library.settings = std::move(rest);
  // With no receiver profile the library has no remotes and no active remote; whether that passes
  // is decided by check_library.
  if (!kept.empty()) {
    Remote remote;
    remote.id = std::string(kReceiverRemoteId);
    remote.name = std::string(store_msg::kReceiverRemoteName);
    remote.connections.push_back(
        Connection{ConnectionTransport::Usb, kReceiverVendor, kReceiverProduct, {}, {}});
    remote.voice = convert_legacy_voice(legacy);
    // Defaults to the first kept profile. The stored active_profile_id wins only if it names a
    // kept profile, so an id of a dropped profile is ignored.
    remote.active_profile_id = kept.front().id;
    if (const json* wanted = jsonf::find(legacy, "active_profile_id");
        wanted != nullptr && wanted->is_string()) {
      const auto& id = wanted->get_ref<const std::string&>();
      if (std::any_of(kept.begin(), kept.end(), [&](const Profile& p) { return p.id == id; })) {
        remote.active_profile_id = id;
      }
    }
    remote.profiles = std::move(kept);
    // Set directly, since this remote is built from receiver profiles on a receiver connection.
    remote.voice_protocol = VoiceProtocol::Usb04160602;
    // Called once the profiles and the voice are in place, as for every other remote read.
    migrate_voice_button_trigger(remote);
    library.remotes.push_back(std::move(remote));
    library.active = std::string(kReceiverRemoteId);
  }
  return finish(std::move(library));
}

// The remote's profiles read from the bytes, its other members through the general reader.
bool direct_read_remote(JsonCursor& in, Remote& out) {
  // Expects an object at the cursor. Anything else abandons the direct read.
  if (in.peek() != '{' || !in.begin_object()) return false;
  // Members other than profiles are gathered into a tree so that read_remote_value applies the
  // same lenient rules as the general reader.
  json shell = json::object();
  std::vector<Profile> profiles;
  bool has_profiles = false;
  std::string_view key;
  while (in.next_member(key)) {
    if (key == "profiles") {
      // A second profiles key, or any profile the direct reader refuses, abandons the direct path
      // and leaves the decision to the general reader.
      if (has_profiles || !direct_read_list(in, profiles, direct_read_profile)) return false;
      has_profiles = true;
      continue;
    }
    // A repeated key shows up as inserted == false. That also abandons the direct path instead of
    // picking one of the values.
    auto [slot, inserted] = shell.get_ref<json::object_t&>().try_emplace(std::string(key));
    if (!inserted || !in.read_value(slot->second)) return false;
  }
  // A remote without profiles is refused here, and the general reader then gives the error
  // message.
  if (!in.ok() || !has_profiles) return false;
  // The profiles read from the bytes are handed over, so read_remote_value uses them instead of
  // looking for profiles in shell.
  auto remote = read_remote_value(shell, &profiles);
  if (!remote) return false;
  out = std::move(*remote);
  return true;
}

// Reads version 1 with a remotes array. The entries are converted into an empty list, so no
// receiver remote exists to merge into. The first converted remote becomes active.
std::expected<RemoteLibrary, ConfigStoreError> parse_development_list_form(const json& document) {
  RemoteLibrary library;
  ZX_TRY(convert_legacy_remotes(document, library.remotes));
  if (!library.remotes.empty()) library.active = library.remotes.front().id;
  return finish(std::move(library));
}

}  // namespace

// The same prefix and text always give the same id, which keeps migrated ids stable across
// repeated loads of the same older file.
std::string derive_migrated_id(std::string_view prefix, std::string_view text) {
  std::string id(prefix);
  id += '-';
  id += sha256_hex(text).substr(0, 16);
  return id;
}

// Almost every load meets the current form.
std::optional<RemoteLibrary> read_current_form_directly(std::string_view text) {
  // Reads the top-level object member by member without building a tree for remotes. version must
  // be exactly the unsigned number 2 and remotes must appear, with the keys in any order.
  JsonCursor in(text);
  RemoteLibrary library;
  bool version_two = false;
  bool seen_remotes = false;
  bool seen_active = false;
  bool seen_settings = false;
  // once returns true the first time for a flag and false on any repeat, so a repeated remotes,
  // active or settings key abandons the direct read.
  auto once = [](bool& seen) { return !std::exchange(seen, true); };
  if (in.peek() != '{' || !in.begin_object()) return std::nullopt;
  std::string_view key;
  while (in.next_member(key)) {
    bool read = false;
    if (key == "version") {
      json number;
      // version_two is set even when the read fails, so a second version key is also refused. A
      // value such as 2.0 or -2 is not an unsigned 2, so the direct read gives up.
      read = !version_two && in.read_number(number) && number.is_number_unsigned() &&
             number.get<std::uint64_t>() == 2;
      version_two = true;
    } else if (key == "remotes") {
      read = once(seen_remotes) && direct_read_list(in, library.remotes, direct_read_remote);
    } else if (key == "active") {
      read = once(seen_active) && in.read_string(library.active);
    } else if (key == "settings") {
      // Only an object is accepted for settings, and it is read whole as a tree.
      read = once(seen_settings) && in.peek() == '{' && in.read_value(library.settings);
    } else {
      // Unknown keys are skipped, as the general reader's lookups by name also ignore them.
      read = in.skip_value();
    }
    if (!read) return std::nullopt;
  }
  // The cursor's finish must succeed, and both version and remotes must have been seen.
  if (!in.finish() || !version_two || !seen_remotes) return std::nullopt;
  for (Remote& remote : library.remotes) migrate_voice_button_trigger(remote);
  auto finished = finish(std::move(library));
  // A library that fails the checks gives nullopt, so the caller re-reads it through the general
  // reader, which reports the checks' error.
  if (!finished) return std::nullopt;
  return std::move(*finished);
}

std::expected<RemoteLibrary, ConfigStoreError> parse_library_json(std::string_view text) {
  // Every nullopt falls back to the general reader, so every error returned from here comes from
  // that reader.
  if (auto direct = read_current_form_directly(text)) return std::move(*direct);
  return parse_library_json_general(text);
}

std::expected<RemoteLibrary, ConfigStoreError> parse_library_json_general(std::string_view text) {
  // Duplicate keys are marked so that the action readers can refuse them; free values drop the marks.
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) return std::unexpected(ConfigStoreError::json(parsed.error()));
  const json& document = *parsed;
  if (!document.is_object()) return std::unexpected(message(store_msg::kDocumentNotObject));

  // The version may be stored as unsigned or as a non-negative signed integer, and both give the
  // same number. A float, a negative or a missing key leaves number empty, which ends in the
  // unsupported-version error.
  const json* version = jsonf::find(document, "version");
  std::optional<std::uint64_t> number;
  if (version != nullptr && version->is_number_unsigned()) number = version->get<std::uint64_t>();
  if (version != nullptr && version->is_number_integer() && !version->is_number_unsigned() &&
      version->get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(version->get<std::int64_t>());
  }
  const bool has_profiles = jsonf::find(document, "profiles") != nullptr;
  const bool has_remotes = jsonf::find(document, "remotes") != nullptr;
  // Order matters here. Version 1 with profiles and no remotes is the single-receiver form.
  // Version 1 with remotes is the development list even if profiles is present. Version 1 with
  // neither key is unsupported.
  if (number == 1u && has_profiles && !has_remotes) return parse_single_receiver_form(document);
  if (number == 1u && has_remotes) return parse_development_list_form(document);
  if (number == 2u) return parse_current_form(document);
  return std::unexpected(message(store_msg::kUnsupportedVersion));
}

std::expected<Remote, ConfigStoreError> parse_remote_value(const json& value) {
  // Null tells the reader to take the profiles from value itself.
  return read_remote_value(value, nullptr);
}

namespace {

std::expected<Remote, ConfigStoreError> read_remote_value(const json& value,
                                                          std::vector<Profile>* profiles_read) {
  if (!value.is_object()) return std::unexpected(message(store_msg::kRemoteNotObject));
  Remote remote;

  const json* id = jsonf::find(value, "id");
  // A missing or non-string id gets a fresh id from new_uuid_id, so two reads of the same id-less
  // remote need not agree.
  remote.id = id != nullptr && id->is_string() ? id->get<std::string>() : new_uuid_id();

  const json* name = jsonf::find(value, "name");
  if (name == nullptr || !name->is_string()) return std::unexpected(message(store_msg::kRemoteNameMissing));
  remote.name = name->get<std::string>();

  const json* model_id = jsonf::find(value, "model_id");
  // A remote with this model_id gets the receiver voice protocol below, even without a voice
  // button.
  const bool receiver_model = model_id != nullptr && model_id->is_string() &&
                              model_id->get_ref<const std::string&>() == "usb-0416-0602";

  const json* connections = jsonf::find(value, "connections");
  if (connections == nullptr) return std::unexpected(message(store_msg::kRemoteConnectionsMissing));
  if (!connections->is_array()) {
    // A present but non-array connections value is reported as a JSON type error, unlike the
    // missing case.
    return std::unexpected(ConfigStoreError::json(jsonf::invalid_type(*connections, "a sequence")));
  }
  for (const json& element : *connections) {
    auto connection = read_connection(element);
    if (!connection) return std::unexpected(ConfigStoreError::json(connection.error()));
    remote.connections.push_back(std::move(*connection));
  }

  // Takes over the caller's profiles and does not look at value's profiles key.
  if (profiles_read != nullptr) {
    remote.profiles = std::move(*profiles_read);
  } else {
    const json* profiles = jsonf::find(value, "profiles");
    if (profiles == nullptr || !profiles->is_array())
      return std::unexpected(message(store_msg::kRemoteProfilesMissing));
    for (const json& element : *profiles) {
      auto profile = read_profile(element);
      if (!profile) return std::unexpected(ConfigStoreError::json(profile.error()));
      remote.profiles.push_back(std::move(*profile));
    }
  }

  const json* protocol = jsonf::find(value, "voice_protocol");
  // An empty or non-string voice_protocol counts as absent, and the protocol is then inferred. A
  // non-empty unknown name is an error.
  if (protocol != nullptr && protocol->is_string() && !protocol->get_ref<const std::string&>().empty()) {
    remote.voice_protocol = parse_voice_protocol(protocol->get_ref<const std::string&>());
    if (!remote.voice_protocol) return std::unexpected(message(store_msg::kVoiceProtocolInvalid));
  } else {
    const bool has_voice_button =
        std::any_of(remote.profiles.begin(), remote.profiles.end(), [](const Profile& p) {
          return std::any_of(p.buttons.begin(), p.buttons.end(),
                             [](const Button& b) { return b.role == "voice"; });
        });
    const bool on_receiver =
        std::any_of(remote.connections.begin(), remote.connections.end(), [](const Connection& c) {
          return c.transport == ConnectionTransport::Usb && c.vendor == kReceiverVendor &&
                 c.product == kReceiverProduct;
        });
    // Example: a remote with a USB connection matching the receiver's vendor and product, and a
    // profile holding a button whose role is "voice", gets Usb04160602. The same remote without
    // such a button keeps its default unless its model_id matches.
    if (receiver_model || (has_voice_button && on_receiver))
      remote.voice_protocol = VoiceProtocol::Usb04160602;
  }

  if (const json* voice = jsonf::find(value, "voice")) {
    if (!voice->is_object()) return std::unexpected(message(store_msg::kRemoteVoiceInvalid));
    // Either current key marks the current voice form. Otherwise the object is treated as old
    // settings and converted, with the gain clamped.
    if (voice->contains("mic_source") || voice->contains("preset")) {
      auto config = read_voice_config(*voice);
      if (!config) return std::unexpected(ConfigStoreError::json(config.error()));
      remote.voice = std::move(*config);
    } else {
      remote.voice = convert_legacy_voice(*voice);
    }
  }

  // Taken as written; whether it names one of the profiles is not checked here.
  if (const json* active = jsonf::find(value, "active_profile_id")) {
    if (!active->is_string()) return std::unexpected(message(store_msg::kRemoteActiveProfileInvalid));
    remote.active_profile_id = active->get<std::string>();
  }
  return remote;
}

}  // namespace

// New remotes are gathered in converted and appended only after every entry and active have
// passed. An error part-way therefore adds no remote, but profiles already merged into a receiver
// remote stay.
std::expected<void, ConfigStoreError> convert_legacy_remotes(const json& document,
                                                             std::vector<Remote>& remotes) {
  const json* entries = jsonf::find(document, "remotes");
  if (entries == nullptr || !entries->is_array())
    return std::unexpected(message(store_msg::kLearnedRemotesNotArray));
  // Counted before reading, so 25 entries fail even if some of them would have been merged.
  if (entries->size() > kMaxLegacyEntries) return std::unexpected(message(too_many_remotes()));

  std::vector<Remote> converted;
  std::vector<std::string> profile_ids;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const json& entry = (*entries)[i];
    if (!entry.is_object()) return std::unexpected(message(store_msg::kLearnedEntryNotObject));
    const json* profile_value = jsonf::find(entry, "profile");
    if (profile_value == nullptr) return std::unexpected(message(store_msg::kLearnedEntryMissingProfile));

    json profile_json = *profile_value;
    // The index in the hashed text keeps identical id-less profiles apart, as in the
    // single-receiver form.
    if (profile_json.is_object() && !is_usable_id(jsonf::find(profile_json, "id"))) {
      const std::string hashed =
          "learned-profile:" + std::to_string(i) + ":" + compact_for_hash(profile_json);
      profile_json["id"] = derive_migrated_id("migrated-lp", hashed);
    }
    auto profile = read_profile(profile_json);
    if (!profile) {
      return std::unexpected(
          ConfigStoreError::json(std::string(store_msg::kLearnedProfileInvalid) + profile.error()));
    }
    const std::string profile_id = profile->id;
    // Profile ids must be non-empty and unique across all entries, merged ones included. The check
    // uses the profile's own id, not the id assigned when merging.
    if (profile_id.empty() ||
        std::find(profile_ids.begin(), profile_ids.end(), profile_id) != profile_ids.end()) {
      return std::unexpected(message(store_msg::kLearnedIdInvalid));
    }
    profile_ids.push_back(profile_id);

    const json* transport_value = jsonf::find(entry, "transport");
    if (transport_value == nullptr || !transport_value->is_string()) {
      return std::unexpected(message(store_msg::kLearnedTransportMissing));
    }
    const std::string& transport_text = transport_value->get_ref<const std::string&>();
    const auto parsed_transport =
        parse_connection_transport(transport_text, TransportSpelling::LegacyLearned);
    if (!parsed_transport) {
      return std::unexpected(message(store_msg::kLearnedTransportInvalid));
    }
    const ConnectionTransport transport = *parsed_transport;

    json old_voice = json::object();
    // Only the voice keys of an entry's settings are used; its other settings are dropped.
    if (const json* settings = jsonf::find(entry, "settings")) {
      if (!settings->is_object()) return std::unexpected(message(store_msg::kLearnedSettingsInvalid));
      json rest;
      split_legacy_settings(*settings, old_voice, rest);
    }
    if (const json* source = jsonf::find(old_voice, "voice_source");
        source != nullptr && source->is_string() && source->get_ref<const std::string&>() == "remote") {
      old_voice["voice_source"] = "trigger";
    }
    // A top-level voice_keys array is used only when settings gave none, joined with "+": ["ctrl",
    // "v"] becomes "ctrl+v". Non-string items are skipped, and an array with no strings adds
    // nothing.
    if (const json* keys = jsonf::find(entry, "voice_keys");
        keys != nullptr && keys->is_array() && !old_voice.contains("voice_keys")) {
      std::string joined;
      bool any = false;
      for (const json& key : *keys) {
        if (!key.is_string()) continue;
        if (any) joined += '+';
        joined += key.get_ref<const std::string&>();
        any = true;
      }
      if (any) old_voice["voice_keys"] = joined;
    }

    // A USB entry of the built-in receiver is either merged into an existing receiver remote or
    // becomes a remote with a trigger voice source.
    if (transport == ConnectionTransport::Usb && profile->vendor == kReceiverVendor &&
        profile->product == kReceiverProduct) {
      auto receiver = std::find_if(remotes.begin(), remotes.end(),
                                   [](const Remote& r) { return r.id == kReceiverRemoteId; });
      // Merging needs a stock button, a receiver remote already in the list, and room below
      // kMaxProfilesPerRemote. Otherwise the entry becomes its own remote.
      if (profile_uses_stock_button(*profile) && receiver != remotes.end() &&
          receiver->profiles.size() < kMaxProfilesPerRemote) {
        const std::string base = "learned:" + std::to_string(i) + ":" + profile_id;
        std::string id = derive_migrated_id("migrated-profile", base);
        // The base id is tried first, then base + ":1", ":2" and so on, until no profile of the
        // receiver has it.
        for (unsigned n = 1; has_profile_id(*receiver, id); ++n) {
          id = derive_migrated_id("migrated-profile", base + ":" + std::to_string(n));
        }
        Profile merged = std::move(*profile);
        merged.id = id;
        receiver->profiles.push_back(std::move(merged));
        migrate_voice_button_trigger(*receiver);
        // A merged entry makes no remote of its own, and its voice settings are not used.
        continue;
      }
      // A non-merged receiver entry keeps an explicit source and otherwise defaults to "trigger".
      if (!old_voice.contains("voice_source")) old_voice["voice_source"] = "trigger";
    }

    Remote remote;
    // The id hashes the index, profile id, transport text, and the four-digit vendor and product,
    // so the same file gives the same remote ids on every load.
    remote.id = derive_migrated_id("migrated-remote", "learned:" + std::to_string(i) + ":" + profile_id +
                                                          ":" + transport_text + ":" + hex4(profile->vendor) +
                                                          ":" + hex4(profile->product));
    // A blank profile name gives the default remote name.
    remote.name = trim(profile->name).empty() ? std::string(store_msg::kDefaultRemoteName) : profile->name;
    remote.connections.push_back(Connection{transport, profile->vendor, profile->product, {}, {}});
    remote.voice = convert_legacy_voice(old_voice);
    remote.active_profile_id = profile_id;
    remote.profiles.push_back(std::move(*profile));
    converted.push_back(std::move(remote));
  }

  // active is only validated here: it must be a string that is empty or names one of the entries'
  // profile ids. It does not choose the active remote.
  if (const json* active = jsonf::find(document, "active")) {
    if (!active->is_string()) return std::unexpected(message(store_msg::kLearnedActiveInvalid));
    const std::string& id = active->get_ref<const std::string&>();
    if (!id.empty() && std::find(profile_ids.begin(), profile_ids.end(), id) == profile_ids.end()) {
      return std::unexpected(message(store_msg::kLearnedActiveUnknown));
    }
  }
  // Reached only when every entry and active passed.
  for (Remote& remote : converted) remotes.push_back(std::move(remote));
  return {};
}

}  // namespace zx
