/*
 * Turns a phone's key name into the single canonical name handed to the input host. key_for_name
 * trims blanks, lower-cases ASCII letters and replaces at most one alias. It then accepts
 * modifiers, shift, single letters, digits and listed punctuation, the named keys, or function
 * keys f1 to f24; anything else yields nothing.
 */
#include "input/key_names.hpp"

#include <algorithm>
#include <utility>

namespace zx {
namespace {

// Searched in order and applied once, so an alias never maps through a second alias; the first
// match wins.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"cmd", "cmd"},
    {"win", "cmd"},
    {"meta", "cmd"},
    {"super", "cmd"},
    {"command", "cmd"},
    {"windows", "cmd"},
    {"ctrl", "ctrl"},
    {"control", "ctrl"},
    {"alt", "alt"},
    {"opt", "alt"},
    {"option", "alt"},
    {"enter", "enter"},
    {"return", "enter"},
    {"spacebar", "space"},
    {"prtsc", "print_screen"},
    {"printscreen", "print_screen"},
    {"minus", "-"},
    {"quote", "'"},
    {"slash", "/"},
    {"grave", "`"},
    {"backquote", "`"},
    {"semicolon", ";"},
    {"escape", "esc"},
    {"del", "delete"},
    {"ins", "insert"},
    {"back", "backspace"},
    {"pgup", "pageup"},
    {"page_up", "pageup"},
    {"pgdn", "pagedown"},
    {"page_down", "pagedown"},
    {"arrowup", "up"},
    {"arrowdown", "down"},
    {"arrowleft", "left"},
    {"arrowright", "right"},
    {"equal", "="},
    {"equals", "="},
    {"comma", ","},
    {"period", "."},
    {"backslash", "\\"},
    {"bracketleft", "["},
    {"bracketright", "]"},
};

constexpr std::string_view kNamedKeys[] = {
    "up",    "down",  "left",   "right",  "esc",    "tab",      "end",       "home",
    "enter", "space", "delete", "insert", "pageup", "pagedown", "backspace", "print_screen"};

// Single characters accepted besides a to z and 0 to 9; they are exactly what the punctuation
// aliases produce.
constexpr std::string_view kPunctuation = "',-./;=[]\\`";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// "f" + optional "+" + digits naming 1..24; the canonical text has no sign and no leading zeros.
std::optional<std::string> function_key(std::string_view name) {
  if (name.size() < 2 || name[0] != 'f') return std::nullopt;
  std::string_view digits = name.substr(1);
  // The size check above keeps digits non-empty here; "f+" alone ends up empty and is refused
  // below.
  if (digits.front() == '+') digits.remove_prefix(1);
  // At most eight digits, so the running int cannot overflow. Leading zeros count toward the cap:
  // "f05" becomes "f5", but "f000000001" is refused.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  int number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > 24) return std::nullopt;
  return "f" + std::to_string(number);
}

}  // namespace

bool is_modifier_name(std::string_view name) {
  return std::ranges::find(kModifierNames, name) != kModifierNames.end();
}

std::optional<std::string> key_for_name(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  // Text made only of blanks: exactly one space is the space key, while empty text or any other
  // all-blank text, such as a tab, is no key.
  if (begin == end) {
    if (text == " ") return "space";
    return std::nullopt;
  }
  std::string name(text.substr(begin, end - begin));
  // Only ASCII letters are lowered; other bytes stay as they are and fail the checks below.
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [alias, canonical] : kAliases) {
    if (name == alias) {
      name = canonical;
      break;
    }
  }
  if (is_modifier_name(name) || name == "shift") return name;
  // A single character after folding: "A" becomes "a" and is accepted, while "+" is refused.
  if (name.size() == 1) {
    const char c = name[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || kPunctuation.find(c) != std::string_view::npos)
      return name;
    return std::nullopt;
  }
  if (std::ranges::find(kNamedKeys, name) != std::end(kNamedKeys)) return name;
  return function_key(name);
}

}  // namespace zx
