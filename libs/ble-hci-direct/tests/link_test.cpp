/*
 * Exercises create_le_connection and its helpers against the simulated controller and remote. The
 * tests cover parsing of connection-complete events, the command bytes sent, disconnecting links
 * that belong to another device, and how failures, deadlines and cancellation end the wait.
 * params_of reads back what the dongle sent, so each test checks both the returned handle or error
 * and the commands behind it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/le_link.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

using testing::BleRig;
using testing::Bytes;
using testing::ConnectAnswer;
using testing::kSimLinkHandle;
using testing::kSimRemoteAddress;
using testing::SimRemote;

// Parameters of every command with this opcode, in send order.
std::vector<Bytes> params_of(const testing::SimController& sim, std::uint16_t opcode) {
  std::vector<Bytes> out;
  for (const auto& c : sim.commands())
    if (c.opcode() == opcode) out.push_back(c.params());
  return out;
}

class Link : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rig.open(), "");
    remote = SimRemote::attach(*rig.sim, rig.clock);
  }
  // Address type 1 is the random type; with no deadline the ten-second limit stays in force.
  std::expected<std::uint16_t, std::string> connect(Deadline deadline = std::nullopt, std::uint8_t type = 1) {
    return create_le_connection(*rig.dongle, kSimRemoteAddress, type, rig.cancel, deadline);
  }
  BleRig rig;
  std::shared_ptr<SimRemote> remote;
};

TEST(ConnectionComplete, ReadsEveryFormAndDropsShortOrOtherEvents) {
  // The legacy 14-byte form: handle bytes 40 F0, peer address bytes 1..6 and address type 1.
  Bytes legacy{0x3E, 0x13, 0x01, 0x00, 0x40, 0xF0, 0x00, 0x01, 1, 2, 3, 4, 5, 6};
  auto c = parse_connection_complete(legacy);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->handle, 0x0040);  // flags above the 12 bits dropped
  // The address bytes are read little-endian.
  EXPECT_EQ(c->peer_address, 0x060504030201ULL);
  EXPECT_EQ(c->peer_address_type, 1);
  EXPECT_FALSE(parse_connection_complete(Bytes(legacy.begin(), legacy.end() - 1)));  // 13 bytes
  // Both enhanced subevents need 26 bytes and put the status at byte 3; one byte fewer is
  // rejected.
  for (std::uint8_t sub : {0x0A, 0x29}) {
    Bytes enhanced(26, 0);
    enhanced[0] = 0x3E;
    enhanced[2] = sub;
    enhanced[3] = 0x3E;
    EXPECT_EQ(parse_connection_complete(enhanced)->status, 0x3E);
    enhanced.pop_back();
    EXPECT_FALSE(parse_connection_complete(enhanced));
  }
  legacy[2] = 0x02;  // advertising report
  EXPECT_FALSE(parse_connection_complete(legacy));
  EXPECT_FALSE(parse_connection_complete(Bytes{0x3E}));
}

TEST_F(Link, ConnectsWithTheFixedParametersAndResetsTheMtu) {
  // A stale MTU from an earlier link must be reset to 23 by the new connection.
  rig.dongle->att_mtu->store(247);
  EXPECT_EQ(connect(), kSimLinkHandle);
  EXPECT_EQ(rig.dongle->att_mtu->load(), 23);
  const auto sent = params_of(*rig.sim, 0x200D);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (Bytes{0x60, 0x00, 0x30, 0x00, 0x00, 0x01, 0x76, 0x85, 0x94, 0xA3, 0xB2, 0xC1, 0x00,
                            0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00}));
  // The link came up at once, so no create-connection cancel (0x200E) was sent.
  EXPECT_TRUE(params_of(*rig.sim, 0x200E).empty());
}

TEST_F(Link, ForeignLinksAreDisconnectedAndTheWaitGoesOn) {
  // A connection for another device arrives first; it is disconnected by its handle 0x0041 and the
  // wait goes on for ours.
  remote->foreign_first = true;
  remote->connect_delay_ms = 500;
  EXPECT_EQ(connect(), kSimLinkHandle);
  EXPECT_THAT(params_of(*rig.sim, 0x0406), ::testing::ElementsAre(Bytes{0x41, 0x00, 0x13}));
}

TEST_F(Link, APublicLinkForARandomRequestIsForeign) {
  // The remote reports a public address though a random one was asked for, so its link is
  // disconnected as foreign and the 1 s deadline runs out.
  remote->reported_type = 0;
  remote->connect_delay_ms = 200;
  EXPECT_EQ(connect(rig.clock.now_ms() + 1000), std::unexpected(std::string("等待 BLE 遥控器响应连接超时")));
  EXPECT_THAT(params_of(*rig.sim, 0x0406), ::testing::Contains(Bytes{0x40, 0x00, 0x13}));
}

TEST_F(Link, FailuresEndTheAttemptOnlyForTheWantedOrAZeroAddress) {
  // An error event for the zero address ends the attempt with its status, and no cancel is sent.
  remote->connect = ConnectAnswer::Error;
  remote->error_at_zero_address = true;
  EXPECT_EQ(connect(), std::unexpected(std::string("BLE 建立连接失败 (status=0x3E)")));
  EXPECT_TRUE(params_of(*rig.sim, 0x200E).empty());
  // A failure reported for another device is not ours.
  rig.sim->inject_event(
      Bytes{0x3E, 0x13, 0x01, 0x3E, 0x00, 0x00, 0x00, 0x00, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0});
  // The injected failure names another address and stays queued; the next connect skips it and
  // succeeds.
  remote->connect = ConnectAnswer::Accept;
  remote->connect_delay_ms = 100;
  EXPECT_EQ(connect(), kSimLinkHandle);
}

TEST_F(Link, TheDeadlineAndTheTenSecondLimitEndTheWaitWithACancel) {
  remote->connect = ConnectAnswer::Never;
  const std::uint64_t start = rig.clock.now_ms();
  // With a 3 s deadline the wait ends at or after 3000 virtual ms but before 3900 and sends one
  // cancel; without a deadline the same holds for 10 s.
  EXPECT_EQ(connect(start + 3000), std::unexpected(std::string("等待 BLE 遥控器响应连接超时")));
  EXPECT_GE(rig.clock.now_ms() - start, 3000u);
  EXPECT_LT(rig.clock.now_ms() - start, 3000u + 900u);
  EXPECT_EQ(params_of(*rig.sim, 0x200E).size(), 1u);
  const std::uint64_t again = rig.clock.now_ms();
  EXPECT_EQ(connect(), std::unexpected(std::string("等待 BLE 遥控器响应连接超时")));
  EXPECT_GE(rig.clock.now_ms() - again, 10'000u);
  EXPECT_LT(rig.clock.now_ms() - again, 10'000u + 900u);
}

TEST_F(Link, ALinkThatComesUpDuringTheCancelIsDisconnected) {
  for (auto answer : {ConnectAnswer::UpAfterCancel, ConnectAnswer::UpDuringCancel}) {
    remote->connect = answer;
    // The cancel command gets no reply, so the link comes up while the cancel goes unanswered.
    if (answer == ConnectAnswer::UpDuringCancel)
      rig.sim->reply(0x200E, testing::SimReply{testing::SimReply::Kind::Silent, {}, 0});
    const auto before = params_of(*rig.sim, 0x0406).size();
    EXPECT_EQ(connect(rig.clock.now_ms() + 500), std::unexpected(std::string("等待 BLE 遥控器响应连接超时")));
    const auto disconnects = params_of(*rig.sim, 0x0406);
    // Either way exactly one extra disconnect goes to handle 0x0040.
    ASSERT_EQ(disconnects.size(), before + 1);
    EXPECT_EQ(disconnects.back(), (Bytes{0x40, 0x00, 0x13}));
  }
}

TEST_F(Link, CancelIsReportedAsCancelNotTimeout) {
  remote->connect = ConnectAnswer::Never;
  rig.cancel = true;
  // A cancel raised before the call stops the command send itself, which reports its own message.
  EXPECT_EQ(create_le_connection(*rig.dongle, kSimRemoteAddress, 1, rig.cancel, std::nullopt),
            std::unexpected(std::string("HCI 命令发送已取消或超时")));
  rig.cancel = false;
  // The starter enters the clock for the thread: entered from inside it, the connect's wait could run
  // its ten virtual seconds out before the canceller takes part.
  rig.clock.enter();
  // Sleeps 700 virtual ms, raises cancel, then leaves the clock so the connect's wait can run on.
  std::thread canceller([&] {
    rig.clock.sleep_ms(700);
    rig.cancel = true;
    rig.clock.leave();
  });
  // A cancel during the wait is reported as a cancel, not as the timeout.
  EXPECT_EQ(connect(), std::unexpected(std::string("已取消连接 BLE 遥控器")));
  canceller.join();
}

TEST(ConnectionUpdate, CarriesTheCallersMaximumInterval) {
  // A whole command packet: opcode 0x2013 little-endian, length 14, handle 0x0040, and the given 6
  // as both the minimum and the maximum interval.
  EXPECT_EQ(build_connection_update(0x0040, 6), (Bytes{0x13, 0x20, 0x0E, 0x40, 0x00, 0x06, 0x00, 0x06, 0x00,
                                                       0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace zx
