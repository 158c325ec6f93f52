#pragma once

// The daemon's entry: "--smoke" anywhere on the command line prints the self-test line and exits 0;
// otherwise the server runs, returning only when its socket cannot be set up.

#include <string>
#include <string_view>
#include <vector>

#include "console_user/console_user.hpp"
#include "mac_helper/helper_config.hpp"

namespace zx {

// The self-test line: helper name, installation folder, ok, protocol version, socket, keys sorted.
std::string helper_smoke_line(const HelperConfig& config);

int helper_main(const std::vector<std::string_view>& arguments, const HelperConfig& config,
                const ConsoleUser& console);

}  // namespace zx
