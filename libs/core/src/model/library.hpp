#pragma once

// The library document ("remotes.json") and its records: remotes, connections, voice settings,
// profiles, buttons, app layers and raw key packets, with their JSON readers and writers.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_writer.hpp"
#include "model/action.hpp"

namespace zx {

inline constexpr std::uint32_t kLibraryVersion = 2;
inline constexpr std::uint32_t kProfileVersion = 1;
inline constexpr std::uint16_t kReceiverVendor = 0x0416;  // the built-in USB receiver
inline constexpr std::uint16_t kReceiverProduct = 0x0602;

// A fresh random UUID v4 text, lower-case, hyphenated: the default of every id field.
std::string new_uuid_id();
std::string default_profile_name();               // "默认方案"
std::string default_button_name();                // "新按钮"
std::vector<std::string> default_trigger_keys();  // ["alt"]

// ---- Enumerations -------------------------------------------------------------------------------

enum class VoiceProtocol : std::uint8_t { Usb04160602 = 0, Fiber0d = 1, AtvVoice = 2, HidMsbc = 3 };
// "usb-0416-0602", "fiber0d", "atv_voice", "hid_msbc"
std::string_view voice_protocol_name(VoiceProtocol protocol);
// Exact text only (the loader's trimming reader is parse_voice_protocol in key_ids.hpp).
std::expected<VoiceProtocol, std::string> read_voice_protocol(const nlohmann::json& value);

// Written "USB" and "蓝牙"; read from "USB", "usb", "ble", "bluetooth", "蓝牙".
enum class ConnectionTransport : std::uint8_t { Usb = 0, Bluetooth = 1 };
std::string_view connection_transport_name(ConnectionTransport transport);
std::expected<ConnectionTransport, std::string> read_connection_transport(const nlohmann::json& value);
// The document a transport text comes from: the library accepts "USB", "usb", "ble", "bluetooth" and
// "蓝牙"; the older "learned-remotes.json" wrote "Bluetooth" and never "ble". Case-sensitive, no trimming.
enum class TransportSpelling : std::uint8_t { Library, LegacyLearned };
std::optional<ConnectionTransport> parse_connection_transport(std::string_view text,
                                                              TransportSpelling spelling);

enum class MicSource : std::uint8_t { Disabled = 0, Computer = 1, Remote = 2 };
// Also read: "we_chat" for Wechat, "i_flytek" for Iflytek.
enum class VoicePreset : std::uint8_t {
  SystemDictation = 0,
  Wechat = 1,
  Doubao = 2,
  Iflytek = 3,
  Custom = 4
};
enum class TriggerMode : std::uint8_t { Hold = 0, Toggle = 1, Manual = 2 };
enum class RecordMode : std::uint8_t { Hold = 0, Toggle = 1 };
enum class InputRouting : std::uint8_t { Auto = 0, Fixed = 1 };

std::string_view mic_source_name(MicSource value);
std::string_view voice_preset_name(VoicePreset value);
std::string_view trigger_mode_name(TriggerMode value);
std::string_view record_mode_name(RecordMode value);
std::string_view input_routing_name(InputRouting value);
std::expected<MicSource, std::string> read_mic_source(const nlohmann::json& value);
std::expected<VoicePreset, std::string> read_voice_preset(const nlohmann::json& value);
std::expected<TriggerMode, std::string> read_trigger_mode(const nlohmann::json& value);
std::expected<RecordMode, std::string> read_record_mode(const nlohmann::json& value);
std::expected<InputRouting, std::string> read_input_routing(const nlohmann::json& value);

// "single", "double", "long"
enum class OverrideGesture : std::uint8_t { Single = 0, Double = 1, Long = 2 };
std::string_view override_gesture_name(OverrideGesture gesture);
std::expected<OverrideGesture, std::string> read_override_gesture(std::string_view text);

// ---- Records (fields in declaration order = written order) -----------------------------------

struct Connection {
  ConnectionTransport transport = ConnectionTransport::Usb;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::vector<std::string> units;                // omitted when empty
  std::optional<std::uint8_t> vendor_id_source;  // omitted when none
  bool operator==(const Connection&) const = default;
};

inline constexpr float kDefaultGainDb = 12.0f;

struct VoiceConfig {
  MicSource mic_source = MicSource::Disabled;
  VoicePreset preset = VoicePreset::SystemDictation;
  std::vector<std::string> trigger_keys{"alt"};
  TriggerMode trigger_mode = TriggerMode::Hold;
  RecordMode record_mode = RecordMode::Hold;
  InputRouting input_routing = InputRouting::Auto;
  std::string output_device;  // omitted when empty
  float gain_db = kDefaultGainDb;
  bool auto_focus = false;
  bool app_layers_enabled = true;
  bool operator==(const VoiceConfig&) const = default;
};

VoiceConfig default_voice_config();

struct RawKeyPacket {
  std::string source;         // "captured" or "derived"; omitted when empty
  std::string transport;      // "usb_direct", "os_hid", ...; omitted when empty
  std::uint16_t vendor = 0;   // omitted when zero
  std::uint16_t product = 0;  // omitted when zero
  std::optional<std::uint8_t> interface;
  std::optional<std::uint8_t> report_id;
  std::optional<std::uint32_t> usage_page;
  std::optional<std::uint32_t> usage;
  std::string press_hex;    // omitted when empty
  std::string release_hex;  // omitted when empty
  bool operator==(const RawKeyPacket&) const = default;
};

inline constexpr std::array<double, 4> kDefaultButtonRect{0.35, 0.4, 0.3, 0.12};

struct Button {
  std::string id;
  std::string name = "新按钮";
  std::string trigger;                      // key id; empty while not learned; always written
  std::vector<std::string> extra_triggers;  // omitted when empty
  Action action;
  Action double_action;
  Action long_action;
  std::array<double, 4> rect = kDefaultButtonRect;  // left, top, width, height as fractions
  std::string role;                                 // omitted when empty
  std::optional<RawKeyPacket> raw_packet;           // omitted when none
  bool operator==(const Button&) const = default;
};

// Button id (byte order) -> gesture (single, double, long) -> action.
using GestureOverrides = std::map<OverrideGesture, Action>;
using LayerOverrides = std::map<std::string, GestureOverrides>;

struct AppLayer {
  std::string id;
  std::string app_id;
  std::string name;
  bool enabled = true;
  LayerOverrides overrides;  // always written, {} when empty
  bool operator==(const AppLayer&) const = default;
};

struct Profile {
  std::string id;
  std::string name = "默认方案";
  std::uint16_t vendor = kReceiverVendor;
  std::uint16_t product = kReceiverProduct;
  std::string image;  // omitted when empty
  std::vector<Button> buttons;
  std::vector<AppLayer> app_layers;
  std::uint32_t version = kProfileVersion;  // always the last key
  bool operator==(const Profile&) const = default;
};

struct Remote {
  std::string id;
  std::string name;
  std::vector<Connection> connections;
  std::optional<VoiceProtocol> voice_protocol;  // omitted when none
  VoiceConfig voice;
  std::string active_profile_id;
  std::vector<Profile> profiles;
  bool operator==(const Remote&) const = default;
};

struct RemoteLibrary {
  std::uint32_t version = kLibraryVersion;
  std::vector<Remote> remotes;
  std::string active;
  nlohmann::json settings = nlohmann::json::object();  // kept verbatim; written with sorted keys
  bool operator==(const RemoteLibrary&) const = default;
};

// ---- Readers (parsed JSON value -> record or the JSON reader's error text) --------------------
// Unknown keys are ignored, missing optional keys take their defaults, missing required keys are
// refused; a repeated key keeps its last value (actions inside refuse repeated keys themselves).

std::expected<Connection, std::string> read_connection(const nlohmann::json& value);
std::expected<VoiceConfig, std::string> read_voice_config(const nlohmann::json& value);
// JSON null gives none, and so does a packet with nothing set ({}): the save-time checks refuse such a
// packet, so a file holding one could otherwise never be saved again.
std::expected<std::optional<RawKeyPacket>, std::string> read_raw_key_packet(const nlohmann::json& value);
std::expected<Button, std::string> read_button(const nlohmann::json& value);
std::expected<LayerOverrides, std::string> read_layer_overrides(const nlohmann::json& value);
std::expected<AppLayer, std::string> read_app_layer(const nlohmann::json& value);
std::expected<Profile, std::string> read_profile(const nlohmann::json& value);
// The record's own rules ("id" defaulted, "name", "connections", "profiles" required).
std::expected<Remote, std::string> read_remote(const nlohmann::json& value);
std::expected<RemoteLibrary, std::string> read_remote_library(const nlohmann::json& value);

// Whole documents from text (parse errors and reader errors as one text).
std::expected<RemoteLibrary, std::string> parse_library_text(std::string_view text);
std::expected<Profile, std::string> parse_profile_text(std::string_view text);
std::expected<Remote, std::string> parse_remote_text(std::string_view text);

// ---- Writers (field by field, declaration order, omissions as documented above) ---------------
// Each writes one value at the writer's current position; the writer's style decides pretty or
// compact layout.

void write_connection(const Connection& connection, JsonWriter& writer);
void write_voice_config(const VoiceConfig& voice, JsonWriter& writer);
void write_raw_key_packet(const RawKeyPacket& packet, JsonWriter& writer);
void write_button(const Button& button, JsonWriter& writer);
void write_app_layer(const AppLayer& layer, JsonWriter& writer);
void write_profile_pretty(const Profile& profile, JsonWriter& writer);
void write_remote(const Remote& remote, JsonWriter& writer);
// The entry "remotes": [...] at the current position of an open object.
void write_remotes_pretty(const std::vector<Remote>& remotes, JsonWriter& writer);
// The whole document: "version", "remotes", "active", "settings".
void write_remote_library(const RemoteLibrary& library, JsonWriter& writer);

// "remotes.json" layout: pretty, two-space indent, no final newline.
std::string library_to_pretty_json(const RemoteLibrary& library);
// The same keys, order and omissions without white space (replies to the front end).
std::string library_to_compact_json(const RemoteLibrary& library);
std::string profile_to_pretty_json(const Profile& profile);
std::string remote_to_pretty_json(const Remote& remote);

}  // namespace zx
