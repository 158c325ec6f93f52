// Any text given to the library reader, current or older form: it must never crash, it must agree with the
// general reader, and a library it accepts must serialise and read back to the same library (what is
// loaded can be saved and loaded again).

#include "store/library_gate.hpp"
#include "store/library_migration.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto library = zx::parse_library_json(text);
  // The direct reading of the current form and the general reader agree on what they accept and on the
  // error text (ids made up for records without one differ, so libraries are compared by the tests).
  auto general = zx::parse_library_json_general(text);
  if (library.has_value() != general.has_value()) std::abort();
  if (!library) {
    if (library.error().display() != general.error().display()) std::abort();
    return 0;
  }
  auto bytes = zx::serialize_library(*library);
  if (!bytes) std::abort();  // it passed the same checks when it was read
  auto again = zx::parse_library_json(*bytes);
  if (!again || !(*again == *library)) std::abort();
  return 0;
}
