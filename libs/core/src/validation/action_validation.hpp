#pragma once

// Whether an action is complete and sensible enough to be saved or tried: key names the system can
// press, text lengths, app ids, grids of nine allowed cells, macros of up to eight steps. Every check
// answers the first failing rule's message; nothing is changed.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/action.hpp"

namespace zx {

// Success, or the user-facing message of the first rule that fails.
using ValidationResult = std::expected<void, std::string>;

// The platform name of the running backend; "darwin" or "macos" refuses keys macOS cannot press.
// Without a platform name that refusal is skipped.
using PlatformName = std::optional<std::string_view>;

ValidationResult validate_action(const Action& action, PlatformName platform);

// The canonical form of a key name: itself for the fixed names, "f" and the decimal number for a
// function key given with leading zeros or a "+" ("f01", "f+5" → "f1", "f5"); nothing when the name
// is not a key the system can press. Key names are case-sensitive.
std::optional<std::string> canonical_key_name(std::string_view key);

// The key names a shortcut may use besides single characters and function keys, and the modifier names,
// in the order they are listed to users.
std::span<const std::string_view> named_key_names();
std::span<const std::string_view> modifier_key_names();

// 1 to 128 keys, each a known key name and none naming the same key as an earlier one (compared in
// canonical form), and on macOS none of print_screen and F21 to F24.
ValidationResult validate_shortcut_keys(std::span<const std::string> keys, PlatformName platform);

// A Shortcuts shortcut name: not blank after trimming, at most 120 characters, no character at or below
// U+001F.
bool is_valid_shortcut_name(std::string_view name);

// A bundle id or "exe:" plus an executable name, trimmed; the executable form lower-cased.
std::expected<std::string, std::string> normalize_app_id(std::string_view app_id);

// Mouse-move bindings; with a toggle button (the id of the button that opens the mode), that button
// may not also move or confirm.
ValidationResult validate_mouse_move_spec(const MouseMoveSpec& spec,
                                          std::optional<std::string_view> toggle_button_id);

// The display labels of the required nine-key pad controls that are unbound or bound to an empty
// button id, in pad order: "0" to "9", "*", "#", "左", "确定", "右".
class MissingNineKeyLabels {
 public:
  explicit MissingNineKeyLabels(const KeyBindings& bindings) : bindings_(&bindings) {}
  // The next missing label, or nothing when the rest are bound.
  std::optional<std::string_view> next();

 private:
  const KeyBindings* bindings_;
  std::size_t index_ = 0;
};

inline MissingNineKeyLabels next_missing_nine_key_label(const KeyBindings& bindings) {
  return MissingNineKeyLabels(bindings);
}

// All missing labels at once.
std::vector<std::string_view> missing_nine_key_labels(const KeyBindings& bindings);

// The engine's refusal of an incomplete nine-key pad: the labels joined with "、" in the fixed sentence.
std::string nine_key_incomplete_message(const std::vector<std::string_view>& labels);

// The common-action targets a grid cell or macro step may not name.
inline constexpr std::string_view kAppSwitcherTarget = "app_switcher";

}  // namespace zx
