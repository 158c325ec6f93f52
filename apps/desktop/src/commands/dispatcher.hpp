#pragma once

// The front-end command dispatcher: looks the name up, runs a direct command at once or starts a task on
// the command pool, checks the runtime state and the arguments before the body runs, and sends exactly
// one answer.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_pools.hpp"
#include "commands/command_table.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// What a command's body is given once its arguments were read.
struct CommandCall {
  Shell& shell;
  std::string_view name;
  std::shared_ptr<LiveRuntime> runtime;  // null for the commands that do not receive it
  const nlohmann::json& args;            // the argument object (empty for a bytes payload)
  CommandPools& pools;
};

using CommandBody = std::function<InvocationOutcome(CommandCall&)>;
using CommandBodies = std::map<std::string, CommandBody, std::less<>>;

// The runtime registered with the shell, or the shell's "state not managed" text.
std::expected<std::shared_ptr<LiveRuntime>, std::string> live_runtime_state(Shell& shell,
                                                                            std::string_view command);

// The bodies of the commands built so far; every other name answers "command {} is not built yet".
const CommandBodies& frontend_command_bodies();

// True when `invocation` names one of the 85 commands (it has answered or will answer).
bool dispatch_frontend_command(Shell& shell, Invocation invocation, CommandPools& pools,
                               const CommandBodies& bodies = frontend_command_bodies());

}  // namespace zx
