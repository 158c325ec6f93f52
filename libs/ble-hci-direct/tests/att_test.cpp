/*
 * Drives the ATT client functions against a simulated remote and checks reads, long reads,
 * discovery, CCCD writes, their error texts, timeouts, cancellation, and pairing set off by
 * security errors or requests. Each test first shapes the remote: its attribute database, scripted
 * raw answers, silent opcodes or refused handles. It then calls a client function through a
 * freshly built link. It compares the result, often together with the remote's request count,
 * which adds up across a whole test. The last test checks the UUID and text formatting helpers on
 * their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "att/att_client.hpp"
#include "link/le_link.hpp"
#include "sim/sim_remote.hpp"
#include "support/ble_rig.hpp"
#include "support/connected_remote.hpp"
#include "support/trace_check.hpp"

namespace zx {
namespace {

using testing::BleRig;
using testing::kSimLinkHandle;
using testing::kSimRemoteAddress;
using testing::SimGattBuilder;
using testing::SimRemote;
using ReadResult = std::expected<std::optional<Bytes>, std::string>;

// Fixture over a connected simulated remote; rig, session, keys and remote are inherited members
// that tests change between calls.
class Att : public testing::ConnectedRemoteTest {
 protected:
  // Builds a new link on every call from the current session, keys and cancel flag, so a change a
  // test makes to them takes effect on the next request.
  AttLink link() { return AttLink{*rig.dongle, kSimLinkHandle, session, keys, rig.cancel, std::nullopt}; }
  // A database of one service with one characteristic holding `value`; returns its value handle.
  std::uint16_t one_value(Bytes value) {
    SimGattBuilder b;
    b.service16(0x180A);
    const std::uint16_t handle = b.characteristic16(0x2A26, 0x02, std::move(value));
    // Replaces the whole database, so handles start over on each call; the error texts below name
    // handle 0x0003, the value after the service at 1 and the declaration at 2.
    remote->database = b.build();
    return handle;
  }
};

TEST_F(Att, ANotificationDuringAReadIsDropped) {
  const auto handle = one_value({1, 2, 3});
  // The remote pushes one notification before its Read Response; the read must skip it and still
  // return the value.
  remote->notify_before = 1;
  EXPECT_EQ(gatt_read(link(), handle), ReadResult(Bytes{1, 2, 3}));
  EXPECT_EQ(gatt_read(link(), 0x0050), ReadResult(std::optional<Bytes>{}));  // an Error Response is no value
}

TEST_F(Att, InsufficientAuthenticationPairsOnceAndResends) {
  const auto handle = one_value({7});
  // The first Read Request is refused for lack of encryption; the client pairs and resends, hence
  // two requests and stored keys.
  remote->encryption_required = true;
  EXPECT_EQ(gatt_read(link(), handle), ReadResult(Bytes{7}));
  EXPECT_TRUE(remote->encrypted);
  EXPECT_EQ(remote->att_requests, 2);
  ASSERT_TRUE(keys);
  // A remote that still refuses after the pairing: its second error is the answer.
  remote->always_insufficient.insert(handle);
  // A raw Read Request, opcode 0x0A, with the handle's low byte and a zero high byte, which holds
  // while the handle is below 256.
  const Bytes read{0x0A, static_cast<std::uint8_t>(handle), 0x00};
  session = SmpSession{session};
  // With the pairing state back at Idle, the still-refused request and its one resend add two to
  // the count (2 to 4), and the second Error Response (0x01, request 0x0A, the handle, code 0x05)
  // comes back as raw bytes rather than an error.
  session.state = SmpState::Idle;
  EXPECT_EQ(att_request(link(), read, 1200),
            (Bytes{0x01, 0x0A, static_cast<std::uint8_t>(handle), 0x00, 0x05}));
  EXPECT_EQ(remote->att_requests, 4);
}

TEST_F(Att, LongReadsFollowTheMtuAndStopAtTheLimit) {
  // At an MTU of 23 a Read Response carries one opcode byte plus 22 value bytes, so a 22-byte
  // value fills it; the client then asks for a blob at offset 22 and stops on Invalid Offset.
  Bytes value(22);
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i);
  auto handle = one_value(value);
  EXPECT_EQ(gatt_read_long(link(), handle), value);
  EXPECT_EQ(remote->att_requests, 2);  // the read and one blob answered with Invalid Offset
  // With 1500 bytes the client stops once it holds at least 1024, so the total ends within one
  // 22-byte piece above that limit.
  handle = one_value(Bytes(1500, 0x42));
  const auto long_value = gatt_read_long(link(), handle);
  ASSERT_TRUE(long_value);
  EXPECT_GE(long_value->size(), 1024u);
  EXPECT_LT(long_value->size(), 1024u + 22u);
  // A blob error other than Invalid Offset fails the read; so does a Read Request error.
  handle = one_value(Bytes(40, 1));
  // A full 23-byte Read Response (opcode 0x0B), then an Error Response to the Read Blob (0x0C) for
  // handle 3 with code 0x08, which the failure text carries.
  remote->scripted = {Bytes(23, 0x0B), Bytes{0x01, 0x0C, 0x03, 0x00, 0x08}};
  remote->scripted.front()[0] = 0x0B;
  EXPECT_EQ(gatt_read_long(link(), handle),
            std::unexpected(std::string("续读 GATT 句柄 0x0003 失败 (att_err=0x08)")));
  // An Error Response cut after the request opcode has no code; the client reports 0xFF and the
  // trace flags the frame as malformed.
  remote->scripted = {Bytes{0x01, 0x0A}};
  testing::expect_malformed_frames("ATT Rcvd Error Response");
  EXPECT_EQ(gatt_read_long(link(), handle),
            std::unexpected(std::string("读取 GATT 句柄 0x0003 失败 (att_err=0xFF)")));
  // A missing attribute becomes empty bytes here instead of an empty optional or an error.
  EXPECT_EQ(gatt_read_or_empty(link(), 0x0999), Bytes{});
}

TEST_F(Att, CharacteristicsAndDescriptorsAreDiscovered) {
  remote->database = testing::atv_voice_database();
  // The voice service's characteristics come in 21-byte entries with 128-bit UUIDs.
  std::uint16_t start = 0;
  // Finds the primary service declaration (type 0x2800) whose value is the voice service UUID.
  for (const auto& a : remote->database)
    if (a.type == testing::uuid16(0x2800) && a.value == testing::atv_uuid(1)) start = a.handle;
  // Seven handles past the declaration cover its three characteristics; the second one's value
  // handle directly follows its declaration.
  const auto chars = discover_characteristics(link(), start, static_cast<std::uint16_t>(start + 7));
  ASSERT_TRUE(chars);
  ASSERT_EQ(chars->size(), 3u);
  EXPECT_EQ((*chars)[1].uuid, testing::atv_uuid(3));
  EXPECT_EQ((*chars)[1].value_handle, (*chars)[1].declaration + 1);
  // The handles between the second characteristic's value and the third declaration hold its
  // descriptors: one CCCD, UUID 0x2902.
  const auto descriptors = find_information(link(), static_cast<std::uint16_t>((*chars)[1].value_handle + 1),
                                            static_cast<std::uint16_t>((*chars)[2].declaration - 1));
  ASSERT_TRUE(descriptors);
  EXPECT_EQ(
      *descriptors,
      (std::vector<DescriptorEntry>{{static_cast<std::uint16_t>((*chars)[1].value_handle + 1), 0x2902}}));
  // A start above the end gives an empty list, not an error.
  EXPECT_EQ(discover_characteristics(link(), 10, 9), std::vector<GattCharacteristic>{});
}

TEST_F(Att, AFindInformationTimeoutIsAnEmptyListNotAnError) {
  remote->database = testing::keys_only_database();
  // The remote never answers a Find Information Request (opcode 0x04), so the request times out,
  // and the result is an empty list instead of a failure.
  remote->silent_opcodes = {0x04};
  EXPECT_EQ(find_information(link(), 1, 10), std::vector<DescriptorEntry>{});
}

TEST_F(Att, ErrorsOfWritesAndDiscoveryNameTheirCode) {
  remote->database = testing::keys_only_database();
  // Writes to handle 3 are refused with code 0x03, which the error text carries; the write to
  // handle 2 stores 0x01 0x00 there.
  remote->failing_writes = {3};
  EXPECT_EQ(write_cccd(link(), 3), std::unexpected(std::string("GATT 写入句柄 0x0003 失败 (att_err=0x03)")));
  EXPECT_EQ(write_cccd(link(), 2), (std::expected<void, std::string>{}));
  EXPECT_EQ(remote->writes.at(2), (Bytes{0x01, 0x00}));
  // An Error Response to Read By Type (0x08) with code 0x0E fails the discovery with that code; a
  // truncated one is reported as 0xFF.
  remote->scripted = {Bytes{0x01, 0x08, 0x01, 0x00, 0x0E}};
  EXPECT_EQ(discover_characteristics(link(), 1, 0xFFFF),
            std::unexpected(std::string("GATT 特征发现失败 (att_err=0x0E)")));
  remote->scripted = {Bytes{0x01, 0x08}};
  testing::expect_malformed_frames("ATT Rcvd Error Response");
  EXPECT_EQ(discover_characteristics(link(), 1, 0xFFFF),
            std::unexpected(std::string("GATT 特征发现失败 (att_err=0xFF)")));
  // The remote ignores Read Requests, so the read fails with the timeout text only after at least
  // 1200 ms on the rig's clock; with the cancel flag set it fails with the cancellation text
  // instead.
  remote->silent_opcodes = {0x0A};
  const std::uint64_t start = rig.clock.now_ms();
  EXPECT_EQ(gatt_read(link(), 3), ReadResult(std::unexpected(std::string("GATT 请求超时"))));
  EXPECT_GE(rig.clock.now_ms() - start, 1200u);
  rig.cancel = true;
  EXPECT_EQ(gatt_read(link(), 3), ReadResult(std::unexpected(std::string("连接请求已超时取消"))));
}

// Answers whose lengths break their format, and handles that go backwards or stay, end the loops.
TEST_F(Att, MalformedAnswersEndTheLoops) {
  // Each Read By Type Response carries one 7-byte entry (handle, properties, value handle, 16-bit
  // UUID); a stated entry length of 0, 1, 6 or 255 does not fit it, so discovery ends with
  // nothing.
  for (std::uint8_t entry : {0, 1, 6, 255}) {
    remote->scripted = {Bytes{0x09, entry, 0x05, 0x00, 0x02, 0x06, 0x00, 0x4D, 0x2A}};
    EXPECT_EQ(discover_characteristics(link(), 1, 0xFFFF), std::vector<GattCharacteristic>{}) << int(entry);
  }
  // Backwards: the second answer's handle lies below the request's start.
  remote->scripted = {Bytes{0x09, 0x07, 0x05, 0x00, 0x02, 0x06, 0x00, 0x4D, 0x2A},
                      Bytes{0x09, 0x07, 0x02, 0x00, 0x02, 0x03, 0x00, 0x4D, 0x2A}};
  // The first answer gives a characteristic at handle 5 and the next request starts above it. The
  // second answer, at handle 2, is kept but ends the loop: two entries, and two requests on top of
  // the loop's four.
  const auto chars = discover_characteristics(link(), 1, 0xFFFF);
  ASSERT_TRUE(chars);
  EXPECT_EQ(chars->size(), 2u);
  EXPECT_EQ(remote->att_requests, 6);
  // Find Information format 3 is neither the 16-bit nor the 128-bit form, so the search ends
  // empty.
  remote->scripted = {Bytes{0x05, 0x03, 0x05, 0x00, 0x02, 0x29}};
  EXPECT_EQ(find_information(link(), 1, 0xFFFF), std::vector<DescriptorEntry>{});
  // Format 2 without a whole pair: the start moves on by one.
  testing::expect_malformed_frames("ATT Rcvd Find Information Response");
  // The format-2 answer holds 4 bytes, less than a handle with a 128-bit UUID. The next request
  // starts at 2, and its Attribute Not Found Error Response (code 0x0A) ends the search.
  remote->scripted = {Bytes{0x05, 0x02, 0x05, 0x00, 0x02, 0x29}, Bytes{0x01, 0x04, 0x02, 0x00, 0x0A}};
  EXPECT_EQ(find_information(link(), 1, 0xFFFF), std::vector<DescriptorEntry>{});
  testing::expect_malformed_frames("ATT Rcvd Find Information Response, Handle: 0x0005");
  remote->scripted = {Bytes{0x05, 0x01, 0x05, 0x00, 0x02, 0x29, 0x06}};  // a trailing partial pair
  // With the range ending at 5, the whole pair at handle 5 is kept, the odd trailing byte is
  // dropped, and the search stops.
  EXPECT_EQ(find_information(link(), 1, 5), (std::vector<DescriptorEntry>{{5, 0x2902}}));
}

TEST_F(Att, ASecurityRequestDuringRequestsStartsAPairing) {
  remote->database = testing::keys_only_database();
  remote->security_request_at = 1;
  // Keeps reading, up to six times, until the remote's Security Request has led the session to
  // Done.
  for (int i = 0; i < 6 && session.state != SmpState::Done; ++i) (void)gatt_read(link(), 2);
  EXPECT_EQ(session.state, SmpState::Done);
  EXPECT_TRUE(remote->encrypted);
  EXPECT_TRUE(keys);
}

TEST(AttText, UuidsAndTrimmedText) {
  // Sixteen bytes print in reverse order as the dashed 128-bit form. Two bytes print as 0x plus
  // the reversed hex. Other lengths print as hex in the given order.
  EXPECT_EQ(uuid_text(Bytes{0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x12,
                            0x18, 0x00, 0x00}),
            "00001812-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(uuid_text(Bytes{0x12, 0x18}), "0x1812");
  EXPECT_EQ(uuid_text(Bytes{0xAB, 0x01, 0x02}), "ab0102");
  EXPECT_EQ(uuid_text(Bytes{}), "");
  const auto text = [](std::string_view s) { return trimmed_text(Bytes(s.begin(), s.end())); };
  // Trimming drops NULs and whitespace at both ends, including the UTF-8 ideographic and no-break
  // spaces. It replaces an invalid byte with U+FFFD (EF BF BD) and keeps NULs inside the text.
  EXPECT_EQ(text(std::string_view("\0 v1.2\n\0\0", 9)), "v1.2");
  EXPECT_EQ(text("\xE3\x80\x80SW\xC2\xA0"), "SW");  // ideographic space and no-break space
  EXPECT_EQ(text("a\xFF"), "a\xEF\xBF\xBD");
  EXPECT_EQ(text(std::string_view("\0\0", 2)), "");
  EXPECT_EQ(text(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace zx
