/*
 * Reads and writes the library document and its records as JSON. On the read side, parse_with
 * parses the text with repeated keys marked, and read_remote_library then descends through
 * read_remote, read_profile, read_button and the smaller readers. Each reader checks the value's
 * shape, fills fields that are present over the struct defaults, and stops at the first error
 * through ZX_TRY. Enumerations pair a text array with a value array of the same order. On the
 * write side, the same tree is walked through a JsonWriter in field order, skipping empty optional
 * fields. The only shared state is constant tables, and a static_assert keeps two of the transport
 * tables in step.
 */
#include "model/library.hpp"

#include <array>

#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "model/key_ids.hpp"
#include "model/model_messages.hpp"
#include "model/read_support.hpp"
#include "util/uuid.hpp"

namespace zx {

namespace {

using Json = nlohmann::json;

// Text i stands for value i. The caller's arrays must be parallel and of equal length N, which the
// template signature enforces before they are handed on as spans.
template <typename E, std::size_t N>
std::expected<E, std::string> read_enum_of(const Json& value, const std::array<std::string_view, N>& texts,
                                           const std::array<E, N>& values) {
  return jsonf::read_enum<E>(value, std::span<const std::string_view>(texts), std::span<const E>(values));
}

// The order follows the enum's numeric values 0 to 3, because voice_protocol_name indexes this
// array by the enum value. Reordering either list breaks writing.
constexpr std::array<std::string_view, 4> kVoiceProtocolTexts = {"usb-0416-0602", "fiber0d", "atv_voice",
                                                                 "hid_msbc"};
constexpr std::array<VoiceProtocol, 4> kVoiceProtocolValues = {
    VoiceProtocol::Usb04160602, VoiceProtocol::Fiber0d, VoiceProtocol::AtvVoice, VoiceProtocol::HidMsbc};

// Every transport spelling any document uses, and which documents accept it. The library's texts, in
// this order, are also the list its error names.
struct TransportText {
  std::string_view text;
  ConnectionTransport value;
  // Whether a library document may use this spelling. These rows, in table order, must equal
  // kTransportTexts and kTransportValues.
  bool library;
  // Whether the LegacyLearned spelling accepts this text. For example, "ble" is library-only and
  // "Bluetooth" is legacy-only.
  bool legacy_learned;
};
// The texts are all distinct, so the first-match scan in parse_connection_transport cannot be
// shadowed by a later row.
constexpr std::array<TransportText, 6> kTransportSpellings = {{
    {"USB", ConnectionTransport::Usb, true, true},
    {"usb", ConnectionTransport::Usb, true, true},
    {"ble", ConnectionTransport::Bluetooth, true, false},
    {"bluetooth", ConnectionTransport::Bluetooth, true, true},
    {"Bluetooth", ConnectionTransport::Bluetooth, false, true},
    {"蓝牙", ConnectionTransport::Bluetooth, true, true},
}};
// Used by read_connection_transport for JSON values. Its order is fixed by the static_assert
// below, not by the enum.
constexpr std::array<std::string_view, 5> kTransportTexts = {"USB", "usb", "ble", "bluetooth", "蓝牙"};
constexpr std::array<ConnectionTransport, 5> kTransportValues = {
    ConnectionTransport::Usb, ConnectionTransport::Usb, ConnectionTransport::Bluetooth,
    ConnectionTransport::Bluetooth, ConnectionTransport::Bluetooth};

// Walks only the rows marked library and compares the n-th such row with entry n of both flat
// arrays. It fails on the first mismatch or when there are more library rows than texts, and at
// the end it requires the counts to be equal. With the table above, five library rows give n == 5.
constexpr bool library_texts_agree() {
  std::size_t n = 0;
  for (const TransportText& t : kTransportSpellings) {
    if (!t.library) continue;
    if (n >= kTransportTexts.size() || kTransportTexts[n] != t.text || kTransportValues[n] != t.value)
      return false;
    ++n;
  }
  return n == kTransportTexts.size();
}
// Editing kTransportSpellings without editing the flat arrays, or the other way round, stops the
// build here.
static_assert(library_texts_agree(), "the library's error lists its accepted texts in the table's order");

constexpr std::array<std::string_view, 3> kMicSourceTexts = {"disabled", "computer", "remote"};
constexpr std::array<MicSource, 3> kMicSourceValues = {MicSource::Disabled, MicSource::Computer,
                                                       MicSource::Remote};

// The read table carries extra spellings, so two texts map to one value. Writing always uses
// kPresetTexts, so a file read with "we_chat" is written back as "wechat".
constexpr std::array<std::string_view, 7> kPresetReadTexts = {
    "system_dictation", "we_chat", "wechat", "doubao", "i_flytek", "iflytek", "custom"};
constexpr std::array<VoicePreset, 7> kPresetReadValues = {
    VoicePreset::SystemDictation, VoicePreset::Wechat,  VoicePreset::Wechat, VoicePreset::Doubao,
    VoicePreset::Iflytek,         VoicePreset::Iflytek, VoicePreset::Custom};
// Indexed by VoicePreset's numeric value 0 to 4, so the order must match the enum.
constexpr std::array<std::string_view, 5> kPresetTexts = {"system_dictation", "wechat", "doubao", "iflytek",
                                                          "custom"};

constexpr std::array<std::string_view, 3> kTriggerModeTexts = {"hold", "toggle", "manual"};
constexpr std::array<TriggerMode, 3> kTriggerModeValues = {TriggerMode::Hold, TriggerMode::Toggle,
                                                           TriggerMode::Manual};
// Unlike TriggerMode, there is no "manual" here, so "manual" under record_mode is an
// unknown-variant error.
constexpr std::array<std::string_view, 2> kRecordModeTexts = {"hold", "toggle"};
constexpr std::array<RecordMode, 2> kRecordModeValues = {RecordMode::Hold, RecordMode::Toggle};
constexpr std::array<std::string_view, 2> kInputRoutingTexts = {"auto", "fixed"};
constexpr std::array<InputRouting, 2> kInputRoutingValues = {InputRouting::Auto, InputRouting::Fixed};
constexpr std::array<std::string_view, 3> kGestureTexts = {"single", "double", "long"};
constexpr std::array<OverrideGesture, 3> kGestureValues = {OverrideGesture::Single, OverrideGesture::Double,
                                                           OverrideGesture::Long};

// Turns the enum into an array index. This is only correct while the texts are listed in
// enum-value order. An out-of-range value, such as a VoicePreset cast from 9, falls back to
// texts[0] rather than reading past the array.
template <std::size_t N, typename E>
std::string_view name_of(const std::array<std::string_view, N>& texts, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? texts[i] : texts[0];
}

// Wraps read_action in a lambda so it can be passed as a reader object, the same way the detail
// readers are.
auto action_reader() {
  return [](const Json& v) { return read_action(v); };
}

// A text id; a missing one gets a fresh id.
std::expected<std::string, std::string> read_id(const Json& object) {
  std::string id;
  // A present id that is not a string fails here. A missing key leaves id empty and falls through.
  ZX_TRY(detail::optional_field(object, "id", id, detail::string_reader()));
  // Presence is tested separately, so only an absent key gets a fresh id. Because of this, reading
  // the same id-less text twice gives records with different ids, and they compare unequal.
  if (!jsonf::find(object, "id")) id = new_uuid_id();
  return id;
}

// The shape is checked before the length. A non-array therefore reports a type error and [1,2,3]
// reports a length error. The first non-number element decides the error, and the remaining
// elements are not read.
std::expected<std::array<double, 4>, std::string> read_rect(const Json& v) {
  if (!v.is_array()) return std::unexpected(jsonf::invalid_type(v, "an array of length 4"));
  if (v.size() != 4) return std::unexpected(jsonf::invalid_length(v.size(), "an array of length 4"));
  std::array<double, 4> rect{};
  for (std::size_t i = 0; i < 4; ++i) {
    auto x = jsonf::read_f64(v[i]);
    if (!x) return std::unexpected(std::move(x.error()));
    rect[i] = *x;
  }
  return rect;
}

}  // namespace

std::string new_uuid_id() {
  return new_uuid_v4();
}
std::string default_profile_name() {
  return std::string(msg::kDefaultProfileName);
}
std::string default_button_name() {
  return std::string(msg::kDefaultButtonName);
}
std::vector<std::string> default_trigger_keys() {
  return {"alt"};
}
// Relies entirely on VoiceConfig's member initialisers, such as trigger_keys ["alt"] and gain_db
// kDefaultGainDb.
VoiceConfig default_voice_config() {
  return VoiceConfig{};
}

// ---- Enumerations -----------------------------------------------------------------------------------

std::string_view voice_protocol_name(VoiceProtocol protocol) {
  return name_of(kVoiceProtocolTexts, protocol);
}
std::expected<VoiceProtocol, std::string> read_voice_protocol(const Json& value) {
  return read_enum_of(value, kVoiceProtocolTexts, kVoiceProtocolValues);
}

// Every value other than Bluetooth is written as "USB". Both written texts are in the library read
// set, so a written file reads back.
std::string_view connection_transport_name(ConnectionTransport transport) {
  return transport == ConnectionTransport::Bluetooth ? "蓝牙" : "USB";
}
// Accepts only the library spellings, because the flat arrays hold exactly the rows marked
// library.
std::expected<ConnectionTransport, std::string> read_connection_transport(const Json& value) {
  return read_enum_of(value, kTransportTexts, kTransportValues);
}

std::optional<ConnectionTransport> parse_connection_transport(std::string_view text,
                                                              TransportSpelling spelling) {
  // The spelling picks which flag column counts. Matching is exact, with no case folding or
  // trimming. For example, "Bluetooth" under Library returns nullopt, and under LegacyLearned it
  // returns Bluetooth.
  for (const TransportText& t : kTransportSpellings) {
    const bool accepted = spelling == TransportSpelling::Library ? t.library : t.legacy_learned;
    if (accepted && t.text == text) return t.value;
  }
  return std::nullopt;
}

std::string_view mic_source_name(MicSource value) {
  return name_of(kMicSourceTexts, value);
}
std::string_view voice_preset_name(VoicePreset value) {
  return name_of(kPresetTexts, value);
}
std::string_view trigger_mode_name(TriggerMode value) {
  return name_of(kTriggerModeTexts, value);
}
std::string_view record_mode_name(RecordMode value) {
  return name_of(kRecordModeTexts, value);
}
std::string_view input_routing_name(InputRouting value) {
  return name_of(kInputRoutingTexts, value);
}
std::string_view override_gesture_name(OverrideGesture gesture) {
  return name_of(kGestureTexts, gesture);
}

std::expected<MicSource, std::string> read_mic_source(const Json& value) {
  return read_enum_of(value, kMicSourceTexts, kMicSourceValues);
}
std::expected<VoicePreset, std::string> read_voice_preset(const Json& value) {
  return read_enum_of(value, kPresetReadTexts, kPresetReadValues);
}
std::expected<TriggerMode, std::string> read_trigger_mode(const Json& value) {
  return read_enum_of(value, kTriggerModeTexts, kTriggerModeValues);
}
std::expected<RecordMode, std::string> read_record_mode(const Json& value) {
  return read_enum_of(value, kRecordModeTexts, kRecordModeValues);
}
std::expected<InputRouting, std::string> read_input_routing(const Json& value) {
  return read_enum_of(value, kInputRoutingTexts, kInputRoutingValues);
}
// Takes plain text rather than JSON because gesture names arrive as object keys in
// read_layer_overrides. The error lists the three accepted names.
std::expected<OverrideGesture, std::string> read_override_gesture(std::string_view text) {
  for (std::size_t i = 0; i < kGestureTexts.size(); ++i) {
    if (kGestureTexts[i] == text) return kGestureValues[i];
  }
  return std::unexpected(jsonf::unknown_variant(text, kGestureTexts));
}

// ---- Readers ----------------------------------------------------------------------------------------

std::expected<Connection, std::string> read_connection(const Json& value) {
  // transport, vendor and product must be present. units and vendor_id_source keep their struct
  // defaults, empty and none, when absent.
  ZX_TRY(jsonf::expect_object(value, "struct Connection"));
  Connection c;
  // Uses the library spellings only, so "Bluetooth" is refused in a library file.
  ZX_TRY(detail::required_field(value, "transport", c.transport,
                                [](const Json& v) { return read_connection_transport(v); }));
  ZX_TRY(detail::required_field(value, "vendor", c.vendor, detail::unsigned_reader<std::uint16_t>()));
  ZX_TRY(detail::required_field(value, "product", c.product, detail::unsigned_reader<std::uint16_t>()));
  ZX_TRY(detail::optional_field(value, "units", c.units, detail::string_list_reader()));
  ZX_TRY(detail::optional_field(value, "vendor_id_source", c.vendor_id_source,
                                detail::nullable_unsigned_reader<std::uint8_t>()));
  return c;
}

std::expected<VoiceConfig, std::string> read_voice_config(const Json& value) {
  // Every field is optional, so {} yields exactly default_voice_config(). A present trigger_keys
  // replaces the default ["alt"] entirely, even when it is empty.
  ZX_TRY(jsonf::expect_object(value, "struct VoiceConfig"));
  VoiceConfig v;
  ZX_TRY(detail::optional_field(value, "mic_source", v.mic_source,
                                [](const Json& j) { return read_mic_source(j); }));
  ZX_TRY(
      detail::optional_field(value, "preset", v.preset, [](const Json& j) { return read_voice_preset(j); }));
  ZX_TRY(detail::optional_field(value, "trigger_keys", v.trigger_keys, detail::string_list_reader()));
  ZX_TRY(detail::optional_field(value, "trigger_mode", v.trigger_mode,
                                [](const Json& j) { return read_trigger_mode(j); }));
  ZX_TRY(detail::optional_field(value, "record_mode", v.record_mode,
                                [](const Json& j) { return read_record_mode(j); }));
  ZX_TRY(detail::optional_field(value, "input_routing", v.input_routing,
                                [](const Json& j) { return read_input_routing(j); }));
  ZX_TRY(detail::optional_field(value, "output_device", v.output_device, detail::string_reader()));
  ZX_TRY(
      detail::optional_field(value, "gain_db", v.gain_db, [](const Json& j) { return jsonf::read_f32(j); }));
  ZX_TRY(detail::optional_field(value, "auto_focus", v.auto_focus, detail::bool_reader()));
  ZX_TRY(detail::optional_field(value, "app_layers_enabled", v.app_layers_enabled, detail::bool_reader()));
  return v;
}

std::expected<std::optional<RawKeyPacket>, std::string> read_raw_key_packet(const Json& value) {
  // Null is handled before the object check, so "raw_packet": null means no packet instead of
  // being a type error.
  if (value.is_null()) return std::optional<RawKeyPacket>{};
  ZX_TRY(jsonf::expect_object(value, "struct RawKeyPacket"));
  RawKeyPacket p;
  ZX_TRY(detail::optional_field(value, "source", p.source, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "transport", p.transport, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "vendor", p.vendor, detail::unsigned_reader<std::uint16_t>()));
  ZX_TRY(detail::optional_field(value, "product", p.product, detail::unsigned_reader<std::uint16_t>()));
  ZX_TRY(detail::optional_field(value, "interface", p.interface,
                                detail::nullable_unsigned_reader<std::uint8_t>()));
  ZX_TRY(detail::optional_field(value, "report_id", p.report_id,
                                detail::nullable_unsigned_reader<std::uint8_t>()));
  ZX_TRY(detail::optional_field(value, "usage_page", p.usage_page,
                                detail::nullable_unsigned_reader<std::uint32_t>()));
  ZX_TRY(detail::optional_field(value, "usage", p.usage, detail::nullable_unsigned_reader<std::uint32_t>()));
  ZX_TRY(detail::optional_field(value, "press_hex", p.press_hex, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "release_hex", p.release_hex, detail::string_reader()));
  if (raw_key_packet_is_empty(p)) return std::optional<RawKeyPacket>{};
  return std::optional<RawKeyPacket>{std::move(p)};
}

// The id comes first, and read_id supplies a fresh one when it is missing. Every other field is
// optional and keeps the Button defaults, including the name and rect.
std::expected<Button, std::string> read_button(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct Button"));
  Button b;
  auto id = read_id(value);
  if (!id) return std::unexpected(std::move(id.error()));
  b.id = std::move(*id);
  ZX_TRY(detail::optional_field(value, "name", b.name, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "trigger", b.trigger, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "extra_triggers", b.extra_triggers, detail::string_list_reader()));
  ZX_TRY(detail::optional_field(value, "action", b.action, action_reader()));
  ZX_TRY(detail::optional_field(value, "double_action", b.double_action, action_reader()));
  ZX_TRY(detail::optional_field(value, "long_action", b.long_action, action_reader()));
  // read_rect is a plain function and is passed as the reader directly.
  ZX_TRY(detail::optional_field(value, "rect", b.rect, read_rect));
  ZX_TRY(detail::optional_field(value, "role", b.role, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "raw_packet", b.raw_packet,
                                [](const Json& j) { return read_raw_key_packet(j); }));
  return b;
}

std::expected<LayerOverrides, std::string> read_layer_overrides(const Json& value) {
  // The outer map goes from button id to an object of gestures. Any non-object at either level
  // fails the whole read.
  if (!value.is_object()) return std::unexpected(jsonf::invalid_type(value, "a map"));
  LayerOverrides out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Keys recognised by is_duplicate_mark are skipped at both levels, so they never become button
    // ids or gesture names.
    if (is_duplicate_mark(it.key())) continue;
    const Json& gestures = it.value();
    if (!gestures.is_object()) return std::unexpected(jsonf::invalid_type(gestures, "a map"));
    // operator[] creates the entry before the gestures are read. An empty inner object such as
    // {"b1": {}} therefore still leaves b1 in the map, with no gestures.
    GestureOverrides& target = out[it.key()];
    for (auto g = gestures.begin(); g != gestures.end(); ++g) {
      if (is_duplicate_mark(g.key())) continue;
      auto gesture = read_override_gesture(g.key());
      if (!gesture) return std::unexpected(std::move(gesture.error()));
      auto action = read_action(g.value());
      if (!action) return std::unexpected(std::move(action.error()));
      // Assignment rather than insert. If two keys name the same gesture, the one iterated later
      // wins.
      target[*gesture] = std::move(*action);
    }
  }
  return out;
}

