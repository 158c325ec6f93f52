/*
 * Checks the GATT key decoder. ingest_gatt_report_map builds a decoder from a report map and
 * refuses maps with no key usages or that fail to parse. decode_hid_keys_step turns a notification
 * into press and release events and tracks them in held_keys. held_keys_snapshot releases
 * everything held and empties both held sets, so the next report counts as a fresh press.
 */
#include "hid/gatt_key_decoder.hpp"

#include <gtest/gtest.h>

#include "hid_test_util.hpp"

namespace zx {
namespace {

using test::hex;
using Events = std::vector<HidKeyEvent>;

TEST(GattKeyDecoder, IngestRefusesMapsWithoutKeys) {
  // Parse failures keep their own error codes, while an empty map is refused as having no key
  // usages.
  EXPECT_EQ(ingest_gatt_report_map(hex(test::kMouse)).error(), HidError::NoKeyUsages);
  EXPECT_EQ(ingest_gatt_report_map({}).error(), HidError::NoKeyUsages);
  EXPECT_EQ(ingest_gatt_report_map(hex("B4")).error(), HidError::PopWithoutPush);
  EXPECT_EQ(ingest_gatt_report_map(hex("05 07 75 21 95 01 81 00")).error(), HidError::FieldTooLarge);
  const auto decoder = ingest_gatt_report_map(hex(test::kBootKeyboard));
  ASSERT_TRUE(decoder.has_value());
  EXPECT_TRUE(decoder->held_keys.empty());
}

TEST(GattKeyDecoder, KeysWithoutReportIdsAndSnapshot) {
  auto decoder = *ingest_gatt_report_map(hex(test::kBootKeyboard));
  // The map has no report ids: the notification's report id is not part of the report.
  auto step = decode_hid_keys_step(decoder, 7, hex("00 00 28 04 00 00 00 00"));
  // Events come in key order: "hid:7:4" before "hid:7:40", although 0x28 sits before 0x04 in the
  // report.
  EXPECT_EQ(step.key_events, (Events{{"hid:7:4", true}, {"hid:7:40", true}}));
  EXPECT_TRUE(step.messages.empty());
  EXPECT_EQ(step.voice_change, kVoiceUnchanged);
  EXPECT_EQ(decoder.held_keys, (std::set<std::string>{"hid:7:4", "hid:7:40"}));

  // The snapshot releases every held key and clears both held_keys and the key map's held set, so
  // a second snapshot is empty.
  step = held_keys_snapshot(decoder);
  EXPECT_EQ(step.key_events, (Events{{"hid:7:4", false}, {"hid:7:40", false}}));
  EXPECT_TRUE(decoder.held_keys.empty());
  EXPECT_TRUE(decoder.key_map.held.empty());
  EXPECT_TRUE(held_keys_snapshot(decoder).key_events.empty());

  // After a reconnect the same report is a fresh press.
  step = decode_hid_keys_step(decoder, 7, hex("00 00 28 00 00 00 00 00"));
  EXPECT_EQ(step.key_events, (Events{{"hid:7:40", true}}));
}

TEST(GattKeyDecoder, ButtonsAreDroppedAndBadReportsGiveEmptySteps) {
  // Report 1: consumer array; report 3: three buttons.
  auto decoder = *ingest_gatt_report_map(
      hex("05 0C 09 01 A1 01 85 01 15 00 26 FF 03 19 00 2A FF 03 75 10 95 01 81 00 C0"
          " 05 01 09 02 A1 01 85 03 05 09 19 01 29 03 15 00 25 01 75 01 95 03 81 02 C0"));
  EXPECT_EQ(decode_hid_keys_step(decoder, 1, hex("E9 00")).key_events, (Events{{"hid:12:233", true}}));
  // Report 3 holds only buttons, so it gives no key events and leaves the held set alone.
  EXPECT_TRUE(decode_hid_keys_step(decoder, 3, hex("05")).key_events.empty());
  EXPECT_EQ(decoder.held_keys, (std::set<std::string>{"hid:12:233"}));
  // An empty payload and an unknown report id give empty steps without touching held keys, so the
  // later release is still reported.
  EXPECT_TRUE(decode_hid_keys_step(decoder, 1, {}).empty());  // EmptyReport
  EXPECT_TRUE(decode_hid_keys_step(decoder, 9, hex("01 02")).empty());
  EXPECT_EQ(decode_hid_keys_step(decoder, 1, hex("00 00")).key_events, (Events{{"hid:12:233", false}}));
  EXPECT_TRUE(decoder.held_keys.empty());
}

}  // namespace
}  // namespace zx
