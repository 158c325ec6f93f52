#pragma once

// The --action text of `keys set` and `layers set`, the gesture rules that tie action kinds to
// gestures, and the hints `keys set` attaches when a binding will not work as expected.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli_error.hpp"
#include "cli/command_tree.hpp"
#include "model/action.hpp"
#include "model/library.hpp"

namespace zx {

// JSON text -> validated action. A JSON string stands for an object holding only that "kind".
std::expected<Action, CliError> parse_action_arg(std::string_view text);

// The rule of `keys set`: voice and mouse only on tap; repeat_single and hold_single only on hold.
std::expected<void, CliError> check_key_gesture(Gesture gesture, const Action& action);

// The rule of `layers set`: repeat_single and hold_single only on hold.
std::expected<void, CliError> check_layer_gesture(Gesture gesture, const Action& action);

// At most one hint about the button as it stands after `gesture` was set.
std::optional<std::string> gesture_warning(const Button& button, Gesture gesture);

// Sets (adds or replaces) the "warning" member of a result object.
void add_warning(nlohmann::json& result, std::string_view text);

// The button's action for a gesture, and the app-layer override key it stands for.
Action& button_action(Button& button, Gesture gesture);
OverrideGesture override_gesture(Gesture gesture);

}  // namespace zx
