/*
 * Maps remote buttons to nine-key pad controls in two steps. The first step takes a raw pad name
 * from the button's role or from a fixed table of trigger keys; the second turns that name into a
 * control name. Non-empty key bindings replace this default mapping entirely and match by button
 * id. The pad state builds on these lookups to tell which control a key plays and which buttons to
 * name on the HUD.
 */
#include "ninekey/pad_controls.hpp"

#include <array>
#include <string>

namespace zx {
namespace {

struct TriggerName {
  std::string_view trigger;
  std::string_view name;
};

// Keyboard usages (page 7) and consumer controls (page 12) of the keys a remote's pad carries.
constexpr std::array<TriggerName, 36> kTriggerNames = {{
    {"hid:7:82", "up"},   {"hid:12:66", "up"},    {"hid:7:81", "down"},  {"hid:12:67", "down"},
    {"hid:7:80", "left"}, {"hid:12:68", "left"},  {"hid:7:79", "right"}, {"hid:12:69", "right"},
    {"hid:7:40", "ok"},   {"hid:7:88", "ok"},     {"hid:12:65", "ok"},   {"hid:7:41", "back"},
    {"hid:7:42", "back"}, {"hid:12:548", "back"}, {"hid:7:30", "1"},     {"hid:7:31", "2"},
    {"hid:7:32", "3"},    {"hid:7:33", "4"},      {"hid:7:34", "5"},     {"hid:7:35", "6"},
    {"hid:7:36", "7"},    {"hid:7:37", "8"},      {"hid:7:38", "9"},     {"hid:7:89", "1"},
    {"hid:7:90", "2"},    {"hid:7:91", "3"},      {"hid:7:92", "4"},     {"hid:7:93", "5"},
    {"hid:7:94", "6"},    {"hid:7:95", "7"},      {"hid:7:96", "8"},     {"hid:7:97", "9"},
    {"hid:7:39", "0"},    {"hid:7:98", "0"},      {"hid:7:85", "star"},  {"hid:7:204", "hash"},
}};

// Controls whose key names the HUD shows; digits and symbols are not listed.
constexpr std::array<std::string_view, 5> kNamedControls = {"left", "right", "confirm", "mode", "back"};

std::optional<std::string_view> default_control(const Button& button) {
  const auto raw = button_pad_name(button);
  if (!raw) return std::nullopt;
  return pad_control_name(*raw);
}

}  // namespace

std::optional<std::string> button_pad_name(const Button& button) {
  // A non-empty role wins over the trigger key and is returned unchecked; pad_control_name decides
  // whether it means a control.
  if (!button.role.empty()) return button.role;
  // Linear scan; the first row whose trigger string matches exactly wins.
  for (const auto& row : kTriggerNames) {
    if (row.trigger == button.trigger) return std::string(row.name);
  }
  return std::nullopt;
}

std::optional<std::string_view> pad_control_name(std::string_view raw_name) {
  static constexpr std::array<std::string_view, 10> kDigits = {"0", "1", "2", "3", "4",
                                                               "5", "6", "7", "8", "9"};
  for (std::string_view digit : kDigits) {
    if (raw_name == digit) return digit;
  }
  // Renames the remote's ok, star and hash keys; up and down have no control.
  if (raw_name == "ok") return "confirm";
  if (raw_name == "star") return "symbols";
  if (raw_name == "hash") return "mode";
  if (raw_name == "left") return "left";
  if (raw_name == "right") return "right";
  if (raw_name == "back") return "back";
  return std::nullopt;
}

bool is_back_button(const Button& button) {
  const auto control = default_control(button);
  return control && *control == "back";
}

bool button_is_pad_key(const KeyBindings& bindings, const Button& button) {
  return pad_control_of_button(bindings, button).has_value();
}

std::optional<std::string_view> pad_control_of_button(const KeyBindings& bindings, const Button& button) {
  // Empty bindings fall back to the default mapping. Otherwise defaults are ignored, so a button
  // that no binding names is no pad key.
  if (bindings.empty()) return default_control(button);
  for (const auto& [control, button_id] : bindings) {  // control-name order: the first binding wins
    if (button_id == button.id) return control;
  }
  return std::nullopt;
}

NineKeyNames build_pad_key_names(const KeyBindings& bindings, std::span<const Button> buttons) {
  NineKeyNames names;
  for (const Button& button : buttons) {
    const auto control = pad_control_of_button(bindings, button);
    if (!control) continue;
    for (std::string_view named : kNamedControls) {
      // try_emplace keeps the first button found for each control, in button order.
      if (*control == named) names.try_emplace(std::string(named), button.name);  // the first button wins
    }
  }
  return names;
}

}  // namespace zx
