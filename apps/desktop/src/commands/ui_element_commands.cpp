/*
 * Serves the commands that locate controls in other applications through the platform backend. The
 * pick runs its work on a blocking worker after an optional delay and answers later through its
 * callback. The probe chooses its work by op, runs it on a blocking worker and waits for the
 * result, answering directly. Both turn a found element into the same JSON through
 * picked_ui_element_json. Both report a failed job with a prefixed message and a backend error
 * with its own text.
 */
#include "commands/ui_element_commands.hpp"

#include <algorithm>

#include "json/json_fields.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Job-failure prefixes, one per probe op, each filled with the job's error.
constexpr std::string_view kComposerJobFailed = "输入框探测异常：{}";
constexpr std::string_view kHistoryJobFailed = "聊天记录区域探测异常：{}";
constexpr std::string_view kProbeJobFailed = "控件悬停探测异常：{}";

// An absent key and a non-string value both read as none.
std::optional<std::string> optional_text(const nlohmann::json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Keys keep insertion order: application first, then spec. Within spec, app_name and label appear
// only when non-empty, while role and signature are always written.
std::string picked_ui_element_json(const PickedUiElement& picked) {
  nlohmann::ordered_json out;
  out["application"] = picked.application;
  nlohmann::ordered_json spec;
  if (!picked.spec.app_name.empty()) spec["app_name"] = picked.spec.app_name;
  spec["role"] = picked.spec.role;
  if (!picked.spec.label.empty()) spec["label"] = picked.spec.label;
  spec["signature"] = picked.spec.signature;
  out["spec"] = std::move(spec);
  return out.dump();
}

InvocationOutcome get_foreground_app(LiveRuntime& runtime) {
  const auto front = runtime.backend->frontmost_bundle_id();
  // With no frontmost app the answer is JSON null; otherwise it is the bundle id as a quoted JSON
  // string.
  return front ? nlohmann::json(*front).dump() : std::string("null");
}

void pick_ui_element(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args,
                     AnswerPath answer) {
  // A zero, absent, null or unreadable delayMs means no wait. Larger values are capped at
  // kMaxPickDelayMs, so 30'000 becomes 10'000.
  std::uint64_t delay = 0;
  // Read as the argument table checked it: a non-negative integer may arrive signed or unsigned.
  if (auto it = args.find("delayMs"); it != args.end() && !it->is_null())
    if (auto value = jsonf::read_unsigned<std::uint64_t>(*it)) delay = std::min(*value, kMaxPickDelayMs);
  // The job captures its own shared handles to the backend and clock, because it runs after this
  // function returns.
  SharedBackend backend = runtime.backend;
  std::shared_ptr<Clock> clock = runtime.clock;
  pools.await_blocking<BackendResult<PickedUiElement>>(
      [backend, clock, delay] {
        if (delay > 0) clock->sleep_ms(delay);
        return backend->pick_ui_element_at_mouse();
      },
      [answer = std::move(answer)](std::expected<BackendResult<PickedUiElement>, std::string> job) {
        // There are three outcomes: the job itself failed (prefixed message), the backend failed
        // (its own text), or the pick succeeded and is answered as JSON.
        if (!job) return answer(std::unexpected(fill_message(kPickJobFailed, job.error())));
        if (!*job) return answer(std::unexpected(job->error()));
        answer(picked_ui_element_json(**job));
      });
}

InvocationOutcome probe_ui_element(LiveRuntime& runtime, CommandPools& pools, const nlohmann::json& args) {
  const std::optional<std::string> target = optional_text(args, "targetApp");
  // A missing op, and any op other than composer, history or focus, probes with Press.
  const std::string op = optional_text(args, "op").value_or("press");
  SharedBackend backend = runtime.backend;
  std::string_view prefix = kProbeJobFailed;
  std::function<BackendResult<std::optional<PickedUiElement>>()> work;
  if (op == "composer") {
    prefix = kComposerJobFailed;
    work = [backend, target] { return backend->learn_input_box(target); };
  } else if (op == "history") {
    prefix = kHistoryJobFailed;
    work = [backend, target] { return backend->learn_chat_history_area(target); };
  } else {
    const UiElementOp mode = op == "focus" ? UiElementOp::Focus : UiElementOp::Press;
    work = [backend, target, mode] { return backend->probe_ui_element_at_mouse(target, mode); };
  }
  // Blocks this caller until the work returns.
  auto job = pools.run_blocking<BackendResult<std::optional<PickedUiElement>>>(std::move(work));
  if (!job) return std::unexpected(fill_message(prefix, job.error()));
  if (!*job) return std::unexpected(job->error());
  // Nothing found under the pointer counts as success and answers JSON null.
  if (!**job) return std::string("null");
  return picked_ui_element_json(***job);
}

}  // namespace zx
