// Feeds arbitrary bytes to the decoder as a stream of receiver frames and as plain frames of the sizes
// the decoder meets; every frame must decode or fail with a text, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "g7221/decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zx::g7221;
  std::span<const std::uint8_t> input(data, size);

  G7221Decoder vendor;
  for (std::size_t at = 0; at + kVendorFrameBytes <= input.size(); at += kVendorFrameBytes) {
    (void)decode_g7221_vendor_frame(vendor, input.subspan(at).first<kVendorFrameBytes>());
  }

  // Any length, truncated frames included, through the plain bit-stream entry.
  G7221Decoder plain;
  (void)decode_g7221_frame(plain, input);
  if (input.size() > 40) {
    (void)decode_g7221_frame(plain, input.first(40));
    (void)decode_g7221_frame(plain, input.subspan(40));
  }
  return 0;
}
