#pragma once

// Downloads the pages start (a backup or a panel file the page made itself as a blob): each goes to a new
// file in the user's download folder, never over an existing one; anything else is cancelled.

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <functional>

namespace zx {

// A file our own page offers for download: a blob address it made itself.
bool own_blob(const char* uri);

// Takes the downloads of every page of `context`; each file is created with the bits `mode` gives at that
// moment (it must outlive the context).
void accept_own_downloads(WebKitWebContext* context, const std::function<mode_t()>* mode);

}  // namespace zx
