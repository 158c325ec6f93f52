/*
 * Tests the H2 header helpers and decode_msbc_voice_report using packets from make_packet. The
 * cases cover reassembly from 20-byte pieces, rejection of non-voice ids and headerless starts,
 * loss counting from sequence gaps and bad packets, and recovery after a bad packet. They also
 * cover replacement of a half-collected packet, reset and buffer dropping, and the little-endian
 * layout of the audio. kFrameAudioBytes, 240, is what one good frame adds to a chunk.
 */
#include "msbc/msbc_reports.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "msbc_test_frames.hpp"

namespace zx::msbc {
namespace {

using test::make_frame;
using test::make_packet;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFrameAudioBytes = kMsbcSamplesPerFrame * 2;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// XORing byte 3, the frame's CRC byte, with a nonzero value makes the CRC mismatch while the sync
// and reserved bytes stay valid.
Bytes bad_crc_frame(std::uint32_t seed) {
  auto frame = make_frame(seed);
  frame[3] ^= 0x5A;
  return frame;
}

TEST(H2Header, SequenceBytes) {
  const std::uint8_t bytes[] = {0x08, 0x38, 0xC8, 0xF8};
  for (std::uint8_t n = 0; n < 4; ++n) {
    EXPECT_EQ(h2_sequence_number(bytes[n]), n);
    EXPECT_EQ(h2_header(n), (std::array<std::uint8_t, 2>{0x01, bytes[n]}));
  }
  // 6 & 3 is 2, so sequence 6 maps to the third sequence byte.
  EXPECT_EQ(h2_header(6)[1], 0xC8);
  for (const std::uint8_t other : {0x00, 0x01, 0x18, 0x88, 0xFF}) EXPECT_FALSE(h2_sequence_number(other));
}

TEST(H2Header, StartsWithHeader) {
  struct Case {
    Bytes bytes;
    bool expected;
  };
  // The false cases are too short, an unknown sequence byte, a wrong first byte, the plain SBC
  // sync word in place of 0xAD, and empty input.
  const Case cases[] = {
      {{0x01, 0x08, 0xAD}, true},
      {{0x01, 0xF8, 0xAD, 0x00}, true},
      {{0x01, 0x08}, false},
      {{0x01, 0x09, 0xAD}, false},
      {{0x02, 0x08, 0xAD}, false},
      {{0x01, 0x38, 0x9C}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_with_h2_header(c.bytes), c.expected);
}

TEST(MsbcReports, PacketInOneReportOrInThreePieces) {
  const Bytes packet = make_packet(0, make_frame(1));
  for (const std::uint8_t id : {6, 7, 8}) {
    MsbcReportStream whole;
    const auto chunk = decode_msbc_voice_report(whole, id, packet);
    EXPECT_EQ(chunk.audio.size(), kFrameAudioBytes);
    EXPECT_EQ(chunk.dropped_frames, 0U);

    MsbcReportStream pieces;
    // The first piece starts with a header and is stored; the second is appended, giving 40 bytes,
    // still short of a packet.
    EXPECT_TRUE(decode_msbc_voice_report(pieces, id, slice(packet, 0, 20)).audio.empty());
    EXPECT_TRUE(decode_msbc_voice_report(pieces, id, slice(packet, 20, 20)).audio.empty());
    const auto last = decode_msbc_voice_report(pieces, id, slice(packet, 40, 20));
    EXPECT_EQ(last.audio, chunk.audio);
    // The completed packet is erased from the buffer once decoded.
    EXPECT_TRUE(pieces.packet_buffers[id - 6].empty());
  }
}

TEST(MsbcReports, OtherReportIdsAreNotVoice) {
  MsbcReportStream stream;
  const Bytes packet = make_packet(0, make_frame(1));
  // These ids are rejected before the report id is used as a buffer index, so no buffer is
  // touched.
  for (const std::uint8_t id : {0, 1, 5, 9, 255}) {
    const auto chunk = decode_msbc_voice_report(stream, id, packet);
    EXPECT_TRUE(chunk.audio.empty());
    EXPECT_EQ(chunk.dropped_frames, 0U);
  }
  for (const auto& buffer : stream.packet_buffers) EXPECT_TRUE(buffer.empty());
}

TEST(MsbcReports, DataBeforeTheFirstHeaderIsIgnored) {
  MsbcReportStream stream;
  const Bytes packet = make_packet(0, make_frame(1));
  // Bytes 20 to 59 of a packet do not start with a header and the buffer is empty, so they are
  // dropped.
  const auto chunk = decode_msbc_voice_report(stream, 6, slice(packet, 20, 40));
  EXPECT_TRUE(chunk.audio.empty());
  EXPECT_EQ(chunk.dropped_frames, 0U);
  EXPECT_TRUE(stream.packet_buffers[0].empty());
}

TEST(MsbcReports, SequenceGapsCountLostFrames) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> sequences;
    std::uint32_t lost;
  };
  // The lost count is (new - last - 1) & 3: {2, 1} gives -2 & 3 = 2, and {1, 1} gives -1 & 3 = 3.
  const Case cases[] = {
      {"in order, wrapping", {0, 1, 2, 3, 0, 1}, 0},
      {"one missing", {0, 2}, 1},
      {"two missing across the wrap", {2, 1}, 2},
      {"repeated number counts as three lost", {1, 1}, 3},
      {"first packet has nothing to compare with", {3}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsbcReportStream stream;
    std::uint32_t lost = 0;
    std::size_t audio = 0;
    for (std::size_t i = 0; i < c.sequences.size(); ++i) {
      const auto chunk = decode_msbc_voice_report(stream, 7, make_packet(c.sequences[i], make_frame(10 + i)));
      lost += chunk.dropped_frames;
      audio += chunk.audio.size();
    }
    EXPECT_EQ(lost, c.lost);
    // Gaps only add to the loss count; every packet still decodes.
    EXPECT_EQ(audio, c.sequences.size() * kFrameAudioBytes);
    EXPECT_EQ(stream.last_sequence, c.sequences.back());
  }
}

TEST(MsbcReports, BadPacketCountsOneAndKeepsOnlyAFollowingHeader) {
  MsbcReportStream stream;
  // A bad packet followed in the same report by a good one: the good one still decodes.
  const auto both = decode_msbc_voice_report(
      stream, 6, concat({make_packet(0, bad_crc_frame(1)), make_packet(1, make_frame(2))}));
  // The rest after the bad packet starts with a header, so the second packet is still decoded;
  // sequence 0 to 1 adds no gap.
  EXPECT_EQ(both.dropped_frames, 1U);
  EXPECT_EQ(both.audio.size(), kFrameAudioBytes);
  EXPECT_EQ(stream.last_sequence, 1);

  // A bad packet followed by the start of something that is not a packet: the rest is discarded.
  const Bytes junk = {0x55, 0x01, 0x08, 0xAD, 0x00};
  // Sequence 2 follows 1 with no gap, so the one loss is the bad packet. The junk starts with
  // 0x55, so everything after the bad packet is discarded.
  const auto rest = decode_msbc_voice_report(stream, 6, concat({make_packet(2, bad_crc_frame(3)), junk}));
  EXPECT_EQ(rest.dropped_frames, 1U);
  EXPECT_TRUE(rest.audio.empty());
  EXPECT_TRUE(stream.packet_buffers[0].empty());

  // A bad packet followed by the first bytes of a real packet: those are kept and completed.
  const Bytes next = make_packet(0, make_frame(4));
  const auto kept =
      decode_msbc_voice_report(stream, 6, concat({make_packet(3, bad_crc_frame(5)), slice(next, 0, 20)}));
  EXPECT_EQ(kept.dropped_frames, 1U);
  // Only the 20 header-led bytes remain after the bad packet is erased.
  EXPECT_EQ(stream.packet_buffers[0].size(), 20U);
  // These 40 bytes lack a header, but the buffer is non-empty, so they complete the packet;
  // sequence 0 after 3 gives (0 - 3 - 1) & 3 = 0 lost.
  const auto done = decode_msbc_voice_report(stream, 6, slice(next, 20, 40));
  EXPECT_EQ(done.audio.size(), kFrameAudioBytes);
  EXPECT_EQ(done.dropped_frames, 0U);
}

TEST(MsbcReports, BadFrameKindsEachCountOnce) {
  struct Case {
    const char* name;
    std::size_t byte;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"reserved byte", 3, 0x01},
      {"second reserved byte", 4, 0x10},
      {"CRC", 5, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsbcReportStream stream;
    Bytes packet = make_packet(0, make_frame(20));
    // Packet offsets are frame offsets plus the 2 header bytes: 3 and 4 are the reserved bytes,
    // and 5 is the CRC.
    packet[c.byte] = c.byte == 5 ? static_cast<std::uint8_t>(packet[5] + 1) : c.value;
    const auto chunk = decode_msbc_voice_report(stream, 8, packet);
    EXPECT_EQ(chunk.dropped_frames, 1U);
    EXPECT_TRUE(chunk.audio.empty());
    // The sequence is taken from the header before the frame is checked, so a bad frame still
    // updates it.
    EXPECT_EQ(stream.last_sequence, 0);
  }
}

TEST(MsbcReports, PacketWithoutHeaderForgetsTheSequence) {
  MsbcReportStream stream;
  const Bytes first = make_packet(1, make_frame(1));
  // 40 bytes with a header start a packet; the next report completes it and carries a full 60 more
  // bytes without an H2 header, which form a packet of their own.
  EXPECT_TRUE(decode_msbc_voice_report(stream, 6, slice(first, 0, 40)).audio.empty());
  // Sixty zero bytes: there is no H2 header, so the sequence is forgotten, and no sync word, so
  // the frame counts as one loss.
  Bytes headless(60, 0x00);
  const auto chunk = decode_msbc_voice_report(stream, 6, concat({slice(first, 40, 20), headless}));
  // The audio comes only from the completed first packet.
  EXPECT_EQ(chunk.audio.size(), kFrameAudioBytes);
  EXPECT_EQ(chunk.dropped_frames, 1U);
  EXPECT_FALSE(stream.last_sequence);
  // With the sequence forgotten, the next header starts counting afresh.
  const auto next = decode_msbc_voice_report(stream, 6, make_packet(3, make_frame(2)));
  // With no last sequence, sequence 3 has nothing to be compared with.
  EXPECT_EQ(next.dropped_frames, 0U);
  EXPECT_EQ(next.audio.size(), kFrameAudioBytes);
}

TEST(MsbcReports, NewHeaderReplacesHalfCollectedPacket) {
  MsbcReportStream stream;
  const Bytes a = make_packet(0, make_frame(1));
  const Bytes b = make_packet(1, make_frame(2));
  EXPECT_TRUE(decode_msbc_voice_report(stream, 6, slice(a, 0, 20)).audio.empty());
  // A new header assigns over the buffer, dropping the 20 bytes of a.
  EXPECT_TRUE(decode_msbc_voice_report(stream, 6, slice(b, 0, 20)).audio.empty());
  EXPECT_EQ(stream.packet_buffers[0], slice(b, 0, 20));
  decode_msbc_voice_report(stream, 6, slice(b, 20, 20));
  const auto chunk = decode_msbc_voice_report(stream, 6, slice(b, 40, 20));
  EXPECT_EQ(chunk.audio.size(), kFrameAudioBytes);
  EXPECT_EQ(chunk.dropped_frames, 0U);
}

TEST(MsbcReports, ResetAndDropBuffers) {
  MsbcReportStream stream;
  const Bytes packet = make_packet(2, make_frame(1));
  decode_msbc_voice_report(stream, 6, packet);
  // Leaves 30 bytes waiting in the report 7 buffer.
  decode_msbc_voice_report(stream, 7, slice(packet, 0, 30));
  ASSERT_EQ(stream.last_sequence, 2);

  stream.drop_packet_buffers();
  for (const auto& buffer : stream.packet_buffers) EXPECT_TRUE(buffer.empty());
  // Dropping the buffers keeps the sequence and the synthesis history.
  EXPECT_EQ(stream.last_sequence, 2);

  stream.reset();
  EXPECT_FALSE(stream.last_sequence);
  // After a reset the decoder sounds exactly as a fresh one.
  MsbcReportStream fresh;
  // reset also clears the history left by the packet decoded above, so the output matches a fresh
  // stream.
  EXPECT_EQ(decode_msbc_voice_report(stream, 6, packet).audio,
            decode_msbc_voice_report(fresh, 6, packet).audio);
}

TEST(MsbcReports, AudioIsLittleEndian) {
  MsbcReportStream stream;
  const auto frame = make_frame(9);
  // Both sides start from a fresh state, so the direct decode and the report decode yield the same
  // samples.
  SbcSynthesisState state;
  std::array<std::int16_t, kMsbcSamplesPerFrame> pcm{};
  ASSERT_TRUE(decode_msbc_frame(frame, state, pcm));
  const auto chunk = decode_msbc_voice_report(stream, 6, make_packet(0, frame));
  ASSERT_EQ(chunk.audio.size(), kFrameAudioBytes);
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(pcm[i]);
    // Low byte first, taken from the sample's unsigned 16-bit pattern.
    ASSERT_EQ(chunk.audio[2 * i], u & 0xFF);
    ASSERT_EQ(chunk.audio[2 * i + 1], u >> 8);
  }
}

}  // namespace
}  // namespace zx::msbc
