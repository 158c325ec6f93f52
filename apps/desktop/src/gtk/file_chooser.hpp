#pragma once

// The chooser behind the pages' file inputs, run by the shell itself. WebKit's own dialog hands the page
// whatever name its location field holds, and a name that is no file (mistyped, or run together with a
// completion the field added while the user typed) reaches the page as a file it cannot read, with nothing
// but "The object can not be found here" to show for it. This chooser stays open, saying why, until every
// chosen name is a file the program can read. Main thread only.

#include <webkit2/webkit2.h>

#include "shell/shell.hpp"

namespace zx {

// Answers the file choosers `view`'s page opens; a refusal speaks the language of `shell`'s pages.
void run_own_file_chooser(WebKitWebView* view, Shell& shell);

}  // namespace zx
