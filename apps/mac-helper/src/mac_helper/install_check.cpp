/*
 * Checks one path with lstat, so a symbolic link fails as neither directory nor regular file, and
 * the 022 mask rejects group or other write.
 */
#include "mac_helper/install_check.hpp"

#include <sys/stat.h>

namespace zx {

bool check_root_owned(const std::string& path, bool want_directory, unsigned owner_uid) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return false;
  const bool type_ok = want_directory ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
  return type_ok && status.st_uid == owner_uid && (status.st_mode & 022) == 0;
}

}  // namespace zx
