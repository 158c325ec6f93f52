#pragma once

// Whether a path of the installation (or the log folder) may be trusted by a root process: read without
// following a symbolic link, of the wanted type, owned by `owner_uid`, writable by nobody else.

#include <string>

namespace zx {

bool check_root_owned(const std::string& path, bool want_directory, unsigned owner_uid = 0);

}  // namespace zx
