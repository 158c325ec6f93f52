#pragma once

// How the outcome of a command reaches the terminal: JSON or text, standard output or standard error.

#include <string>

#include "cli/cli_error.hpp"

namespace zx {

struct PrintedOutcome {
  std::string out;  // for standard output
  std::string err;  // for standard error
  std::uint8_t status = 0;
};

// Two-space indented JSON, object members in ascending byte order of their keys, UTF-8 unescaped.
std::string pretty_json(const nlohmann::json& value);

// The error as the JSON object {"error": {"code", "hint", "message"}, "mode": "offline", "ok": false}.
nlohmann::json cli_error_json(const CliError& error);

// The text printed for an answer or an error, with `--json` or in text mode, each followed by one newline.
PrintedOutcome print_outcome(const CliResult& outcome, bool json);

}  // namespace zx
