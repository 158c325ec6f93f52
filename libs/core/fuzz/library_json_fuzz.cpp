// Any text given to the library reader, current or older form: it must never crash, and a library it
// accepts must serialise and read back to the same library (what is loaded can be saved and loaded again).

#include "store/library_gate.hpp"
#include "store/library_migration.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto library = zx::parse_library_json(text);
  if (!library) {
    (void)library.error().display();
    return 0;
  }
  auto bytes = zx::serialize_library(*library);
  if (!bytes) std::abort();  // it passed the same checks when it was read
  auto again = zx::parse_library_json(*bytes);
  if (!again || !(*again == *library)) std::abort();
  return 0;
}
