// Any text given to the action reader: it must never crash, and an action it accepts must be written and
// read back to the same action.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/action.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto action = zx::parse_action_text(text);
  if (!action) return 0;
  const std::string written = zx::action_to_compact_json(*action);
  auto again = zx::parse_action_text(written);
  if (!again || !(*again == *action)) std::abort();
  if (zx::action_to_compact_json(*again) != written) std::abort();
  return 0;
}
