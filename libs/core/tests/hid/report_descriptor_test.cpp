/*
 * Tests parse_report_descriptor, which walks HID report descriptor items and builds, per report
 * ID, a list of Input field records. The resulting map also holds total report sizes (read through
 * lookup_report_field), top-level application collections and usage pages. What each record
 * carries depends on global state saved by Push and restored by Pop, and on local usages that are
 * cleared after each main item. Malformed or oversized input must come back as a HidError, never
 * as a partial map.
 */
#include "hid/report_descriptor.hpp"

#include <gtest/gtest.h>

#include "hid_test_util.hpp"

namespace zx {
namespace {

using test::hex;

TEST(ReportDescriptor, BootKeyboardHasNoReportIds) {
  const auto map = parse_report_descriptor(hex(test::kBootKeyboard));
  ASSERT_TRUE(map.has_value());
  EXPECT_FALSE(map->uses_report_ids);
  // Without Report ID items, every field lands under report 0.
  ASSERT_EQ(map->fields.size(), 1u);
  const auto& fields = map->fields.at(0);
  ASSERT_EQ(fields.size(), 2u);  // modifiers and the key array; the constant byte gets no record

  EXPECT_EQ(fields[0].usages, HidUsages(HidUsageRange{0xE0, 0xE7}));
  EXPECT_EQ(fields[0].bit_offset, 0u);
  EXPECT_EQ(fields[0].report_size, 1u);
  EXPECT_EQ(fields[0].report_count, 8u);
  EXPECT_TRUE(fields[0].is_variable);

  EXPECT_EQ(fields[1].usages, HidUsages(HidUsageRange{0, 0xFF}));
  // The key array starts at bit 16 because the eight one-bit modifiers take bits 0 to 7 and the
  // constant byte, though unrecorded, still takes bits 8 to 15.
  EXPECT_EQ(fields[1].bit_offset, 16u);
  EXPECT_EQ(fields[1].report_count, 6u);
  EXPECT_FALSE(fields[1].is_variable);
  EXPECT_EQ(fields[1].usage_page, 7u);

  // Report 0 totals 64 bits: 8 modifier bits, 8 constant bits and six 8-bit keys from offset 16.
  // ID 1 was never declared, so nothing is found for it.
  EXPECT_EQ(lookup_report_field(*map, 0), 64u);
  EXPECT_EQ(lookup_report_field(*map, 1), std::nullopt);
  EXPECT_EQ(map->collections, (std::set<std::pair<uint32_t, uint32_t>>{{1, 6}}));
  EXPECT_EQ(map->pages, (std::set<uint32_t>{7}));
  EXPECT_TRUE(map->held.empty());
}

TEST(ReportDescriptor, VendorReceiverReportSizes) {
  const auto map = parse_report_descriptor(hex(test::kVendorReceiver));
  ASSERT_TRUE(map.has_value());
  EXPECT_TRUE(map->uses_report_ids);
  EXPECT_EQ(lookup_report_field(*map, 1), 64u);
  EXPECT_EQ(lookup_report_field(*map, 2), 16u);
  // 160 bits is a 20-byte report.
  EXPECT_EQ(lookup_report_field(*map, 0xF8), 160u);
  EXPECT_EQ(lookup_report_field(*map, 0xFC), 160u);
  EXPECT_EQ(lookup_report_field(*map, 0xF9), 8u);
  EXPECT_EQ(map->collections, (std::set<std::pair<uint32_t, uint32_t>>{{1, 6}, {12, 1}, {0xFF00, 1}}));
  EXPECT_EQ(map->pages, (std::set<uint32_t>{7, 12, 0xFF00}));
  // Vendor page fields have no key records but count in report_bits.
  EXPECT_FALSE(map->fields.contains(0xF8));
}

TEST(ReportDescriptor, ListedUsagesWinOverRangeAndKeepTheirPagePart) {
  // Usage 0x000C00E9 (4-byte form) then a range; the list wins.
  const auto map = parse_report_descriptor(hex("05 0C 0B E9 00 0C 00 19 01 29 05 75 08 95 01 81 00"));
  ASSERT_TRUE(map.has_value());
  // The 4-byte usage keeps its own page 0x000C in its upper half instead of taking the global
  // page.
  EXPECT_EQ(map->fields.at(0)[0].usages, HidUsages(std::vector<uint32_t>{0x000C00E9}));
}

TEST(ReportDescriptor, InvertedRangeGivesNoUsages) {
  const auto map = parse_report_descriptor(hex("05 07 19 10 29 05 75 08 95 01 81 00"));
  ASSERT_TRUE(map.has_value());
  // A minimum above the maximum yields an empty usage list rather than an error.
  EXPECT_EQ(map->fields.at(0)[0].usages, HidUsages(std::vector<uint32_t>{}));
}

TEST(ReportDescriptor, LocalsClearedAfterEveryMainItem) {
  // The Output item consumes the usage; the following Input has none.
  const auto map = parse_report_descriptor(hex("05 07 09 04 75 08 95 01 91 02 81 00"));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->fields.at(0)[0].usages, HidUsages(std::vector<uint32_t>{}));
}

TEST(ReportDescriptor, ReportIdKeepsLowByte) {
  const auto map = parse_report_descriptor(hex("86 F5 01 05 07 75 08 95 01 81 00"));
  ASSERT_TRUE(map.has_value());
  // The two-byte Report ID 0x01F5 is kept as its low byte, 0xF5.
  EXPECT_TRUE(map->fields.contains(0xF5));
  EXPECT_EQ(lookup_report_field(*map, 0xF5), 8u);
}

TEST(ReportDescriptor, LogicalMinimumIsSignExtendedFromItsWidth) {
  const auto map = parse_report_descriptor(
      hex("05 07 15 FF 75 08 95 01 81 00 16 00 80 81 00 17 00 00 00 80 81 00 15 7F 81 00"));
  ASSERT_TRUE(map.has_value());
  const auto& fields = map->fields.at(0);
  // Each minimum is sign-extended from its own data width: 0xFF in one byte is -1, 0x8000 in two
  // bytes is -32768, 0x80000000 in four bytes is INT32_MIN, and 0x7F stays 127.
  EXPECT_EQ(fields[0].logical_minimum, -1);
  EXPECT_EQ(fields[1].logical_minimum, -32768);
  EXPECT_EQ(fields[2].logical_minimum, INT32_MIN);
  EXPECT_EQ(fields[3].logical_minimum, 127);
  // The four Inputs share one 8-bit size, so the fourth starts at 3 × 8 = 24 bits.
  EXPECT_EQ(fields[3].bit_offset, 24u);
}

TEST(ReportDescriptor, PushAndPopRestoreGlobals) {
  // Push on page 7 with size 8, change to page 12 size 16, Pop: the Input is back on page 7, size 8.
  const auto map = parse_report_descriptor(hex("05 07 75 08 95 02 85 03 A4 05 0C 75 10 85 04 B4 81 00"));
  ASSERT_TRUE(map.has_value());
  // Report ID is a global too, so Pop restores 3 and the Input lands under report 3, not 4.
  const auto& field = map->fields.at(3).at(0);
  EXPECT_EQ(field.usage_page, 7u);
  EXPECT_EQ(field.report_size, 8u);
  EXPECT_EQ(field.report_count, 2u);
}

TEST(ReportDescriptor, DeepPushPopAndNesting) {
  std::vector<uint8_t> bytes;
  // 100000 nested Pushes and 50000 unclosed collections must parse without hitting a depth limit.
  // Only one Pop more than the Pushes makes an error.
  for (int i = 0; i < 100000; ++i) bytes.push_back(0xA4);                   // Push
  for (int i = 0; i < 100000; ++i) bytes.push_back(0xB4);                   // Pop
  for (int i = 0; i < 50000; ++i) bytes.insert(bytes.end(), {0xA1, 0x01});  // Collection
  ASSERT_TRUE(parse_report_descriptor(bytes).has_value());
  bytes.push_back(0xB4);
  EXPECT_EQ(parse_report_descriptor(bytes).error(), HidError::PopWithoutPush);
}

TEST(ReportDescriptor, UnbalancedEndCollectionStaysAtTopLevel) {
  // Two End Collections first; the Application collection after them is still top-level.
  const auto map = parse_report_descriptor(hex("C0 C0 05 0C 09 01 A1 01 C0"));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->collections, (std::set<std::pair<uint32_t, uint32_t>>{{12, 1}}));
}

