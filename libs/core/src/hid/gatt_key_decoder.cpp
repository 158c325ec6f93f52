/*
 * Builds a key decoder from a remote's Report Map and turns its input reports into keyboard and
 * consumer key transitions. held_keys gathers the keys down across all report ids, so
 * held_keys_snapshot can release them when the connection closes.
 */
#include "hid/gatt_key_decoder.hpp"

#include <vector>

#include "hid/input_report_decoder.hpp"
#include "hid/key_event_filter.hpp"
#include "hid/report_descriptor.hpp"

namespace zx {

std::expected<GattKeyDecoder, HidError> ingest_gatt_report_map(std::span<const uint8_t> report_map) {
  // Empty input is refused as NoKeyUsages before parsing.
  if (report_map.empty()) return std::unexpected(HidError::NoKeyUsages);
  auto map = parse_report_descriptor(report_map);
  if (!map) return std::unexpected(map.error());
  if (!map->pages.contains(7) && !map->pages.contains(12)) return std::unexpected(HidError::NoKeyUsages);
  GattKeyDecoder decoder;
  decoder.key_map = std::move(*map);
  return decoder;
}

AtvVoiceStep decode_hid_keys_step(GattKeyDecoder& decoder, uint8_t report_id,
                                  std::span<const uint8_t> payload) {
  AtvVoiceStep step;
  std::vector<uint8_t> report;
  report.reserve(payload.size() + 1);
  // The report id byte is only prefixed when the descriptor declared report ids, matching how
  // decode_input_report splits the report.
  if (decoder.key_map.uses_report_ids) report.push_back(report_id);
  report.insert(report.end(), payload.begin(), payload.end());

  auto events = decode_input_report(decoder.key_map, report);
  if (!events) return step;
  for (HidKeyEvent& event : *events) {
    if (!is_keyboard_or_consumer_key(event.key_id)) continue;
    if (event.pressed) {
      decoder.held_keys.insert(event.key_id);
    } else {
      decoder.held_keys.erase(event.key_id);
    }
    step.key_events.push_back(std::move(event));
  }
  return step;
}

AtvVoiceStep held_keys_snapshot(GattKeyDecoder& decoder) {
  AtvVoiceStep step;
  for (const std::string& key : decoder.held_keys) step.key_events.push_back({key, false});
  decoder.held_keys.clear();
  // Clearing key_map.held as well means a key still down after this arrives as a fresh press, not
  // as no change.
  decoder.key_map.held.clear();
  return step;
}

}  // namespace zx