std::expected<AppLayer, std::string> read_app_layer(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct AppLayer"));
  AppLayer layer;
  auto id = read_id(value);
  if (!id) return std::unexpected(std::move(id.error()));
  layer.id = std::move(*id);
  // A layer without app_id or name is refused. A missing "enabled" stays true and missing
  // overrides stay empty.
  ZX_TRY(detail::required_field(value, "app_id", layer.app_id, detail::string_reader()));
  ZX_TRY(detail::required_field(value, "name", layer.name, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "enabled", layer.enabled, detail::bool_reader()));
  ZX_TRY(detail::optional_field(value, "overrides", layer.overrides, read_layer_overrides));
  return layer;
}

// Apart from the generated id, every field is optional. A missing vendor or product keeps
// kReceiverVendor or kReceiverProduct, and a missing version keeps kProfileVersion.
std::expected<Profile, std::string> read_profile(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct Profile"));
  Profile p;
  auto id = read_id(value);
  if (!id) return std::unexpected(std::move(id.error()));
  p.id = std::move(*id);
  ZX_TRY(detail::optional_field(value, "name", p.name, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "vendor", p.vendor, detail::unsigned_reader<std::uint16_t>()));
  ZX_TRY(detail::optional_field(value, "product", p.product, detail::unsigned_reader<std::uint16_t>()));
  ZX_TRY(detail::optional_field(value, "image", p.image, detail::string_reader()));
  ZX_TRY(detail::optional_field(value, "buttons", p.buttons,
                                [](const Json& j) { return detail::read_list(j, read_button); }));
  ZX_TRY(detail::optional_field(value, "app_layers", p.app_layers,
                                [](const Json& j) { return detail::read_list(j, read_app_layer); }));
  ZX_TRY(detail::optional_field(value, "version", p.version, detail::unsigned_reader<std::uint32_t>()));
  return p;
}