TEST(ReportDescriptor, OnlyTopLevelApplicationCollectionsWithAUsage) {
  const auto map =
      parse_report_descriptor(hex("05 01 09 02 A1 01 09 01 A1 01 C0 C0 A1 01 C0 09 05 A1 02 C0"));
  ASSERT_TRUE(map.has_value());
  // Of the four collections, only page 1 usage 2 is both a top-level Application collection and
  // one that carries a usage.
  EXPECT_EQ(map->collections, (std::set<std::pair<uint32_t, uint32_t>>{{1, 2}}));
}

TEST(ReportDescriptor, LongItemsAreSkipped) {
  const auto map = parse_report_descriptor(hex("FE 02 10 AA BB 05 07 75 08 95 01 81 00"));
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(lookup_report_field(*map, 0), 8u);
  // A long item with no data still parses.
  EXPECT_TRUE(parse_report_descriptor(hex("FE 00 10")).has_value());
}

struct ErrorCase {
  const char* name;
  const char* descriptor;
  std::optional<HidError> error;  // nullopt: accepted
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class ReportDescriptorErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReportDescriptorErrors, Outcome) {
  const auto map = parse_report_descriptor(hex(GetParam().descriptor));
  // The error field decides whether the case expects a failure or acceptance.
  if (GetParam().error) {
    ASSERT_FALSE(map.has_value());
    EXPECT_EQ(map.error(), *GetParam().error);
  } else {
    EXPECT_TRUE(map.has_value());
  }
}

