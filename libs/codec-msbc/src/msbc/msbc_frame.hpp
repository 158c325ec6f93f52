// Decoding of one 57-byte mSBC frame: SBC with the wide-band speech parameters fixed (16 kHz, mono,
// 15 blocks, 8 subbands, loudness allocation, bitpool 26).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace zx::msbc {

inline constexpr std::uint8_t kMsbcSyncWord = 0xAD;
inline constexpr std::size_t kMsbcFrameBytes = 57;
inline constexpr std::size_t kMsbcBlocks = 15;
inline constexpr std::size_t kMsbcSubbands = 8;
inline constexpr unsigned kMsbcBitpool = 26;
inline constexpr std::size_t kMsbcSamplesPerFrame = kMsbcBlocks * kMsbcSubbands;  // 120
inline constexpr unsigned kMsbcSampleRate = 16000;

// Why a frame was not decoded. The frame counts as lost; the synthesis history is left untouched.
enum class FrameError : std::uint8_t {
  kTruncated,    // fewer than 57 bytes
  kBadSync,      // byte 0 is not 0xAD
  kBadReserved,  // bytes 1 and 2 are not zero
  kBadCrc,       // byte 3 does not match the CRC of bytes 1-2 and the scale factors
  kBitBudget,    // the allocated sample bits run past the end of the frame
};

// Short English name of an error, for logs and test output.
std::string_view frame_error_name(FrameError error);

// History of the synthesis filter bank; carries over from frame to frame within one voice take.
struct SbcSynthesisState {
  // Two copies of the 160-entry history so that a window of it is always contiguous.
  std::array<std::int32_t, 320> v{};
  std::size_t offset = 0;

  void reset() {
    v.fill(0);
    offset = 0;
  }
};

// Decodes the mSBC frame at the start of `frame` (bytes past 57 are ignored) into 120 samples.
std::expected<void, FrameError> decode_msbc_frame(std::span<const std::uint8_t> frame,
                                                  SbcSynthesisState& state,
                                                  std::span<std::int16_t, kMsbcSamplesPerFrame> out);

}  // namespace zx::msbc