std::expected<Remote, std::string> read_remote(const Json& value) {
  ZX_TRY(jsonf::expect_object(value, "struct Remote"));
  Remote r;
  auto id = read_id(value);
  if (!id) return std::unexpected(std::move(id.error()));
  r.id = std::move(*id);
  ZX_TRY(detail::required_field(value, "name", r.name, detail::string_reader()));
  ZX_TRY(detail::required_field(value, "connections", r.connections,
                                [](const Json& j) { return detail::read_list(j, read_connection); }));
  // An explicit null is turned into none here, before read_voice_protocol sees it, so null and a
  // missing key both leave voice_protocol empty.
  ZX_TRY(
      detail::optional_field(value, "voice_protocol", r.voice_protocol,
                             [](const Json& j) -> std::expected<std::optional<VoiceProtocol>, std::string> {
                               if (j.is_null()) return std::optional<VoiceProtocol>{};
                               auto p = read_voice_protocol(j);
                               if (!p) return std::unexpected(std::move(p.error()));
                               return std::optional<VoiceProtocol>{*p};
                             }));
  // A missing voice object leaves the VoiceConfig defaults.
  ZX_TRY(detail::optional_field(value, "voice", r.voice, read_voice_config));
  ZX_TRY(detail::optional_field(value, "active_profile_id", r.active_profile_id, detail::string_reader()));
  // profiles is required, but an empty list passes this reader. active_profile_id is not checked
  // against the profile ids.
  ZX_TRY(detail::required_field(value, "profiles", r.profiles,
                                [](const Json& j) { return detail::read_list(j, read_profile); }));
  return r;
}

