/*
 * Maps key names to Mac virtual key codes and modifier names to event flag masks. A single name
 * table feeds code lookup and the name list; a modifier table, indexed by the bit each modifier
 * uses in the held-modifier set, feeds name-to-bit, name-to-flags and bit-set-to-flags
 * conversions. key_class_flags adds the flags some keys carry by themselves from their code. All
 * lookups are linear scans of constant arrays.
 */
#include "keys/mac_key_codes.hpp"

#include <algorithm>
#include <array>

namespace zx {
namespace {

using namespace std::string_view_literals;

struct KeyCode {
  std::string_view name;
  std::uint16_t code;
};

// The virtual key codes of the Mac keyboard (ANSI layout positions).
constexpr std::array<KeyCode, 111> kKeyCodes = {{
    // letters
    {"a", 0},
    {"s", 1},
    {"d", 2},
    {"f", 3},
    {"h", 4},
    {"g", 5},
    {"z", 6},
    {"x", 7},
    {"c", 8},
    {"v", 9},
    {"b", 11},
    {"q", 12},
    {"w", 13},
    {"e", 14},
    {"r", 15},
    {"y", 16},
    {"t", 17},
    {"o", 31},
    {"u", 32},
    {"i", 34},
    {"p", 35},
    {"l", 37},
    {"j", 38},
    {"k", 40},
    {"n", 45},
    {"m", 46},
    // digits
    {"1", 18},
    {"2", 19},
    {"3", 20},
    {"4", 21},
    {"6", 22},
    {"5", 23},
    {"9", 25},
    {"7", 26},
    {"8", 28},
    {"0", 29},
    // punctuation
    {"=", 24},
    {"-", 27},
    {"]", 30},
    {"[", 33},
    {"'", 39},
    {";", 41},
    {"\\", 42},
    {",", 43},
    {"/", 44},
    {".", 47},
    {"`", 50},
    // function keys
    {"f1", 122},
    {"f2", 120},
    {"f3", 99},
    {"f4", 118},
    {"f5", 96},
    {"f6", 97},
    {"f7", 98},
    {"f8", 100},
    {"f9", 101},
    {"f10", 109},
    {"f11", 103},
    {"f12", 111},
    {"f13", 105},
    {"f14", 107},
    {"f15", 113},
    {"f16", 106},
    {"f17", 64},
    {"f18", 79},
    {"f19", 80},
    {"f20", 90},
    // editing and navigation
    {"enter", 36},
    {"tab", 48},
    {"space", 49},
    {"backspace", 51},
    {"esc", 53},
    {"delete", 117},
    {"insert", 114},
    {"home", 115},
    {"end", 119},
    {"pageup", 116},
    {"pagedown", 121},
    {"left", 123},
    {"right", 124},
    {"down", 125},
    {"up", 126},
    {"menu", 110},
    {"caps_lock", 57},
    {"pause", 113},
    {"scroll_lock", 107},
    // modifiers as keys
    {"cmd", 55},
    {"rcmd", 54},
    {"shift", 56},
    {"rshift", 60},
    {"alt", 58},
    {"ralt", 61},
    {"ctrl", 59},
    {"rctrl", 62},
    // keypad
    {"num_0", 82},
    {"num_1", 83},
    {"num_2", 84},
    {"num_3", 85},
    {"num_4", 86},
    {"num_5", 87},
    {"num_6", 88},
    {"num_7", 89},
    {"num_8", 91},
    {"num_9", 92},
    {"num_dec", 65},
    {"num_mul", 67},
    {"num_add", 69},
    {"num_div", 75},
    {"num_enter", 76},
    {"num_sub", 78},
    {"num_lock", 71},
}};

// Built at compile time from kKeyCodes in the same order, so mac_key_names lists names in table
// order without copying at run time.
constexpr auto kKeyNames = [] {
  std::array<std::string_view, kKeyCodes.size()> names{};
  for (std::size_t i = 0; i < kKeyCodes.size(); ++i) names[i] = kKeyCodes[i].name;
  return names;
}();

struct Modifier {
  std::string_view name;
  std::uint64_t flags;
};

// In bit order of the held-modifier set.
constexpr std::array<Modifier, 8> kModifiers = {{{"shift", kFlagShift},
                                                 {"ctrl", kFlagCtrl},
                                                 {"alt", kFlagAlt},
                                                 {"cmd", kFlagCmd},
                                                 {"rshift", kFlagRShift},
                                                 {"rctrl", kFlagRCtrl},
                                                 {"ralt", kFlagRAlt},
                                                 {"rcmd", kFlagRCmd}}};

}  // namespace

// Exact, case-sensitive match; the first entry with the name wins.
std::optional<std::uint16_t> mac_key_code(std::string_view name) {
  for (const KeyCode& k : kKeyCodes) {
    if (k.name == name) return k.code;
  }
  return std::nullopt;
}

// Points into the constant array, so the span stays valid for the whole program.
std::span<const std::string_view> mac_key_names() {
  return kKeyNames;
}

// Goes through modifier_bit so the flags and the bit of a name always come from the same entry.
std::uint64_t modifier_flags(std::string_view name) {
  const auto bit = modifier_bit(name);
  return bit ? kModifiers[*bit].flags : 0;
}

std::optional<unsigned> modifier_bit(std::string_view name) {
  for (unsigned i = 0; i < kModifiers.size(); ++i) {
    if (kModifiers[i].name == name) return i;
  }
  return std::nullopt;
}

// Example: held 0b1001 has bits 0 and 3 set, giving the shift flags ORed with the cmd flags; bits
// above 7 are ignored.
std::uint64_t held_modifier_flags(std::uint32_t held) {
  std::uint64_t flags = 0;
  for (unsigned i = 0; i < kModifiers.size(); ++i) {
    if ((held >> i) & 1u) flags |= kModifiers[i].flags;
  }
  return flags;
}

// Checks run in order and the first match returns. Example from the key table: left (123) gets Fn
// and keypad, insert (114) Fn and Help, home (115) and f1 (122) fall in the 115 to 122 range and
// get Fn, f5 (96) is in kFn and gets Fn, and num_0 (82) gets keypad only.
std::uint64_t key_class_flags(std::uint16_t code) {
  if (code >= 123 && code <= 126) return kFlagSecondaryFn | kFlagNumericPad;
  if (code == 114) return kFlagSecondaryFn | kFlagHelp;
  constexpr std::array<std::uint16_t, 15> kFn = {63, 64, 71,  79,  80,  90,  96, 97,
                                                 98, 99, 100, 101, 103, 105, 106};
  constexpr std::array<std::uint16_t, 4> kFnMore = {107, 109, 111, 113};
  if (std::ranges::find(kFn, code) != kFn.end() || std::ranges::find(kFnMore, code) != kFnMore.end() ||
      (code >= 115 && code <= 122)) {
    return kFlagSecondaryFn;
  }
  constexpr std::array<std::uint16_t, 17> kKeypad = {65, 67, 69, 75, 76, 78, 81, 82, 83,
                                                     84, 85, 86, 87, 88, 89, 91, 92};
  if (std::ranges::find(kKeypad, code) != kKeypad.end()) return kFlagNumericPad;
  return 0;
}

}  // namespace zx
