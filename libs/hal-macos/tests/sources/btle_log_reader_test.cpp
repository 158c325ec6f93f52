/*
 * Tests btle_log_reader_step, the state machine behind the reader loop. Each call takes the state,
 * an optional message and the current time in ms, and returns the resulting events together with
 * child commands (start_child with a generation, kill_child, stop). Log lines are JSON records
 * whose eventMessage is either a GATT dispatch naming a device or an input report with id, length
 * and hex bytes. A report counts for the target only shortly after a dispatch of that device. The
 * fixture aims at a target and marks generation 0 as started, so each test begins with a running
 * child.
 */
#include "sources/btle_log_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

constexpr std::uint64_t kGeneration = 0;

// Only quotes and backslashes are escaped, which is enough for the messages built here.
std::string json_line(const std::string& message) {
  std::string escaped;
  for (char c : message) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    escaped.push_back(c);
  }
  return R"({"timestamp":"2026-01-01 10:00:00.000","subsystem":"com.apple.bluetooth","eventMessage":")" +
         escaped + R"(","processID":88})";
}

BtleLogMessage dispatch_line(const std::string& device, std::uint64_t generation = kGeneration) {
  return BtleLogLine{generation, json_line("Dispatching GATT event for device \"" + device +
                                           "\" to session \"com.apple.BTLEServer.1\"")};
}

BtleLogMessage report_line(int report_id, const std::string& length, const std::string& hex) {
  return BtleLogLine{kGeneration, json_line("Updated input report for ID #" + std::to_string(report_id) +
                                            ": length = " + length + ", bytes = 0x" + hex)};
}

BtleLogMessage private_line(int report_id) {
  return BtleLogLine{kGeneration,
                     json_line("Updated input report for ID #" + std::to_string(report_id) + ": <private>")};
}

// "+btle:1:0a00#1 1234:5678" for a press with report id 1; "hint" for the hint marker.
std::string describe(const BtleLogEvent& event) {
  if (std::holds_alternative<BtleKeysHint>(event)) return "hint";
  const auto& input = std::get<InputEvent>(std::get<SourceEvent>(event));
  // " %04x:%04x" needs 11 bytes for four-digit ids; snprintf truncates rather than overruns the
  // 16-byte buffer.
  char ids[16];
  std::snprintf(ids, sizeof ids, " %04x:%04x", input.packet->vendor, input.packet->product);
  std::string text = (input.pressed ? "+" : "-") + input.key;
  // Presses handed by a tick carry no report id, so the "#id" suffix appears only on report-driven
  // events.
  if (input.packet->report_id) text += "#" + std::to_string(*input.packet->report_id);
  return text + ids;
}

class BtleLogReaderStep : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first target makes the step ask to start generation 0; the identifier is lower case here
    // and upper case in dispatch lines.
    auto step = feed(BtleLogTarget{"ab:cd:ef:01:02:03", 0x1234, 0x5678}, 0);
    ASSERT_EQ(step.start_child, kGeneration);
    btle_log_child_started(state_, kGeneration);
  }

  BtleLogStep feed(std::optional<BtleLogMessage> message, std::uint64_t now) {
    return btle_log_reader_step(state_, std::move(message), now);
  }
  // The events of one message and the tick after it.
  std::vector<std::string> events(std::optional<BtleLogMessage> message, std::uint64_t now) {
    std::vector<std::string> out;
    for (const BtleLogEvent& event : feed(std::move(message), now).events) out.push_back(describe(event));
    return out;
  }
  // A dispatch of the remote and its report 10 ms later.
  std::vector<std::string> remote_report(int report_id, const std::string& hex, std::uint64_t now) {
    // A dispatch alone yields nothing. The report 10 ms later falls inside its window, and
    // hex.size() / 2 gives the byte length, so "0a00" has length 2.
    EXPECT_TRUE(events(dispatch_line("AB:CD:EF:01:02:03"), now).empty());
    return events(report_line(report_id, std::to_string(hex.size() / 2), hex), now + 10);
  }

  BtleLogReaderState state_;
  using V = std::vector<std::string>;
};

