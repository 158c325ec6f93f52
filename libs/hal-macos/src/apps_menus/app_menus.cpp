/*
 * Lists the menu-bar commands of a running application and presses one of them by its title path,
 * both through the accessibility tree. read_app_menus picks the process, sets a short per-message
 * timeout and walks each top menu with read_app_menu_tree. That walk keeps a stack of titles and
 * appends one entry per enabled leaf item until the entry cap, the depth limit or the one deadline
 * shared by the whole listing is reached. press_menu_item resolves the path title by title from
 * the frontmost application's menu bar and presses the last item found.
 */
#include "apps_menus/app_menus.hpp"

#include <cmath>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/ax_text.hpp"
#include "accessibility/frontmost_process.hpp"
#include "accessibility/ui_automation_messages.hpp"
#include "apps_menus/running_apps.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// Converts a fixed message into the error of both result types returned below.
std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// The first child whose role is AXMenu; null when there is none.
AxElement submenu_of(AccessibilityTree& ax, const AxElement& item) {
  // The children vector is a temporary, so the matching child is moved out of it.
  for (AxElement& child : ax_children(ax, item).elements) {
    if (ax_string_attribute(ax, child, "AXRole") == "AXMenu") return std::move(child);
  }
  return {};
}

bool is_apple_menu(std::string_view title) {
  return title == "Apple" || title == "\uF8FF";
}

// This is the shared stop test: it is true once kMaxMenuEntries entries exist or the clock reaches
// the deadline. It runs before each item, and each item adds at most one entry, so the list never
// grows past the cap.
bool out_of_bounds(Clock& clock, const std::vector<AppMenuEntry>& entries, std::uint64_t deadline_ms) {
  return entries.size() >= kMaxMenuEntries || clock.now_ms() >= deadline_ms;
}

// With labels set, each title goes through short_label for display. Without labels, titles stay as
// given, as in press_menu_item's error messages.
std::string joined_titles(const std::vector<std::string>& titles, std::size_t count, bool labels) {
  std::string out;
  for (std::size_t i = 0; i < count && i < titles.size(); ++i) {
    if (i > 0) out += " → ";
    out += labels ? short_label(titles[i]) : titles[i];
  }
  return out;
}

// The first child of `parent` whose normalised title equals the normalised title, ASCII case-insensitive.
AxElement child_titled(AccessibilityTree& ax, const AxElement& parent, std::string_view title) {
  // Both sides are normalised and ASCII lower-cased. This lets a path stored by read_app_menus,
  // whose titles were normalised the same way, find its item again.
  const std::string wanted = ascii_lower(normalize_menu_title(title));
  for (AxElement& child : ax_children(ax, parent).elements) {
    if (ascii_lower(normalize_menu_title(ax_string_attribute(ax, child, "AXTitle"))) == wanted) {
      return std::move(child);
    }
  }
  return {};
}

}  // namespace

std::string menu_shortcut(std::string_view key, std::optional<double> modifiers) {
  const std::string_view trimmed = trim_white_space(key);
  if (trimmed.empty()) return {};
  // A number that is not a whole 64-bit value counts as unreadable.
  constexpr double kLimit = 9.2e18;
  if (modifiers && (!std::isfinite(*modifiers) || std::fabs(*modifiers) > kLimit)) modifiers.reset();
  if (!modifiers) return "⌘" + std::string(trimmed);
  // For example, key "S" with modifiers 1 gives "⇧⌘S", with 8 gives "S", and with 12 gives "⌃S".
  const auto m = static_cast<std::int64_t>(*modifiers);
  std::string out;
  if (m & 4) out += "⌃";
  if (m & 2) out += "⌥";
  if (m & 1) out += "⇧";
  if (!(m & 8)) out += "⌘";
  out += trimmed;
  return out;
}

void read_app_menu_tree(AccessibilityTree& ax, Clock& clock, const AxElement& menu,
                        std::vector<std::string>& stack, std::vector<AppMenuEntry>& entries, int depth,
                        std::uint64_t deadline_ms) {
  // Top menus start at depth 1, so menus at depths 1 through kMaxMenuDepth are read and anything
  // deeper is skipped.
  if (depth > kMaxMenuDepth || out_of_bounds(clock, entries, deadline_ms)) return;
  for (const AxElement& item : ax_children(ax, menu).elements) {
    if (out_of_bounds(clock, entries, deadline_ms)) return;
    // Disabled items are left out together with their whole submenu, and so are untitled ones.
    if (ax_bool_attribute(ax, item, "AXEnabled") == false) continue;
    std::string title = normalize_menu_title(ax_string_attribute(ax, item, "AXTitle"));
    if (title.empty()) continue;
    const AxElement submenu = submenu_of(ax, item);
    // The title is pushed before any recursion and popped afterwards. This way the stack always
    // holds the titles from the top menu down to the current item.
    stack.push_back(std::move(title));
    if (submenu) {
      // A submenu with no children adds nothing, and its item is not listed as a command either.
      if (!ax_children(ax, submenu).elements.empty()) {
        read_app_menu_tree(ax, clock, submenu, stack, entries, depth + 1, deadline_ms);
      }
    } else if (stack.size() >= 2) {
      const std::string key = ax_string_attribute(ax, item, "AXMenuItemCmdChar");
      AppMenuEntry entry;
      entry.shortcut = menu_shortcut(key, ax_number_attribute(ax, item, "AXMenuItemCmdModifiers"));
      entry.display = joined_titles(stack, stack.size(), true);
      // The path keeps the normalised titles, while display uses short labels. The path is what
      // press_menu_item takes back.
      entry.path = stack;
      entries.push_back(std::move(entry));
    }
    stack.pop_back();
  }
}