// Size limits apply to Input items only, constant ones included: a field may be at most 32 bits
// wide and 8192 bits in total (1024 × 8 passes, 1025 × 8 fails), while huge Output sizes are
// ignored. A short item whose data runs past the end is refused. So is a long item without its
// size byte, tag byte and all of its data.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportDescriptorErrors,
    testing::Values(ErrorCase{"Size32", "75 20 95 01 81 00", std::nullopt},
                    ErrorCase{"Size33", "75 21 95 01 81 00", HidError::FieldTooLarge},
                    ErrorCase{"Size33Constant", "75 21 95 01 81 01", HidError::FieldTooLarge},
                    ErrorCase{"Count1024Size8", "75 08 96 00 04 81 00", std::nullopt},
                    ErrorCase{"Count1025", "75 08 96 01 04 81 00", HidError::FieldTooLarge},
                    ErrorCase{"Bits8193", "75 09 96 00 04 81 00", HidError::FieldTooLarge},
                    ErrorCase{"HugeSizeOnOutputIgnored", "77 FF FF FF FF 97 FF FF FF FF 91 00", std::nullopt},
                    ErrorCase{"HugeSizeAndCount", "77 FF FF FF FF 97 FF FF FF FF 81 00",
                              HidError::FieldTooLarge},
                    ErrorCase{"PopWithoutPush", "B4", HidError::PopWithoutPush},
                    ErrorCase{"ShortDataPastEnd", "05", HidError::TruncatedShortItem},
                    ErrorCase{"FourByteDataPastEnd", "07 01 02 03", HidError::TruncatedShortItem},
                    ErrorCase{"LongItemTwoBytes", "FE 00", HidError::TruncatedLongItem},
                    ErrorCase{"LongItemDataPastEnd", "FE 03 10 AA BB", HidError::TruncatedLongItem},
                    ErrorCase{"Empty", "", std::nullopt},
                    ErrorCase{"ReservedItems", "0C 1D 01 2E 01 02", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zx
