// Any text given to the ReleaseInfo reader: no crash, and what it accepts writes and reads back equal.
#include "update/release_feed.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto info = zx::parse_release_info(text);
  if (!info) return 0;
  auto again = zx::parse_release_info(zx::release_info_to_json(*info));
  if (!again || !(*again == *info)) std::abort();
  return 0;
}
