/*
 * Builds a MouseMoveMode from the active profile: which buttons act as up, down, left, right and
 * ok, which one backs out, and how the opener, ok and back are labelled. enter_mouse_move_mode
 * only reads the engine and returns either the mode or a user-facing message naming the failing
 * control. exit_mouse_move_mode clears engine.mouse_move, releases the left mouse button if the
 * mode held it, and pushes a fresh HUD snapshot.
 */
#include "engine/mouse_move_entry.hpp"

#include <array>
#include <utility>

#include "backend/platform_backend.hpp"
#include "engine/active_remote.hpp"
#include "engine/app_identity.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "model/key_ids.hpp"
#include "ninekey/pad_controls.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

struct Control {
  std::string_view name;
  std::string_view label;
};
// The order fixes the slots: indexes 0 to 4 become up, down, left, right and ok in
// enter_mouse_move_mode. Each label fills the error messages.
constexpr std::array<Control, 5> kControls = {
    {{"up", "上"}, {"down", "下"}, {"left", "左"}, {"right", "右"}, {"ok", "确定"}}};

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

const Button* button_by_id(const Profile& profile, std::string_view id) {
  for (const Button& button : profile.buttons) {
    if (button.id == id) return &button;
  }
  return nullptr;
}

std::string fill(std::string_view message, std::string_view label) {
  return engine_msg::fill_message(message, {label});
}

std::expected<const Button*, std::string> resolve_control(const Profile& profile, const KeyBindings& bindings,
                                                          const Control& control, std::string_view opener) {
  // An explicit, non-blank binding wins. Its trimmed id must not be the opener and must name a
  // button in the profile.
  if (auto bound = bindings.find(std::string(control.name));
      bound != bindings.end() && !is_blank(bound->second)) {
    const std::string_view id = trim_white_space(bound->second);
    if (id == opener) return std::unexpected(fill(engine_msg::kMouseMoveSameAsOpener, control.label));
    const Button* button = button_by_id(profile, id);
    if (button == nullptr) return std::unexpected(fill(engine_msg::kMouseMoveMissingButton, control.label));
    return button;
  }
  // Once any binding is given, every control must be bound, and the role fallback runs only when
  // bindings are empty. Example: bindings {up: b1} make down fail with the missing-binding
  // message.
  if (!bindings.empty()) return std::unexpected(fill(engine_msg::kMouseMoveMissingBinding, control.label));
  // Fallback: the first rebindable button other than the opener whose role equals the control
  // name, ignoring ASCII case.
  for (const Button& button : profile.buttons) {
    if (is_rebindable_role(button.id) && button.id != opener && ascii_iequals(button.role, control.name))
      return &button;
  }
  return std::unexpected(fill(engine_msg::kMouseMoveNotFound, control.label));
}

}  // namespace

std::expected<MouseMoveMode, std::string> enter_mouse_move_mode(const EngineState& engine,
                                                                std::string_view opener_button_id,
                                                                const MouseMoveSpec& spec) {
  const auto active = active_remote_and_profile(engine);
  if (!active) return std::unexpected(std::string(engine_msg::kMouseMoveNoRemote));
  const Profile& profile = *active->profile;
  MouseMoveMode mode;
  mode.opener_button = std::string(opener_button_id);
  mode.opener_label = std::string(engine_msg::kMouseMoveOpenerLabel);
  // An opener missing from the profile keeps the default label and leaves opener_exits at its
  // default.
  if (const Button* opener = button_by_id(profile, opener_button_id)) {
    const AppLayer* layer =
        front_app_layer(engine, active->remote->voice.app_layers_enabled, profile.app_layers);
    const Button resolved = resolve_layer_button(*opener, layer);
    // The opener exits the mode only when, resolved through the front app's layer, it has no
    // action or is itself a mouse-move action.
    mode.opener_exits =
        resolved.action.kind == ActionKind::None || resolved.action.kind == ActionKind::MouseMove;
    if (!is_blank(opener->name)) mode.opener_label = opener->name;
  }
  std::array<const Button*, 5> buttons{};
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    auto button = resolve_control(profile, spec.bindings, kControls[i], opener_button_id);
    if (!button) return std::unexpected(std::move(button.error()));
    buttons[i] = *button;
  }
  // Pairwise check over the five slots; two controls on one button refuse the whole mode.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    for (std::size_t j = i + 1; j < buttons.size(); ++j) {
      if (buttons[i]->id == buttons[j]->id)
        return std::unexpected(std::string(engine_msg::kMouseMoveDuplicate));
    }
  }
  const auto is_control = [&](std::string_view id) {
    return std::ranges::any_of(buttons, [&](const Button* b) { return b->id == id; });
  };
  const Button* back = nullptr;
  // A back binding that is blank or names a control is ignored, and an unknown id yields null.
  // Either way the search below runs. No back button at all is not an error.
  if (auto bound = spec.bindings.find("back"); bound != spec.bindings.end() && !is_blank(bound->second)) {
    const std::string_view id = trim_white_space(bound->second);
    if (!is_control(id)) back = button_by_id(profile, id);
  }
  if (back == nullptr) {
    for (const Button& button : profile.buttons) {
      if (is_rebindable_role(button.id) && button.id != opener_button_id && !is_control(button.id) &&
          is_back_button(button)) {
        back = &button;
        break;
      }
    }
  }
  mode.up_button = buttons[0]->id;
  mode.down_button = buttons[1]->id;
  mode.left_button = buttons[2]->id;
  mode.right_button = buttons[3]->id;
  mode.ok_button = buttons[4]->id;
  // Ok falls back to a default label when its button has no name. back_label is set only from a
  // non-blank name.
  mode.ok_label = is_blank(buttons[4]->name) ? std::string(engine_msg::kMouseMoveOkLabel) : buttons[4]->name;
  if (back != nullptr) {
    mode.back_button = back->id;
    if (!is_blank(back->name)) mode.back_label = back->name;
  }
  return mode;
}

void exit_mouse_move_mode(EngineState& engine, const PlatformBackend& backend,
                          UiNotifications& notifications) {
  // Whether the left button is held is read before the reset discards it. The release is sent
  // afterwards and its result ignored.
  const bool left_held = engine.mouse_move && engine.mouse_move->left_button_held;
  engine.mouse_move.reset();
  if (left_held) (void)backend.mouse_button(MouseButton::Left, false);
  notifications.push_back(build_hud_snapshot(engine));
}

}  // namespace zx
