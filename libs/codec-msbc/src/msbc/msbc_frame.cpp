#include "msbc/msbc_frame.hpp"

#include <algorithm>

#include "msbc/sbc_crc.hpp"
#include "msbc/sbc_tables.hpp"

namespace zx::msbc {
namespace {

constexpr std::size_t kHeaderBytes = 4;       // sync, two reserved bytes, CRC
constexpr std::size_t kScaleFactorBytes = 4;  // eight 4-bit scale factors
constexpr std::size_t kSampleBitStart = (kHeaderBytes + kScaleFactorBytes) * 8;
constexpr std::size_t kHistory = 160;  // 10 blocks of 16 matrixed values

using Bits = std::array<int, kMsbcSubbands>;

// Loudness bit allocation for one mono channel of 8 subbands; the total never exceeds the bitpool.
Bits allocate_bits(const std::array<int, kMsbcSubbands>& scale_factors) {
  std::array<int, kMsbcSubbands> bitneed{};
  int max_bitneed = 0;
  for (std::size_t sb = 0; sb < kMsbcSubbands; ++sb) {
    if (scale_factors[sb] == 0) {
      bitneed[sb] = -5;
    } else {
      const int loudness = scale_factors[sb] - kSbcLoudnessOffset16k8[sb];
      bitneed[sb] = loudness > 0 ? loudness / 2 : loudness;
    }
    max_bitneed = std::max(max_bitneed, bitneed[sb]);
  }

  const int bitpool = static_cast<int>(kMsbcBitpool);
  int bitcount = 0;
  int slicecount = 0;
  int bitslice = max_bitneed + 1;
  do {
    --bitslice;
    bitcount += slicecount;
    slicecount = 0;
    for (const int need : bitneed) {
      if (need > bitslice + 1 && need < bitslice + 16) {
        ++slicecount;
      } else if (need == bitslice + 1) {
        slicecount += 2;
      }
    }
  } while (bitcount + slicecount < bitpool);
  if (bitcount + slicecount == bitpool) {
    bitcount += slicecount;
    --bitslice;
  }

  Bits bits{};
  for (std::size_t sb = 0; sb < kMsbcSubbands; ++sb) {
    bits[sb] = bitneed[sb] < bitslice + 2 ? 0 : std::min(bitneed[sb] - bitslice, 16);
  }
  for (std::size_t sb = 0; bitcount < bitpool && sb < kMsbcSubbands; ++sb) {
    if (bits[sb] >= 2 && bits[sb] < 16) {
      ++bits[sb];
      ++bitcount;
    } else if (bitneed[sb] == bitslice + 1 && bitpool > bitcount + 1) {
      bits[sb] = 2;
      bitcount += 2;
    }
  }
  for (std::size_t sb = 0; bitcount < bitpool && sb < kMsbcSubbands; ++sb) {
    if (bits[sb] < 16) {
      ++bits[sb];
      ++bitcount;
    }
  }
  return bits;
}

// Reads MSB-first bit fields; callers have checked that every read stays inside the frame.
struct BitReader {
  const std::uint8_t* data;
  std::size_t position;  // in bits
  std::uint32_t read(unsigned count) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i, ++position) {
      value = (value << 1) | ((data[position >> 3] >> (7 - (position & 7U))) & 1U);
    }
    return value;
  }
};

// Fixed point throughout: subband samples carry 2 extra fraction bits, the matrix is Q13 and its sums
// are cut back by 15 bits, the window is Q15 and the output sum is cut back by 15 bits. Every cut
// rounds down. This is the arithmetic of the common fixed-point SBC decoders, so our output agrees
// with theirs sample for sample rather than within a rounding step.
constexpr int kSubbandExtraBits = 2;
constexpr int kMatrixShift = 15;
constexpr int kWindowShift = 15;

