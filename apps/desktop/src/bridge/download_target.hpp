#pragma once

// Where a file the page offers as a download is saved: the user's download folder under a plain file name
// made from the page's suggestion, beside (never over) files already there.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.hpp"

namespace zx {

// The download folder: XDG_DOWNLOAD_DIR of the "user-dirs.dirs" text (only "$HOME/…" or absolute values),
// else "Downloads" under `home`. Empty when `home` is not an absolute path.
std::filesystem::path download_folder(std::string_view home, std::string_view user_dirs_text);

// The suggested name reduced to a plain file name: the part after the last "/" or "\", without NUL or
// control characters and leading dots or spaces, at most 255 bytes (whole UTF-8 characters), "download"
// when nothing is left.
std::string plain_file_name(std::string_view suggested);

// The first of "name.ext", "name (1).ext", "name (2).ext", … in `folder` that `taken` does not report.
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view suggested,
                                           const std::function<bool(const std::filesystem::path&)>& taken);

struct CreatedDownload {
  std::filesystem::path path;
  UniqueFd fd;
};

// Creates the folder when missing and the destination file exclusively (never following a link) with the
// permission bits `mode` (reduced by the creation mask), trying the next free name while one exists.
std::expected<CreatedDownload, std::string> create_download_file(const std::filesystem::path& folder,
                                                                 std::string_view suggested,
                                                                 mode_t mode = 0644);

}  // namespace zx
