// Any line through the daemon's request reader: no crash, and what it accepts writes back to a line that
// reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "helper/helper_protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto request = zx::read_helper_request(line);
  if (request && zx::read_helper_request(zx::write_helper_request(*request)) != request) std::abort();
  return 0;
}
