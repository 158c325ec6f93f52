// Hands-Free wide-band speech packets carried in HID input reports 6, 7 and 8: H2 headers, packet
// reassembly per report id, sequence and loss accounting, and decoding into 16 kHz PCM.
//
// Microphone control (report 5), key reports and take timing belong to the caller; it resets the
// stream at every voice start and drops the buffers at every voice end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "msbc/msbc_frame.hpp"

namespace zx::msbc {

inline constexpr std::size_t kMsbcPacketBytes = 60;  // H2 header, 57-byte frame, one padding byte
inline constexpr std::uint8_t kH2HeaderByte0 = 0x01;
inline constexpr std::array<std::uint8_t, 4> kH2SequenceBytes = {0x08, 0x38, 0xC8, 0xF8};
inline constexpr std::uint8_t kFirstVoiceReportId = 6;
inline constexpr std::uint8_t kLastVoiceReportId = 8;

// Sequence number 0..3 of an H2 sequence byte, or none for any other byte.
std::optional<std::uint8_t> h2_sequence_number(std::uint8_t sequence_byte);

// True when `bytes` begin with an H2 header followed by the mSBC sync word: 0x01, one of the four
// sequence bytes, 0xAD.
bool starts_with_h2_header(std::span<const std::uint8_t> bytes);

// The two H2 header bytes for sequence number `sequence` (taken mod 4).
std::array<std::uint8_t, 2> h2_header(std::uint8_t sequence);

inline bool is_msbc_voice_report(std::uint8_t report_id) {
  return report_id >= kFirstVoiceReportId && report_id <= kLastVoiceReportId;
}

// Per-remote decoding state of the voice reports.
struct MsbcReportStream {
  SbcSynthesisState sbc_state;
  std::optional<std::uint8_t> last_sequence;
  // Collects report payloads into 60-byte packets; index = report id - 6.
  std::array<std::vector<std::uint8_t>, 3> packet_buffers;

  // Fresh state for a new take: history cleared, no sequence, buffers dropped.
  void reset();
  // Drops the half-collected packets (end of a take).
  void drop_packet_buffers();
};

// What one voice report gave: PCM as 16-bit little-endian bytes (120 samples per good frame) and the
// number of frames lost (sequence gaps and bad packets).
struct MsbcVoiceChunk {
  std::vector<std::uint8_t> audio;
  std::uint32_t dropped_frames = 0;
};

// Feeds the payload (without report id) of report 6, 7 or 8. Other report ids give an empty chunk.
MsbcVoiceChunk decode_msbc_voice_report(MsbcReportStream& stream, std::uint8_t report_id,
                                        std::span<const std::uint8_t> payload);

}  // namespace zx::msbc
