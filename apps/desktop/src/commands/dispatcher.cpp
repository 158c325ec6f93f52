#include "commands/dispatcher.hpp"

#include "commands/command_aborted.hpp"
#include "commands/command_args.hpp"
#include "commands/command_messages.hpp"
#include "json/json_parse.hpp"
#include "shell/task_edge.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Said of a failure that is no standard exception (a panic already reported carries no text here).
constexpr std::string_view kUnknownFailure = "unknown failure";

// What a body gave: its outcome, or, when it failed, the answer that says so.
struct BodyResult {
  InvocationOutcome outcome;
  bool failed = false;
};

// Runs the body; one that fails is reported at this edge like any task, and the page still gets an answer.
BodyResult run_body(const CommandSpec& spec, const CommandBody& body, CommandCall& call) {
  BodyResult result;
  std::string failure(kUnknownFailure);
  const bool completed = run_at_task_edge(spec.name, [&] {
    try {
      result.outcome = body(call);
    } catch (const std::exception& error) {
      failure = error.what();
      throw;
    }
  });
  if (!completed) result = BodyResult{std::unexpected(command_aborted_text(spec.name, failure)), true};
  return result;
}

// Reads the state and the arguments, runs the body, answers.
void run_command(Shell& shell, const CommandSpec& spec, const std::shared_ptr<Invocation>& owned,
                 CommandPools& pools, const CommandBodies& bodies) {
  Invocation& invocation = *owned;
  std::shared_ptr<LiveRuntime> runtime;
  if (spec.needs_state) {
    auto state = live_runtime_state(shell, spec.name);
    if (!state) {
      invocation.resolve(std::unexpected(state.error()));
      return;
    }
    runtime = std::move(*state);
  }
  if (auto checked = check_command_arguments(spec, invocation.arguments()); !checked) {
    invocation.resolve(std::unexpected(checked.error()));
    return;
  }
  static const nlohmann::json kNoArguments = nlohmann::json::object();
  const auto* object = std::get_if<nlohmann::json>(&invocation.arguments());
  // The page's arguments carry marks of repeated keys for the strict readers above; bodies never see them.
  std::optional<nlohmann::json> unmarked;
  if (object != nullptr && first_duplicate_key(*object)) unmarked = without_duplicate_marks(*object);
  const nlohmann::json& args = unmarked ? *unmarked : object != nullptr ? *object : kNoArguments;
  const auto body = bodies.find(spec.name);
  if (body == bodies.end()) {
    invocation.resolve(std::unexpected(fill_message(command_msg::kNoHandler, spec.name)));
    return;
  }
  bool later = false;
  CommandCall call{
      shell, spec.name, std::move(runtime), args, pools, [&later, owned] {
        later = true;
        return AnswerPath([owned](InvocationOutcome outcome) { owned->resolve(std::move(outcome)); });
      }};
  BodyResult result = run_body(spec, body->second, call);
  // A body that failed is answered even when it had taken its answer for later: it will not send that one.
  if (result.failed || !later) invocation.resolve(std::move(result.outcome));
}

}  // namespace

std::expected<std::shared_ptr<LiveRuntime>, std::string> live_runtime_state(Shell& shell,
                                                                            std::string_view command) {
  auto runtime = shell.state<LiveRuntime>();
  if (!runtime) return std::unexpected(fill_message(command_msg::kStateNotManaged, command));
  return runtime;
}

bool dispatch_frontend_command(Shell& shell, Invocation invocation, CommandPools& pools,
                               const CommandBodies& bodies) {
  const CommandSpec* spec = find_frontend_command(invocation.name());
  if (spec == nullptr) return false;
  auto owned = std::make_shared<Invocation>(std::move(invocation));
  if (spec->runs_as == RunsAs::Direct) {
    run_command(shell, *spec, owned, pools, bodies);
    return true;
  }
  pools.spawn([&shell, spec, owned, &pools, &bodies] { run_command(shell, *spec, owned, pools, bodies); });
  return true;
}

}  // namespace zx