TEST_F(BtleLogReaderStep, RepeatedReportIsOnePressAndZerosOneRelease) {
  EXPECT_EQ(remote_report(1, "0a00", 1000), V{});
  EXPECT_EQ(remote_report(1, "0a00", 1050), V{});
  // The key was first reported at 1010, so it is handed 120 ms later, at 1130; the repeat at 1060
  // does not push that back.
  EXPECT_EQ(events(std::nullopt, 1129), V{});
  EXPECT_EQ(events(std::nullopt, 1130), V{"+btle:1:0a00 1234:5678"});  // handed by the tick, no report id
  EXPECT_EQ(remote_report(1, "0a00", 1200), V{});
  // The all-zero report releases the held key and names its report id.
  EXPECT_EQ(remote_report(1, "0000", 1300), V{"-btle:1:0a00#1 1234:5678"});
  // A second zero report adds nothing; one press gets one release.
  EXPECT_EQ(remote_report(1, "0000", 1400), V{});
}

TEST_F(BtleLogReaderStep, QuickPressAndReleaseAreBothHandedAtTheRelease) {
  EXPECT_EQ(remote_report(3, "e900", 1000), V{});
  // A release before the press was handed makes the step emit both at once.
  EXPECT_EQ(remote_report(3, "0000", 1050), (V{"+btle:3:e900#3 1234:5678", "-btle:3:e900#3 1234:5678"}));
  EXPECT_EQ(events(std::nullopt, 2000), V{});
}

TEST_F(BtleLogReaderStep, AnotherKeyOnTheSameReportReleasesAHandedOneAndReplacesAPendingOne) {
  remote_report(1, "0a00", 1000);
  events(std::nullopt, 1200);
  // 0a00 was already handed, so a different key on report 1 releases it immediately.
  EXPECT_EQ(remote_report(1, "0b00", 1300), V{"-btle:1:0a00#1 1234:5678"});
  // The replacement key's delay counts from its own report at 1330, giving 1450.
  EXPECT_EQ(remote_report(1, "0c00", 1320), V{});  // 0b00 was still pending
  EXPECT_EQ(events(std::nullopt, 1450), V{"+btle:1:0c00 1234:5678"});
}

TEST_F(BtleLogReaderStep, KeysMacOsDeliveredAreNeverHandedOn) {
  remote_report(1, "0a00", 1000);
  // KeySeen after the report marks the pending key as delivered by macOS, so neither its press nor
  // its release is emitted.
  events(BtleLogKeySeen{}, 1100);
  EXPECT_EQ(events(std::nullopt, 1500), V{});
  EXPECT_EQ(remote_report(1, "0000", 1600), V{});
  // Later, without a new KeySeen, the same key stays macOS's own; another key is ours.
  EXPECT_EQ(remote_report(1, "0a00", 5000), V{});
  EXPECT_EQ(events(std::nullopt, 5500), V{});
  remote_report(2, "0b00", 6000);
  EXPECT_EQ(events(std::nullopt, 6500), V{"+btle:2:0b00 1234:5678"});
  // A KeySeen just before a report marks it at once.
  events(BtleLogKeySeen{}, 7000);
  EXPECT_EQ(remote_report(4, "0d00", 7050), V{});
  EXPECT_EQ(events(std::nullopt, 7500), V{});
}

