// Any text given to the library document reader: it must never crash, and a library it accepts must be
// written and read back to the same library.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "model/library.hpp"

namespace {

bool all_finite(const zx::RemoteLibrary& library) {
  for (const auto& remote : library.remotes) {
    // A gain beyond the range of a float becomes infinite and is written null, which no reader takes;
    // the save-time range check refuses such a library before it is ever written.
    if (!std::isfinite(remote.voice.gain_db)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto library = zx::parse_library_text(text);
  if (!library) return 0;
  const std::string pretty = zx::library_to_pretty_json(*library);
  const std::string compact = zx::library_to_compact_json(*library);
  if (!all_finite(*library)) return 0;
  auto again = zx::parse_library_text(pretty);
  if (!again || !(*again == *library)) std::abort();
  auto from_compact = zx::parse_library_text(compact);
  if (!from_compact || !(*from_compact == *library)) std::abort();
  if (zx::library_to_pretty_json(*again) != pretty) std::abort();
  return 0;
}
