#pragma once

// The shell's own texts on a real display, Chinese and English: the file chooser's refusals. They follow
// the page's language, not the system's.

#include <string_view>

#include "ui_language/ui_language.hpp"

namespace zx::gtk_text {

using Pair = TextPair;

inline constexpr Pair kNoPermission{"没有读取这个文件的权限。", "You have no permission to read this file."};
inline constexpr Pair kMissing{"找不到这个文件，它可能已被移动、改名或删除。",
                               "This file does not exist. It may have been moved, renamed or deleted."};
inline constexpr Pair kFolder{"这是一个文件夹，请选择其中的文件。",
                              "This is a folder. Choose a file inside it."};
inline constexpr Pair kNotAFile{"这不是普通文件，无法读取。",
                                "This is not a regular file and cannot be read."};
inline constexpr Pair kUnreadable{"无法读取这个文件。", "This file cannot be read."};

}  // namespace zx::gtk_text