TEST_F(BtleLogReaderStep, ReportsNeedARecentDispatchOfTheRemoteExceptAnEndingRelease) {
  // Without a dispatch: ignored.
  EXPECT_EQ(events(report_line(1, "2", "0a00"), 1000), V{});
  EXPECT_EQ(events(std::nullopt, 2000), V{});
  // A dispatch 101 ms old has expired; one of another device attributes the report elsewhere.
  events(dispatch_line("AB:CD:EF:01:02:03"), 3000);
  // 3101 - 3000 = 101 ms, one past the dispatch window.
  EXPECT_EQ(events(report_line(1, "2", "0a00"), 3101), V{});
  events(dispatch_line("11:22:33:44:55:66"), 3200);
  EXPECT_EQ(events(report_line(1, "2", "0a00"), 3210), V{});
  EXPECT_EQ(events(std::nullopt, 4000), V{});
  // A press of the remote, then its release without a dispatch: still the remote's.
  remote_report(1, "0a00", 5000);
  events(std::nullopt, 5200);
  // Release without a dispatch still counts because the remote holds a handed key on report 1.
  EXPECT_EQ(events(report_line(1, "2", "0000"), 5300), V{"-btle:1:0a00#1 1234:5678"});
  // After another device was dispatched in between, a lone release is not attributed.
  remote_report(1, "0a00", 6000);
  events(std::nullopt, 6200);
  events(dispatch_line("11:22:33:44:55:66"), 6300);
  // Another device's report in between breaks that link, so the following release is dropped.
  events(report_line(1, "1", "05"), 6310);
  EXPECT_EQ(events(report_line(1, "2", "0000"), 6500), V{});
}

TEST_F(BtleLogReaderStep, BadLinesAndOtherGenerationsAreIgnored) {
  // A dispatch in lower case still matches, and "0a 00" with a space still yields key 0a00.
  events(dispatch_line("ab:cd:ef:01:02:03"), 1000);  // the device is compared in upper case
  EXPECT_EQ(events(report_line(1, "2", "0a 00"), 1010), V{});
  EXPECT_EQ(events(std::nullopt, 1200), V{"+btle:1:0a00 1234:5678"});
  // Each bad line is rejected: not JSON, a non-string eventMessage, an array, trailing text, and
  // hex of odd length.
  for (const std::string& text : {std::string("not json"), std::string("{\"eventMessage\":5}"),
                                  std::string("[\"eventMessage\"]"), json_line("x") + " trailing",
                                  std::string("{\"eventMessage\":\"Updated input report for ID #2: "
                                              "length = 2, bytes = 0x0a0\"}")}) {
    events(dispatch_line("AB:CD:EF:01:02:03"), 2000);
    EXPECT_EQ(events(BtleLogLine{kGeneration, text}, 2010), V{}) << text;
  }
  // A dispatch from generation 1 is ignored while generation 0 runs, so the report at 3010 finds
  // no dispatch.
  events(dispatch_line("AB:CD:EF:01:02:03", kGeneration + 1), 3000);
  EXPECT_EQ(events(report_line(2, "1", "05"), 3010), V{});
  EXPECT_EQ(events(std::nullopt, 4000), V{});
}

TEST_F(BtleLogReaderStep, PrivateReportsShowOneHintPer30SecondsUnlessMacOsDeliversTheKey) {
  events(dispatch_line("AB:CD:EF:01:02:03"), 1000);
  EXPECT_EQ(events(private_line(1), 1010), V{});
  EXPECT_EQ(events(std::nullopt, 1369), V{});
  // The hint comes 360 ms after the private report at 1010.
  EXPECT_EQ(events(std::nullopt, 1370), V{"hint"});
  events(dispatch_line("AB:CD:EF:01:02:03"), 11000);
  events(private_line(1), 11010);
  // A second private report within 30 s of the hint at 1370 gives no hint.
  EXPECT_EQ(events(std::nullopt, 12000), V{});
  // 30 s after the hint another one may come, but a KeySeen within 360 ms cancels it.
  events(dispatch_line("AB:CD:EF:01:02:03"), 31400);
  events(private_line(1), 31410);
  events(BtleLogKeySeen{}, 31700);
  EXPECT_EQ(events(std::nullopt, 32000), V{});
  events(dispatch_line("AB:CD:EF:01:02:03"), 40000);
  events(private_line(1), 40010);
  // 40010 + 360 = 40370 has passed by 40400 with no KeySeen, so a hint follows.
  EXPECT_EQ(events(std::nullopt, 40400), V{"hint"});
}

