// Any text through the byte-argument reader's Base64 form: it never reads out of bounds, fails only with an
// "invalid base64 text" reason, and what it accepts encodes back to exactly the same characters.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "json/json_bytes.hpp"
#include "util/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto decoded = zx::jsonf::read_bytes(nlohmann::json(text));
  if (!decoded) {
    if (!decoded.error().starts_with("invalid base64 text: ")) std::abort();
    return 0;
  }
  if (zx::encode_base64(std::span<const unsigned char>(decoded->data(), decoded->size())) != text)
    std::abort();
  return 0;
}
