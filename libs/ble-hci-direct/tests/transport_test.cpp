/*
 * Drives the dongle transport against the simulated controller and USB host that BleRig opens
 * fresh for each test, with a simulated clock so timeouts can be checked to the millisecond. Tests
 * inject events and ACL transfers, stall, hang or unplug the simulated controller. They then check
 * what the event and ACL readers hand on, the commands the simulator recorded, the rig's log lines
 * and the stalled and dead marks on the dongle. Two helpers filter the recorded commands by opcode
 * and count log lines by prefix.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "hci/hci_send.hpp"
#include "hci/hci_wait.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BleRig;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::SimReply;

// Keeps the recorded commands whose opcode matches, in recorded order, so tests can see commands
// the transport sent on its own.
std::vector<testing::SimCommand> commands_with(const testing::SimController& sim, std::uint16_t opcode) {
  std::vector<testing::SimCommand> out;
  for (const auto& c : sim.commands())
    if (c.opcode() == opcode) out.push_back(c);
  return out;
}

// Counting, rather than Contains, proves a log line appeared exactly once.
std::size_t count_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::ranges::count_if(lines, [&](const std::string& l) { return l.starts_with(prefix); }));
}

class Transport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(rig.open(), ""); }
  BleRig rig;
};

// Two events that differ only in the byte at index 11. The event thread sends one 0x2020 command
// for the first and one 0x2021 command carrying 0x3B for the second, and both events still reach
// next_event, in order.
TEST_F(Transport, TheEventThreadAnswersConnectionParameterRequestsAndStillHandsThemOn) {
  const Bytes request{0x3E, 0x0B, 0x06, 0x40, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00};
  rig.sim->inject_event(request);
  Bytes refused = request;
  refused[11] = 1;
  rig.sim->inject_event(refused);
  EXPECT_EQ(rig.next_event(), request);
  EXPECT_EQ(rig.next_event(), refused);
  const auto replies = commands_with(*rig.sim, 0x2020);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].params(),
            (Bytes{0x40, 0x00, 0x06, 0x00, 0x06, 0x00, 0x00, 0x00, 0x64, 0x00, 0, 0, 0, 0}));
  const auto negative = commands_with(*rig.sim, 0x2021);
  ASSERT_EQ(negative.size(), 1u);
  EXPECT_EQ(negative[0].params(), (Bytes{0x40, 0x00, 0x3B}));
  EXPECT_THAT(rig.log(), Contains("peer LL conn param request 400006000c0000006400 answered (sent=true)"));
}

// Builds an ACL packet with first byte 0x40 and the boundary flag `pb` in bits 4-5 of the second
// byte. Only the low length byte is set, which fits since every payload here is under 256 bytes.
TEST_F(Transport, FragmentsArriveAsOneFrameAndPeerRequestsAreAnsweredOnTheirChannel) {
  auto packet = [](unsigned pb, const Bytes& data) {
    Bytes p(4 + data.size());
    p[0] = 0x40;
    p[1] = static_cast<std::uint8_t>(pb << 4);
    p[2] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), p.begin() + 4);
    return p;
  };
  // The start fragment's first two bytes give length 60, so the expected frame is the 4-byte ACL
  // header plus 64 bytes: 60 plus the 4-byte header those bytes begin.
  Bytes start{60, 0, 4, 0};
  start.resize(20, 0x11);
  rig.sim->inject_acl_transfer(packet(2, start));
  rig.sim->inject_acl_transfer(packet(1, Bytes(27, 0x22)));
  rig.sim->inject_acl_transfer(packet(1, Bytes(20, 0x33)));
  rig.sim->inject_acl_transfer(packet(2, Bytes{3, 0, 4, 0, 0x02, 0x00, 0x02}));  // Exchange MTU 512
  // A transfer too short for an ACL header; it yields no frame, only the stray-bytes log line
  // checked below.
  rig.sim->inject_acl_transfer(Bytes{1, 2, 3});
  const auto frame = rig.next_acl();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), 4u + 64u);
  // The reassembled frame keeps the start fragment's pb=2 in bits 4-5.
  EXPECT_EQ((*frame)[1] & 0x30, 0x20);
  // The request still reaches the reader, although the transport already answered it itself with
  // the 11-byte packet checked below, and the dongle's att_mtu reads 247 afterwards.
  EXPECT_EQ(rig.next_acl(), packet(2, Bytes{3, 0, 4, 0, 0x02, 0x00, 0x02}));
  EXPECT_EQ(rig.dongle->att_mtu->load(), 247);
  EXPECT_THAT(rig.sim->acl_sent(),
              Contains(Bytes{0x40, 0x00, 0x07, 0x00, 0x03, 0x00, 0x04, 0x00, 0x03, 0xF7, 0x00}));
  // The stray bytes are logged once the reader has taken that transfer.
  EXPECT_FALSE(rig.next_acl(200));
  const auto log = rig.log();
  EXPECT_THAT(log, Contains("acl transfer ends with 3 stray bytes"));
  EXPECT_THAT(log, Contains("peer att 0x02 020002 answered 0x03 (sent=true)"));
}

// Only a Complete reply ends hci_command. With 0x200B answered by Status, the call runs out its
// full 800 ms on the simulated clock; once Complete is set, its parameter bytes come back. A
// two-byte frame given to run_hci_command fails with the too-short error.
TEST_F(Transport, CommandStatusNeverEndsTheWaitForCommandComplete) {
  rig.sim->reply(0x200B, SimReply{SimReply::Kind::Status, {}, 0x00});
  const Bytes params{0x01, 0x30, 0x00, 0x30, 0x00, 0x00, 0x00};
  const std::uint64_t start = rig.clock.now_ms();
  auto result = hci_command(*rig.dongle, 0x200B, params, 800, rig.cancel, std::nullopt);
  EXPECT_EQ(result, std::unexpected(std::string("HCI 命令 0x200B 超时")));
  EXPECT_GE(rig.clock.now_ms() - start, 800u);
  rig.sim->reply(0x200B, SimReply{SimReply::Kind::Complete, {0x00}, 0});
  EXPECT_EQ(hci_command(*rig.dongle, 0x200B, params, 800, rig.cancel, std::nullopt), Bytes{0x00});
  EXPECT_EQ(run_hci_command(*rig.dongle, Bytes{0x03, 0x0C}, 800, rig.cancel, std::nullopt),
            std::unexpected(std::string("HCI 命令帧长度不足")));
}

// With sends stalled, the first command gives up after 2000 ms, though its own timeout is 5000. It
// marks the dongle stalled and logs once. Later sends of either kind fail at once with the stalled
// message, neither advancing the clock nor logging again.
TEST_F(Transport, AHungSendMarksTheDongleOnceAndLaterSendsAreRefusedAtOnce) {
  rig.sim->stall(true);
  const std::uint64_t start = rig.clock.now_ms();
  EXPECT_EQ(hci_command(*rig.dongle, 0x0C03, {}, 5000, rig.cancel, std::nullopt),
            std::unexpected(std::string("HCI 命令发送超时或已停止")));
  EXPECT_EQ(rig.clock.now_ms() - start, 2000u);
  EXPECT_TRUE(rig.dongle->stalled.load());
  const auto stall_lines = count_starting(rig.log(), "dongle not answering: ");
  EXPECT_EQ(stall_lines, 1u);
  EXPECT_THAT(
      rig.log(),
      Contains("dongle not answering: HCI command 0x0C03 hung 2000 ms; link dropped instead of retried"));
  const std::uint64_t later = rig.clock.now_ms();
  const std::string stalled = "蓝牙棒没有响应，已暂停对它发送，稍后自动重试；也可以拔下蓝牙棒重新插入";
  EXPECT_EQ(send_l2cap_pdu(*rig.dongle, 0x0040, 4, Bytes{0x0A, 0x01, 0x00}, rig.cancel, std::nullopt),
            std::unexpected(stalled));
  EXPECT_EQ(hci_command(*rig.dongle, 0x0C03, {}, 5000, rig.cancel, std::nullopt), std::unexpected(stalled));
  EXPECT_EQ(rig.clock.now_ms(), later);
  EXPECT_EQ(count_starting(rig.log(), "dongle not answering: "), 1u);
  EXPECT_TRUE(dongle_is_dead(*rig.dongle));
}

// The mark needs the give-up to come at least 1000 ms after the send began: cancelling at 500
// leaves stalled false, cancelling at 1500 sets it. The cancel flag stays raised after the loop,
// which the final check relies on.
TEST_F(Transport, AGiveUpMarksTheDongleOnlyAfterOneWholeSecond) {
  rig.sim->stall(true);
  for (const std::uint64_t cancel_after : {500u, 1500u}) {
    rig.cancel.store(false);
    rig.clock.enter();
    // Raised just before the sender's slice ends, so the sender sees it at `cancel_after` exactly.
    std::thread canceller([&] {
      rig.clock.sleep_ms(cancel_after - 1);
      rig.cancel.store(true);
      rig.clock.leave();
    });
    auto sent = send_l2cap_pdu(*rig.dongle, 0x0040, 4, Bytes{0x0A, 0x01, 0x00}, rig.cancel, std::nullopt);
    canceller.join();
    EXPECT_EQ(sent, std::unexpected(std::string("L2CAP 发送超时或已停止")));
    EXPECT_EQ(rig.dongle->stalled.load(), cancel_after >= 1000) << cancel_after;
  }
  EXPECT_THAT(rig.log(), Contains(HasSubstr("dongle not answering: ACL send hung 1500 ms")));
  // A flag already raised refuses before anything is sent.
  EXPECT_EQ(send_hci_command_packet(*rig.dongle, Bytes{0x03, 0x0C, 0x00}, rig.cancel, std::nullopt),
            std::unexpected(std::string("HCI 命令发送已取消或超时")));
}

// A raised collector stop flag ends the stalled send at 1500 ms but, unlike a cancel at that time,
// leaves the dongle unmarked.
TEST_F(Transport, AStopFlagKeepsAGiveUpFromMarkingTheDongle) {
  rig.sim->stall(true);
  rig.clock.enter();
  std::thread stopper([&] {
    rig.clock.sleep_ms(1500);
    rig.collector_stop->store(true);
    rig.clock.leave();
  });
  EXPECT_FALSE(send_l2cap_pdu(*rig.dongle, 0x0040, 4, Bytes{0x0A}, rig.cancel, std::nullopt));
  stopper.join();
  EXPECT_FALSE(rig.dongle->stalled.load());
}

// The reader is flooded with 400 notifications nobody reads. release_dongle must still return and
// leave no claim or pending transfer, per the simulated host's counters.
TEST_F(Transport, ReleaseNeverHangsOnAFullChannelAndCompletedPacketCountsAreNotQueued) {
  // Far more packets than the ACL channel holds, and nobody reads them.
  const Bytes notification = testing::notification_packet(0x002A, {0x00});
  std::vector<Bytes> packets(400, notification);
  rig.sim->inject_acl_packets(packets, notification.size());
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(
        send_l2cap_pdu(*rig.dongle, 0x0040, 4, Bytes{0x52, 0x21, 0x00, 0x01}, rig.cancel, std::nullopt));
  ASSERT_TRUE(rig.next_acl());
  rig.clock.sleep_ms(2000);           // the reader fills the channel and waits for room
  EXPECT_FALSE(rig.next_event(500));  // three Number of Completed Packets went by unqueued
  release_dongle(std::move(rig.dongle));
  EXPECT_EQ(rig.host.counters().claims_held, 0);
  EXPECT_EQ(rig.host.counters().pending_transfers, 0);
}

// Unplugging makes the next command fail with the host's disconnect text, ends the event channel
// so next_event gives nothing, and leaves the dongle dead.
TEST_F(Transport, AnUnpluggedDongleClosesTheEventChannel) {
  rig.host.unplug({1, 5});
  EXPECT_EQ(hci_command(*rig.dongle, 0x0C03, {}, 1500, rig.cancel, std::nullopt),
            std::unexpected(std::string("HCI 命令发送失败：device disconnected")));
  EXPECT_FALSE(rig.next_event(100));
  EXPECT_TRUE(dongle_is_dead(*rig.dongle));
}

// Events read before the completion come back with the returned bytes. Under hang the keep-events
// form times out with its own message.
TEST_F(Transport, KeepEventsHandsBackWhatArrivedBeforeTheCompletion) {
  const Bytes report{0x3E, 0x03, 0x02, 0x00, 0x00};
  rig.sim->inject_event(report);
  auto kept = hci_command_keep_events(*rig.dongle, 0x200E, {}, 500);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->returned, Bytes{0x00});
  EXPECT_THAT(kept->events, ElementsAre(report));
  // After hang the disconnect send still succeeds; only after stall does it time out, so hang
  // withholds replies without blocking sends.
  rig.sim->hang(true);
  EXPECT_EQ(hci_command_keep_events(*rig.dongle, 0x200C, Bytes{0, 0}, 300),
            std::unexpected(std::string("HCI 关闭命令 0x200C 超时")));
  EXPECT_TRUE(send_disconnect_packet(*rig.dongle, build_hci_command(0x0406, Bytes{0x40, 0x00, 0x13})));
  rig.sim->stall(true);
  EXPECT_EQ(send_disconnect_packet(*rig.dongle, build_hci_command(0x0406, Bytes{0x40, 0x00, 0x13})),
            std::unexpected(std::string("HCI 断连命令发送超时")));
}

}  // namespace
}  // namespace zx
