// Arbitrary bytes as one mSBC frame. Half of the inputs get a valid sync word, zero reserved bytes and
// a correct CRC so that the bit allocation and the synthesis are reached too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "msbc/msbc_frame.hpp"
#include "msbc/sbc_crc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::uint8_t> frame(data + 1, data + size);
  if ((data[0] & 1U) != 0 && frame.size() >= 8) {
    frame[0] = zx::msbc::kMsbcSyncWord;
    frame[1] = 0;
    frame[2] = 0;
    const std::uint8_t covered[6] = {0, 0, frame[4], frame[5], frame[6], frame[7]};
    frame[3] = zx::msbc::sbc_crc8(covered);
  }
  zx::msbc::SbcSynthesisState state;
  std::int16_t out[zx::msbc::kMsbcSamplesPerFrame];
  const auto result = zx::msbc::decode_msbc_frame(frame, state, out);
  if (result && frame.size() < zx::msbc::kMsbcFrameBytes) std::abort();
  return 0;
}
