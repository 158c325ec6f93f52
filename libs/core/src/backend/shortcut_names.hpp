#pragma once

// The user's Shortcuts shortcuts, as the macOS tool lists them.

#include <string>
#include <vector>

namespace zx {

inline constexpr const char* kShortcutsTool = "/usr/bin/shortcuts";

// Runs `tool` with the single argument "list" and waits for it; answers the trimmed, non-empty, distinct
// lines of its standard output (decoded as UTF-8, invalid bytes replaced) in output order. An empty list
// when the tool cannot be started or does not exit with success.
std::vector<std::string> list_shortcut_names(const std::string& tool = kShortcutsTool);

}  // namespace zx
