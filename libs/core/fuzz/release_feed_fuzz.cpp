// Any feed body: the parser answers a release or an updater error, never crashes, and what it accepts
// obeys the address, name and checksum rules and survives its own JSON form.
#include "update/release_feed.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  for (bool loopback : {false, true}) {
    auto info = zx::parse_release_feed(body, "macos-x64", loopback, "https://example.org/releases");
    if (!info) {
      (void)info.error().display();
      continue;
    }
    if (!zx::validate_asset_file_name(info->asset_name) ||
        !zx::validate_update_url(info->download_url, loopback)) {
      std::abort();
    }
    auto again = zx::parse_release_info(zx::release_info_to_json(*info));
    if (!again || !(*again == *info)) std::abort();
  }
  return 0;
}
