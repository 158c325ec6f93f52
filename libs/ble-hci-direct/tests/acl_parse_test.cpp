/*
 * Tests the ACL transfer parser, which splits controller transfers into packets and reassembles
 * L2CAP fragments across calls through the AclReassembly state, as well as its diagnostic lines
 * and anomaly counter. They also check the connection parameter ranges and the planned answers to
 * controller events, ATT requests and L2CAP signalling. The helpers build raw ACL packets and
 * L2CAP headers, with lengths that may deliberately disagree with the bytes that follow.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hci/hci_readers.hpp"
#include "hci/hci_send.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The handle word carries the boundary flag in bits 12..13, so handle 0x0040 with pb 2 becomes
// 0x2040, written as 40 20. hci_len overrides the length field so that tests can make it claim
// more than is there.
Bytes acl(std::uint16_t handle, unsigned pb, const Bytes& data, std::optional<std::uint16_t> hci_len = {}) {
  const auto word = static_cast<std::uint16_t>(handle | pb << 12);
  const std::uint16_t len = hci_len.value_or(static_cast<std::uint16_t>(data.size()));
  Bytes p{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
          static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)};
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// An L2CAP frame header announcing `pdu_len` on `cid`, followed by `fill` bytes.
Bytes l2cap(std::uint16_t pdu_len, std::uint16_t cid, std::size_t fill, std::uint8_t value = 0xAB) {
  // Length and CID are little endian, and the fill count is independent of pdu_len, so a frame can
  // be shorter or longer than its header claims.
  Bytes b{static_cast<std::uint8_t>(pdu_len), static_cast<std::uint8_t>(pdu_len >> 8),
          static_cast<std::uint8_t>(cid), static_cast<std::uint8_t>(cid >> 8)};
  b.insert(b.end(), fill, value);
  return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Delivered packets carry boundary flag 2, so a packet that already has it comes back byte for
// byte. A single packet writes no line.
TEST(AclParse, OneWholePacketIsHandedOnWithoutALine) {
  AclReassembly state;
  const auto parsed = parse_acl_transfer(state, acl(0x0040, 2, l2cap(3, 4, 3)));
  ASSERT_EQ(parsed.packets.size(), 1u);
  EXPECT_EQ(parsed.packets[0], acl(0x0040, 2, l2cap(3, 4, 3)));  // boundary flag 10 already
  EXPECT_THAT(parsed.lines, IsEmpty());
  EXPECT_EQ(state.anomalies, 0u);
}

// With more than one packet in a transfer, each one gets a line. The transfer is 9 + 10 = 19
// bytes, and avail counts everything after the packet's own header: 15 for #0 and 6 for #1. The
// second packet comes back with its flag turned from 0 to 2.
TEST(AclParse, TwoPacketsInOneTransferAreBothNoted) {
  AclReassembly state;
  const auto parsed =
      parse_acl_transfer(state, concat({acl(0x0040, 0, l2cap(1, 4, 1)), acl(0x0041, 0, l2cap(2, 4, 2))}));
  ASSERT_EQ(parsed.packets.size(), 2u);
  EXPECT_EQ(parsed.packets[1], acl(0x0041, 2, l2cap(2, 4, 2)));
  EXPECT_THAT(parsed.lines,
              ElementsAre("acl packet #0 in transfer of 19: pb=0 hci_len=5 avail=15 4000050001000400ab",
                          "acl packet #1 in transfer of 19: pb=0 hci_len=6 avail=6 410006000200040"
                          "0abab"));
}

// The PDU is 4 + 60 = 64 bytes. The start brings 20, the continuations add 27 (47) and then 20
// (67). The 3 bytes past 64 are dropped, keeping 16 + 27 + 17 data bytes.
TEST(AclParse, FragmentsAreReassembledAndTheSurplusDropped) {
  AclReassembly state;
  // 20 bytes announcing a 60-byte PDU, then continuations of 27 and 20 bytes.
  auto first = parse_acl_transfer(state, acl(0x0040, 2, l2cap(60, 4, 16, 0x01)));
  EXPECT_THAT(first.packets, IsEmpty());
  EXPECT_THAT(first.lines, ElementsAre("acl start fragment 20 of 64 bytes (cid 0x0004)"));
  auto second = parse_acl_transfer(state, acl(0x0040, 1, Bytes(27, 0x02)));
  EXPECT_THAT(second.packets, IsEmpty());
  EXPECT_THAT(second.lines, ElementsAre("acl continuation +27 bytes (47 of 64)"));
  auto third = parse_acl_transfer(state, acl(0x0040, 1, Bytes(20, 0x03)));
  ASSERT_EQ(third.packets.size(), 1u);
  const Bytes expected = acl(0x0040, 2, concat({l2cap(60, 4, 16, 0x01), Bytes(27, 0x02), Bytes(17, 0x03)}));
  EXPECT_EQ(third.packets[0], expected);
  EXPECT_EQ(third.packets[0].size(), 4u + 64u);
  EXPECT_THAT(third.lines, ElementsAre("acl continuation +20 bytes (67 of 64)"));
  EXPECT_TRUE(state.partials.empty());
}

// A continuation with no start is dropped. A new start on the same handle drops the unfinished PDU
// but is itself delivered. A start under the 4-byte L2CAP header is only noted.
TEST(AclParse, OrphanContinuationsAndRestartsAreDroppedAndNoted) {
  AclReassembly state;
  EXPECT_THAT(parse_acl_transfer(state, acl(0x0040, 1, Bytes(5, 0))).lines,
              ElementsAre("acl continuation without a start, dropped 5 bytes"));
  parse_acl_transfer(state, acl(0x0040, 2, l2cap(60, 4, 16)));
  const auto restarted = parse_acl_transfer(state, acl(0x0040, 2, l2cap(1, 4, 1)));
  EXPECT_THAT(restarted.lines,
              ElementsAre("acl start before the previous PDU completed (20 of 64), dropped it"));
  ASSERT_EQ(restarted.packets.size(), 1u);
  EXPECT_THAT(parse_acl_transfer(state, acl(0x0040, 2, Bytes{1, 2})).lines,
              ElementsAre("acl start shorter than an L2CAP header: 2 bytes"));
}

// The parser uses the 10 bytes actually present, not the 200 claimed, and the 1000-byte L2CAP
// length makes them the start of a 1004-byte PDU. That partial is on handle 0x0040, so the
// following packet on 0x0041 is unaffected.
TEST(AclParse, LyingLengthsNeverReadPastTheTransfer) {
  AclReassembly state;
  // The header claims 200 bytes; 10 are there. The L2CAP header then claims 1000.
  const auto parsed = parse_acl_transfer(state, acl(0x0040, 2, l2cap(1000, 4, 6), 200));
  EXPECT_THAT(parsed.packets, IsEmpty());
  EXPECT_THAT(parsed.lines, ElementsAre("acl packet #0 in transfer of 14: pb=2 hci_len=200 avail=10 "
                                        "4020c800e8030400abababababab",
                                        "acl start fragment 10 of 1004 bytes (cid 0x0004)"));
  // A PDU shorter than its ACL data is cut to what its L2CAP header says.
  const auto cut = parse_acl_transfer(state, acl(0x0041, 2, l2cap(2, 4, 6)));
  ASSERT_EQ(cut.packets.size(), 1u);
  EXPECT_EQ(cut.packets[0], acl(0x0041, 2, l2cap(2, 4, 2)));
}

// Fewer than 4 bytes cannot hold an ACL header, so they are only counted and noted. A packet
// before them is still delivered.
TEST(AclParse, StrayBytesAtTheEndAreNoted) {
  AclReassembly state;
  EXPECT_THAT(parse_acl_transfer(state, Bytes{1, 2, 3}).lines,
              ElementsAre("acl transfer ends with 3 stray bytes"));
  const auto tail = parse_acl_transfer(state, concat({acl(0x0040, 2, l2cap(0, 4, 0)), Bytes{9}}));
  EXPECT_EQ(tail.packets.size(), 1u);
  EXPECT_EQ(tail.lines.back(), "acl transfer ends with 1 stray bytes");
}

// Each call adds one anomaly. The first 60 get their own lines, and after that only the counts 64,
// 128 and 256 are reported, giving 63 lines for 300 anomalies.
TEST(AclParse, AnomalyLinesStopAfterSixtyThenOneAtEachPowerOfTwo) {
  AclReassembly state;
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) {
    auto parsed = parse_acl_transfer(state, Bytes{1, 2, 3});
    lines.insert(lines.end(), parsed.lines.begin(), parsed.lines.end());
  }
  ASSERT_EQ(lines.size(), 60u + 3u);
  EXPECT_EQ(lines[59], "acl transfer ends with 3 stray bytes");
  EXPECT_EQ(lines[60], "acl anomalies so far: 64");
  EXPECT_EQ(lines[61], "acl anomalies so far: 128");
  EXPECT_EQ(lines[62], "acl anomalies so far: 256");
  EXPECT_EQ(state.anomalies, 300u);
}

// The start holds the 4-byte header, the code and 8 key bytes of a 17-byte PDU, and the
// continuation's 8 bytes complete it. The second transfer holds two packets, so per-packet lines
// with hex are written, and the test confirms the key bytes stay out of them.
TEST(AclParse, PairingPdusShowNothingPastTheirCode) {
  AclReassembly state;
  // A pairing PDU (channel 6) split in two: the keys after the code byte never reach a line.
  Bytes smp = l2cap(17, 6, 0);
  smp.push_back(0x06);             // Encryption Information
  smp.insert(smp.end(), 8, 0x77);  // the first half of a key
  const auto first = parse_acl_transfer(state, concat({acl(0x0040, 2, smp), Bytes{}}));
  const auto second =
      parse_acl_transfer(state, concat({acl(0x0041, 0, l2cap(0, 4, 0)), acl(0x0040, 1, Bytes(8, 0x77))}));
  for (const auto& line : first.lines) EXPECT_EQ(line.find("77"), std::string::npos) << line;
  for (const auto& line : second.lines) EXPECT_EQ(line.find("7777"), std::string::npos) << line;
  ASSERT_EQ(second.packets.size(), 2u);
}

// Intervals lie in 6..3200, with the minimum no greater than the maximum, latency under 500, and
// timeout in 10..3200. The timeout in 10 ms units must exceed (1 + latency) × imax × 1.25 ms × 2.
// For 100/100/0 that is 250 ms, so 25 fails and 26 passes.
TEST(ConnParams, FollowTheCoreRangesAndTheSupervisionRule) {
  struct Case {
    std::uint16_t imin, imax, latency, timeout;
    bool ok;
  };
  for (const Case& c :
       {Case{6, 12, 0, 100, true}, Case{6, 12, 0, 1, false}, Case{5, 12, 0, 100, false},
        Case{12, 6, 0, 100, false}, Case{6, 3201, 0, 3200, false}, Case{6, 12, 500, 3200, false},
        Case{100, 100, 0, 25, false}, Case{100, 100, 0, 26, true}, Case{6, 6, 0, 3201, false}}) {
    EXPECT_EQ(conn_params_acceptable(c.imin, c.imax, c.latency, c.timeout), c.ok)
        << c.imin << " " << c.imax << " " << c.latency << " " << c.timeout;
  }
}

// The accepted reply repeats the request but answers with the minimum interval, 6, as both bounds,
// and adds zero connection event lengths. Setting the timeout byte to 1 makes the parameters
// unacceptable, which yields the negative reply with reason 0x3B. A truncated event gets no
// answer.
TEST(PeerAnswers, ConnectionParameterRequestEventsGetAReplyOrARefusal) {
  // handle 0x0040, interval 6..12, latency 0, timeout 100
  const Bytes accepted{0x3E, 0x0B, 0x06, 0x40, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00};
  auto answer = plan_event_answer(accepted);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->command,
            (Bytes{0x20, 0x20, 14, 0x40, 0x00, 0x06, 0x00, 0x06, 0x00, 0x00, 0x00, 0x64, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(answer->request_preview, "400006000c0000006400");
  Bytes refused = accepted;
  refused[11] = 1;
  answer = plan_event_answer(refused);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->command, (Bytes{0x21, 0x20, 3, 0x40, 0x00, 0x3B}));
  EXPECT_FALSE(plan_event_answer(Bytes(accepted.begin(), accepted.end() - 1)));
  EXPECT_FALSE(event_is_delivered(Bytes{0x13, 0x05, 0x01, 0x40, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(event_is_delivered(accepted));
}

// The reply always offers an MTU of 247. The recorded MTU is the client's value capped at 247 and
// raised to at least 23, so 512 gives 247 and 10 gives 23. A request too short to hold an MTU gets
// a reply but records none. Read By Type, Read and Read Multiple get Error Responses, an
// indication gets a confirmation, and a notification gets nothing.
TEST(PeerAnswers, AttRequestsToTheHostsEmptyServerAreAnswered) {
  struct Case {
    Bytes pdu;
    Bytes reply;
    std::optional<std::uint16_t> mtu;
  };
  const std::vector<Case> cases{
      {{0x02, 0x00, 0x02}, {0x03, 0xF7, 0x00}, 247},  // MTU 512 -> 247
      {{0x02, 0x0A, 0x00}, {0x03, 0xF7, 0x00}, 23},   // MTU 10 -> 23
      {{0x02}, {0x03, 0xF7, 0x00}, std::nullopt},     // too short to carry an MTU
      {{0x08, 0x01, 0x00, 0xFF, 0xFF}, {0x01, 0x08, 0x01, 0x00, 0x0A}, {}},
      {{0x0A, 0x21, 0x00}, {0x01, 0x0A, 0x21, 0x00, 0x01}, {}},
      {{0x0A}, {0x01, 0x0A, 0x00, 0x00, 0x01}, {}},  // a handle it does not carry reads as 0
      {{0x0E, 0x21, 0x00, 0x22, 0x00}, {0x01, 0x0E, 0x00, 0x00, 0x06}, {}},
      {{0x1D, 0x21, 0x00, 0x01}, {0x1E}, {}},
  };
  for (const auto& c : cases) {
    const Bytes packet =
        acl(0x0040, 2, concat({l2cap(static_cast<std::uint16_t>(c.pdu.size()), 4, 0), c.pdu}));
    auto answer = plan_acl_answer(packet);
    ASSERT_TRUE(answer) << int(c.pdu[0]);
    EXPECT_EQ(answer->reply, c.reply) << int(c.pdu[0]);
    EXPECT_EQ(answer->mtu, c.mtu) << int(c.pdu[0]);
    EXPECT_EQ(answer->channel_id, 4);
  }
  EXPECT_FALSE(plan_acl_answer(acl(0x0040, 2, concat({l2cap(3, 4, 0), Bytes{0x1B, 0x21, 0x00}}))));
}

// On channel 5, an acceptable update request is answered with result 0 and also yields an LE
// Connection Update command that uses interval 6 for both bounds. With timeout 1 the result is 1
// and no command is made. Another code gets a Command Reject, and a request too short for its
// fields gets no answer.
TEST(PeerAnswers, SignallingRequestsAreRejectedOrAnswered) {
  // Connection Parameter Update Request, identifier 7: 6..12, latency 0, timeout 100.
  const Bytes update{0x12, 0x07, 0x08, 0x00, 0x06, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x64, 0x00};
  auto answer = plan_acl_answer(acl(0x0040, 2, concat({l2cap(12, 5, 0), update})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->reply, (Bytes{0x13, 0x07, 0x02, 0x00, 0x00, 0x00}));
  ASSERT_TRUE(answer->hci_update);
  EXPECT_EQ(*answer->hci_update,
            (Bytes{0x13, 0x20, 14, 0x40, 0x00, 0x06, 0x00, 0x06, 0x00, 0x00, 0x00, 0x64, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(
      acl_answer_line(*answer, true, true),
      "peer l2cap signal 1207080006000c0000006400 answered 130702000000 (sent=true, update=Some(true))");
  Bytes refused = update;
  refused[10] = 1;
  answer = plan_acl_answer(acl(0x0040, 2, concat({l2cap(12, 5, 0), refused})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->reply, (Bytes{0x13, 0x07, 0x02, 0x00, 0x01, 0x00}));
  EXPECT_FALSE(answer->hci_update);
  EXPECT_EQ(acl_answer_line(*answer, false, std::nullopt).substr(0, 18), "peer l2cap signal ");
  answer = plan_acl_answer(acl(0x0040, 2, concat({l2cap(4, 5, 0), Bytes{0x06, 0x03, 0x00, 0x00}})));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->reply, (Bytes{0x01, 0x03, 0x02, 0x00, 0x00, 0x00}));
  // An update request too short for its fields is only handed on.
  EXPECT_FALSE(
      plan_acl_answer(acl(0x0040, 2, concat({l2cap(6, 5, 0), Bytes{0x12, 0x07, 0x08, 0x00, 0x06, 0x00}}))));
}

}  // namespace
}  // namespace zx
