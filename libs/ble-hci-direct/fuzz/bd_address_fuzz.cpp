// Any text as a device address: what parses formats back to an address that parses to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hci/bd_address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto address = zx::parse_bd_address(text);
  if (!address) return 0;
  auto again = zx::parse_bd_address(zx::format_bd_addr(*address));
  if (!again || *again != *address) std::abort();
  return 0;
}
