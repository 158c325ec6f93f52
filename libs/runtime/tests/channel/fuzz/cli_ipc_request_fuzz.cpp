// Any line given to the control channel's request reader: it must never crash, and a request it accepts
// must be written and read back to the same request.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "channel/cli_ipc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = zx::parse_cli_ipc_request_text(text);
  if (!request) return 0;
  auto again = zx::parse_cli_ipc_request_text(zx::write_cli_ipc_request(*request));
  if (!again || !(*again == *request)) std::abort();
  return 0;
}
