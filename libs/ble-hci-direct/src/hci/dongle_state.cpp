#include "hci/hci_dongle.hpp"

namespace zx {

DongleStateGuard lock_dongle_state() {
  static std::mutex mutex;
  static DongleRetryState state;
  return DongleStateGuard{std::unique_lock(mutex), state};
}

}  // namespace zx
