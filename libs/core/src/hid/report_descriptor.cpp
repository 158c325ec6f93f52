/*
 * Walks a HID report descriptor item by item and builds a HidReportMap. It keeps the global state,
 * with a push/pop stack, and the local usages, which are cleared after every main item. For each
 * report id it sums the bits of its Input items and records fields on pages 7, 9 and 12 with their
 * bit offsets. It also records the pages of data inputs and the top-level application collections.
 * lookup_report_field reads the per-id bit totals back.
 */
#include "hid/report_descriptor.hpp"

#include <vector>

namespace zx {
namespace {

struct Globals {
  uint32_t usage_page = 0;
  int32_t logical_minimum = 0;
  uint32_t report_size = 0;
  uint32_t report_count = 0;
  uint8_t report_id = 0;
};

struct Locals {
  std::vector<uint32_t> usages;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  bool has_minimum = false;
  bool has_maximum = false;

  void clear() {
    usages.clear();
    has_minimum = false;
    has_maximum = false;
  }
};

// A long item is this prefix, a data-size byte and a tag byte, then the data. It is skipped whole
// and never read.
constexpr uint8_t kLongItemPrefix = 0xFE;

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : uint8_t { kInput = 8, kCollection = 10, kEndCollection = 12 };

enum GlobalTag : uint8_t {
  kUsagePage = 0,
  kLogicalMinimum = 1,
  kReportSize = 7,
  kReportId = 8,
  kReportCount = 9,
  kPush = 10,
  kPop = 11,
};

enum LocalTag : uint8_t { kUsage = 0, kUsageMinimum = 1, kUsageMaximum = 2 };

constexpr uint8_t kApplicationCollection = 1;

bool carries_key_page(uint32_t page) {
  return page == 7 || page == 9 || page == 12;
}

}  // namespace

std::expected<HidReportMap, HidError> parse_report_descriptor(std::span<const uint8_t> bytes) {
  HidReportMap map;
  Globals globals;
  std::vector<Globals> stack;
  Locals locals;
  uint64_t depth = 0;

  size_t pos = 0;
  const size_t end = bytes.size();
  while (pos < end) {
    const uint8_t prefix = bytes[pos];
    if (prefix == kLongItemPrefix) {
      if (end - pos < 3) return std::unexpected(HidError::TruncatedLongItem);
      const size_t data_size = bytes[pos + 1];
      if (end - pos - 3 < data_size) return std::unexpected(HidError::TruncatedLongItem);
      pos += 3 + data_size;
      continue;
    }

    static constexpr size_t kDataSizes[4] = {0, 1, 2, 4};
    // The low two prefix bits are a size code in which 3 means four bytes, hence the table.
    const size_t size = kDataSizes[prefix & 0x03];
    if (end - pos - 1 < size) return std::unexpected(HidError::TruncatedShortItem);
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes[pos + 1 + i]) << (8 * i);
    // The same bytes are kept both unsigned and sign-extended. A one-byte 0xFF is 255 as value but
    // -1 as a logical minimum.
    int32_t signed_value = static_cast<int32_t>(value);
    if (size == 1) signed_value = static_cast<int8_t>(value);
    if (size == 2) signed_value = static_cast<int16_t>(value);
    pos += 1 + size;

    // Example: prefix 0x05 gives size 1, type 1 (global), tag 0 (usage page), and prefix 0x81
    // gives size 1, type 0 (main), tag 8 (Input).
    const uint8_t type = (prefix >> 2) & 0x03;
    const uint8_t tag = prefix >> 4;
    if (type == kGlobal) {
      switch (tag) {
        case kUsagePage:
          globals.usage_page = value;
          break;
        case kLogicalMinimum:
          globals.logical_minimum = signed_value;
          break;
        case kReportSize:
          globals.report_size = value;
          break;
        case kReportId:
          globals.report_id = static_cast<uint8_t>(value);
          // Any Report ID item sets the flag, even one whose value is 0.
          map.uses_report_ids = true;
          break;
        case kReportCount:
          globals.report_count = value;
          break;
        case kPush:
          stack.push_back(globals);
          break;
        case kPop:
          if (stack.empty()) return std::unexpected(HidError::PopWithoutPush);
          globals = stack.back();
          stack.pop_back();
          break;
        default:
          break;
      }
    } else if (type == kLocal) {
      switch (tag) {
        case kUsage:
          locals.usages.push_back(value);
          break;
        case kUsageMinimum:
          locals.minimum = value;
          locals.has_minimum = true;
          break;
        case kUsageMaximum:
          locals.maximum = value;
          locals.has_maximum = true;
          break;
        default:
          break;
      }
    } else if (type == kMain) {
      if (tag == kInput) {
        // Bit 0 set marks a constant (padding) input. It still moves the bit count on, but it
        // never adds a page or a field.
        const bool is_data = (value & 0x01) == 0;
        if (is_data) map.pages.insert(globals.usage_page);
        const uint64_t report_size = globals.report_size;
        const uint64_t report_count = globals.report_count;
        // Both are at most 32 and 1024 once checked, so the product cannot overflow.
        if (report_size > kHidMaxReportSize || report_count > kHidMaxReportCount ||
            report_size * report_count > kHidMaxFieldBits) {
          return std::unexpected(HidError::FieldTooLarge);
        }
        // operator[] creates the id with 0 bits on its first Input, so an id with only padding
        // still has a total to look up.
        uint64_t& bits = map.report_bits[globals.report_id];
        const uint64_t bit_offset = bits;
        if (is_data && carries_key_page(globals.usage_page)) {
          HidField field;
          if (!locals.usages.empty()) {
            // An explicit usage list wins over a minimum/maximum pair. A pair with a missing bound
            // or maximum below minimum leaves the usages as a fresh HidField has them.
            field.usages = std::move(locals.usages);
          } else if (locals.has_minimum && locals.has_maximum && locals.maximum >= locals.minimum) {
            field.usages = HidUsageRange{locals.minimum, locals.maximum};
          }
          field.bit_offset = bit_offset;
          field.report_size = report_size;
          field.report_count = report_count;
          field.usage_page = globals.usage_page;
          field.logical_minimum = globals.logical_minimum;
          field.is_variable = (value & 0x02) != 0;
          map.fields[globals.report_id].push_back(std::move(field));
        }
        // Offsets run on per report id. Example: under id 1, an 8x1 input then an 8x6 input get
        // offsets 0 and 8, and a total of 56 bits.
        bits = bit_offset + report_size * report_count;
      } else if (tag == kCollection) {
        // Only a depth-0 Application collection with at least one Usage is recorded, keyed by the
        // current page and its first usage.
        if (depth == 0 && value == kApplicationCollection && !locals.usages.empty()) {
          map.collections.emplace(globals.usage_page, locals.usages.front());
        }
        ++depth;
      } else if (tag == kEndCollection) {
        // An End Collection at depth 0 is ignored instead of underflowing.
        if (depth > 0) --depth;
      }
      // Locals belong to one main item, so Collection and End Collection clear them too.
      locals.clear();
    }
  }
  return map;
}

std::optional<uint64_t> lookup_report_field(const HidReportMap& map, uint8_t report_id) {
  const auto it = map.report_bits.find(report_id);
  if (it == map.report_bits.end()) return std::nullopt;
  return it->second;
}

}  // namespace zx
