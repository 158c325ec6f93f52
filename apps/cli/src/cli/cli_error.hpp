#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

// Exit statuses of zentravox-cli; an error's code is also the process's exit status.
enum class CliExit : std::uint8_t {
  kSuccess = 0,
  kUsage = 2,        // unusable command line or --action text
  kNotFound = 3,     // something named or needed does not exist
  kRefused = 4,      // refused by the rules
  kEnvironment = 5,  // reading, locking, writing, or the reload notice failed
};

// The one error record of the client's own code. Handlers return it; only the entry prints.
struct CliError {
  std::string message;
  std::string hint;  // empty: no hint
  std::uint8_t code = 0;

  bool operator==(const CliError&) const = default;
};

// A message built at run time (a fixed prefix and an underlying text), with a fixed hint.
CliError make_cli_error(CliExit code, std::string message, std::string_view hint);
// A fixed message with a fixed hint.
CliError make_cli_error_static(CliExit code, std::string_view message, std::string_view hint);

// The answer of a command: a JSON value whose objects print in ascending key order.
using CliAnswer = nlohmann::json;
using CliResult = std::expected<CliAnswer, CliError>;

}  // namespace zx
