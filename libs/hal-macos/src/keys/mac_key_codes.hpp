#pragma once

// Key names and what the Mac makes of them: virtual key codes, the modifier flags of the modifier names
// and the flags that some keys (arrows, function keys, keypad) carry by themselves.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zx {

// Modifier flag masks (generic mask plus the device bit of the side).
inline constexpr std::uint64_t kFlagShift = 0x20002;
inline constexpr std::uint64_t kFlagCtrl = 0x40001;
inline constexpr std::uint64_t kFlagAlt = 0x80020;
inline constexpr std::uint64_t kFlagCmd = 0x100008;
inline constexpr std::uint64_t kFlagRShift = 0x20004;
inline constexpr std::uint64_t kFlagRCtrl = 0x42000;
inline constexpr std::uint64_t kFlagRAlt = 0x80040;
inline constexpr std::uint64_t kFlagRCmd = 0x100010;

inline constexpr std::uint64_t kFlagSecondaryFn = 0x800000;
inline constexpr std::uint64_t kFlagNumericPad = 0x200000;
inline constexpr std::uint64_t kFlagHelp = 0x400000;

// The virtual key code of an exact key name (lower case, no trimming); nothing for any other text.
std::optional<std::uint16_t> mac_key_code(std::string_view name);

// All names that have a key code, in table order.
std::span<const std::string_view> mac_key_names();

// The flags of a modifier name ("shift" … "rcmd"); 0 for every other name.
std::uint64_t modifier_flags(std::string_view name);

// The bit of a modifier name in the held-modifier set: shift 0, ctrl 1, alt 2, cmd 3, rshift 4, rctrl 5,
// ralt 6, rcmd 7; nothing for other names.
std::optional<unsigned> modifier_bit(std::string_view name);

// The OR of the flags of the modifiers whose bits are set.
std::uint64_t held_modifier_flags(std::uint32_t held);

// The flags a key carries by itself: arrows Fn|keypad, Help Fn|Help, function and navigation keys Fn,
// keypad keys keypad; 0 for every other code.
std::uint64_t key_class_flags(std::uint16_t code);

}  // namespace zx
