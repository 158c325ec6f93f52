// Random key text and signatures: the verifier answers a rejection and never crashes or hangs. The
// input is split into key text and signature; a second run wraps the key bytes in a PEM block so the
// DER reader is reached as well.
#include "update/release_signature.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : bytes) {
    bits = bits << 8 | c;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out.push_back(kAlphabet[(bits >> count) & 63]);
    }
  }
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const auto key = input.substr(0, cut);
  const auto signature = input.substr(cut);
  (void)zx::verify_release_signature("data", signature, key);
  const std::string pem = "-----BEGIN PUBLIC KEY-----\n" + base64(key) + "\n-----END PUBLIC KEY-----\n";
  auto result = zx::verify_release_signature("data", signature, pem);
  // Random bytes are never the publisher's signature.
  if (result && !signature.empty()) std::abort();
  return 0;
}
