#include "base/unique_fd.hpp"

#include <unistd.h>

namespace zx {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset(other.fd_);
    other.fd_ = -1;
  }
  return *this;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    // close(2) releases the descriptor even when it reports EINTR; retrying could close a reused number.
    ::close(fd_);
  }
  fd_ = fd;
}

}  // namespace zx
