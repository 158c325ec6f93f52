#pragma once

// The program's frame: parse, fix the configuration directory, run one command, print its outcome.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "cli/cli_error.hpp"
#include "cli/command_tree.hpp"

namespace zx {

// Fixes the configuration directory and runs the chosen command.
CliResult dispatch_command(const Cli& cli);

// The whole run over the process arguments (`args[0]` is the program's path); gives the exit status.
std::uint8_t run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace zx