std::expected<RemoteLibrary, std::string> read_remote_library(const Json& value) {
  // Every key is optional, so {} gives version kLibraryVersion, no remotes, an empty active and
  // empty settings.
  ZX_TRY(jsonf::expect_object(value, "struct RemoteLibrary"));
  RemoteLibrary lib;
  ZX_TRY(detail::optional_field(value, "version", lib.version, detail::unsigned_reader<std::uint32_t>()));
  ZX_TRY(detail::optional_field(value, "remotes", lib.remotes,
                                [](const Json& j) { return detail::read_list(j, read_remote); }));
  ZX_TRY(detail::optional_field(value, "active", lib.active, detail::string_reader()));
  // Settings are not parsed into a struct. Any object is kept as JSON with its duplicate-mark keys
  // removed, while a non-object is refused.
  if (const Json* settings = jsonf::find(value, "settings")) {
    if (!settings->is_object()) return std::unexpected(jsonf::invalid_type(*settings, "a map"));
    lib.settings = without_duplicate_marks(*settings);
  }
  return lib;
}

namespace {

template <typename T, typename Read>
std::expected<T, std::string> parse_with(std::string_view text, Read&& read) {
  // A text that fails to parse is reported before any reader runs. The reader only ever sees a
  // fully parsed value.
  auto value = parse_json_marking_duplicates(text);
  if (!value) return std::unexpected(std::move(value.error()));
  return read(*value);
}

}  // namespace

