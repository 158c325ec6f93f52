#pragma once

// Picking controls of other applications: the frontmost application, a pick after a delay, and the probe
// the pickers call while the user hovers (press, focus, the chat input box, the chat history area). The
// pick waits up to 10 s for the user to point: it awaits its job without holding a task worker.

#include <nlohmann/json.hpp>

#include "commands/command_pools.hpp"
#include "commands/dispatcher.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::uint64_t kMaxPickDelayMs = 10000;
inline constexpr std::string_view kPickJobFailed = "控件拾取任务异常中断：{}";

std::string picked_ui_element_json(const PickedUiElement& picked);

InvocationOutcome get_foreground_app(LiveRuntime& runtime);
// Answers through `answer` once the job picked or failed.
void pick_ui_element(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args,
                     AnswerPath answer);
InvocationOutcome probe_ui_element(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args);

}  // namespace zx
