#pragma once

// The command key on this desktop. A user presses Super where a Mac keyboard has ⌘, but WebKitGTK gives a
// page's key events `metaKey` only for Meta (Super+1 arrives with no modifier at all), and `metaKey` is
// what the pages read as the command key: for ⌘1 to ⌘5, and in the shortcut recorder. So the shell adds
// Meta to every key event that reaches a page while Super is held; the pages keep one rule, `metaKey`,
// on every platform, and the recorder records Super as the command key it is.

#include <webkit2/webkit2.h>

namespace zx {

void report_super_as_command_key(WebKitWebView* view);

}  // namespace zx
