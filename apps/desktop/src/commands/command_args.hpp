#pragma once

// Reading a command's arguments before its body runs: every key of the table, in order, against its type.
// The first failing key ends the command with its text; keys no command reads are ignored.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "shell/shell.hpp"

namespace zx {

// The JSON reader's description of a value that does not fit `type`, or none when it fits.
std::optional<std::string> argument_fault(const nlohmann::json& value, ArgType type);

// Checks the keys of `spec` in order; the failure is the page's answer.
std::expected<void, std::string> check_command_arguments(const CommandSpec& spec,
                                                         const Invocation::Arguments& arguments);

}  // namespace zx
