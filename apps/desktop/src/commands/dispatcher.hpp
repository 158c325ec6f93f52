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

// The answer of a body that answers after it returned.
using AnswerPath = std::function<void(InvocationOutcome)>;

// What a command's body is given once its arguments were read.
struct CommandCall {
  Shell& shell;
  std::string_view name;
  std::shared_ptr<LiveRuntime> runtime;  // null for the commands that do not receive it
  const nlohmann::json& args;            // the argument object (empty for a bytes payload)
  CommandPools& pools;
  // Takes the call's answer for a body that answers later (a task awaiting a blocking job without holding
  // its worker); what the body returns is then not sent.
  std::function<AnswerPath()> answer_later;
};

// What a body returns once it took its answer with `answer_later`: never sent.
inline InvocationOutcome answered_later() {
  return std::string();
}

using CommandBody = std::function<InvocationOutcome(CommandCall&)>;
using CommandBodies = std::map<std::string, CommandBody, std::less<>>;

// The runtime registered with the shell, or the shell's "state not managed" text.
std::expected<std::shared_ptr<LiveRuntime>, std::string> live_runtime_state(Shell& shell,
                                                                            std::string_view command);

// The body of every one of the 85 commands.
const CommandBodies& frontend_command_bodies();

// True when `invocation` names one of the 85 commands (it has answered or will answer); any other name is
// left to the shell, which answers "Command {} not found". A command that `bodies` lacks (only a caller's
// own table can) answers "command {} has no handler".
bool dispatch_frontend_command(Shell& shell, Invocation invocation, CommandPools& pools,
                               const CommandBodies& bodies = frontend_command_bodies());

}  // namespace zx
