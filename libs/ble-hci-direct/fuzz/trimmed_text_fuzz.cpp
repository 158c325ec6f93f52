// Any bytes: the text is valid UTF-8 without leading or trailing NULs or white space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "att/att_client.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = zx::trimmed_text(std::span<const std::uint8_t>(data, size));
  if (zx::decode_utf8_lossy(text) != text) std::abort();
  if (!text.empty() && (text.front() == '\0' || text.back() == '\0')) std::abort();
  if (zx::trim_white_space(text).size() != text.size()) std::abort();
  return 0;
}