std::expected<RemoteLibrary, std::string> parse_library_text(std::string_view text) {
  return parse_with<RemoteLibrary>(text, read_remote_library);
}
std::expected<Profile, std::string> parse_profile_text(std::string_view text) {
  return parse_with<Profile>(text, read_profile);
}
std::expected<Remote, std::string> parse_remote_text(std::string_view text) {
  return parse_with<Remote>(text, read_remote);
}

// ---- Writers ----------------------------------------------------------------------------------------

namespace {

// Always writes the brackets. Callers that must omit an empty list check for that themselves
// before writing the key.
void write_string_list(const std::vector<std::string>& items, JsonWriter& w) {
  w.begin_array();
  for (const auto& item : items) w.value_string(item);
  w.end_array();
}

}  // namespace

// The keys follow the Connection field order. The transport is written through
// connection_transport_name, so "usb" or "ble" in the input come back as "USB" or "蓝牙".
void write_connection(const Connection& c, JsonWriter& w) {
  w.begin_object();
  w.entry_string("transport", connection_transport_name(c.transport));
  w.entry_uint("vendor", c.vendor);
  w.entry_uint("product", c.product);
  // The key is written only with its value, so an empty list leaves no dangling key.
  if (!c.units.empty()) {
    w.key("units");
    write_string_list(c.units, w);
  }
  if (c.vendor_id_source) w.entry_uint("vendor_id_source", *c.vendor_id_source);
  w.end_object();
}

