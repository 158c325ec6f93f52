// Feeds arbitrary bytes to the decoder as a stream of receiver frames and as plain frames of any length;
// every frame must decode to multiples of four or fail with a text and leave the state as it was.
#include <cstddef>
#include <cstdint>
#include <span>

#include "g7221/decoder.hpp"

namespace {

using namespace zx::g7221;

bool same_state(const G7221Decoder& a, const G7221Decoder& b) {
  return a.saved_coefficients == b.saved_coefficients && a.old_samples == b.old_samples &&
         a.noise_seeds == b.noise_seeds;
}

void check(G7221Decoder& decoder, const std::expected<G7221Samples, std::string>& result,
           const G7221Decoder& before) {
  if (result) {
    for (const std::int16_t sample : *result) {
      if (sample % 4 != 0) __builtin_trap();
    }
  } else if (result.error().empty() || !same_state(decoder, before)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::uint8_t> input(data, size);

  G7221Decoder vendor;
  for (std::size_t at = 0; at + kVendorFrameBytes <= input.size(); at += kVendorFrameBytes) {
    const G7221Decoder before = vendor;
    const auto result = decode_g7221_vendor_frame(vendor, input.subspan(at).first<kVendorFrameBytes>());
    check(vendor, result, before);
  }

  // Any length, truncated frames included, through the plain bit-stream entry.
  G7221Decoder plain;
  for (const auto slice : {input, input.first(std::min<std::size_t>(input.size(), 40)),
                           input.subspan(std::min<std::size_t>(input.size(), 40))}) {
    const G7221Decoder before = plain;
    const auto result = decode_g7221_frame(plain, slice);
    check(plain, result, before);
  }
  return 0;
}
