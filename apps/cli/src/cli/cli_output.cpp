/*
 * Turns a command's outcome into text for standard output and standard error, plus an exit status.
 * A success always goes to standard output, as pretty JSON or, in text mode, as its string
 * "message" alone. An error goes to standard output as the cli_error_json object under --json, and
 * otherwise to standard error as its message and optional hint. All printed text first passes
 * through the terminal-control escaping helpers.
 */
#include "cli/cli_output.hpp"

#include "cli/cli_messages.hpp"
#include "json/json_writer.hpp"
#include "util/terminal_text.hpp"

namespace zx {

std::string pretty_json(const nlohmann::json& value) {
  return json_to_pretty(value);
}

namespace {

// Answers and errors carry text from outside (replies of the desktop program, names read from files):
// nothing printed may smuggle an escape sequence to the terminal.
std::string terminal_json(const nlohmann::json& value) {
  return escape_json_terminal_controls(pretty_json(value));
}

}  // namespace

nlohmann::json cli_error_json(const CliError& error) {
  nlohmann::json object = nlohmann::json::object();
  object["error"] = {{"code", error.code}, {"hint", error.hint}, {"message", error.message}};
  object["mode"] = "offline";
  object["ok"] = false;
  return object;
}

PrintedOutcome print_outcome(const CliResult& outcome, bool json) {
  PrintedOutcome printed;
  if (outcome.has_value()) {
    const nlohmann::json& answer = *outcome;
    // In text mode an object answer such as {"message":"done","ok":true} prints only "done"; any
    // other answer prints as JSON.
    if (!json && answer.is_object()) {
      const auto message = answer.find("message");
      if (message != answer.end() && message->is_string()) {
        printed.out = escape_terminal_controls(message->get_ref<const std::string&>()) + "\n";
        return printed;
      }
    }
    printed.out = terminal_json(answer) + "\n";
    return printed;
  }
  const CliError& error = outcome.error();
  // The error's code becomes the exit status; a success keeps status 0.
  printed.status = error.code;
  if (json) {
    printed.out = terminal_json(cli_error_json(error)) + "\n";
    return printed;
  }
  printed.err = escape_terminal_controls(error.message) + "\n";
  if (!error.hint.empty())
    printed.err += std::string(cli_text::kHintPrefix) + escape_terminal_controls(error.hint) + "\n";
  return printed;
}

}  // namespace zx
