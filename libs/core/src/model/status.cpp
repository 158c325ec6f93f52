/*
 * Turns the status enums into their lowercase wire names and writes readiness and source-status
 * records as JSON. Each record can be streamed through a JsonWriter or built as an nlohmann::json
 * value. Every name lookup indexes a fixed table by the enum's numeric value. The streaming entry
 * writers add to whatever object the caller has open, and write_source_status opens and closes its
 * own. Both encodings add code and hint only for degraded and unavailable readiness.
 */
#include "model/status.hpp"

#include <array>

namespace zx {

namespace {

using Json = nlohmann::json;

// Table order must match the enumerator values 0 to 4, because name_of indexes by the number and
// not by the name.
constexpr std::array<std::string_view, 5> kTransportNames = {"usb_direct", "os_hid", "ble_direct",
                                                             "android_otg", "mobile_ble_gatt"};
// Position i must be the name of StatusCode value i; inserting a code in the middle of the enum
// without updating this table shifts every later name.
constexpr std::array<std::string_view, 10> kStatusCodeNames = {"ok",
                                                               "waiting_for_device",
                                                               "driver_interface_inactive",
                                                               "driver_takeover_required",
                                                               "permission_missing",
                                                               "virtual_mic_missing",
                                                               "voice_channel_unavailable",
                                                               "rtk_firmware_missing",
                                                               "device_busy",
                                                               "io_error"};
constexpr std::array<std::string_view, 4> kReadinessNames = {"ready", "degraded", "unavailable",
                                                             "not_applicable"};

template <std::size_t N, typename E>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
  // Casting to size_t means a value outside the table, for example StatusCode 12, falls back to
  // names[0] ("ok", "usb_direct" or "ready") instead of reading past the array.
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : names[0];
}

}  // namespace

std::string_view source_transport_name(SourceTransport transport) {
  return name_of(kTransportNames, transport);
}
std::string_view status_code_name(StatusCode code) {
  return name_of(kStatusCodeNames, code);
}
std::string_view readiness_state_name(ReadinessState state) {
  return name_of(kReadinessNames, state);
}

void write_source_transport_entry(JsonWriter& writer, SourceTransport transport) {
  writer.entry_string("transport", source_transport_name(transport));
}

void write_status_code_entry(JsonWriter& writer, StatusCode code) {
  writer.entry_string("code", status_code_name(code));
}

void write_readiness(const Readiness& readiness, JsonWriter& writer) {
  writer.begin_object();
  writer.entry_string("state", readiness_state_name(readiness.state));
  // A ready or not_applicable readiness is written as just {"state":"ready"} or
  // {"state":"not_applicable"}, and any stored code or hint is dropped.
  if (readiness.has_code()) {
    write_status_code_entry(writer, readiness.code);
    writer.entry_string("hint", readiness.hint);
  }
  writer.end_object();
}

void write_readiness_entry(JsonWriter& writer, std::string_view key, const Readiness& readiness) {
  // The key has to be written first so that the nested object written next becomes its value.
  writer.key(key);
  write_readiness(readiness, writer);
}

void write_raw_packet_entry(JsonWriter& writer, const RawKeyPacket& packet) {
  writer.key("raw_packet");
  write_raw_key_packet(packet, writer);
}

void write_source_status_fields(const SourceStatus& status, JsonWriter& writer) {
  writer.entry_string("source_id", status.source_id);
  write_source_transport_entry(writer, status.transport);
  write_readiness_entry(writer, "keys", status.keys);
  write_readiness_entry(writer, "voice", status.voice);
  writer.entry_bool("exclusive_keys", status.exclusive_keys);
}

void write_source_status(const SourceStatus& status, JsonWriter& writer) {
  writer.begin_object();
  write_source_status_fields(status, writer);
  writer.end_object();
}

std::string source_status_to_compact_json(const SourceStatus& status) {
  JsonWriter writer(JsonStyle::Compact);
  write_source_status(status, writer);
  return writer.take();
}

// Replaces any existing "state" entry; on a null json, operator[] with a string key turns the
// value into an object first.
void write_readiness_state_entry(Json& object, ReadinessState state) {
  object["state"] = std::string(readiness_state_name(state));
}

void write_status_code_value_entry(Json& object, StatusCode code) {
  object["code"] = std::string(status_code_name(code));
}

void write_readiness_value(Json& object, std::string_view key, const Readiness& readiness) {
  Json value = Json::object();
  write_readiness_state_entry(value, readiness.state);
  // Mirrors write_readiness, so both encodings carry the same keys for the same readiness.
  if (readiness.has_code()) {
    write_status_code_value_entry(value, readiness.code);
    value["hint"] = readiness.hint;
  }
  // A null or non-object target, for example an array, is replaced by an empty object, and
  // whatever it held is discarded.
  if (!object.is_object()) object = Json::object();
  object[std::string(key)] = std::move(value);
}

}  // namespace zx
