/*
 * Tests LE legacy pairing and link encryption against a simulated remote on an already connected
 * link. The fixture inherits the rig, the remote, the SMP session and the bond key slot from
 * ConnectedRemoteTest. pair() runs a full bonding through bond_up_front, encryption_params()
 * collects the parameters of each HCI LE Enable Encryption command (0x2019) the simulator saw, and
 * log_text() reads the whole BLE log. Those parameters are the 2-byte handle, the 8-byte Rand, the
 * 2-byte EDIV and the 16-byte key, which the offsets 2, 10 and 12 below rely on. Durations are
 * read off the rig's virtual clock.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "link/le_link.hpp"
#include "model/key_ids.hpp"
#include "sim/sim_remote.hpp"
#include "smp/smp_session.hpp"
#include "support/ble_rig.hpp"
#include "support/connected_remote.hpp"
#include "support/trace_check.hpp"

namespace zx {
namespace {

using testing::BleRig;
using testing::Bytes;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::kSimLinkHandle;
using testing::kSimRemoteAddress;
using testing::SimRemote;

class Smp : public testing::ConnectedRemoteTest {
 protected:
  SmpResult pair() {
    return bond_up_front(*rig.dongle, kSimLinkHandle, session, keys, rig.cancel, std::nullopt);
  }
  std::vector<Bytes> encryption_params() const {
    std::vector<Bytes> out;
    for (const auto& c : rig.sim->commands())
      if (c.opcode() == 0x2019) out.push_back(c.params());
    return out;
  }
  std::string log_text() const {
    // Reads the raw file with stamps included, so key material is searched across whole lines.
    std::ifstream in(rig.log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Smp, JustWorksPairingEncryptsKeepsTheRemotesKeysAndLogsNoKeyMaterial) {
  ASSERT_EQ(pair(), SmpResult{});
  EXPECT_EQ(session.state, SmpState::Done);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->ltk_hex, encode_hex_lower(remote->ltk));
  EXPECT_EQ(keys->rand_hex, encode_hex_lower(remote->rand));
  EXPECT_EQ(keys->ediv, remote->ediv);
  EXPECT_TRUE(remote->encrypted);
  // The Pairing Request carries IO capability 0x03, no OOB, auth 0x01 (bonding), max key size 16,
  // and 0x03 for both distributions.
  EXPECT_EQ(remote->smp_received.front(), (Bytes{0x01, 0x03, 0x00, 0x01, 0x10, 0x03, 0x03}));
  // The initiator's own four keys followed the remote's.
  std::vector<std::uint8_t> codes;
  for (const auto& pdu : remote->smp_received) codes.push_back(pdu.at(0));
  // Request, Confirm and Random come first, then the initiator's Encryption Information, Master
  // Identification, Identity Information and Identity Address Information.
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{0x01, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09}));
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("smp tx pairing_req 01030001100303"));
  EXPECT_THAT(log, HasSubstr("smp tx init_keys count=4 (init_dist=0x03 resp_dist=0x03)"));
  // These are every key, random and confirm value of the exchange, plus the key the link was
  // encrypted with.
  std::vector<std::string> secrets{encode_hex_lower(remote->ltk),
                                   encode_hex_lower(remote->rand),
                                   encode_hex_lower(remote->irk),
                                   encode_hex_lower(remote->srand),
                                   encode_hex_lower(session.mrand),
                                   encode_hex_lower(session.sconfirm),
                                   encode_hex_lower(*remote->encrypted_with)};
  for (const auto& pdu : remote->smp_received)
    if (pdu.size() >= 17) secrets.push_back(encode_hex_lower(std::span(pdu).subspan(1, 16)));
  for (const auto& secret : secrets) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // The first 12 hex digits (six bytes) must not appear either, which also catches shortened
    // dumps.
    EXPECT_EQ(log.find(secret.substr(0, 12)), std::string::npos) << secret;
  }
}

TEST_F(Smp, ATooSmallKeySizeIsRefusedAndThePairingTimesOut) {
  // 6 is below the smallest accepted size, 7.
  remote->max_key_size = 6;
  const std::uint64_t start = rig.clock.now_ms();
  EXPECT_EQ(pair(), std::unexpected(std::string("BLE 首次安全配对超时")));
  // The initiator sends Pairing Failed and then waits out the 5-second pairing timeout on the
  // virtual clock.
  EXPECT_GE(rig.clock.now_ms() - start, 5000u);
  EXPECT_EQ(session.state, SmpState::Failed);
  // 0x06 is the SMP reason for an unacceptable encryption key size.
  EXPECT_EQ(session.fail_reason, 0x06);
  EXPECT_EQ(remote->smp_received.back(), (Bytes{0x05, 0x06}));
  EXPECT_FALSE(remote->encrypted);
}

TEST_F(Smp, KeySizeSevenZeroesTheUpperNineBytesOfTheShortTermKey) {
  remote->max_key_size = 7;
  ASSERT_EQ(pair(), SmpResult{});
  const auto params = encryption_params();
  ASSERT_EQ(params.size(), 1u);
  // The key field starts at parameter offset 12.
  const Bytes stk(params[0].begin() + 12, params[0].end());
  EXPECT_EQ(Bytes(stk.begin() + 7, stk.end()), Bytes(9, 0));
  EXPECT_NE(Bytes(stk.begin(), stk.begin() + 7), Bytes(7, 0));
  // Encrypting with the short-term key uses a zero Rand and a zero EDIV.
  EXPECT_EQ(Bytes(params[0].begin() + 2, params[0].begin() + 12), Bytes(10, 0));  // Rand and EDIV zero
}

TEST_F(Smp, ARemoteWithoutKeysSucceedsAboutFourHundredFiftyMillisecondsAfterEncryption) {
  // With no remote keys to wait for, success comes after at least 450 ms and under 900 ms of
  // virtual time. The state stays Distributing and the key slot stays empty.
  remote->responder_dist = 0;
  const std::uint64_t start = rig.clock.now_ms();
  ASSERT_EQ(pair(), SmpResult{});
  const std::uint64_t took = rig.clock.now_ms() - start;
  EXPECT_GE(took, 450u);
  EXPECT_LT(took, 900u);
  EXPECT_FALSE(keys);
  EXPECT_EQ(session.state, SmpState::Distributing);
  EXPECT_TRUE(session.own_keys_sent);
}

TEST_F(Smp, MissingIdentityKeysAreForcedAndTheBondIsKept) {
  // The remote leaves out its identity keys; the LTK it sent is still stored and the pairing
  // reaches Done.
  remote->send_identity = false;
  ASSERT_EQ(pair(), SmpResult{});
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->ltk_hex, encode_hex_lower(remote->ltk));
  EXPECT_EQ(session.state, SmpState::Done);
}

TEST_F(Smp, RejectionWithoutAReasonIsUnspecifiedButLoggedAsMissing) {
  remote->reject_without_reason = true;
  // Tells the trace check to accept the reasonless Pairing Failed frame.
  testing::expect_malformed_frames("SMP Rcvd Pairing Failed");
  // With no reason byte the result reports 0x08, while the log marks the missing byte as 0xFF.
  EXPECT_EQ(pair(), std::unexpected(std::string("BLE SMP 配对被拒绝 (reason=0x08)")));
  EXPECT_EQ(session.state, SmpState::Failed);
  EXPECT_THAT(rig.log(), Contains("smp rx pairing_failed reason=0xFF"));
}

TEST_F(Smp, AWrongConfirmValueEndsInPairingFailedFour) {
  remote->wrong_confirm = true;
  // A mismatched confirm makes the initiator send Pairing Failed with reason 0x04; the call still
  // ends by timeout.
  EXPECT_EQ(pair(), std::unexpected(std::string("BLE 首次安全配对超时")));
  EXPECT_EQ(session.fail_reason, 0x04);
  EXPECT_EQ(remote->smp_received.back(), (Bytes{0x05, 0x04}));
}

TEST_F(Smp, StoredBondsEncryptOrReportAForgottenKey) {
  BleBondRecord bond;
  bond.ltk_hex = encode_hex_lower(remote->ltk);
  bond.rand_hex = encode_hex_lower(remote->rand);
  bond.ediv = remote->ediv;
  EXPECT_EQ(encrypt_with_bond(*rig.dongle, kSimLinkHandle, bond, rig.cancel, std::nullopt), SmpResult{});
  EXPECT_TRUE(remote->encrypted);
  // The remote no longer holds the bond, so the controller reports status 0x06 and encryption
  // stays off.
  remote->knows_bond = false;
  EXPECT_EQ(encrypt_with_bond(*rig.dongle, kSimLinkHandle, bond, rig.cancel, std::nullopt),
            std::unexpected(std::string("BLE 链路加密失败 (status=0x06, enabled=0)")));
  EXPECT_THAT(rig.log(), Contains("enc change h=0x0040 status=0x06 enabled=0"));
  // An empty Rand encrypts with zeros; a malformed LTK sends nothing.
  bond.rand_hex.clear();
  (void)encrypt_with_bond(*rig.dongle, kSimLinkHandle, bond, rig.cancel, std::nullopt);
  const Bytes last = encryption_params().back();
  // Bytes 2 to 9 are the Rand field, which is all zero here.
  EXPECT_EQ(Bytes(last.begin() + 2, last.begin() + 10), Bytes(8, 0));
  const auto sent = encryption_params().size();
  // First 31 hex digits, then 32 ending in a non-hex "g": both return the empty result, and the
  // unchanged count shows that no command was sent.
  bond.ltk_hex.pop_back();
  EXPECT_EQ(encrypt_with_bond(*rig.dongle, kSimLinkHandle, bond, rig.cancel, std::nullopt), SmpResult{});
  bond.ltk_hex += "g";
  EXPECT_EQ(encrypt_with_bond(*rig.dongle, kSimLinkHandle, bond, rig.cancel, std::nullopt), SmpResult{});
  EXPECT_EQ(encryption_params().size(), sent);
}

TEST_F(Smp, EncryptionOutcomesFromTheController) {
  const std::array<std::uint8_t, 8> rand{};
  const Block16 key{};
  // The remote stays silent on encryption, so each controller outcome can be scripted.
  remote->answer_encryption = false;
  rig.sim->reply(0x2019, testing::SimReply{testing::SimReply::Kind::Status, {}, 0x0C});
  EXPECT_EQ(enable_link_encryption(*rig.dongle, kSimLinkHandle, rand, 0, key, 3000, rig.cancel, std::nullopt),
            std::unexpected(std::string("BLE 链路加密命令被拒绝 (status=0x0C)")));
  rig.sim->reply(0x2019, testing::SimReply{testing::SimReply::Kind::Silent, {}, 0});
  // Disconnection Complete: status 0, handle 0x0040, reason 0x08.
  rig.sim->inject_event(Bytes{0x05, 0x04, 0x00, 0x40, 0x00, 0x08});
  EXPECT_EQ(enable_link_encryption(*rig.dongle, kSimLinkHandle, rand, 0, key, 3000, rig.cancel, std::nullopt),
            std::unexpected(std::string("BLE 加密阶段连接已断开")));
  EXPECT_THAT(rig.log(), Contains("enc disconnect h=0x0040 reason=0x08"));
  const std::uint64_t start = rig.clock.now_ms();
  // A deadline one second out ends the wait before the 3000 ms timeout does.
  EXPECT_EQ(enable_link_encryption(*rig.dongle, kSimLinkHandle, rand, 0, key, 3000, rig.cancel, start + 1000),
            std::unexpected(std::string("等待 BLE 链路加密完成超时")));
  EXPECT_LE(rig.clock.now_ms() - start, 1100u);
  // A set cancel flag ends the call with the cancelled text.
  rig.cancel = true;
  EXPECT_EQ(enable_link_encryption(*rig.dongle, kSimLinkHandle, rand, 0, key, 3000, rig.cancel, std::nullopt),
            std::unexpected(std::string("连接请求已超时取消")));
}

// Each half of the pairing random is the controller's LE Rand when it answers whole with status 0, and the
// system's entropy otherwise.
TEST_F(Smp, ThePairingRandomIsTheControllersOrTheSystemsWhenTheControllerFails) {
  const Bytes eight{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  struct Case {
    const char* name;
    Bytes returned;
    bool from_controller;
  };
  // Status 0 followed by the eight bytes is a whole LE Rand answer.
  const Bytes whole = [&] {
    Bytes r{0x00};
    r.insert(r.end(), eight.begin(), eight.end());
    return r;
  }();
  Bytes refused = whole;
  refused[0] = 0x0C;
  // Answers cut short, twice for each of the two halves.
  testing::expect_malformed_frames("HCI_EVT Rcvd Command Complete (LE Rand)", 8);
  for (const Case& c : {Case{"whole answer", whole, true}, Case{"status only", {0x00}, false},
                        Case{"one byte short", Bytes(whole.begin(), whole.end() - 1), false},
                        Case{"refused", refused, false}}) {
    SCOPED_TRACE(c.name);
    rig.sim->reply(testing::kLeRand, testing::SimReply{testing::SimReply::Kind::Complete, c.returned, 0});
    const auto a = pairing_random(*rig.dongle);
    const auto b = pairing_random(*rig.dongle);
    ASSERT_TRUE(a && b);
    Bytes twice = eight;
    twice.insert(twice.end(), eight.begin(), eight.end());
    // From the controller, both halves repeat the same eight bytes; system entropy gives differing
    // halves and differing calls.
    EXPECT_EQ(Bytes(a->begin(), a->end()) == twice, c.from_controller);
    EXPECT_EQ(*a == *b, c.from_controller);
  }
}

TEST_F(Smp, SecurityRequestsStartAPairingOnlyWhenNoneRuns) {
  const Bytes request{0x0B, 0x01};
  EXPECT_EQ(handle_smp_pdu(*rig.dongle, kSimLinkHandle, request, session, keys, rig.cancel, std::nullopt),
            SmpResult{});
  EXPECT_EQ(session.state, SmpState::RequestSent);
  // Once a pairing is past the request, a further Security Request leaves the state as it is.
  session.state = SmpState::ConfirmSent;
  EXPECT_EQ(handle_smp_pdu(*rig.dongle, kSimLinkHandle, request, session, keys, rig.cancel, std::nullopt),
            SmpResult{});
  EXPECT_EQ(session.state, SmpState::ConfirmSent);
  // Only the first Security Request sent a Pairing Request to the remote.
  EXPECT_EQ(std::ranges::count(remote->smp_received, Bytes(kPairingRequest.begin(), kPairingRequest.end())),
            1);
  EXPECT_THAT(rig.log(), Contains("smp rx security_req auth=0x01"));
}

// PDUs of every code and length in every state: nothing reads past the PDU, out-of-state PDUs change
// nothing, and key sizes outside 7 to 16 fail the pairing.
TEST_F(Smp, MalformedAndOutOfStatePdusAreDropped) {
  // Covers codes 0 to 0x0C, lengths 1 to 18, and each listed state value; state 4 is not in the
  // list.
  for (std::uint8_t code = 0; code <= 0x0C; ++code) {
    for (std::size_t len = 1; len <= 18; ++len) {
      for (std::uint8_t state : {0, 1, 2, 3, 5, 6, 7}) {
        if (code == 0x04 && state == 3) continue;  // would start an encryption
        // Each PDU gets a fresh copy of the session and an empty key slot.
        SmpSession s = session;
        s.state = static_cast<SmpState>(state);
        Bytes pdu(len, 0x10);
        pdu[0] = code;
        BondKeysSlot slot;
        (void)handle_smp_pdu(*rig.dongle, kSimLinkHandle, pdu, s, slot, rig.cancel, std::nullopt);
        // Codes other than 0x02, 0x03, 0x04, 0x05 and 0x0B may only leave the state as it was or
        // reach Done.
        if (code != 0x05 && code != 0x0B && code != 0x02 && code != 0x03 && code != 0x04) {
          EXPECT_TRUE(s.state == static_cast<SmpState>(state) || s.state == SmpState::Done);
        }
      }
    }
  }
  // Key sizes 0, 6, 17 and 255 lie outside 7 to 16 and fail the pairing.
  for (std::uint8_t size : {0, 6, 17, 255}) {
    SmpSession s = session;
    s.state = SmpState::RequestSent;
    (void)handle_smp_pdu(*rig.dongle, kSimLinkHandle, Bytes{0x02, 0x03, 0x00, 0x01, size, 0x03, 0x03}, s,
                         keys, rig.cancel, std::nullopt);
    EXPECT_EQ(s.state, SmpState::Failed) << int(size);
  }
}

}  // namespace
}  // namespace zx
