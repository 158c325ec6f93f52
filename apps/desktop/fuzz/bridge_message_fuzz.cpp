// The page bridge's message decoder takes whatever a page posts; it must answer a call or a rejection
// text for every input, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = zx::decode_bridge_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decoded) {
    // A decoded call always names a command and carries an object.
    if (decoded->name.empty() || !decoded->args.is_object()) __builtin_trap();
  } else if (decoded.error().empty()) {
    __builtin_trap();
  }
  return 0;
}
