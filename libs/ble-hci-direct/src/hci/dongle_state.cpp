/*
 * Stops and joins a dongle's readers on destruction and guards the single process-wide retry
 * record.
 */
#include "hci/hci_dongle.hpp"

namespace zx {

HciDongle::~HciDongle() {
  // Stop is set and both channels closed before joining, so readers waiting on them can exit.
  reader_stop->store(true);
  if (events) events->close();
  if (acl) acl->close();
  if (event_thread && event_thread->joinable()) event_thread->join();
  if (acl_thread && acl_thread->joinable()) acl_thread->join();
}

DongleStateGuard lock_dongle_state() {
  static std::mutex mutex;
  static DongleRetryState state;
  return DongleStateGuard{std::unique_lock(mutex), state};
}

}  // namespace zx
