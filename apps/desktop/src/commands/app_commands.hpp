#pragma once

// The pickers' lists: running and installed applications, an application's menu commands, and a path
// chosen in the system's chooser. Each runs its backend operation as a blocking job; the chooser stays open
// until the user answers, so its command awaits the job without holding a task worker.

#include <nlohmann/json.hpp>

#include "commands/command_pools.hpp"
#include "commands/dispatcher.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

InvocationOutcome list_running_apps(LiveRuntime& runtime, CommandPools& pools);
InvocationOutcome list_launchable_apps(LiveRuntime& runtime, CommandPools& pools);
InvocationOutcome list_app_menus(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args);
// Answers through `answer` once the user chose, cancelled or the chooser failed.
void pick_path_dialog(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args,
                      AnswerPath answer);

}  // namespace zx
