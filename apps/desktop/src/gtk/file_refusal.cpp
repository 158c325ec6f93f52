#include "gtk/file_refusal.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/unique_fd.hpp"
#include "gtk/gtk_messages.hpp"
#include "shell/live_runtime.hpp"
#include "ui_language/ui_language.hpp"

namespace zx {

FileRefusal refusal_for_errno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return FileRefusal::NoPermission;
    case ENOENT:
    case ENOTDIR:
      return FileRefusal::Missing;
    case EISDIR:
      return FileRefusal::Folder;
    case ENXIO:  // a socket, or a device with nothing behind it
    case ENODEV:
      return FileRefusal::NotAFile;
    default:
      return FileRefusal::Unreadable;
  }
}

std::optional<FileRefusal> file_refusal(const std::string& path) {
  // Non-blocking: opening a named pipe would otherwise wait for a writer, with the window frozen.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return refusal_for_errno(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return refusal_for_errno(errno);
  if (S_ISDIR(info.st_mode)) return FileRefusal::Folder;
  if (!S_ISREG(info.st_mode)) return FileRefusal::NotAFile;
  return std::nullopt;
}

std::string_view refusal_text(FileRefusal refusal, bool english) {
  switch (refusal) {
    case FileRefusal::NoPermission:
      return gtk_text::kNoPermission.in(english);
    case FileRefusal::Missing:
      return gtk_text::kMissing.in(english);
    case FileRefusal::Folder:
      return gtk_text::kFolder.in(english);
    case FileRefusal::NotAFile:
      return gtk_text::kNotAFile.in(english);
    case FileRefusal::Unreadable:
      break;
  }
  return gtk_text::kUnreadable.in(english);
}

bool page_language_english(const Shell& shell) {
  const auto runtime = shell.state<LiveRuntime>();
  const std::uint8_t locale = runtime ? runtime->ui_locale.load() : kUiLocaleAuto;
  // No library settings here: the page resolves them itself and tells the result through `set_ui_locale`.
  return resolve_ui_language(locale, nlohmann::json::object());
}

}  // namespace zx
