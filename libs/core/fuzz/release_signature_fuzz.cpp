// Random key text and signatures: the verifier answers a rejection and never crashes or hangs. The
// input is split into key text and signature; a second run wraps the key bytes in a PEM block so the
// DER reader is reached as well.
#include "update/release_signature.hpp"

#include "util/base64.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const auto key = input.substr(0, cut);
  const auto signature = input.substr(cut);
  (void)zx::verify_release_signature("data", signature, key);
  const std::string pem =
      "-----BEGIN PUBLIC KEY-----\n" + zx::encode_base64(key) + "\n-----END PUBLIC KEY-----\n";
  auto result = zx::verify_release_signature("data", signature, pem);
  // Random bytes are never the publisher's signature.
  if (result && !signature.empty()) std::abort();
  return 0;
}
