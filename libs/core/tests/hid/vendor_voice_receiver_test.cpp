#include "hid/vendor_voice_receiver.hpp"

#include <gtest/gtest.h>

#include "hid/gatt_voice_protocol.hpp"
#include "hid_test_util.hpp"

namespace zx {
namespace {

using test::hex;

// The layout check on its own: the receiver's layout with one vendor report resized, so that the digest
// differs from the known ones.
std::vector<uint8_t> receiver_with_f9_bits(uint8_t count) {
  auto bytes = hex(test::kVendorReceiver);
  // The last "95 01" before "09 03 81 02 C0" is the count of report 0xF9.
  bytes[bytes.size() - 6] = count;
  return bytes;
}

TEST(VendorVoiceReceiver, KnownReportMapsByDigest) {
  EXPECT_TRUE(is_vendor_voice_receiver("RC_VOICE_01", hex(test::kVendorReceiver)));
  EXPECT_TRUE(is_vendor_voice_receiver("  RC_VOICE_01\t", hex(test::kVendorReceiverWithOutput)));
}

TEST(VendorVoiceReceiver, NameRules) {
  const auto map = hex(test::kVendorReceiver);
  EXPECT_FALSE(is_vendor_voice_receiver("RC_V01", map));              // too short
  EXPECT_FALSE(is_vendor_voice_receiver("  RC_V01  ", map));          // short once trimmed
  EXPECT_FALSE(is_vendor_voice_receiver("RCVOICE01", map));           // no underscore
  EXPECT_TRUE(is_vendor_voice_receiver("RC_VOICE", map));             // exactly 8
  EXPECT_FALSE(is_vendor_voice_receiver("\u3000RC_V01\u3000", map));  // full-width blanks are trimmed
}

TEST(VendorVoiceReceiver, LayoutRule) {
  EXPECT_TRUE(is_vendor_voice_receiver("RC_VOICE_01", receiver_with_f9_bits(1)));  // same map
  EXPECT_FALSE(is_vendor_voice_receiver("RC_VOICE_01", receiver_with_f9_bits(2)));
  EXPECT_FALSE(is_vendor_voice_receiver("RC_VOICE_01", hex(test::kBootKeyboard)));
  EXPECT_FALSE(is_vendor_voice_receiver("RC_VOICE_01", hex("B4")));  // unparsable
  // Without any Report ID item the layout never matches, even with the right sizes on report 0.
  EXPECT_FALSE(is_vendor_voice_receiver("RC_VOICE_01", {}));
}

TEST(VendorVoiceReceiver, LayoutWithExtraItemsStillMatches) {
  // A different revision: an extra Logical Maximum item in the consumer collection.
  auto bytes = hex(test::kVendorReceiver);
  const auto consumer = hex("05 0C 09 01 A1 01");
  auto at = std::search(bytes.begin(), bytes.end(), consumer.begin(), consumer.end());
  ASSERT_NE(at, bytes.end());
  const auto extra = hex("25 01");
  bytes.insert(at + consumer.size(), extra.begin(), extra.end());
  EXPECT_TRUE(is_vendor_voice_receiver("RC_VOICE_01", bytes));
}

TEST(GattVoiceProtocol, FirstMatchWins) {
  const auto receiver = hex(test::kVendorReceiver);
  const auto keyboard = hex(test::kBootKeyboard);
  const std::set<uint8_t> msbc = {1, 5, 6, 7, 8};
  EXPECT_EQ(classify_gatt_hid_map("RC_VOICE_01", receiver, msbc, true), VoiceProtocol::Fiber0d);
  EXPECT_EQ(classify_gatt_hid_map("RC01", receiver, msbc, true), VoiceProtocol::AtvVoice);
  EXPECT_EQ(classify_gatt_hid_map("RC01", keyboard, msbc, false), VoiceProtocol::HidMsbc);
  EXPECT_EQ(classify_gatt_hid_map("RC01", keyboard, {5, 6, 7}, false), std::nullopt);
  EXPECT_EQ(classify_gatt_hid_map("RC01", keyboard, {}, false), std::nullopt);
}

}  // namespace
}  // namespace zx
