/*
 * Decodes HID input reports into key press and release events. It reads every key-carrying field
 * of the report's id from the payload bits, collects the usages currently down, and compares that
 * set with the keys map.held recorded for the same report id. Arithmetic on bit positions
 * saturates at kNoPosition, so an oversized field never wraps back into the payload.
 */
#include "hid/input_report_decoder.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace zx {
namespace {

constexpr uint64_t kNoPosition = std::numeric_limits<uint64_t>::max();

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > kNoPosition - b ? kNoPosition : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > kNoPosition / a) return kNoPosition;
  return a * b;
}

// Reads `size` (at most 32) bits starting at bit `start`, least significant bit first. The caller has
// checked that start + size lies within the payload.
uint32_t read_bits(std::span<const uint8_t> payload, uint64_t start, uint64_t size) {
  // E.g. start 3, size 10: bytes 0 and 1 form the window, and shifting by 3 then masking with
  // 0x3FF leaves payload bits 3 to 12.
  if (size == 0) return 0;
  const uint64_t first = start / 8;
  const uint64_t last = (start + size - 1) / 8;  // at most 5 bytes for 32 bits
  uint64_t window = 0;
  for (uint64_t i = first; i <= last; ++i) window |= static_cast<uint64_t>(payload[i]) << (8 * (i - first));
  window >>= start % 8;
  const uint64_t mask = size >= 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
  return static_cast<uint32_t>(window & mask);
}

// Reads the low size bits as two's complement: with size 8, value 0xFF has bit 7 set and becomes
// 255 - 256 = -1, while 0x7F stays 127.
int64_t sign_extend(uint32_t value, uint64_t size) {
  if (size == 0) return 0;
  if (size >= 32) return static_cast<int32_t>(value);
  const uint32_t top = uint32_t{1} << (size - 1);
  if ((value & top) == 0) return value;
  return static_cast<int64_t>(value) - (int64_t{1} << size);
}

// A list is indexed directly; a range maps the index to minimum + index, e.g. minimum 4, maximum
// 101 and index 2 give 6, and an index past the maximum gives nothing.
std::optional<uint32_t> usage_at(const HidUsages& usages, uint64_t index) {
  if (const auto* list = std::get_if<std::vector<uint32_t>>(&usages)) {
    if (index >= list->size()) return std::nullopt;
    return (*list)[index];
  }
  const auto& range = std::get<HidUsageRange>(usages);
  if (index > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  const uint64_t usage = static_cast<uint64_t>(range.minimum) + index;
  if (usage > std::numeric_limits<uint32_t>::max() || usage > range.maximum) return std::nullopt;
  return static_cast<uint32_t>(usage);
}

// Keyboard usages 1 to 3 are error states reported in place of keys, not keys themselves.
bool is_keyboard_phantom(uint32_t page, uint32_t usage) {
  return page == 7 && usage >= 1 && usage <= 3;
}

std::string key_id(uint32_t page, uint32_t usage) {
  return "hid:" + std::to_string(page) + ":" + std::to_string(usage);
}

}  // namespace

std::expected<std::vector<HidKeyEvent>, HidError> decode_input_report(HidReportMap& map,
                                                                      std::span<const uint8_t> report) {
  // An empty report is ignored without touching map.held.
  if (report.empty()) return std::vector<HidKeyEvent>{};
  uint8_t report_id = 0;
  std::span<const uint8_t> payload = report;
  // Without report ids, every report is looked up as id 0 and the whole report is payload.
  if (map.uses_report_ids) {
    report_id = report[0];
    payload = report.subspan(1);
  }
  const auto fields_it = map.fields.find(report_id);
  if (fields_it == map.fields.end()) return std::vector<HidKeyEvent>{};
  // An empty payload is an error only when the descriptor gave this report a nonzero size;
  // otherwise decoding goes on with no payload bits.
  if (payload.empty()) {
    const auto bits = map.report_bits.find(report_id);
    if (bits != map.report_bits.end() && bits->second != 0) return std::unexpected(HidError::EmptyReport);
  }

  const uint64_t payload_bits = saturating_mul(payload.size(), 8);
  std::set<std::string> keys;
  for (const HidField& field : fields_it->second) {
    for (uint64_t i = 0; i < field.report_count; ++i) {
      const uint64_t start = saturating_add(field.bit_offset, saturating_mul(i, field.report_size));
      const uint64_t stop = saturating_add(start, field.report_size);
      // Later elements start further on, so nothing after the first that does not fit can fit.
      if (stop > payload_bits) break;
      const uint32_t value = read_bits(payload, start, field.report_size);
      uint64_t index = 0;
      // A variable field has one element per usage, where nonzero means down; each element of an
      // array field holds a usage index, offset by logical_minimum.
      if (field.is_variable) {
        if (value == 0) continue;
        index = i;
      } else {
        // Sign extension applies only when the logical minimum is negative; e.g. minimum -1 and an
        // 8-bit element of 0xFF give -1 - (-1), which is index 0.
        const int64_t number =
            field.logical_minimum < 0 ? sign_extend(value, field.report_size) : static_cast<int64_t>(value);
        const int64_t offset = number - static_cast<int64_t>(field.logical_minimum);
        if (offset < 0) continue;
        index = static_cast<uint64_t>(offset);
      }
      const std::optional<uint32_t> usage = usage_at(field.usages, index);
      if (!usage || *usage == 0) continue;
      if (is_keyboard_phantom(field.usage_page, *usage)) {
        // A phantom state in an array field makes the whole report unreliable, so it is ignored
        // without updating map.held; in a variable field only that element is skipped.
        if (!field.is_variable) return std::vector<HidKeyEvent>{};
        continue;
      }
      // keys is a set, so a usage reported twice yields one key, and the ids come out in ascending
      // order.
      keys.insert(key_id(field.usage_page, *usage));
    }
  }

  // The held set is ordered by (report id, key), so this report id's keys form one ascending run.
  const auto held_begin = map.held.lower_bound({report_id, std::string()});
  auto held_end = held_begin;
  std::vector<std::string> previous;
  while (held_end != map.held.end() && held_end->first == report_id) {
    previous.push_back(held_end->second);
    ++held_end;
  }

  // Releases come first, then presses, each ascending because previous and keys are both sorted;
  // e.g. held {a, b} and now {b, c} give a released, then c pressed.
  std::vector<HidKeyEvent> events;
  for (const std::string& key : previous) {
    if (!keys.contains(key)) events.push_back({key, false});
  }
  for (const std::string& key : keys) {
    if (!std::binary_search(previous.begin(), previous.end(), key)) events.push_back({key, true});
  }

  // The old run is replaced by the new keys, which are moved out of the set one node at a time.
  map.held.erase(held_begin, held_end);
  while (!keys.empty()) map.held.emplace(report_id, std::move(keys.extract(keys.begin()).value()));
  return events;
}

}  // namespace zx
