// Arbitrary payload bytes and start state through the IMA ADPCM decoder and the 2x upsampler.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "adpcm/ima_adpcm.hpp"
#include "adpcm/upsample.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first four bytes set the start state: a little-endian predictor, the raw step index, which
  // may exceed 88 to exercise the limit, and flag bits for nibble order and upsampler history.
  if (size < 4) return 0;
  const auto predictor = static_cast<std::int16_t>(data[0] | (data[1] << 8));
  const std::uint8_t step_index = data[2];
  const bool high_first = (data[3] & 1U) != 0;
  const std::span<const std::uint8_t> payload(data + 4, size - 4);
  const auto decoded = zx::adpcm::decode_ima_adpcm(payload, predictor, step_index, high_first);
  // abort turns a broken size or step-index invariant into a crash the fuzzer reports.
  if (decoded.samples.size() != payload.size() * 2 || decoded.step_index > zx::adpcm::kMaxStepIndex)
    std::abort();
  const auto up = zx::adpcm::upsample_2x(
      decoded.samples, (data[3] & 2U) ? std::optional<std::int16_t>(predictor) : std::nullopt);
  if (up.size() != decoded.samples.size() * 2) std::abort();
  return 0;
}
