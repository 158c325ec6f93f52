#pragma once

// The remote's notifications switched on: CCCDs of the input reports, the voice paths and the battery,
// a shorter connection interval, one battery read, and the tables that route every notification.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "att/att_client.hpp"
#include "bonds/bond_store.hpp"
#include "model/library.hpp"

namespace zx {

struct GattSession {
  Bytes report_map;
  Bytes pnp_raw;
  std::string firmware;
  GattLayout layout;
  std::optional<BondKeys> bond_keys;
  std::optional<std::array<std::uint16_t, 3>> atv_handles;
  std::map<std::uint16_t, std::uint8_t> input_reports;  // value handle -> report id
  std::set<std::uint8_t> subscribed_report_ids;
  std::size_t subscribed_inputs = 0;
  std::optional<std::uint16_t> cmd_handle;
  bool battery_valid = false;
  std::uint8_t battery_level = 0;
  bool fiber0d_voice = false;
  bool atv_voice = false;
  bool hid_msbc_voice = false;
  bool from_cache = false;
  std::optional<VoiceProtocol> protocol;
};

// Whether "ZENTRAVOX_BLE_SNIFF_ALL" is set: every notifying characteristic is switched on.
bool sniff_all_enabled();

// The protocol as the "gatt done:" line writes it: "None" or "Some(AtvVoice)".
std::string protocol_text(std::optional<VoiceProtocol> protocol);

// The voice protocol of a layout, from its firmware, map, notifying non-input reports and voice service.
std::optional<VoiceProtocol> layout_voice_protocol(const GattLayout& layout);

// Uses the keys in `link.keys` (leaving the slot empty) and hands them back inside the session.
std::expected<GattSession, std::string> subscribe_hid_reports(const AttLink& link, const GattLayout& layout);

}  // namespace zx
