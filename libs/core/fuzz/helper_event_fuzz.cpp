// Any line through the client's event reader: no crash, and what it accepts writes back to a line that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helper/helper_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto event = zx::read_helper_event(line);
  if (event && zx::read_helper_event(zx::write_helper_event(*event)) != event) std::abort();
  return 0;
}
