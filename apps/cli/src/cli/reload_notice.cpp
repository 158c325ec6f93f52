/*
 * Sends a "reload" request over the control channel for the directory and turns the outcome into
 * success or a kEnvironment error.
 */
#include "cli/reload_notice.hpp"

#include "channel/control_client.hpp"
#include "cli/cli_messages.hpp"

namespace zx {

std::expected<void, CliError> notify_desktop_reload(const std::filesystem::path& config_dir) {
  auto outcome = send_control_request(config_dir, "reload", nlohmann::json::object());
  if (!outcome) {
    return std::unexpected(make_cli_error(CliExit::kEnvironment,
                                          std::string(cli_text::kReloadNoticeFailed) + outcome.error(),
                                          cli_text::kReloadNoticeFailedHint));
  }
  // An outcome holding no reply counts as success; a reply with ok false becomes a refusal.
  if (!outcome->has_value() || (*outcome)->ok) return {};
  const nlohmann::json& payload = (*outcome)->payload;
  // The reply's "error" string replaces the default reason only when the payload is an object
  // holding a string there.
  std::string reason(cli_text::kReloadRefusedDefaultReason);
  if (payload.is_object()) {
    const auto error = payload.find("error");
    if (error != payload.end() && error->is_string()) reason = error->get<std::string>();
  }
  return std::unexpected(make_cli_error(CliExit::kEnvironment, std::string(cli_text::kReloadRefused) + reason,
                                        cli_text::kReloadRefusedHint));
}

}  // namespace zx
