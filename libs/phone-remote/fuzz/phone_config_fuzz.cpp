// Any settings text: reading never crashes; a record that reads is repaired into the rules, and its saved
// text reads back as the same record.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/phone_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = zx::parse_phone_config(text);
  if (!parsed) return 0;
  zx::normalize_phone_config(*parsed);
  if (parsed->preferred_port == 0 || parsed->apps.size() > zx::kMaxLaunchableApps ||
      parsed->paired.size() > zx::kMaxPairedPhones || parsed->token.size() < 16) {
    std::abort();
  }
  const auto again = zx::parse_phone_config(zx::phone_config_to_text(*parsed));
  if (!again || !(*again == *parsed)) std::abort();
  return 0;
}
