#include "hid/input_report_decoder.hpp"

#include <gtest/gtest.h>

#include "hid/report_descriptor.hpp"
#include "hid_test_util.hpp"

namespace zx {
namespace {

using test::hex;
using Events = std::vector<HidKeyEvent>;

HidReportMap parse(std::string_view descriptor) {
  auto map = parse_report_descriptor(hex(descriptor));
  EXPECT_TRUE(map.has_value());
  return map.value_or(HidReportMap{});
}

Events decode(HidReportMap& map, std::string_view report) {
  auto events = decode_input_report(map, hex(report));
  EXPECT_TRUE(events.has_value());
  return events.value_or(Events{});
}

TEST(InputReportDecoder, BootKeyboardPressRepeatReleaseAndRollOver) {
  HidReportMap map = parse(test::kBootKeyboard);
  EXPECT_EQ(decode(map, "00 00 04 00 00 00 00 00"), (Events{{"hid:7:4", true}}));
  EXPECT_EQ(decode(map, "00 00 04 00 00 00 00 00"), Events{});
  EXPECT_EQ(decode(map, "00 00 00 00 00 00 00 00"), (Events{{"hid:7:4", false}}));

  EXPECT_EQ(decode(map, "00 00 04 00 00 00 00 00"), (Events{{"hid:7:4", true}}));
  // ErrorRollOver in the array: the report is ignored and the key stays held.
  EXPECT_EQ(decode(map, "00 00 01 01 01 01 01 01"), Events{});
  EXPECT_EQ(map.held, (std::set<std::pair<uint8_t, std::string>>{{0, "hid:7:4"}}));
  EXPECT_EQ(decode(map, "00 00 00 00 00 00 00 00"), (Events{{"hid:7:4", false}}));
}

TEST(InputReportDecoder, FirstByteIsPayloadWithoutReportIds) {
  HidReportMap map = parse(test::kBootKeyboard);
  // Modifier bit 1 of the first byte is Left Shift (0xE1).
  EXPECT_EQ(decode(map, "02 00 00 00 00 00 00 00"), (Events{{"hid:7:225", true}}));
}

TEST(InputReportDecoder, ReleasesBeforePressesEachInKeyOrder) {
  HidReportMap map = parse(test::kBootKeyboard);
  EXPECT_EQ(decode(map, "00 00 04 05 00 00 00 00"), (Events{{"hid:7:4", true}, {"hid:7:5", true}}));
  EXPECT_EQ(decode(map, "00 00 05 28 06 05 00 00"),
            (Events{{"hid:7:4", false}, {"hid:7:40", true}, {"hid:7:6", true}}));
}

TEST(InputReportDecoder, ConsumerRangeAndByteOrderOfKeyTexts) {
  // Report 1: consumer array 0-0x3FF (16 bits); report 2: keyboard array.
  HidReportMap map = parse(
      "05 0C 09 01 A1 01 85 01 15 00 26 FF 03 19 00 2A FF 03 75 10 95 01 81 00 C0"
      " 05 01 09 06 A1 01 85 02 05 07 15 00 25 FF 19 00 29 FF 75 08 95 02 81 00 C0");
  EXPECT_EQ(decode(map, "01 E9 00"), (Events{{"hid:12:233", true}}));
  EXPECT_EQ(decode(map, "02 28 00"), (Events{{"hid:7:40", true}}));
  // Held keys are per report id: report 1 going idle releases only its own key.
  EXPECT_EQ(decode(map, "01 00 00"), (Events{{"hid:12:233", false}}));
  EXPECT_EQ(map.held, (std::set<std::pair<uint8_t, std::string>>{{2, "hid:7:40"}}));
}

TEST(InputReportDecoder, UnknownReportIdAndEmptyReports) {
  HidReportMap map = parse(test::kVendorReceiver);
  EXPECT_EQ(decode(map, ""), Events{});
  EXPECT_EQ(decode(map, "F8 82 03 01"), Events{});  // vendor report: no key fields
  EXPECT_EQ(decode(map, "07 01 02"), Events{});     // not declared at all
  decode(map, "01 00 00 04 00 00 00 00 00");
  const auto empty = decode_input_report(map, hex("01"));
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), HidError::EmptyReport);
  EXPECT_EQ(map.held.size(), 1u);  // unchanged by the failure
}

