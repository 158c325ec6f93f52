#pragma once

// Writing small files at paths that outside programs could have replaced: never blocking on a FIFO,
// never writing into a device.

#include <filesystem>
#include <string_view>

namespace zx {

// Replaces the content of the regular file at `path` with `text`, creating it (mode 0666 before the umask).
// Opened without waiting; anything but a regular file is left alone. False when nothing or not all was
// written.
bool overwrite_regular_file(const std::filesystem::path& path, std::string_view text);

}  // namespace zx
