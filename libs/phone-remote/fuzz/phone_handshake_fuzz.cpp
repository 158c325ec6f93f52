// Any request head: the upgrade decision never crashes, a refusal always carries one of the exact
// replies, and an accepted head has a non-empty key.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "websocket/ws_handshake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  const auto decided = zx::decide_upgrade(head);
  if (decided) {
    if (decided->empty()) std::abort();
    if (zx::websocket_accept_value(*decided).size() != 28) std::abort();
  } else if (decided.error().reply != zx::kReplyUpgradeRequired &&
             decided.error().reply != zx::kReplyOriginForbidden) {
    std::abort();
  }
  return 0;
}
