/*
 * Performs one action given as JSON once, for trying it out. The argument must be an object
 * holding "action", which is read and then validated for the backend's platform. The action runs
 * under the engine lock with the test key id, and its notifications are published after the lock
 * is released.
 */
#include "library_commands/action_test_command.hpp"

#include "backend/platform_backend.hpp"
#include "engine/engine_state.hpp"
#include "library_commands/library_command_messages.hpp"
#include "model/action.hpp"
#include "validation/action_validation.hpp"

namespace zx {

CommandResult test_action(const nlohmann::json& args, LibraryCommandRuntime& runtime, std::uint64_t now_ms) {
  constexpr std::string_view kCommand = "test_action";
  if (!args.is_object() || !args.contains("action"))
    return std::unexpected(invalid_argument(kCommand, "action", library_msg::kMissing));
  auto action = read_action(args.at("action"));
  if (!action) return std::unexpected(invalid_argument(kCommand, "action", action.error()));
  const std::string platform = runtime.backend.platform_name();
  if (auto valid = validate_action(*action, platform); !valid) return std::unexpected(valid.error());

  UiNotifications notifications;
  {
    // The block ends before publish_ui_events, so publishing happens with the engine lock
    // released.
    auto engine = runtime.engine.lock();
    engine->hooks.actions->perform_action_with_toast(*engine, kTestActionKeyId, *action, now_ms,
                                                     runtime.backend, notifications);
  }
  runtime.publisher.publish_ui_events(notifications);
  // The action's result is not checked, so the command answers "null" even when the action fails.
  return std::string("null");
}

}  // namespace zx
