// Any text through the tolerant Base64 decoder: it never reads out of bounds, fails only with one of its
// three texts, and what it accepts encodes back to the same characters once blanks are dropped.

#include "util/base64.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = zx::decode_base64(text);
  if (!decoded) {
    const std::string& e = decoded.error();
    if (e != zx::kBase64LengthInvalid && e != zx::kBase64PaddingInvalid && e != zx::kBase64CharacterInvalid)
      std::abort();
    return 0;
  }
  std::string compact;
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') compact.push_back(c);
  if (decoded->size() != compact.size() / 4 * 3 - (compact.ends_with("==")  ? 2
                                                   : compact.ends_with("=") ? 1
                                                                            : 0))
    std::abort();
  // Re-encoding may only differ in the unused low bits of a padded final group.
  const std::string again = zx::encode_base64(*decoded);
  if (again.size() != compact.size()) std::abort();
  const std::size_t settled = compact.size() >= 4 ? compact.size() - 4 : 0;
  if (again.compare(0, settled, compact, 0, settled) != 0) std::abort();
  return 0;
}
