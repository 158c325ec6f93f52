/*
 * Writes one stamped line per message to the daemon's capture log under the object's mutex, first
 * moving an oversized log aside; the stamp is capture_log_stamp of the configured wall clock.
 */
#include "mac_helper/capture_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/unique_fd.hpp"
#include "mac_helper/install_check.hpp"

namespace zx {

std::string capture_log_stamp(std::int64_t wall_ms) {
  // A negative time yields an empty stamp, so the line then begins with the space.
  if (wall_ms < 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(wall_ms / 1000),
                static_cast<long long>(wall_ms % 1000));
  return text;
}

void CaptureLog::append_capture_log(std::string_view message) {
  std::lock_guard lock(mutex_);
  const std::string& folder = config_.log_dir;
  ::mkdir(folder.c_str(), 0755);  // its parents are the system's; a missing parent leaves the log unwritten
  if (!check_root_owned(folder, true, config_.owner_uid)) return;

  const std::string path = config_.log_path();
  struct stat status {};
  // lstat keeps a symbolic link from being sized or moved; rename replaces any earlier .1 file.
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == config_.owner_uid &&
      static_cast<std::uint64_t>(status.st_size) > config_.log_rotate_bytes) {
    ::rename(path.c_str(), (path + ".1").c_str());
  }

  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return;
  std::string line = capture_log_stamp(config_.wall_ms());
  line += ' ';
  line += message;
  line += '\n';
  std::size_t done = 0;
  // A partial write resumes at done and EINTR retries; any other failure drops the rest of the
  // line unreported.
  while (done < line.size()) {
    const ssize_t n = ::write(fd.get(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
  // fsync stands in for the full-sync file control of the Mac.
  while (::fsync(fd.get()) != 0 && errno == EINTR) {
  }
}

}  // namespace zx
