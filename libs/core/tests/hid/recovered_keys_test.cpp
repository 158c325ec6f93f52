/*
 * Tests the log-line parser that recovers HID traffic: first the hex-digit helpers, then
 * parse_log_event_message on whole lines, which yields a dispatch record, an input report with its
 * bytes, a private report, or nothing. Each parameterized case states one rule through its
 * expected value, so a changed rule shows up as one named failing case.
 */
#include "hid/recovered_keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zx {
namespace {

TEST(RecoveredKeysHex, DigitsAndBytes) {
  EXPECT_EQ(find_log_hex_bytes("length = 2, bytes = 0x0a00"), std::optional<std::string_view>("0a00"));
  // A blank between the 0 and the x does not count as the marker, so nothing is found.
  EXPECT_EQ(find_log_hex_bytes("bytes = 0 x12"), std::nullopt);
  // Collection skips blanks and tabs but ends at the comma, so the trailing 12 is never reached.
  EXPECT_EQ(collect_hex_digits(" 0a 00\tFf, 12"), "0a00Ff");
  EXPECT_EQ(collect_hex_digits("zz"), "");
  EXPECT_EQ(next_hex_byte("fF"), std::optional<std::uint8_t>(0xFF));
  EXPECT_EQ(next_hex_byte("g0"), std::nullopt);
  EXPECT_EQ(next_hex_byte("1"), std::nullopt);
  EXPECT_EQ(decode_hex_bytes("0a00ff"), (std::vector<std::uint8_t>{0x0A, 0x00, 0xFF}));
  // Decoding stops at the first pair that is not two hex digits: "0a" decodes and "0x" ends it. An
  // odd last digit, as in the next case, is dropped the same way.
  EXPECT_EQ(decode_hex_bytes("0a0x11"), (std::vector<std::uint8_t>{0x0A}));
  EXPECT_EQ(decode_hex_bytes("0a0"), (std::vector<std::uint8_t>{0x0A}));
}

struct MessageCase {
  const char* name;
  std::string message;
  std::optional<LogEventMessage> expected;
};

// Builds a dispatch line around the given device and session, so the cases below vary only those
// two quoted parts.
std::string dispatch(const std::string& device, const std::string& session) {
  return "Dispatching GATT event 0x1b for device \"" + device + "\" to session \"" + session + "\"";
}

class RecoveredKeysMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(RecoveredKeysMessage, Parses) {
  EXPECT_EQ(parse_log_event_message(GetParam().message), GetParam().expected);
}

// The session must begin with the full 20-byte name used in SessionExactly20. One byte fewer
// fails, while a longer name with that prefix, as in the first case, passes. The device must be
// quoted and non-empty, and the session's closing quote is required.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveredKeysMessage,
    ::testing::Values(
        MessageCase{"DispatchToServer", dispatch("4C1A-77", "com.apple.BTLEServer.agent"),
                    LogDispatch{"4C1A-77"}},
        MessageCase{"SessionExactly20", dispatch("d", "com.apple.BTLEServer"), LogDispatch{"d"}},
        MessageCase{"Session19Bytes", dispatch("d", "com.apple.BTLEServe"), std::nullopt},
        MessageCase{"OtherSession", dispatch("d", "com.apple.bluetoothd.x"), std::nullopt},
        MessageCase{"EmptyDevice", dispatch("", "com.apple.BTLEServer"), std::nullopt},
        MessageCase{"DeviceWithoutQuote", "Dispatching GATT for device X to session \"com.apple.BTLEServer\"",
                    std::nullopt},
        MessageCase{"UnclosedSession", "Dispatching GATT for device \"X\" to session \"com.apple.BTLEServer",
                    std::nullopt},
        MessageCase{"Report", "Updated input report for ID #3: length = 2, bytes = 0x0a 00",
                    LogReport{3, {0x0A, 0x00}}},
        MessageCase{"ReportPlusSign", "Updated input report for ID # +255 : length = 1, bytes = 0xE9",
                    LogReport{255, {0xE9}}},
        MessageCase{"ThreeDigitsForTwoBytes", "Updated input report for ID #3: length = 2, bytes = 0x0a0",
                    std::nullopt},
        MessageCase{"ReportId256", "Updated input report for ID #256: length = 1, bytes = 0x00",
                    std::nullopt},
        MessageCase{"ReportIdNegative", "Updated input report for ID #-1: length = 1, bytes = 0x00",
                    std::nullopt},
        MessageCase{"NoColon", "Updated input report for ID #3 length = 1, bytes = 0x00", std::nullopt},
        MessageCase{"NoLengthDigits", "Updated input report for ID #3: length = x, bytes = 0x00",
                    std::nullopt},
        MessageCase{"OverflowingLength",
                    "Updated input report for ID #3: length = 99999999999999999999999, bytes = 0x00",
                    std::nullopt},
        MessageCase{"NoBytes", "Updated input report for ID #3: length = 1", std::nullopt},
        MessageCase{"Private", "Updated input report for ID #7: length = 3, bytes = <private>",
                    LogPrivateReport{7}},
        MessageCase{"Unrelated", "Something else", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zx