BackendResult<std::vector<AppMenuEntry>> read_app_menus(const AxPorts& ports, std::string_view application) {
  AccessibilityTree& ax = ports.ax;
  if (!ax.is_process_trusted()) return fail(ax_msg::kMenusNotTrusted);
  std::int32_t pid = 0;
  // A non-blank name must be one of the listed running applications. A blank name falls back to
  // the frontmost process.
  if (!trim_white_space(application).empty()) {
    const auto running = pid_of_running_app(ports.workspace, application);
    if (!running) return fail(ax_msg::kMenuAppNotRunning);
    pid = *running;
  } else {
    const auto front = frontmost_process(ports.workspace);
    if (!front) return fail(ax_msg::kNoTargetWindow);
    pid = front->pid;
  }
  const AxElement app = ax.create_application(pid);
  if (!app) return fail(ax_msg::kMenuAppUnreachable);
  (void)ax.set_messaging_timeout(app, kMenuReadTimeoutSeconds);
  const AxElement menu_bar = ax_element_attribute(ax, app, "AXMenuBar");
  if (!menu_bar) return fail(ax_msg::kNoMenuBar);

  // One deadline, kMenuReadBudgetMs after this point, bounds the walk over every top menu
  // together.
  const std::uint64_t deadline = ports.clock.now_ms() + kMenuReadBudgetMs;
  std::vector<AppMenuEntry> entries;
  std::vector<std::string> stack;
  const std::vector<AxElement> tops = ax_children(ax, menu_bar).elements;
  for (std::size_t index = 0; index < tops.size(); ++index) {
    if (out_of_bounds(ports.clock, entries, deadline)) break;
    std::string title = normalize_menu_title(ax_string_attribute(ax, tops[index], "AXTitle"));
    // Only the first top-level item is tested against the two titles is_apple_menu accepts. An
    // item with either title at a later position is still read.
    if (title.empty() || (index == 0 && is_apple_menu(title))) continue;
    const AxElement menu = submenu_of(ax, tops[index]);
    if (!menu) continue;
    // assign resets the stack to the single top title before each top menu is walked.
    stack.assign(1, std::move(title));
    read_app_menu_tree(ax, ports.clock, menu, stack, entries, 1, deadline);
  }
  return entries;
}

BackendStatus press_menu_item(const AxPorts& ports, std::string_view application,
                              const std::vector<std::string>& path) {
  AccessibilityTree& ax = ports.ax;
  if (!ax.is_process_trusted()) return fail(ax_msg::kNotTrusted);
  // Paths shorter than two titles are refused before any tree access.
  if (path.size() < 2) return fail(ax_msg::kMenuPathTooShort);
  const auto front = frontmost_process(ports.workspace);
  if (!front) return fail(ax_msg::kNoFrontApp);
  const std::string_view wanted = trim_white_space(application);
  // When a name is given, the frontmost application's bundle id must equal it, ASCII
  // case-insensitive. An application without a bundle id never matches a non-blank name.
  if (!wanted.empty() && !ascii_iequals(wanted, front->bundle_id)) return fail(ax_msg::kMenuOtherAppFront);

  const AxElement app = ax.create_application(front->pid);
  if (!app) return fail(ax_msg::kFrontAppUnreachable);
  (void)ax.set_messaging_timeout(app, kMenuPressTimeoutSeconds);
  const AxElement menu_bar = ax_element_attribute(ax, app, "AXMenuBar");
  if (!menu_bar) return fail(ax_msg::kFrontNoMenuBar);

  // The whole path is joined once for the error messages, with titles as given: {"File", "Export"}
  // gives "File → Export".
  const std::string whole = joined_titles(path, path.size(), false);
  AxElement item = child_titled(ax, menu_bar, path.front());
  if (!item) return std::unexpected(fill_message(ax_msg::kMenuNotFound, path.front()));
  for (std::size_t i = 1; i < path.size(); ++i) {
    const AxElement submenu = submenu_of(ax, item);
    // A step whose item has no submenu reports the title being looked for. A title missing inside
    // a submenu reports the whole path.
    if (!submenu) return std::unexpected(fill_message(ax_msg::kSubmenuNotFound, path[i]));
    item = child_titled(ax, submenu, path[i]);
    if (!item) return std::unexpected(fill_message(ax_msg::kMenuCommandNotFound, whole));
  }
  // Only the final item's AXEnabled is checked. Intermediate items are walked through without that
  // check.
  if (ax_bool_attribute(ax, item, "AXEnabled") == false) {
    return std::unexpected(fill_message(ax_msg::kMenuCommandDisabled, whole));
  }
  if (ax.perform_action(item, "AXPress") != AxError::Success) {
    return std::unexpected(fill_message(ax_msg::kMenuCommandFailed, whole));
  }
  return {};
}

}  // namespace zx
