#pragma once

// The Phone page's eleven commands over the running program's phone server. Each answers JSON text or the
// message for the user. Only the ones that start or stop the server wait (for its threads).

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

struct PhoneCommandContext {
  Shell& shell;
  LiveRuntime& runtime;
  // Asks for the tray menu to be rebuilt.
  std::function<void(Shell&)> request_tray_refresh;
};

using PhoneCommandResult = std::expected<std::string, std::string>;

// Changes the settings under the configuration lock and saves them, then tells the input worker when
// phone voice was switched off and the status listener that something changed.
void change_phone_config(PhoneServer& server, const std::function<void(DesktopConfig&)>& change);

PhoneCommandResult phone_remote_status(PhoneCommandContext& context);
PhoneCommandResult phone_remote_set_enabled(PhoneCommandContext& context, bool enabled);
PhoneCommandResult phone_remote_update_settings(PhoneCommandContext& context, const nlohmann::json& patch);
PhoneCommandResult phone_remote_regenerate_token(PhoneCommandContext& context);
PhoneCommandResult phone_remote_restart(PhoneCommandContext& context);
PhoneCommandResult phone_remote_disconnect_all(PhoneCommandContext& context);
PhoneCommandResult phone_remote_add_app(PhoneCommandContext& context, std::string_view name,
                                        std::string_view path);
PhoneCommandResult phone_remote_remove_app(PhoneCommandContext& context, std::string_view id);
PhoneCommandResult phone_remote_export_modes_json(PhoneCommandContext& context);
PhoneCommandResult phone_remote_import_modes_json(PhoneCommandContext& context, std::string_view json_text);
PhoneCommandResult phone_remote_clear_modes(PhoneCommandContext& context);

}  // namespace zx
