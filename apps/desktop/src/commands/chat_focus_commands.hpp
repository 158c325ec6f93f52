#pragma once

// The voice page's chat-focus commands: read and reload the settings in force (with their revision),
// save them through the store with the revision they were based on (and "remotes.json" in the same commit
// when the dictation switch follows the active remote), and the worker's status per application.

#include <nlohmann/json.hpp>

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// "config" as the save command reads it: absent switches and entry fields take their defaults; an entry
// needs its name, a learned control its role and signature.
std::expected<ChatFocusConfig, std::string> read_chat_focus_config_argument(const nlohmann::json& value);

InvocationOutcome get_chat_focus_config(LiveRuntime& runtime, bool with_revision);
InvocationOutcome reload_chat_focus_config(LiveRuntime& runtime, bool with_revision);
InvocationOutcome save_chat_focus_config(Shell& shell, LiveRuntime& runtime, const nlohmann::json& args);
InvocationOutcome get_chat_focus_status(LiveRuntime& runtime);

}  // namespace zx
