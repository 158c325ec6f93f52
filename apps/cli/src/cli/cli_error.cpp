/*
 * Builds a CliError from an exit kind, a message and a hint, and stores the kind as its numeric
 * exit status; make_cli_error moves a run-time message in, while make_cli_error_static copies a
 * fixed one.
 */
#include "cli/cli_error.hpp"

#include <utility>

namespace zx {

CliError make_cli_error(CliExit code, std::string message, std::string_view hint) {
  return CliError{std::move(message), std::string(hint), static_cast<std::uint8_t>(code)};
}

CliError make_cli_error_static(CliExit code, std::string_view message, std::string_view hint) {
  return CliError{std::string(message), std::string(hint), static_cast<std::uint8_t>(code)};
}

}  // namespace zx
