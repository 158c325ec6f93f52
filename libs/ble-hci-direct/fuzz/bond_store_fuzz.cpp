// Any text as "ble-bonds.json": it loads or gives the corrupt-store message; what loads is written back
// in the file layout and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bonds/bond_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto store = zx::parse_bond_store(text);
  if (!store) {
    if (!store.error().starts_with("配对库 JSON 已损坏：")) std::abort();
    return 0;
  }
  auto again = zx::parse_bond_store(zx::format_bond_store(*store));
  if (!again || !(*again == *store)) std::abort();
  return 0;
}