// Every field except output_device is always written, including an empty trigger_keys list.
void write_voice_config(const VoiceConfig& v, JsonWriter& w) {
  w.begin_object();
  w.entry_string("mic_source", mic_source_name(v.mic_source));
  w.entry_string("preset", voice_preset_name(v.preset));
  w.key("trigger_keys");
  write_string_list(v.trigger_keys, w);
  w.entry_string("trigger_mode", trigger_mode_name(v.trigger_mode));
  w.entry_string("record_mode", record_mode_name(v.record_mode));
  w.entry_string("input_routing", input_routing_name(v.input_routing));
  if (!v.output_device.empty()) w.entry_string("output_device", v.output_device);
  w.key("gain_db");
  // gain_db is a float, so it goes through value_float rather than value_double.
  w.value_float(v.gain_db);
  w.entry_bool("auto_focus", v.auto_focus);
  w.entry_bool("app_layers_enabled", v.app_layers_enabled);
  w.end_object();
}

// Each field is written only when it differs from its default. A packet with nothing set becomes
// {}, which read_raw_key_packet turns back into none.
void write_raw_key_packet(const RawKeyPacket& p, JsonWriter& w) {
  w.begin_object();
  if (!p.source.empty()) w.entry_string("source", p.source);
  if (!p.transport.empty()) w.entry_string("transport", p.transport);
  if (p.vendor != 0) w.entry_uint("vendor", p.vendor);
  if (p.product != 0) w.entry_uint("product", p.product);
  if (p.interface) w.entry_uint("interface", *p.interface);
  if (p.report_id) w.entry_uint("report_id", *p.report_id);
  if (p.usage_page) w.entry_uint("usage_page", *p.usage_page);
  if (p.usage) w.entry_uint("usage", *p.usage);
  if (!p.press_hex.empty()) w.entry_string("press_hex", p.press_hex);
  if (!p.release_hex.empty()) w.entry_string("release_hex", p.release_hex);
  w.end_object();
}

