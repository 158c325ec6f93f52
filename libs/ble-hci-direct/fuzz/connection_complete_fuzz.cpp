// Any event: the parser reads only inside it and keeps the handle to 12 bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/le_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parsed = zx::parse_connection_complete(std::span<const std::uint8_t>(data, size));
  if (parsed && (parsed->handle > 0x0FFF || parsed->peer_address >> 48 != 0)) std::abort();
  return 0;
}
