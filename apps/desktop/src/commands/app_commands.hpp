#pragma once

// The pickers' lists: running and installed applications, an application's menu commands, and a path
// chosen in the system's chooser. Each runs its backend operation as a blocking job.

#include <nlohmann/json.hpp>

#include "commands/command_pools.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

InvocationOutcome list_running_apps(LiveRuntime& runtime, CommandPools& pools);
InvocationOutcome list_launchable_apps(LiveRuntime& runtime, CommandPools& pools);
InvocationOutcome list_app_menus(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args);
InvocationOutcome pick_path_dialog(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args);

}  // namespace zx
