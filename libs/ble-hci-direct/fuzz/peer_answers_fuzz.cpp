// Any packet as a peer's request (rebuilt ACL packet) and as an HCI event: the answers read no byte past
// the packet and stay well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hci/hci_readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto answer = zx::plan_acl_answer(bytes)) {
    if (answer->reply.empty()) std::abort();
    if (answer->mtu && (*answer->mtu < 23 || *answer->mtu > 247)) std::abort();
    (void)zx::acl_answer_line(*answer, (size & 1) != 0, std::nullopt);
  }
  if (auto answer = zx::plan_event_answer(bytes)) {
    const auto& c = answer->command;
    if (c.size() < 3 || c[2] + 3u != c.size()) std::abort();
  }
  (void)zx::event_is_delivered(bytes);
  return 0;
}
