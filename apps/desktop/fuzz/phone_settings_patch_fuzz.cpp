// Any settings patch the page may send: the reader never crashes, and an accepted patch leaves a port of at
// least 1024 and a preferred address that is trimmed and not empty.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json_parse.hpp"
#include "phone_remote/phone_settings_patch.hpp"
#include "util/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = zx::parse_json_marking_duplicates(text);
  if (!value) return 0;
  const auto patch = zx::read_settings_patch(*value);
  if (!patch) return 0;
  zx::DesktopConfig config;
  zx::apply_settings_patch(config, *patch);
  if (config.preferred_port < 1024) std::abort();
  if (config.preferred_ip) {
    if (config.preferred_ip->empty() || zx::trim_white_space(*config.preferred_ip) != *config.preferred_ip) {
      std::abort();
    }
  }
  return 0;
}
