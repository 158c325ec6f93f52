/*
 * Carries out an Action for a button press. Each kind either calls the platform backend, or
 * changes EngineState and pushes a HUD snapshot into the notifications. The state touched is
 * shared across presses: held_keys and release_on_up for held keys, overlay for the grid, cheat
 * sheet, nine-key pad and toasts, macro_run for the steps still pending, and mouse_move for
 * mouse-move mode. Calls that wait for a child process go through run_slow and may run on the
 * worker. The wrappers differ on failure: perform_action_with_toast adds a toast overlay and
 * returns a bool, while run_action_now pushes only the toast and hands back the error.
 */
#include "engine/action_execution.hpp"

#include <algorithm>
#include <array>

#include "backend/platform_backend.hpp"
#include "base/try.hpp"
#include "engine/active_remote.hpp"
#include "engine/app_identity.hpp"
#include "engine/app_switcher.hpp"
#include "engine/cheat_sheet.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/library_change.hpp"
#include "engine/mouse_move_entry.hpp"
#include "ninekey/nine_key_state.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Left and right variants of the four modifiers; is_modifier_key compares names against this list
// exactly.
constexpr std::array<std::string_view, 8> kModifierKeys = {"ctrl",  "alt",  "shift",  "cmd",
                                                           "rctrl", "ralt", "rshift", "rcmd"};

// Calls that wait for a child process go to the worker when there is one.
ActionResult run_slow(EngineState& engine, const PlatformBackend& backend,
                      std::function<ActionResult(const PlatformBackend&)> call) {
  // Once the call is posted, this returns success at once, and the posted call's own result never
  // reaches this caller. Without a worker, the call runs synchronously here.
  if (engine.hooks.worker) {
    engine.hooks.worker->post(std::move(call));
    return {};
  }
  return call(backend);
}

ActionResult perform_hold(EngineState& engine, std::string_view button_id, const Action& action,
                          std::uint64_t now_ms, const PlatformBackend& backend) {
  const std::string id(button_id);
  // saturating_add keeps the auto-release time from wrapping when now_ms is near the top of
  // uint64_t.
  const HeldKeys entry{action.keys, saturating_add(now_ms, kHoldAutoReleaseMs)};
  // In HoldMode::Hold every press records the keys and adds the id to release_on_up. In any other
  // mode the id is removed from release_on_up and the press toggles: an existing entry is
  // released, and otherwise the keys are recorded and pressed.
  if (action.mode == HoldMode::Hold) {
    if (auto previous = engine.held_keys.find(id); previous != engine.held_keys.end()) {
      // Keys of the replaced entry that the new one does not hold would otherwise stay down unrecorded.
      std::vector<std::string> dropped;
      // For example, a previous entry of ctrl and shift replaced by one of only ctrl puts shift in
      // the dropped list and releases it; the result of that release is ignored.
      for (const std::string& key : previous->second.keys) {
        if (std::ranges::find(action.keys, key) == action.keys.end()) dropped.push_back(key);
      }
      if (!dropped.empty()) (void)backend.hold_key_combo(dropped, false);
    }
    engine.held_keys.insert_or_assign(id, entry);
    engine.release_on_up.insert(id);
    return backend.hold_key_combo(action.keys, true);
  }
  engine.release_on_up.erase(id);
  // extract removes the entry and releases the keys recorded at press time, which can differ from
  // action.keys.
  if (auto held = engine.held_keys.extract(id)) return backend.hold_key_combo(held.mapped().keys, false);
  engine.held_keys.insert_or_assign(id, entry);
  return backend.hold_key_combo(action.keys, true);
}

ActionResult perform_page_scroll(EngineState& engine, const Action& action, const PlatformBackend& backend) {
  // If the front app has an entry with page_scroll set, chat scrolling is tried first. A handled
  // scroll ends the action, an unhandled one falls through to the system action, and an error is
  // returned as it is. With no front app or no entry, the system action runs directly.
  if (auto front = backend.frontmost_bundle_id()) {
    const ChatFocusAppEntry* entry = chat_focus_app_entry(engine, *front);
    if (entry != nullptr && entry->page_scroll) {
      // The composer spec is passed only when the entry's mode is "manual".
      const std::optional<UiElementSpec> composer =
          entry->mode == "manual" ? entry->spec : std::optional<UiElementSpec>{};
      auto handled = backend.scroll_chat_history(trim_white_space(*front), entry->history_spec, composer,
                                                 action.target == "page_up");
      if (!handled) return std::unexpected(std::move(handled.error()));
      if (*handled) return {};
    }
  }
  return backend.run_system_action(action.target);
}

ActionResult open_grid(EngineState& engine, const Action& action, UiNotifications& notifications) {
  // The selection starts on the first cell whose action is not None; if every cell is None, or
  // there are no cells, it starts at 0.
  const auto first = std::ranges::find_if(
      action.cells, [](const GridCell& cell) { return cell.action.kind != ActionKind::None; });
  const std::size_t selected =
      first == action.cells.end() ? 0 : static_cast<std::size_t>(first - action.cells.begin());
  engine.overlay = GridOverlay{action.target, action.cells, selected};
  notifications.push_back(build_hud_snapshot(engine));
  return {};
}

