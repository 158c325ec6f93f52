/*
 * Checks actions before they are saved or run. validate_action dispatches on the action's kind to
 * a per-kind check, and the grid and macro checks call validate_action again for each nested cell
 * or step, so nested actions meet the same rules. Key names are checked against fixed tables and
 * compared in canonical form, with function keys normalised from forms like "f01". App ids are
 * normalised and refused when they name this application itself. Each check stops at the first
 * failing rule and returns its message, without changing the action; MissingNineKeyLabels walks
 * the fixed list of required pad controls through a pointer to bindings that must outlive it.
 */
#include "validation/action_validation.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "base/try.hpp"
#include "catalog/action_catalogs.hpp"
#include "model/action_kind_traits.hpp"
#include "model/key_ids.hpp"
#include "model/model_messages.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "validation/validation_messages.hpp"

namespace zx {
namespace {

namespace vmsg = validation_msg;

using namespace std::string_view_literals;

// Wraps a message as the error side of ValidationResult; every refusal here that needs no extra
// text goes through this.
ValidationResult fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// Embedded NUL bytes are searched for explicitly because a string_view counts them as ordinary
// characters.
bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

bool contains(std::span<const std::string_view> table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// Hold actions must name exactly one of these, and canonical_key_name returns them unchanged.
constexpr std::array kModifierNames = {"ctrl"sv,  "alt"sv,  "shift"sv,  "cmd"sv,
                                       "rctrl"sv, "ralt"sv, "rshift"sv, "rcmd"sv};

constexpr std::array kNamedKeys = {
    "enter"sv,   "esc"sv,     "tab"sv,          "space"sv,       "backspace"sv, "caps_lock"sv, "delete"sv,
    "insert"sv,  "home"sv,    "end"sv,          "pageup"sv,      "pagedown"sv,  "up"sv,        "down"sv,
    "left"sv,    "right"sv,   "print_screen"sv, "scroll_lock"sv, "pause"sv,     "menu"sv,      "num_lock"sv,
    "num_div"sv, "num_mul"sv, "num_sub"sv,      "num_add"sv,     "num_enter"sv, "num_dec"sv,   "num_0"sv,
    "num_1"sv,   "num_2"sv,   "num_3"sv,        "num_4"sv,       "num_5"sv,     "num_6"sv,     "num_7"sv,
    "num_8"sv,   "num_9"sv};
// The assertion fails the build if a named key is added or removed without updating the count.
static_assert(kNamedKeys.size() == 37);

// Punctuation keys accepted as single characters, alongside a-z and 0-9; upper-case letters are
// not keys, since key names are case-sensitive.
constexpr std::string_view kSingleCharacterPunctuation = "',-./;=[\\]`";

bool is_single_character_key(std::string_view key) {
  if (key.size() != 1) return false;
  const char c = key[0];
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         kSingleCharacterPunctuation.find(c) != std::string_view::npos;
}

// The number of a function key name: "f" then an unsigned 8-bit decimal (one leading "+" and leading
// zeros allowed) from 1 to 24.
std::optional<unsigned> function_key_number(std::string_view key) {
  // At least one character must follow the "f", so "f" alone is not a function key.
  if (key.size() < 2 || key[0] != 'f') return std::nullopt;
  std::string_view digits = key.substr(1);
  // Only one plus sign is skipped: "f+5" reads as 5, while "f++5" fails on the second plus.
  if (digits.front() == '+') digits.remove_prefix(1);
  // "f+" leaves nothing to parse and is refused.
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Stopping once the running value passes 255 keeps long digit strings from overflowing;
    // "f0000001" still parses as 1 because leading zeros keep the value at 0.
    if (value > 255) return std::nullopt;  // beyond an unsigned 8-bit number
  }
  // The range is checked after parsing: "f0" and "f25" are refused, and "f024" gives 24.
  if (value < 1 || value > 24) return std::nullopt;
  return value;
}

// Function keys are detected by parsing their number, so F21 to F24 are refused whether or not
// they are written with leading zeros.
bool refused_on_macos(std::string_view canonical) {
  if (canonical == "print_screen") return true;
  const auto n = function_key_number(canonical);
  return n && *n >= 21;
}

// Without a platform name the answer is false, so the macOS-only refusals are skipped.
bool is_macos(PlatformName platform) {
  return platform && (*platform == "darwin" || *platform == "macos");
}

// Every control a nine-key binding may name, including "back", which kRequiredPadControls does not
// require.
constexpr std::array kPadControls = {"0"sv,    "1"sv,       "2"sv,     "3"sv,   "4"sv,       "5"sv,
                                     "6"sv,    "7"sv,       "8"sv,     "9"sv,   "symbols"sv, "mode"sv,
                                     "left"sv, "confirm"sv, "right"sv, "back"sv};

struct RequiredPadControl {
  std::string_view control;
  std::string_view label;
};
// MissingNineKeyLabels reports missing labels in the order of this table; each label is the text
// shown for its control.
constexpr std::array<RequiredPadControl, 15> kRequiredPadControls = {{{"0", "0"},
                                                                      {"1", "1"},
                                                                      {"2", "2"},
                                                                      {"3", "3"},
                                                                      {"4", "4"},
                                                                      {"5", "5"},
                                                                      {"6", "6"},
                                                                      {"7", "7"},
                                                                      {"8", "8"},
                                                                      {"9", "9"},
                                                                      {"symbols", "*"},
                                                                      {"mode", "#"},
                                                                      {"left", "左"},
                                                                      {"confirm", "确定"},
                                                                      {"right", "右"}}};

constexpr std::array kMouseMoveControls = {"up"sv, "down"sv, "left"sv, "right"sv, "ok"sv, "back"sv};
// The mouse-move controls without "back"; only these may not share the toggle button's id.
constexpr std::array kMouseMoveMovingControls = {"up"sv, "down"sv, "left"sv, "right"sv, "ok"sv};

// Accessibility roles that a UI-element action may not target, even though they match the
// "AX"-plus-letters shape.
constexpr std::array kRefusedRoles = {"AXSheet"sv,   "AXDialog"sv,          "AXMenu"sv,        "AXMenuItem"sv,
                                      "AXMenuBar"sv, "AXSecureTextField"sv, "AXApplication"sv, "AXWindow"sv};

// normalize_app_id refuses these ids, comparing them with the lower-cased normalised id.
constexpr std::array kOwnAppIds = {"org.zentravox.desktop"sv, "exe:zentravox.exe"sv, "exe:zentravox"sv};

// A common action aimed at the app switcher; grids and macros refuse it in their cells and steps.
bool is_app_switcher(const Action& action) {
  return action.kind == ActionKind::Common && action.target == kAppSwitcherTarget;
}

// A name of 0 to 60 characters without NUL (panel, cell and macro names).
bool short_name_ok(std::string_view name) {
  // Length is counted in characters as utf8_length counts them, not in bytes, so 60 three-byte CJK
  // characters (180 bytes) still pass.
  return utf8_length(name) <= 60 && !has_nul(name);
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

ValidationResult validate_grid(const Action& action, PlatformName platform) {
  if (!short_name_ok(action.target)) return fail(vmsg::kPanelName);
  // The grid holds exactly nine cells; eight or ten are both refused.
  if (action.cells.size() != 9) return fail(vmsg::kNineCells);
  for (const GridCell& cell : action.cells) {
    if (!short_name_ok(cell.title)) return fail(vmsg::kCellName);
    // This is checked before the kind rule, so a cell aimed at the app switcher reports
    // kCellCommon even if its kind would also be refused.
    if (is_app_switcher(cell.action)) return fail(vmsg::kCellCommon);
    if (!action_kind_traits(cell.action.kind).allowed_in_grid) return fail(vmsg::kCellKind);
    // Each cell's payload goes through the full action check, and the first invalid cell's message
    // is returned.
    if (auto r = validate_action(cell.action, platform); !r) return r;
  }
  // Cells of kind None pass the loop, but a grid in which all nine cells are None is refused.
  const bool any = std::any_of(action.cells.begin(), action.cells.end(),
                               [](const GridCell& c) { return c.action.kind != ActionKind::None; });
  if (!any) return fail(vmsg::kCellNeedsAction);
  return {};
}

ValidationResult validate_nine_key(const NineKeySpec& spec) {
  // Holds views into the spec's button strings, which stay valid for the length of this call.
  std::set<std::string_view> seen;
  for (const auto& [control, button] : spec.bindings) {  // ascending byte order of the control name
    // An empty button id shares its message with an unknown control.
    if (!contains(kPadControls, control) || button.empty()) {
      return std::unexpected(std::string(vmsg::kNineKeyPrefix) + std::string(vmsg::kNineKeyBadControl));
    }
    // Two controls bound to the same button id are refused; the check trips on the later one in
    // control-name order.
    if (!seen.insert(button).second) {
      return std::unexpected(std::string(vmsg::kNineKeyPrefix) + std::string(vmsg::kNineKeyDuplicate));
    }
  }
  return {};
}

ValidationResult validate_macro(const Action& action, PlatformName platform) {
  if (!short_name_ok(action.target)) return fail(vmsg::kMacroName);
  // A macro needs 1 to 8 steps.
  if (action.steps.empty() || action.steps.size() > 8) return fail(vmsg::kMacroSteps);
  for (const MacroStep& step : action.steps) {
    if (is_app_switcher(step.action)) return fail(vmsg::kStepCommon);
    if (!action_kind_traits(step.action.kind).allowed_in_macro) return fail(vmsg::kStepKind);
    // Delays above 10000 ms are refused; 10000 itself passes.
    if (step.delay_ms > 10000) return fail(vmsg::kStepDelay);
    if (auto r = validate_action(step.action, platform); !r) return r;
  }
  return {};
}

ValidationResult validate_ui_element(const Action& action) {
  // Unlike validate_app_menu, the application id is checked even when empty, and normalize_app_id
  // refuses a blank id.
  ZX_TRY(normalize_app_id(action.application));
  const UiElementSpec& spec = action.ui_element_spec;
  const std::string_view role = spec.role;
  // A role is "AX" followed by 2 to 40 ASCII letters, e.g. "AXButton"; the refused list is
  // consulted after the shape.
  const bool role_ok = role.size() >= 4 && role.size() <= 42 && role.starts_with("AX") &&
                       std::all_of(role.begin() + 2, role.end(), is_ascii_letter) &&
                       !contains(kRefusedRoles, role);
  if (!role_ok) return fail(vmsg::kUiElementRole);
  // Exactly 64 lower-case hex digits are required, so an upper-case digest is refused.
  const bool signature_ok =
      spec.signature.size() == 64 && std::all_of(spec.signature.begin(), spec.signature.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
      });
  if (!signature_ok) return fail(vmsg::kUiElementSignature);
  // Both the app name and the label may be empty; only their length and NUL bytes are limited.
  if (utf8_length(spec.app_name) > 100 || has_nul(spec.app_name) || utf8_length(spec.label) > 80 ||
      has_nul(spec.label)) {
    return fail(vmsg::kUiElementNames);
  }
  return {};
}

ValidationResult validate_app_menu(const Action& action) {
  // An empty application is allowed here, unlike UI-element actions.
  if (!action.application.empty()) {
    ZX_TRY(normalize_app_id(action.application));
  }
  const auto& path = action.app_menu_spec.path;
  // The path must have 2 to 12 items, and menu_path_has_invalid_item judges each item.
  if (path.size() < 2 || path.size() > 12 || menu_path_has_invalid_item(path)) return fail(vmsg::kMenuPath);
  const std::string& name = action.app_menu_spec.app_name;
  if (utf8_length(name) > 100 || has_nul(name)) return fail(vmsg::kAppName);
  return {};
}

ValidationResult validate_mac_shortcut(const Action& action) {
  if (!is_valid_shortcut_name(action.target)) return fail(vmsg::kMacShortcutName);
  return {};
}

}  // namespace

std::span<const std::string_view> named_key_names() {
  return kNamedKeys;
}

bool is_valid_shortcut_name(std::string_view name) {
  // The test works byte by byte; every byte of a multibyte UTF-8 character is 0x80 or above, so
  // only ASCII control characters match.
  const bool has_control =
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
  // Blankness is judged after trimming, but the 120-character limit counts the untrimmed name.
  return !trim_white_space(name).empty() && utf8_length(name) <= 120 && !has_control;
}

std::span<const std::string_view> modifier_key_names() {
  return kModifierNames;
}

std::optional<std::string> canonical_key_name(std::string_view key) {
  // Fixed names come back unchanged; only function keys are rewritten.
  if (contains(kModifierNames, key) || contains(kNamedKeys, key) || is_single_character_key(key)) {
    return std::string(key);
  }
  // For example, "f007" parses to 7 and comes back as "f7".
  if (const auto n = function_key_number(key)) return "f" + std::to_string(*n);
  return std::nullopt;
}

ValidationResult validate_shortcut_keys(std::span<const std::string> keys, PlatformName platform) {
  // An empty list or one of more than 128 keys is refused before any name is read.
  if (keys.empty() || keys.size() > 128) return fail(vmsg::kPickKeys);
  // Keys are compared in canonical form, so "f1" and "f01" are the same key.
  std::vector<std::string> canonical;
  canonical.reserve(keys.size());
  for (const std::string& key : keys) {
    auto name = canonical_key_name(key);
    // An unknown name and a repeated key share one message; ["ctrl","f1","f01"] fails on the third
    // key because "f01" is canonically "f1".
    if (!name || std::find(canonical.begin(), canonical.end(), *name) != canonical.end())
      return fail(vmsg::kBadKeys);
    canonical.push_back(std::move(*name));
  }
  // This runs only once every name has passed, so a bad name reports kBadKeys even on macOS.
  if (is_macos(platform) && std::any_of(canonical.begin(), canonical.end(), refused_on_macos)) {
    return fail(vmsg::kMacosKey);
  }
  return {};
}

std::expected<std::string, std::string> normalize_app_id(std::string_view app_id) {
  auto refuse = [](std::string_view m) { return std::unexpected(std::string(m)); };
  // Slashes, backslashes and NUL refuse the id before trimming; the explicit length 3 keeps the
  // NUL in the set, because a string_view built from a plain literal stops at the first NUL.
  if (app_id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return refuse(vmsg::kAppIdPath);
  const std::string_view trimmed = trim_white_space(app_id);
  if (trimmed.empty()) return refuse(vmsg::kAppIdFormat);

  // The "exe:" prefix is matched case-insensitively, so "EXE:Foo" is an executable id and
  // normalises to "exe:foo".
  const bool executable = trimmed.size() >= 4 && ascii_iequals(trimmed.substr(0, 4), "exe:");
  std::string normalized;
  std::string_view name;
  if (executable) {
    // Blanks between the prefix and the name are dropped and the name is lower-cased; "exe:
    // Notepad.EXE" becomes "exe:notepad.exe".
    const std::string rest = ascii_lower(trim_white_space(trimmed.substr(4)));
    if (rest.empty()) return refuse(vmsg::kAppIdFormat);
    normalized = "exe:" + rest;
    // name is a view into normalized, so normalized must not be reassigned while name is in use.
    name = std::string_view(normalized).substr(4);
  } else {
    // Bundle-style ids keep their case.
    normalized = std::string(trimmed);
    name = normalized;
  }

  // Both forms refuse a colon in the name, a bare "." or "..", and a trailing dot.
  if (name.find(':') != std::string_view::npos || name == "." || name == ".." || name.ends_with('.')) {
    return refuse(vmsg::kAppIdFormat);
  }
  if (executable) {
    // Executable names are 1 to 181 characters of lower-case letters, digits, space, parentheses,
    // plus, hyphen, dot or underscore, starting with a letter or digit.
    const bool ok = name.size() <= 181 && is_ascii_alnum(name.front()) &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             std::string_view(" ()+-._").find(c) != std::string_view::npos;
                    });
    if (!ok) return refuse(vmsg::kAppIdFormat);
  } else {
    // Other ids need 2 to 200 characters of letters, digits, dots, hyphens and underscores,
    // starting with a letter or digit.
    const bool ok = name.size() >= 2 && name.size() <= 200 && is_ascii_alnum(name.front()) &&
                    std::all_of(name.begin(), name.end(),
                                [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-' || c == '_'; });
    if (!ok) return refuse(vmsg::kAppIdFormat);
  }
  // The self check compares the lower-cased id, so a bundle id in any letter case matches.
  if (contains(kOwnAppIds, ascii_lower(normalized))) return refuse(vmsg::kAppIdSelf);
  return normalized;
}

ValidationResult validate_mouse_move_spec(const MouseMoveSpec& spec,
                                          std::optional<std::string_view> toggle_button_id) {
  // Views into the trimmed button ids; duplicates are detected after trimming, so " a" and "a"
  // clash.
  std::set<std::string_view> seen;
  for (const auto& [control, button] : spec.bindings) {  // ascending byte order of the control name
    if (!contains(kMouseMoveControls, control)) {
      // The message ends with the offending control's own name.
      return std::unexpected(std::string(vmsg::kMouseMoveControlPrefix) + control);
    }
    const std::string_view id = trim_white_space(button);
    // The 120 limit applies to the trimmed id and counts bytes.
    if (id.empty() || id.size() > 120 || has_nul(id)) return fail(vmsg::kMouseMoveButtonId);
    if (!seen.insert(id).second) return fail(vmsg::kMouseMoveDuplicate);
    // When a toggle button is given, the moving and confirming controls may not reuse its id;
    // "back" may.
    if (toggle_button_id && contains(kMouseMoveMovingControls, control) && id == *toggle_button_id) {
      return fail(vmsg::kMouseMoveToggle);
    }
  }
  return {};
}

// index_ keeps the position between calls, so each call resumes after the last label it returned.
std::optional<std::string_view> MissingNineKeyLabels::next() {
  while (index_ < kRequiredPadControls.size()) {
    const RequiredPadControl& required = kRequiredPadControls[index_++];
    const auto it = bindings_->find(std::string(required.control));
    // A control that is bound to an empty button id counts as missing.
    if (it == bindings_->end() || it->second.empty()) return required.label;
  }
  return std::nullopt;
}

std::vector<std::string_view> missing_nine_key_labels(const KeyBindings& bindings) {
  std::vector<std::string_view> labels;
  // Drains a fresh walker; with all fifteen required controls unbound, all fifteen labels come
  // back in pad order.
  auto walk = next_missing_nine_key_label(bindings);
  while (auto label = walk.next()) labels.push_back(*label);
  return labels;
}

std::string nine_key_incomplete_message(const std::vector<std::string_view>& labels) {
  std::string joined;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The separator goes only between labels, so a single label gets none and an empty list leaves
    // an empty text in the sentence.
    if (i > 0) joined += vmsg::kNineKeyLabelSeparator;
    joined += labels[i];
  }
  return fill_message(vmsg::kNineKeyIncomplete, {joined});
}

ValidationResult validate_action(const Action& action, PlatformName platform) {
  // Kind values at or beyond kActionKindCount are refused before action_kind_traits is called with
  // them.
  if (static_cast<std::size_t>(action.kind) >= kActionKindCount) return fail(zx::msg::kUnknownActionKind);
  // Kinds without a payload have nothing more to check.
  if (!action_kind_traits(action.kind).has_payload) return {};
  switch (action.kind) {
    case ActionKind::Mouse:  // the reader already parsed its button
      return {};
    case ActionKind::Shortcut:
      return validate_shortcut_keys(action.keys, platform);
    case ActionKind::Common:
      if (!is_common_action_target(action.target)) return fail(vmsg::kPickCommonAction);
      return {};
    case ActionKind::Hold:
      // Hold needs exactly one key, and it must be a modifier; the shared shortcut check then runs
      // on that key as well.
      if (action.keys.size() != 1 || !contains(kModifierNames, action.keys.front()))
        return fail(vmsg::kOneModifier);
      return validate_shortcut_keys(action.keys, platform);
    case ActionKind::ToggleApp:
      // Only presence and NUL bytes are checked; the target is not resolved here.
      if (action.target.empty() || has_nul(action.target)) return fail(vmsg::kPickAppOrFile);
      return {};
    case ActionKind::File:
      if (action.target.empty() || has_nul(action.target)) return fail(vmsg::kPickAppOrFile);
      // The open-with application may be empty; only NUL bytes refuse it.
      if (has_nul(action.application)) return fail(vmsg::kBadOpenWith);
      return {};
    case ActionKind::Text: {
      const std::size_t n = utf8_length(action.text);
      // The text must be 1 to 10000 characters as utf8_length counts them.
      if (n < 1 || n > 10000) return fail(vmsg::kTextLength);
      const bool control = std::any_of(action.text.begin(), action.text.end(), [](char c) {
        // Tab, newline and carriage return are the only control bytes allowed; bytes of 0x7F and
        // above are not tested here.
        return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r';
      });
      if (control) return fail(vmsg::kTextControlChars);
      return {};
    }
    case ActionKind::Grid:
      return validate_grid(action, platform);
    case ActionKind::NineKey:
      return validate_nine_key(action.nine_key_spec);
    case ActionKind::Macro:
      return validate_macro(action, platform);
    case ActionKind::UiElement:
      return validate_ui_element(action);
    case ActionKind::AppMenu:
      return validate_app_menu(action);
    case ActionKind::MouseMove:
      // No toggle button is known at the action level; validate_button and validate_override
      // repeat the check with the button's own id.
      return validate_mouse_move_spec(action.mouse_move_spec, std::nullopt);
    case ActionKind::MacShortcut:
      return validate_mac_shortcut(action);
    default:  // kinds without a payload returned above
      return {};
  }
}

}  // namespace zx