TEST_F(BtleLogReaderStep, TargetChangesReleaseHandedKeysWithTheOldIds) {
  remote_report(1, "0a00", 1000);
  events(std::nullopt, 1200);
  remote_report(2, "0b00", 1300);  // still pending
  const BtleLogTarget same{"ab:cd:ef:01:02:03", 0x1234, 0x5678};
  // The same identifier in another case with the same ids changes nothing.
  EXPECT_EQ(events(same, 1310), V{});
  // New ids release the handed key with the old ids and drop the pending one.
  EXPECT_EQ(events(BtleLogTarget{"AB:CD:EF:01:02:03", 0x1234, 0x5679}, 1320), V{"-btle:1:0a00 1234:5678"});
  EXPECT_EQ(events(std::nullopt, 2000), V{});       // the pending key was dropped
  EXPECT_EQ(state_.child_generation, kGeneration);  // same device: the child keeps running
  // Without an identifier the child is killed and nothing more is read.
  auto step = feed(BtleLogTarget{std::nullopt, 0, 0}, 3000);
  EXPECT_TRUE(step.kill_child);
  EXPECT_FALSE(state_.wanted_device.has_value());
  EXPECT_FALSE(feed(std::nullopt, 20000).start_child.has_value());
}

TEST_F(BtleLogReaderStep, TheChildRestartsTwoSecondsAfterItsEndAndTenAfterAFailedStart) {
  // An end from generation 7 is ignored; only the running child's end counts.
  auto step = feed(BtleLogLineEnd{kGeneration + 7}, 1000);  // another child's end
  EXPECT_FALSE(step.kill_child);
  step = feed(BtleLogLineEnd{kGeneration}, 1000);
  EXPECT_TRUE(step.kill_child);
  EXPECT_FALSE(feed(std::nullopt, 2999).start_child.has_value());
  step = feed(std::nullopt, 3000);
  // 3000 is 2000 ms after the end at 1000, and each start takes the next generation.
  ASSERT_EQ(step.start_child, kGeneration + 1);
  btle_log_child_failed(state_, 3000);
  EXPECT_FALSE(feed(std::nullopt, 12999).start_child.has_value());
  // The failure at 3000 delays the retry until 13000.
  EXPECT_EQ(feed(std::nullopt, 13000).start_child, kGeneration + 2);
  btle_log_child_started(state_, kGeneration + 2);
  // A running child is never started again.
  EXPECT_FALSE(feed(std::nullopt, 30000).start_child.has_value());
  step = feed(BtleLogStop{}, 30001);
  EXPECT_TRUE(step.stop);
  EXPECT_TRUE(step.kill_child);
}

TEST(BtleReportToEvent, PacketCarriesTheTargetAndTheReportBytes) {
  BtleLogReaderState state;
  // With a fresh state, each key and pressed pair becomes one input event whose packet holds the
  // key's trailing hex as press_hex or release_hex.
  auto events = btle_report_to_event(state, {{"btle:0:05", true}, {"btle:0:05", false}}, 0);
  ASSERT_EQ(events.size(), 2u);
  const auto& press = std::get<InputEvent>(events[0]);
  RawKeyPacket expected;
  expected.source = "captured";
  expected.transport = "os_hid_ble";
  expected.press_hex = "05";
  EXPECT_EQ(press, (InputEvent{"btle:0:05", expected, true}));
  expected.press_hex.clear();
  expected.release_hex = "05";
  EXPECT_EQ(std::get<InputEvent>(events[1]), (InputEvent{"btle:0:05", expected, false}));
}

}  // namespace
}  // namespace zx