ActionResult open_cheat_sheet(EngineState& engine, std::uint64_t now_ms, UiNotifications& notifications) {
  const auto active = active_remote_and_profile(engine);
  // With no active remote and profile, nothing opens and the result is still success.
  if (!active) return {};
  const Remote& remote = *active->remote;
  const Profile& profile = *active->profile;
  const AppLayer* layer = front_app_layer(engine, remote.voice.app_layers_enabled, profile.app_layers);
  CheatSheetOverlay sheet;
  sheet.remote_name = remote.name;
  sheet.remote_id = remote.id;
  sheet.profile_id = profile.id;
  // When a front app layer applies, the title combines the profile name with the layer name.
  sheet.profile_name = layer == nullptr ? profile.name
                                        : engine_msg::fill_message(engine_msg::kCheatSheetLayerTitle,
                                                                   {profile.name, layer->name});
  sheet.layer_id = layer == nullptr ? std::string() : layer->id;
  sheet.entries = build_cheat_sheet_entries(profile.buttons, layer);
  sheet.opened_at_ms = now_ms;
  engine.overlay = std::move(sheet);
  notifications.push_back(build_hud_snapshot(engine));
  return {};
}

ActionResult start_macro(EngineState& engine, std::string_view button_id, const Action& action,
                         std::uint64_t now_ms, const PlatformBackend& backend,
                         UiNotifications& notifications) {
  // Any macro already running is cancelled first, even when the new macro has no steps.
  engine.macro_run.reset();
  if (action.steps.empty()) return {};
  const MacroStep first = action.steps.front();
  std::deque<MacroStep> rest(action.steps.begin() + 1, action.steps.end());
  // The first step runs at once. If it fails, ZX_TRY returns its error and the remaining steps are
  // never queued.
  ZX_TRY(perform_action(engine, button_id, first.action, now_ms, backend, notifications));
  if (!rest.empty()) {
    // The remaining steps come due at now_ms plus the first step's delay, capped at
    // kMacroStepDelayCapMs.
    engine.macro_run =
        MacroRun{std::string(button_id), std::move(rest),
                 saturating_add(now_ms, std::min<std::uint64_t>(first.delay_ms, kMacroStepDelayCapMs))};
  }
  return {};
}

ActionResult open_nine_key_pad(EngineState& engine, std::string_view button_id, const Action& action,
                               UiNotifications& notifications) {
  const auto active = active_remote_and_profile(engine);
  const std::span<const Button> buttons =
      active ? std::span<const Button>(active->profile->buttons) : std::span<const Button>();
  // Without an active profile the pad gets an empty button span, and the last argument reports
  // whether a pinyin dictionary is loaded.
  auto state = open_nine_key(action.nine_key_spec, buttons, button_id, engine.pinyin_dictionary != nullptr);
  if (!state) return std::unexpected(std::move(state.error()));
  engine.overlay = std::move(*state);
  notifications.push_back(build_hud_snapshot(engine));
  return {};
}

ActionResult perform_mouse(const Action& action, const PlatformBackend& backend) {
  // A double click is one backend call. Other buttons press and then release, and a failed press
  // skips the release.
  if (action.mouse_button == MouseTarget::LeftDouble) return backend.double_click();
  const MouseButton code = mouse_button_code(action.mouse_button);
  ZX_TRY(backend.mouse_button(code, true));
  return backend.mouse_button(code, false);
}

ActionResult toggle_mouse_move(EngineState& engine, std::string_view button_id, const Action& action,
                               const PlatformBackend& backend, UiNotifications& notifications) {
  // Any mouse-move action leaves mouse-move mode while it is on, whichever button entered it.
  if (engine.mouse_move) {
    exit_mouse_move_mode(engine, backend, notifications);
    return {};
  }
  auto mode = enter_mouse_move_mode(engine, button_id, action.mouse_move_spec);
  if (!mode) return std::unexpected(std::move(mode.error()));
  engine.mouse_move = std::move(*mode);
  notifications.push_back(build_hud_snapshot(engine));
  return {};
}

void add_error_toast(std::string message, UiNotifications& notifications) {
  notifications.push_back(ToastNote{std::move(message), true});
}

}  // namespace

bool is_modifier_key(std::string_view name) {
  return std::ranges::find(kModifierKeys, name) != kModifierKeys.end();
}

// Left and LeftDouble both fall to the default and map to MouseButton::Left.
MouseButton mouse_button_code(MouseTarget target) {
  switch (target) {
    case MouseTarget::Right:
      return MouseButton::Right;
    case MouseTarget::Middle:
      return MouseButton::Middle;
    default:
      return MouseButton::Left;
  }
}

std::vector<std::string> non_modifier_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> out;
  // The non-modifier keys keep their original order.
  for (const std::string& key : keys) {
    if (!is_modifier_key(key)) out.push_back(key);
  }
  return out;
}

