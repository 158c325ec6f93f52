#pragma once

// Why the page could not read a file chosen in the shell's file chooser, and how the chooser says so in the
// page's language. No toolkit here: any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace zx {

enum class FileRefusal : std::uint8_t { NoPermission, Missing, Folder, NotAFile, Unreadable };

// The refusal for the error number opening or reading a file gave.
FileRefusal refusal_for_errno(int error);

// Why `path` cannot be read as a regular file, or nothing when it can. Never waits on a named pipe.
std::optional<FileRefusal> file_refusal(const std::string& path);

// The refusal as one sentence for the user.
std::string_view refusal_text(FileRefusal refusal, bool english);

// Whether the page in `shell`'s windows speaks English: the language it last told the program
// (`set_ui_locale`), else the system's.
bool page_language_english(const Shell& shell);

}  // namespace zx