// id, name and trigger are written even when empty, and all three actions are always written. Only
// extra_triggers, role and raw_packet are omitted when unset.
void write_button(const Button& b, JsonWriter& w) {
  w.begin_object();
  w.entry_string("id", b.id);
  w.entry_string("name", b.name);
  w.entry_string("trigger", b.trigger);
  if (!b.extra_triggers.empty()) {
    w.key("extra_triggers");
    write_string_list(b.extra_triggers, w);
  }
  w.key("action");
  write_action_pretty(b.action, w);
  w.key("double_action");
  write_action_pretty(b.double_action, w);
  w.key("long_action");
  write_action_pretty(b.long_action, w);
  w.key("rect");
  w.begin_array();
  // Always four numbers, since rect is a fixed-size array.
  for (double x : b.rect) w.value_double(x);
  w.end_array();
  if (!b.role.empty()) w.entry_string("role", b.role);
  if (b.raw_packet) {
    w.key("raw_packet");
    write_raw_key_packet(*b.raw_packet, w);
  }
  w.end_object();
}

// Overrides are always written, as {} when empty.
void write_app_layer(const AppLayer& layer, JsonWriter& w) {
  w.begin_object();
  w.entry_string("id", layer.id);
  w.entry_string("app_id", layer.app_id);
  w.entry_string("name", layer.name);
  w.entry_bool("enabled", layer.enabled);
  w.key("overrides");
  w.begin_object();
  // Both levels are std::map, so button ids come out in byte order. Gestures come out by enum
  // value, giving single, double, long.
  for (const auto& [button_id, gestures] : layer.overrides) {
    w.key(button_id);
    w.begin_object();
    for (const auto& [gesture, action] : gestures) {
      w.key(override_gesture_name(gesture));
      write_action_pretty(action, w);
    }
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

// The layout still comes from the writer's style. write_remote calls this for compact output too.
void write_profile_pretty(const Profile& p, JsonWriter& w) {
  w.begin_object();
  w.entry_string("id", p.id);
  w.entry_string("name", p.name);
  w.entry_uint("vendor", p.vendor);
  w.entry_uint("product", p.product);
  if (!p.image.empty()) w.entry_string("image", p.image);
  w.key("buttons");
  w.begin_array();
  for (const auto& b : p.buttons) write_button(b, w);
  w.end_array();
  w.key("app_layers");
  w.begin_array();
  for (const auto& layer : p.app_layers) write_app_layer(layer, w);
  w.end_array();
  // version is written last, after the arrays.
  w.entry_uint("version", p.version);
  w.end_object();
}

void write_remote(const Remote& r, JsonWriter& w) {
  w.begin_object();
  w.entry_string("id", r.id);
  w.entry_string("name", r.name);
  w.key("connections");
  w.begin_array();
  for (const auto& c : r.connections) write_connection(c, w);
  w.end_array();
  // Written only when set. read_remote reads a missing key as none, so the round trip keeps it
  // absent.
  if (r.voice_protocol) w.entry_string("voice_protocol", voice_protocol_name(*r.voice_protocol));
  w.key("voice");
  write_voice_config(r.voice, w);
  w.entry_string("active_profile_id", r.active_profile_id);
  w.key("profiles");
  w.begin_array();
  for (const auto& p : r.profiles) write_profile_pretty(p, w);
  w.end_array();
  w.end_object();
}

// Writes a key, so the caller must already be inside an open object. write_remote_library is one
// such caller.
void write_remotes_pretty(const std::vector<Remote>& remotes, JsonWriter& w) {
  w.key("remotes");
  w.begin_array();
  for (const auto& r : remotes) write_remote(r, w);
  w.end_array();
}

// The keys are written in the fixed order version, remotes, active, settings, whatever order the
// input had.
void write_remote_library(const RemoteLibrary& lib, JsonWriter& w) {
  w.begin_object();
  w.entry_uint("version", lib.version);
  write_remotes_pretty(lib.remotes, w);
  w.entry_string("active", lib.active);
  w.key("settings");
  // value_json writes the kept object, so keys that were present but unknown under settings
  // survive a read-write cycle.
  if (lib.settings.is_object()) {
    w.value_json(lib.settings);
  } else {
    // Settings are an object by construction; anything else is written as the empty object.
    w.value_json(Json::object());
  }
  w.end_object();
}

namespace {

// A little more than the text of a library usually takes: photos dominate large ones, and the rest is
// about a kilobyte per pretty button.
std::size_t library_text_size_hint(const RemoteLibrary& library) {
  // This is only a reserve size, and a wrong guess costs speed, not correctness. For example, one
  // profile with a 20000-byte image and 10 buttons gives 4096 + 20000 + 1536 × 11 = 40992 bytes.
  std::size_t bytes = 4096;
  for (const Remote& remote : library.remotes) {
    for (const Profile& profile : remote.profiles)
      bytes += profile.image.size() + 1536 * (profile.buttons.size() + 1);
  }
  return bytes;
}

}  // namespace

// Builds the whole document in one writer and hands its text over with take().
std::string library_to_pretty_json(const RemoteLibrary& library) {
  JsonWriter w(JsonStyle::Pretty);
  w.reserve(library_text_size_hint(library));
  write_remote_library(library, w);
  return w.take();
}

std::string library_to_compact_json(const RemoteLibrary& library) {
  JsonWriter w(JsonStyle::Compact);
  // This reuses the pretty-sized hint, so compact output usually reserves more than it needs.
  w.reserve(library_text_size_hint(library));
  write_remote_library(library, w);
  return w.take();
}

// No reserve, since one profile is small next to a whole library.
std::string profile_to_pretty_json(const Profile& profile) {
  JsonWriter w(JsonStyle::Pretty);
  write_profile_pretty(profile, w);
  return w.take();
}

// Writes only the remote object, without the library's version, active or settings around it.
std::string remote_to_pretty_json(const Remote& remote) {
  JsonWriter w(JsonStyle::Pretty);
  write_remote(remote, w);
  return w.take();
}

}  // namespace zx