ActionResult perform_action(EngineState& engine, std::string_view button_id, const Action& action,
                            std::uint64_t now_ms, const PlatformBackend& backend,
                            UiNotifications& notifications) {
  switch (action.kind) {
    // These four kinds are no-ops here and return success.
    case ActionKind::None:
    case ActionKind::Voice:
    case ActionKind::RepeatSingle:
    case ActionKind::HoldSingle:
      return {};
    case ActionKind::Shortcut:
      return backend.press_key_combo(action.keys);
    case ActionKind::Common:
      // Only app_switcher, page_up and page_down are handled specially; every other Common target
      // goes to run_system_action.
      if (action.target == "app_switcher")
        return open_app_switcher(engine, button_id, now_ms, backend, notifications);
      if (action.target == "page_up" || action.target == "page_down")
        return perform_page_scroll(engine, action, backend);
      return backend.run_system_action(action.target);
    case ActionKind::Hold:
      return perform_hold(engine, button_id, action, now_ms, backend);
    case ActionKind::ToggleApp:
      // The lambda captures by value, so it stays valid after this action is gone when it runs
      // later on the worker.
      return run_slow(engine, backend, [target = action.target](const PlatformBackend& b) {
        return b.show_or_hide_app(target);
      });
    case ActionKind::File:
      return run_slow(engine, backend,
                      [target = action.target, app = action.application](const PlatformBackend& b) {
                        // An empty application is passed as nullopt.
                        return b.open_target(target, app.empty() ? std::nullopt : std::optional(app));
                      });
    case ActionKind::MinimizeWindow:
      return backend.window_command(WindowCommand::Minimize);
    case ActionKind::CloseWindow:
      return backend.window_command(WindowCommand::Close);
    case ActionKind::QuitApp:
      return backend.window_command(WindowCommand::Quit);
    case ActionKind::Text:
      // The length is counted in characters through utf8_length. Text longer than kLongTypingChars
      // goes through run_slow; shorter text is typed synchronously.
      if (utf8_length(action.text) > kLongTypingChars) {
        return run_slow(engine, backend,
                        [text = action.text, enter = action.enter](const PlatformBackend& b) {
                          return b.type_text(text, enter);
                        });
      }
      return backend.type_text(action.text, action.enter);
    case ActionKind::Grid:
      return open_grid(engine, action, notifications);
    case ActionKind::NineKey:
      return open_nine_key_pad(engine, button_id, action, notifications);
    case ActionKind::CheatSheet:
      return open_cheat_sheet(engine, now_ms, notifications);
    case ActionKind::Macro:
      return start_macro(engine, button_id, action, now_ms, backend, notifications);
    case ActionKind::CycleProfile:
      return switch_profile(engine, now_ms, backend, notifications);
    case ActionKind::UiElement:
      return backend.activate_ui_element(action.application, action.op, action.ui_element_spec);
    case ActionKind::AppMenu:
      return backend.press_menu_item(action.application, action.app_menu_spec.path);
    case ActionKind::Mouse:
      return perform_mouse(action, backend);
    case ActionKind::MouseMove:
      return toggle_mouse_move(engine, button_id, action, backend, notifications);
    case ActionKind::MacShortcut:
      return run_slow(engine, backend,
                      [target = action.target](const PlatformBackend& b) { return b.run_shortcut(target); });
  }
  return {};
}

bool perform_action_with_toast(EngineState& engine, std::string_view button_id, const Action& action,
                               std::uint64_t now_ms, const PlatformBackend& backend,
                               UiNotifications& notifications) {
  auto done = perform_action(engine, button_id, action, now_ms, backend, notifications);
  if (done) return true;
  // add_error_toast takes its string by value, so the error is copied before it is moved into the
  // toast overlay; the HUD snapshot is then pushed so the new overlay is shown.
  add_error_toast(done.error(), notifications);
  show_toast_overlay(engine.overlay, std::move(done.error()), true, now_ms);
  notifications.push_back(build_hud_snapshot(engine));
  return false;
}

ActionResult run_action_now(EngineState& engine, std::string_view button_id, const Action& action,
                            std::uint64_t now_ms, const PlatformBackend& backend,
                            UiNotifications& notifications) {
  // Unlike perform_action_with_toast, this leaves engine.overlay untouched and returns the error
  // to the caller.
  auto done = perform_action(engine, button_id, action, now_ms, backend, notifications);
  if (!done) add_error_toast(done.error(), notifications);
  return done;
}

bool EngineActionExecutor::perform_action_with_toast(EngineState& engine, std::string_view button_id,
                                                     const Action& action, std::uint64_t now_ms,
                                                     const PlatformBackend& backend,
                                                     UiNotifications& notifications) {
  // The zx:: qualifier is needed because, inside the member function, the unqualified name would
  // find this member itself.
  return zx::perform_action_with_toast(engine, button_id, action, now_ms, backend, notifications);
}

}  // namespace zx
