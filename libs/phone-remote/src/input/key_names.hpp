#pragma once

// The key names a phone may send and the one canonical name each folds into (what `key_event` of the
// input host receives).

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zx {

// In the order lists of held modifiers are built.
inline constexpr std::array<std::string_view, 4> kModifierNames = {"ctrl", "shift", "alt", "cmd"};

bool is_modifier_name(std::string_view name);

// Trims, lower-cases and folds aliases; nothing for a name that is no key. One blank is "space". A
// function key is written without leading zeros or plus sign ("F05" and "f+5" are "f5"), so that one
// key has one name while it is held.
std::optional<std::string> key_for_name(std::string_view text);

}  // namespace zx
