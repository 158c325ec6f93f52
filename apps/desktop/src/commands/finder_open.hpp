#pragma once

// Handing a link, a folder or a file to "/usr/bin/open": the default browser opens a link, Finder opens a
// folder or reveals a file. Started and not waited for; the tool's own later failures go unnoticed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "backend/system_tools.hpp"

namespace zx {

// "/usr/bin/open" with `target` as its one argument; "无法打开：{}" when it cannot be started.
std::expected<void, std::string> system_open(const ToolRoot& tools, std::string_view target);

// The form in which a path reaches "/usr/bin/open": absolute, so that a folder named like "--smoke" can
// never be read as one of the tool's options.
std::string open_argument(const std::filesystem::path& path);

// "open -R <file>" for an existing regular file (Finder selects it), "open <path>" for anything else (a
// folder is opened). A failure to start the tool is ignored.
void reveal_in_finder(const ToolRoot& tools, const std::filesystem::path& path);

}  // namespace zx
