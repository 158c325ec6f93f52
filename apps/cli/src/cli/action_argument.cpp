/*
 * Turns the --action argument text into a validated Action and holds the rules for which gestures
 * each action kind may sit on. parse_action_arg works in three stages: JSON parsing with duplicate
 * keys marked, field reading, then validation for this build's platform. It wraps each failure in
 * a CliError, using kUsage for malformed text and kRefused for a well-formed but invalid action.
 * The gesture checks and the warning compare the kind's trait bits against gesture_bit's
 * translation of the Gesture. button_action and override_gesture map a gesture onto a button's
 * stored action slot and onto an app-layer override key.
 */
#include "cli/action_argument.hpp"

#include <cstdint>

#include "backend/platform_backend.hpp"
#include "cli/cli_messages.hpp"
#include "json/json_fields.hpp"
#include "json/json_parse.hpp"
#include "model/action_kind_traits.hpp"
#include "validation/action_validation.hpp"

namespace zx {
namespace {

using enum ActionKind;

std::string joined(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

// kTap and any value outside the listed cases fall through to the tap bit.
std::uint8_t gesture_bit(Gesture gesture) {
  switch (gesture) {
    case Gesture::kDouble:
      return kGestureDouble;
    case Gesture::kHold:
      return kGestureHold;
    case Gesture::kTap:
      break;
  }
  return kGestureTap;
}

}  // namespace

std::expected<Action, CliError> parse_action_arg(std::string_view text) {
  auto parsed = parse_json_marking_duplicates(text);
  if (!parsed) {
    return std::unexpected(make_cli_error(CliExit::kUsage, joined(cli_text::kActionNotJson, parsed.error()),
                                          cli_text::kActionExampleHint));
  }
  nlohmann::json value = std::move(*parsed);
  // A bare JSON string "x" becomes {"kind":"x"}, so both forms go through the same field reader
  // and the same validation.
  if (value.is_string()) value = nlohmann::json{{"kind", value.get<std::string>()}};
  // Stored files may hold the positional (array) form; an argument is an object or a kind's name.
  if (!value.is_object()) {
    return std::unexpected(
        make_cli_error(CliExit::kUsage,
                       joined(cli_text::kActionFieldsInvalid, jsonf::invalid_type(value, "struct RawAction")),
                       cli_text::kActionFieldsHint));
  }
  auto action = read_action(value);
  if (!action) {
    return std::unexpected(make_cli_error(CliExit::kUsage,
                                          joined(cli_text::kActionFieldsInvalid, action.error()),
                                          cli_text::kActionFieldsHint));
  }
  // Validation runs only after the fields were read, and against the platform this binary was
  // built for. Its failure is kRefused rather than kUsage because the text itself was well formed.
  if (auto valid = validate_action(*action, built_platform_name()); !valid) {
    return std::unexpected(make_cli_error(CliExit::kRefused, joined(cli_text::kActionInvalid, valid.error()),
                                          cli_text::kActionInvalidHint));
  }
  return std::move(*action);
}

std::expected<void, CliError> check_key_gesture(Gesture gesture, const Action& action) {
  const ActionKindTraits& traits = action_kind_traits(action.kind);
  // Allowed when the gesture's bit is among the kind's gesture bits.
  if ((traits.gestures & gesture_bit(gesture)) != 0) return {};
  // A tap-only kind gets the tap hint. Any other refusal is treated as a hold-only kind, and the
  // message is picked by whether the kind is HoldSingle.
  if (traits.gestures == kGestureTap) {
    return std::unexpected(make_cli_error_static(CliExit::kRefused, cli_text::kNoVoiceOrMouseOnDoubleOrHold,
                                                 cli_text::kUseTapHint));
  }
  const std::string_view text =
      action.kind == HoldSingle ? cli_text::kHoldSingleOnlyOnHold : cli_text::kRepeatSingleOnlyOnHold;
  return std::unexpected(make_cli_error_static(CliExit::kRefused, text, cli_text::kUseHoldHint));
}

std::expected<void, CliError> check_layer_gesture(Gesture gesture, const Action& action) {
  // Only a kind whose bits are exactly the hold bit is refused. A tap-only kind therefore passes
  // here on double or hold, unlike in check_key_gesture.
  if ((action_kind_traits(action.kind).gestures & gesture_bit(gesture)) == 0 &&
      action_kind_traits(action.kind).gestures == kGestureHold) {
    return std::unexpected(
        make_cli_error_static(CliExit::kRefused, cli_text::kLayerLongOnlyKinds, cli_text::kUseHoldHint));
  }
  return {};
}

std::optional<std::string> gesture_warning(const Button& button, Gesture gesture) {
  // Example: hold set to RepeatSingle while the tap action's kind is not repeatable gives the
  // repeat warning. The HoldSingle test below is never reached in this case.
  if (gesture == Gesture::kHold && button.long_action.kind == RepeatSingle) {
    if (!action_kind_traits(button.action.kind).repeatable) return std::string(cli_text::kRepeatWarning);
    return std::nullopt;
  }
  if (button.long_action.kind == HoldSingle) {
    // A HoldSingle long action is quiet only when tap is a Shortcut and double is None; every
    // other combination warns.
    if (button.action.kind == Shortcut && button.double_action.kind == None) return std::nullopt;
    return std::string(cli_text::kHoldSingleWarning);
  }
  return std::nullopt;
}

void add_warning(nlohmann::json& result, std::string_view text) {
  result["warning"] = std::string(text);
}

// Returns a reference into the button, so callers assign through it; tap and unlisted values give
// the tap action.
Action& button_action(Button& button, Gesture gesture) {
  switch (gesture) {
    case Gesture::kDouble:
      return button.double_action;
    case Gesture::kHold:
      return button.long_action;
    case Gesture::kTap:
      break;
  }
  return button.action;
}

// Mapping: double to Double, hold to Long, tap and unlisted values to Single.
OverrideGesture override_gesture(Gesture gesture) {
  switch (gesture) {
    case Gesture::kDouble:
      return OverrideGesture::Double;
    case Gesture::kHold:
      return OverrideGesture::Long;
    case Gesture::kTap:
      break;
  }
  return OverrideGesture::Single;
}

}  // namespace zx
