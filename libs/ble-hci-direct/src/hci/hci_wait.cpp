/*
 * Polls USB transfers in 25 ms steps on the injected clock until they complete, a watched flag is
 * set or, for OUT transfers, the deadline passes.
 */
#include "hci/hci_wait.hpp"

namespace zx {

// Null entries are skipped.
bool any_flag_set(std::initializer_list<const std::atomic<bool>*> flags) {
  return std::ranges::any_of(flags,
                             [](const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); });
}

std::optional<UsbTransferResult> poll_usb_transfer(UsbTransfer& transfer, const std::atomic<bool>& stop,
                                                   Clock& clock) {
  while (true) {
    if (transfer.test()) return transfer.result();
    if (stop.load()) return std::nullopt;
    clock.sleep_ms(kTransferPollMs);
  }
}

std::optional<UsbTransferResult> wait_out_transfer(UsbTransfer& transfer,
                                                   std::initializer_list<const std::atomic<bool>*> flags,
                                                   std::uint64_t deadline_ms, Clock& clock) {
  while (true) {
    // Completion is tested before the deadline and flags, so a transfer that finished at the last
    // moment still counts.
    if (transfer.test()) return transfer.result();
    const std::uint64_t now = clock.now_ms();
    if (now >= deadline_ms || any_flag_set(flags)) return std::nullopt;
    clock.sleep_ms(std::min(kTransferPollMs, deadline_ms - now));
  }
}

}  // namespace zx
