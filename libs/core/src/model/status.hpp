#pragma once

// Status records: the status of an input source and its readiness, with their JSON encodings.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_writer.hpp"
#include "model/library.hpp"

namespace zx {

enum class SourceTransport : std::uint8_t {
  UsbDirect = 0,      // "usb_direct"
  OsHid = 1,          // "os_hid"
  BleDirect = 2,      // "ble_direct"
  AndroidOtg = 3,     // "android_otg"
  MobileBleGatt = 4,  // "mobile_ble_gatt"
};
std::string_view source_transport_name(SourceTransport transport);

enum class StatusCode : std::uint8_t {
  Ok = 0,
  WaitingForDevice = 1,
  DriverInterfaceInactive = 2,
  DriverTakeoverRequired = 3,
  PermissionMissing = 4,
  VirtualMicMissing = 5,
  VoiceChannelUnavailable = 6,
  RtkFirmwareMissing = 7,
  DeviceBusy = 8,
  IoError = 9,
};
std::string_view status_code_name(StatusCode code);

enum class ReadinessState : std::uint8_t { Ready = 0, Degraded = 1, Unavailable = 2, NotApplicable = 3 };
std::string_view readiness_state_name(ReadinessState state);

// "degraded" and "unavailable" carry a code and a hint; the other two states carry nothing.
struct Readiness {
  ReadinessState state = ReadinessState::NotApplicable;
  StatusCode code = StatusCode::Ok;
  std::string hint;

  static Readiness ready() { return {ReadinessState::Ready, StatusCode::Ok, {}}; }
  static Readiness not_applicable() { return {ReadinessState::NotApplicable, StatusCode::Ok, {}}; }
  static Readiness degraded(StatusCode code, std::string hint) {
    return {ReadinessState::Degraded, code, std::move(hint)};
  }
  static Readiness unavailable(StatusCode code, std::string hint) {
    return {ReadinessState::Unavailable, code, std::move(hint)};
  }
  bool has_code() const { return state == ReadinessState::Degraded || state == ReadinessState::Unavailable; }
  bool operator==(const Readiness&) const = default;
};

struct SourceStatus {
  std::string source_id;
  SourceTransport transport = SourceTransport::UsbDirect;
  Readiness keys;
  Readiness voice;
  bool exclusive_keys = false;
  bool operator==(const SourceStatus&) const = default;
};

// ---- Streaming writers: one entry "key":value into an object the caller has opened ----------
void write_source_transport_entry(JsonWriter& writer, SourceTransport transport);
void write_readiness_entry(JsonWriter& writer, std::string_view key, const Readiness& readiness);
void write_status_code_entry(JsonWriter& writer, StatusCode code);
// Call only when there is a packet; a packet with nothing set is written {}.
void write_raw_packet_entry(JsonWriter& writer, const RawKeyPacket& packet);

// The readiness object as a value: {"state":...,"code":...,"hint":...} (state, code, hint order).
void write_readiness(const Readiness& readiness, JsonWriter& writer);
// The five entries "source_id" ... "exclusive_keys" into an object the caller has opened (a
// notification flattens the status into its own object).
void write_source_status_fields(const SourceStatus& status, JsonWriter& writer);
// {"source_id":...,"transport":...,"keys":...,"voice":...,"exclusive_keys":...}
void write_source_status(const SourceStatus& status, JsonWriter& writer);
std::string source_status_to_compact_json(const SourceStatus& status);

// ---- JSON-value writers ------------------------------------------------------------------------
// Inserts the readiness object under `key` into `object` (which must be an object or null).
void write_readiness_value(nlohmann::json& object, std::string_view key, const Readiness& readiness);
void write_readiness_state_entry(nlohmann::json& object, ReadinessState state);
void write_status_code_value_entry(nlohmann::json& object, StatusCode code);

}  // namespace zx