// One block of 8 subband samples through the synthesis filter bank into 8 PCM samples.
void synthesise_block(const std::array<std::int64_t, kMsbcSubbands>& subband, SbcSynthesisState& state,
                      std::int16_t* out) {
  state.offset = (state.offset + kHistory - 16) % kHistory;
  std::int32_t* v = state.v.data() + state.offset;
  for (std::size_t k = 0; k < 16; ++k) {
    const std::int32_t* n = kSbcSynthesisMatrix8Q13.data() + k * kMsbcSubbands;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < kMsbcSubbands; ++i) sum += std::int64_t{n[i]} * subband[i];
    const auto value = static_cast<std::int32_t>(sum >> kMatrixShift);
    v[k] = value;
    v[k + kHistory] = value;
  }
  // x[j] = sum over i of U[j + 8i] * D[j + 8i], with U gathered from V in blocks of 32: the first 8 of
  // each 32 and the last 8.
  const std::int32_t* d = kSbcWindow8Q15.data();
  for (std::size_t j = 0; j < kMsbcSubbands; ++j) {
    std::int64_t x = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      x += std::int64_t{v[i * 32 + j]} * d[i * 16 + j];
      x += std::int64_t{v[i * 32 + 24 + j]} * d[i * 16 + 8 + j];
    }
    out[j] = static_cast<std::int16_t>(std::clamp<std::int64_t>(x >> kWindowShift, -32768, 32767));
  }
}

}  // namespace

std::string_view frame_error_name(FrameError error) {
  switch (error) {
    case FrameError::kTruncated:
      return "truncated frame";
    case FrameError::kBadSync:
      return "bad sync word";
    case FrameError::kBadReserved:
      return "reserved bytes not zero";
    case FrameError::kBadCrc:
      return "CRC mismatch";
    case FrameError::kBitBudget:
      return "sample bits exceed the frame";
  }
  return "unknown";
}

std::expected<void, FrameError> decode_msbc_frame(std::span<const std::uint8_t> frame,
                                                  SbcSynthesisState& state,
                                                  std::span<std::int16_t, kMsbcSamplesPerFrame> out) {
  if (frame.size() < kMsbcFrameBytes) return std::unexpected(FrameError::kTruncated);
  if (frame[0] != kMsbcSyncWord) return std::unexpected(FrameError::kBadSync);
  if (frame[1] != 0 || frame[2] != 0) return std::unexpected(FrameError::kBadReserved);

  const std::array<std::uint8_t, 6> covered = {frame[1], frame[2], frame[4], frame[5], frame[6], frame[7]};
  if (sbc_crc8(covered) != frame[3]) return std::unexpected(FrameError::kBadCrc);

  std::array<int, kMsbcSubbands> scale_factors{};
  for (std::size_t sb = 0; sb < kMsbcSubbands; ++sb) {
    const std::uint8_t byte = frame[kHeaderBytes + sb / 2];
    scale_factors[sb] = (sb % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
  }
  const Bits bits = allocate_bits(scale_factors);
  std::size_t bits_per_block = 0;
  for (const int b : bits) bits_per_block += static_cast<std::size_t>(b);
  if (kSampleBitStart + bits_per_block * kMsbcBlocks > kMsbcFrameBytes * 8) {
    return std::unexpected(FrameError::kBitBudget);
  }

  // Dequantisation: sample = 2^(sf+1) * ((2q + 1) / (2^bits - 1) - 1), here with 2 extra fraction
  // bits and the division rounded down.
  BitReader reader{frame.data(), kSampleBitStart};
  std::array<std::int64_t, kMsbcSubbands> subband{};
  for (std::size_t block = 0; block < kMsbcBlocks; ++block) {
    for (std::size_t sb = 0; sb < kMsbcSubbands; ++sb) {
      if (bits[sb] == 0) {
        subband[sb] = 0;
        continue;
      }
      const std::uint32_t q = reader.read(static_cast<unsigned>(bits[sb]));
      const auto levels = static_cast<std::int64_t>((std::uint32_t{1} << bits[sb]) - 1U);
      const int shift = scale_factors[sb] + 1 + kSubbandExtraBits;
      subband[sb] = ((std::int64_t{2} * q + 1) << shift) / levels - (std::int64_t{1} << shift);
    }
    synthesise_block(subband, state, out.data() + block * kMsbcSubbands);
  }
  return {};
}

}  // namespace zx::msbc
