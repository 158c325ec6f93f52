#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>

#include "hid/hid_report_map.hpp"
#include "remote_events/atv_voice_step.hpp"

namespace zx {

// Key decoding for Bluetooth LE remotes that only send keys.
struct GattKeyDecoder {
  std::set<std::string> held_keys;  // keyboard and consumer keys currently down
  HidReportMap key_map;
};

// Parses a remote's Report Map. A map without keyboard or consumer input (or no bytes at all) is
// NoKeyUsages; otherwise the parser's own failure.
std::expected<GattKeyDecoder, HidError> ingest_gatt_report_map(std::span<const uint8_t> report_map);

// One input report notification (report id from its Report Reference) to keyboard and consumer key events.
AtvVoiceStep decode_hid_keys_step(GattKeyDecoder& decoder, uint8_t report_id,
                                  std::span<const uint8_t> payload);

// Releases every held key (ascending) and forgets them; for when the connection closes.
AtvVoiceStep held_keys_snapshot(GattKeyDecoder& decoder);

}  // namespace zx
