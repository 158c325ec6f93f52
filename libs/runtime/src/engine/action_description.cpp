/*
 * Builds the short display text for each ActionKind, mostly by filling engine_msg templates
 * through fill_message. Key lists are joined with "+", file targets are cut to a file name or
 * stem, typed text is cut to its first kTextPreviewChars characters, and blank names fall back to
 * an "unnamed" template. Kinds with nothing to show return an empty string.
 */
#include "engine/action_description.hpp"

#include <filesystem>
#include <string_view>

#include "catalog/action_catalogs.hpp"
#include "engine/engine_messages.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

using engine_msg::fill_message;

// Eight modifier names have fixed display forms. Any other name has its ASCII letters upper-cased
// and all other bytes left as they are, so the keys ctrl, a display as "Ctrl+A".
std::string display_key_name(const std::string& name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"ctrl", "Ctrl"},    {"shift", "Shift"},    {"alt", "Alt/⌥"},    {"cmd", "⌘/Win"},
      {"rctrl", "右Ctrl"}, {"rshift", "右Shift"}, {"ralt", "右Alt/⌥"}, {"rcmd", "右⌘/Win"}};
  for (const auto& [key, shown] : kNames) {
    if (name == key) return std::string(shown);
  }
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The separator goes only between parts, so one part comes back unchanged and no parts give an
// empty string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

// A name that is empty after trim_white_space counts as blank; Grid and Macro then use their
// unnamed templates.
bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

// The first `count` characters (not bytes) of UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  // Each step takes one lead byte and then skips the continuation bytes (10xxxxxx), so a character
  // is never split. For "héllo" with count 2, 'h' ends at byte 1 and the two-byte 'é' ends at byte
  // 3, giving "hé". A count past the end returns the whole text.
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < text.size(); ++taken) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return text.substr(0, pos);
}

// With stem_only the result is the stem, so "/opt/Editor.app" gives "Editor"; otherwise it is the
// file name, "Editor.app". An empty part, as for a path ending in "/", or an exception during
// conversion falls back to the raw target.
std::string path_part_or_whole(const std::string& target, bool stem_only) {
  try {
    const std::filesystem::path path(target);
    const std::string part = stem_only ? path.stem().string() : path.filename().string();
    return part.empty() ? target : part;
  } catch (...) {
    return target;
  }
}

std::string_view mouse_text(MouseTarget target) {
  switch (target) {
    case MouseTarget::Left:
      return engine_msg::kDescribeMouseLeft;
    case MouseTarget::LeftDouble:
      return engine_msg::kDescribeMouseDouble;
    case MouseTarget::Right:
      return engine_msg::kDescribeMouseRight;
    case MouseTarget::Middle:
      return engine_msg::kDescribeMouseMiddle;
  }
  // This return is reached only by values outside the four listed enumerators.
  return engine_msg::kDescribeMouseLeft;
}

}  // namespace

std::string describe_action(const Action& action) {
  switch (action.kind) {
    case ActionKind::None:
      return "";
    case ActionKind::Shortcut: {
      std::vector<std::string> shown;
      shown.reserve(action.keys.size());
      // Shortcut keys get display names, while Hold below joins the raw key names.
      for (const std::string& key : action.keys) shown.push_back(display_key_name(key));
      return join(shown, "+");
    }
    case ActionKind::Common: {
      // A target with no catalog name is shown as the raw target text.
      const auto name = common_action_name(action.target);
      return std::string(name ? *name : std::string_view(action.target));
    }
    case ActionKind::Hold:
      return fill_message(engine_msg::kDescribeHold, {join(action.keys, "+")});
    case ActionKind::ToggleApp:
      return fill_message(engine_msg::kDescribeToggleApp, {path_part_or_whole(action.target, true)});
    case ActionKind::File:
      return fill_message(engine_msg::kDescribeFile, {path_part_or_whole(action.target, false)});
    case ActionKind::MinimizeWindow:
      return std::string(engine_msg::kDescribeMinimize);
    case ActionKind::CloseWindow:
      return std::string(engine_msg::kDescribeClose);
    case ActionKind::QuitApp:
      return std::string(engine_msg::kDescribeQuit);
    case ActionKind::Voice:
      return std::string(engine_msg::kDescribeVoice);
    case ActionKind::Text:
      // Only the first 12 characters of the typed text are shown, never a partial UTF-8 sequence.
      return fill_message(engine_msg::kDescribeText, {utf8_prefix(action.text, kTextPreviewChars)});
    case ActionKind::Grid:
      return is_blank(action.target) ? std::string(engine_msg::kDescribeGridUnnamed)
                                     : fill_message(engine_msg::kDescribeGrid, {action.target});
    case ActionKind::NineKey:
      return std::string(engine_msg::kDescribeNineKey);
    case ActionKind::CheatSheet:
      return std::string(engine_msg::kDescribeCheatSheet);
    case ActionKind::Macro:
      // An unnamed macro shows its step count instead, for example "3" for three steps.
      return is_blank(action.target)
                 ? fill_message(engine_msg::kDescribeMacroUnnamed, {std::to_string(action.steps.size())})
                 : fill_message(engine_msg::kDescribeMacro, {action.target});
    case ActionKind::CycleProfile:
      return std::string(engine_msg::kDescribeCycleProfile);
    case ActionKind::UiElement: {
      const std::string_view op =
          action.op == UiElementOp::Press ? engine_msg::kDescribeUiPress : engine_msg::kDescribeUiFocus;
      // The label is trimmed first, so a label made only of white space uses the unnamed text.
      const std::string_view label = trim_white_space(action.ui_element_spec.label);
      return fill_message(engine_msg::kDescribeUiElement,
                          {op, label.empty() ? engine_msg::kDescribeUiUnnamed : label});
    }
    case ActionKind::AppMenu:
      return fill_message(engine_msg::kDescribeAppMenu, {join(action.app_menu_spec.path, "/")});
    case ActionKind::Mouse:
      return std::string(mouse_text(action.mouse_button));
    case ActionKind::MouseMove:
      return std::string(engine_msg::kDescribeMouseMove);
    case ActionKind::MacShortcut:
      return fill_message(engine_msg::kDescribeMacShortcut, {action.target});
    case ActionKind::RepeatSingle:
      return std::string(engine_msg::kDescribeRepeatSingle);
    case ActionKind::HoldSingle:
      return std::string(engine_msg::kDescribeHoldSingle);
  }
  // This is reached only by a kind value outside the enumeration.
  return "";
}

}  // namespace zx
