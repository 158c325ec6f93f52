#pragma once

// Which button plays which key of the phone keypad: the raw pad name of a button (its role, else the name
// its trigger key implies), the pad control that name stands for, and the questions built on them.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "model/action.hpp"
#include "model/library.hpp"

namespace zx {

// Pad control names: "0".."9", "symbols", "mode", "left", "confirm", "right", "back".
// Names shown on the pad ("left", "right", "confirm", "mode", "back", and "exit"/"exit_mode" added when
// the pad opens), in byte order of the name.
using NineKeyNames = std::map<std::string, std::string>;

// The button's role when not empty, else the name its trigger key implies ("up", "ok", "star", "3"...).
std::optional<std::string> button_pad_name(const Button& button);

// "0".."9" give themselves, "ok" -> "confirm", "star" -> "symbols", "hash" -> "mode"; "left", "right" and
// "back" give themselves; anything else none. Exact comparison.
std::optional<std::string_view> pad_control_name(std::string_view raw_name);

// The button's pad control is "back".
bool is_back_button(const Button& button);

// With empty bindings: the button has a default pad control; otherwise some binding names its id.
bool button_is_pad_key(const KeyBindings& bindings, const Button& button);

// The control a press of `button` means: the first binding (in control-name order) whose button id is the
// button's id; with empty bindings, the button's default control. None when the button is no pad key.
std::optional<std::string_view> pad_control_of_button(const KeyBindings& bindings, const Button& button);

// The names of the "left", "right", "confirm", "mode" and "back" keys among `buttons`; the first wins.
NineKeyNames build_pad_key_names(const KeyBindings& bindings, std::span<const Button> buttons);

}  // namespace zx
