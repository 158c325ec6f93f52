#include "cli/cli_output.hpp"

#include "cli/cli_messages.hpp"
#include "json/json_writer.hpp"

namespace zx {

std::string pretty_json(const nlohmann::json& value) {
  return json_to_pretty(value);
}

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
    if (!json && answer.is_object()) {
      const auto message = answer.find("message");
      if (message != answer.end() && message->is_string()) {
        printed.out = message->get<std::string>() + "\n";
        return printed;
      }
    }
    printed.out = pretty_json(answer) + "\n";
    return printed;
  }
  const CliError& error = outcome.error();
  printed.status = error.code;
  if (json) {
    printed.out = pretty_json(cli_error_json(error)) + "\n";
    return printed;
  }
  printed.err = error.message + "\n";
  if (!error.hint.empty()) printed.err += std::string(cli_text::kHintPrefix) + error.hint + "\n";
  return printed;
}

}  // namespace zx