TEST(InputReportDecoder, ShortReportDecodesFieldsThatFit) {
  HidReportMap map = parse(test::kBootKeyboard);
  // Three bytes: modifiers, constant, first array slot; the other slots are missing.
  EXPECT_EQ(decode(map, "01 00 04"), (Events{{"hid:7:224", true}, {"hid:7:4", true}}));
  EXPECT_EQ(decode(map, "01"), (Events{{"hid:7:4", false}}));
}

TEST(InputReportDecoder, PhantomUsagesInVariableFieldAreSkipped) {
  // A variable field whose usages 1..8 include the error usages 1-3.
  HidReportMap map = parse("05 07 19 01 29 08 15 00 25 01 75 01 95 08 81 02");
  EXPECT_EQ(decode(map, "0F"), (Events{{"hid:7:4", true}}));
}

TEST(InputReportDecoder, SignedArrayWithNegativeLogicalMinimum) {
  // 4-bit array with logical minimum -2: value 0xE (-2) is index 0, 0xF (-1) index 1, 0 index 2.
  HidReportMap map = parse("05 0C 15 FE 19 10 29 20 75 04 95 02 81 00");
  EXPECT_EQ(decode(map, "FE"), (Events{{"hid:12:16", true}, {"hid:12:17", true}}));
  EXPECT_EQ(decode(map, "22"), (Events{{"hid:12:16", false}, {"hid:12:17", false}, {"hid:12:20", true}}));
  // Value 7 (index 9) fits; with logical minimum -2 and 8 (= -8 signed) the index is negative: skipped.
  EXPECT_EQ(decode(map, "87"), (Events{{"hid:12:20", false}, {"hid:12:25", true}}));
}

TEST(InputReportDecoder, ThirtyTwoBitSignedArray) {
  HidReportMap map = parse("05 0C 17 00 00 00 80 19 00 2A FF 03 75 20 95 01 81 00");
  // 0x80000000 is INT32_MIN: index 0 is usage 0, skipped; 0x800000E9 gives index 0xE9.
  EXPECT_EQ(decode(map, "00 00 00 80"), Events{});
  EXPECT_EQ(decode(map, "E9 00 00 80"), (Events{{"hid:12:233", true}}));
  // 0x7FFFFFFF - INT32_MIN passes the range maximum: skipped.
  EXPECT_EQ(decode(map, "FF FF FF 7F"), (Events{{"hid:12:233", false}}));
}

TEST(InputReportDecoder, UnalignedFieldsAndListedUsages) {
  // 3 constant bits, then a 5-bit variable field with listed usages, then a 12-bit array.
  HidReportMap map = parse(
      "75 03 95 01 81 01 05 0C 09 E9 09 EA 09 E2 09 CD 09 B5 75 01 95 05 81 02"
      " 19 00 2A FF 0F 75 0C 95 01 81 00");
  // Byte 0: bits 3.. = 1 0 0 1 0 -> usages E9 and CD; then 12-bit value 0x223.
  EXPECT_EQ(decode(map, "48 23 02"),
            (Events{{"hid:12:205", true}, {"hid:12:233", true}, {"hid:12:547", true}}));
}

TEST(InputReportDecoder, DuplicateKeysCollapse) {
  HidReportMap map = parse(test::kBootKeyboard);
  EXPECT_EQ(decode(map, "00 00 04 04 04 00 00 00"), (Events{{"hid:7:4", true}}));
}

TEST(InputReportDecoder, ListIndexPastEndAndUsageZeroAreSkipped) {
  HidReportMap map = parse("05 0C 09 00 09 E9 15 00 75 08 95 03 81 00");
  EXPECT_EQ(decode(map, "00 01 05"), (Events{{"hid:12:233", true}}));
}

TEST(InputReportDecoder, RangeNearTheTopOfUint32DoesNotOverflow) {
  HidReportMap map = parse("05 0C 1B FE FF FF FF 2B FF FF FF FF 15 00 75 08 95 03 81 00");
  EXPECT_EQ(decode(map, "00 01 02"), (Events{{"hid:12:4294967294", true}, {"hid:12:4294967295", true}}));
}

}  // namespace
}  // namespace zx
