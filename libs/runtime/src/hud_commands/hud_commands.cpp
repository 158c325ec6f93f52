/*
 * Handles the commands of the HUD window. Each checks its JSON arguments, reports a missing or
 * mistyped one through invalid_argument, and answers "null" when it succeeds. A size report is
 * only validated here and then handed to a caller's callback, whose HudSizes keeps one size per
 * kind. The grid click and the emergency stop change the engine under its lock, and publish
 * notifications or broadcast voice capture only after the lock is released.
 */
#include "hud_commands/hud_commands.hpp"

#include <array>
#include <cmath>

#include "base/clock.hpp"
#include "engine/action_execution.hpp"
#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/release.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "library_commands/library_command_messages.hpp"

namespace zx {
namespace {

// These are the only kinds a size is kept for; report ignores every other kind.
constexpr std::array<std::string_view, 7> kSizedKinds = {
    "grid", "toast", "nine_key", "mouse_move", "cheat_sheet", "voice_status", "app_switcher"};
// The grid click's action is performed under this button id, where a key press would use its own.
constexpr std::string_view kGridClickButtonId = "grid-click";

// Reads a required number as a double; integer JSON values pass too, since is_number covers them.
std::expected<double, std::string> number_arg(const nlohmann::json& args, std::string_view command,
                                              const char* name) {
  const auto it = args.find(name);
  if (it == args.end()) return std::unexpected(invalid_argument(command, name, library_msg::kMissing));
  if (!it->is_number()) return std::unexpected(invalid_argument(command, name, "expected a number"));
  return it->get<double>();
}

}  // namespace

bool HudSizes::report(std::string_view kind, double width, double height) {
  if (std::ranges::find(kSizedKinds, kind) == kSizedKinds.end()) return false;
  // Sizes below 40 wide or 24 high are dropped, not raised. Larger ones are capped at 900 by 760
  // and rounded up, so 1000.2 by 30.4 becomes 900 by 31.
  if (!std::isfinite(width) || !std::isfinite(height) || width < kHudMinWidth || height < kHudMinHeight)
    return false;
  const HudSize size{std::ceil(std::min(width, kHudMaxWidth)), std::ceil(std::min(height, kHudMaxHeight))};
  auto [it, inserted] = sizes_.try_emplace(std::string(kind), size);
  // A repeat of the stored size answers false, so the caller does not place the window again. A
  // kind's first report always counts as a change.
  if (!inserted && it->second == size) return false;
  it->second = size;
  return true;
}

std::optional<HudSize> HudSizes::size_of(std::string_view kind) const {
  const auto it = sizes_.find(kind);
  if (it == sizes_.end()) return std::nullopt;
  return it->second;
}

CommandResult hud_report_size(const nlohmann::json& args, const HudSizeReport& report) {
  constexpr std::string_view kCommand = "hud_report_size";
  const auto kind = args.find("kind");
  if (kind == args.end()) return std::unexpected(invalid_argument(kCommand, "kind", library_msg::kMissing));
  if (!kind->is_string()) return std::unexpected(invalid_argument(kCommand, "kind", "expected a string"));
  auto width = number_arg(args, kCommand, "width");
  if (!width) return std::unexpected(width.error());
  auto height = number_arg(args, kCommand, "height");
  if (!height) return std::unexpected(height.error());
  // An empty callback is allowed: the arguments are still checked and the command still answers
  // null.
  if (report) report(kind->get<std::string>(), *width, *height);
  return "null";
}

CommandResult get_hud_snapshot(const nlohmann::json&, HudCommandRuntime& runtime) {
  return runtime.engine.with_lock(
      [](EngineState& engine) { return hud_snapshot_to_json(current_hud_snapshot(engine)); });
}

CommandResult hud_click_grid_cell(const nlohmann::json& args, HudCommandRuntime& runtime) {
  constexpr std::string_view kCommand = "hud_click_grid_cell";
  const auto index = args.find("index");
  if (index == args.end()) return std::unexpected(invalid_argument(kCommand, "index", library_msg::kMissing));
  // Accepts any unsigned integer, or a signed one that is not negative. A float such as 2.0 is
  // refused, because is_number_integer is false for it.
  if (!index->is_number_integer() || (!index->is_number_unsigned() && index->get<std::int64_t>() < 0))
    return std::unexpected(invalid_argument(kCommand, "index", "expected a non-negative integer"));
  const auto cell = index->get<std::uint64_t>();
  const std::uint64_t now_ms = runtime.clock.now_ms();
  UiNotifications notifications;
  {
    auto engine = runtime.engine.lock();
    const auto* grid = std::get_if<GridOverlay>(&engine->overlay);
    // A grid that is not on screen, an index out of range and an empty cell are all ignored, and
    // the command still answers null.
    if (grid != nullptr && cell < grid->cells.size() && grid->cells[cell].action.kind != ActionKind::None) {
      const Action action = grid->cells[cell].action;
      // The grid closes before its action runs, so its snapshot comes ahead of anything the action
      // adds to the notifications.
      engine->overlay = IdleOverlay{};
      notifications.push_back(build_hud_snapshot(*engine));
      // Through the engine's action seam, as a key press would: the action's toast included.
      engine->hooks.actions->perform_action_with_toast(*engine, kGridClickButtonId, action, now_ms,
                                                       runtime.backend, notifications);
    }
  }
  runtime.publisher.publish_ui_events(notifications);
  return "null";
}

// Stops dictation under the lock and reads the stop revision in the same lock. The broadcast and
// the publishing happen after the lock is released.
CommandResult emergency_stop_voice(const nlohmann::json&, HudCommandRuntime& runtime) {
  EngineReply reply;
  std::uint64_t revision = 0;
  {
    auto engine = runtime.engine.lock();
    reply = stop_voice_now(*engine, runtime.backend);
    revision = engine->voice_stop_revision;
  }
  runtime.sources.broadcast_voice_capture(revision, reply.voice_capture);
  runtime.publisher.publish_ui_events(reply.notifications);
  return "null";
}

}  // namespace zx
