// The typing chunker on any UTF-16 text (lone surrogates included) and on any bytes taken as UTF-8:
// chunks hold at most 16 units, never split a surrogate pair, and join back to the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/text_typing.hpp"
#include "util/utf8.hpp"

namespace {

bool is_high(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

void check(std::u16string_view text) {
  const auto chunks = zx::chunk_utf16(text);
  std::u16string joined;
  for (const std::u16string& chunk : chunks) {
    if (chunk.empty() || chunk.size() > zx::kTypingChunkUnits) std::abort();
    // A chunk ending in a high surrogate must not be followed by its low half.
    if (is_high(chunk.back()) && joined.size() + chunk.size() < text.size() &&
        is_low(text[joined.size() + chunk.size()])) {
      std::abort();
    }
    joined += chunk;
  }
  if (joined != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  check(units);
  check(zx::encode_utf16_lossy(std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
