/*
 * Implements the accessibility operations declared in the header. ui_element_at_mouse supplies the
 * start element. pick_ui_element_core and learn_input_box then walk AXParent links upward, refuse
 * password fields, tie the result to its owning application through the optional bundle-id filter,
 * and describe it by label and signature or locator. activate_ui_element and focus_text_input act
 * only on the frontmost application's focused window. Every picking, learning or acting entry
 * point first checks that the process is trusted for accessibility, and returns an error when it
 * is not.
 */
#include "ui_elements/ui_element_picking.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <vector>

#include "accessibility/ax_attributes.hpp"
#include "accessibility/ax_element_state.hpp"
#include "accessibility/ax_text.hpp"
#include "accessibility/control_resolution.hpp"
#include "accessibility/control_signature.hpp"
#include "accessibility/element_locator.hpp"
#include "accessibility/frontmost_process.hpp"
#include "accessibility/ui_automation_messages.hpp"
#include "apps_menus/running_apps.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// True when role equals any entry of the fixed table; a linear scan over at most ten entries.
template <std::size_t N>
bool is_one_of(std::string_view role, const std::array<std::string_view, N>& roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Roles that press picking accepts outright, without asking the element for an AXPress action.
constexpr std::array<std::string_view, 10> kPressRoles = {
    "AXTab",        "AXLink",        "AXButton",      "AXCheckBox",     "AXMenuItem",
    "AXMenuButton", "AXRadioButton", "AXPopUpButton", "AXToggleButton", "AXDisclosureTriangle"};
// Roles that focus picking accepts only when their AXFocused attribute is settable.
constexpr std::array<std::string_view, 8> kFocusRoles = {"AXList",      "AXTable",      "AXWebArea",
                                                         "AXOutline",   "AXTextArea",   "AXComboBox",
                                                         "AXTextField", "AXSearchField"};
// Roles that learning and the descendant search accept as text inputs; unlike kInInputRoles this
// includes AXSearchField.
constexpr std::array<std::string_view, 4> kInputRoles = {"AXSearchField", "AXTextField", "AXTextArea",
                                                         "AXComboBox"};
// Roles that count as focus already being in a text input; a focused search field is not one of
// them, so it still leads to the composer search.
constexpr std::array<std::string_view, 3> kInInputRoles = {"AXTextField", "AXTextArea", "AXComboBox"};
// Roles the composer search drops together with their whole subtree.
constexpr std::array<std::string_view, 8> kNotSearchedBelow = {
    "AXMenu", "AXSheet", "AXImage", "AXDialog", "AXMenuBar", "AXMenuItem", "AXScrollBar", "AXStaticText"};

// Password fields are recognised by subrole alone; the role is not consulted.
bool is_password_field(std::string_view subrole) {
  return subrole == "AXSecureTextField";
}

// A window or the application element is the top of every upward walk; nothing above it is a
// candidate.
bool ends_pick_walk(std::string_view role) {
  return role == "AXWindow" || role == "AXApplication";
}

// Copies the message into an unexpected, which converts into any expected return type whose error
// is std::string.
std::unexpected<std::string> fail(std::string_view message) {
  return std::unexpected(std::string(message));
}

// The filter as picking uses it: trimmed, and no filter when empty.
std::optional<std::string> trimmed_filter(const std::optional<std::string>& filter) {
  if (!filter) return std::nullopt;
  std::string text(trim_white_space(*filter));
  if (text.empty()) return std::nullopt;
  return text;
}

// A failed query counts as having no press action, and only the first kMaxActionNames (32) names
// are scanned.
bool has_press_action(AccessibilityTree& ax, const AxElement& element) {
  auto names = ax.copy_action_names(element);
  if (!names) return false;
  const std::size_t count = std::min(names->size(), kMaxActionNames);
  return std::find(names->begin(), names->begin() + static_cast<std::ptrdiff_t>(count), "AXPress") !=
         names->begin() + static_cast<std::ptrdiff_t>(count);
}

// The chosen element of a walk and its role.
struct Candidate {
  AxElement element;
  std::string role;
};

// Step of the upward walk: the candidate, a refusal, or go on to the parent.
enum class Step { Found, Stop, Up };

// The application a picked element belongs to: (bundle id, name), or nothing when the filter rejects it.
// A process id that is not positive leaves both empty and the filter unapplied.
std::optional<std::pair<std::string, std::string>> owning_application(
    Workspace& workspace, std::int32_t pid, const std::optional<std::string>& filter) {
  // A non-positive pid gives an engaged empty pair, not nullopt, so the caller still builds a
  // picked element with an empty application and name.
  if (pid <= 0) return std::pair<std::string, std::string>{};
  auto info = app_info_by_pid(workspace, pid);
  // The comparison ignores ASCII case, so "Com.Foo.App" passes the filter "com.foo.app". An
  // application with an empty bundle id passes any filter.
  if (filter && !info.first.empty() && !ascii_iequals(info.first, *filter)) return std::nullopt;
  return info;
}

}  // namespace

// Errors only when the pointer location or the system-wide element cannot be obtained; every other
// miss yields a null AxElement.
std::expected<AxElement, std::string> ui_element_at_mouse(const AxPorts& ports,
                                                          const std::optional<std::string>& target) {
  AccessibilityTree& ax = ports.ax;
  const auto location = ports.events.null_event_location();
  if (!location) return fail(ax_msg::kMouseUnreadable);
  const auto x = static_cast<float>(location->x);
  const auto y = static_cast<float>(location->y);
  const std::int32_t own_pid = ports.workspace.own_pid();

  // With a target, the hit test runs inside that application only. An unknown or unreachable
  // target gives a null element, not an error, and this path does not exclude the program's own
  // pid.
  if (target && !target->empty()) {
    const auto pid = pid_of_running_app(ports.workspace, *target);
    if (!pid) return AxElement{};
    const AxElement app = ax.create_application(*pid);
    if (!app) return AxElement{};
    (void)ax.set_messaging_timeout(app, kPointerTimeoutSeconds);
    enable_enhanced_ui(ax, app);
    return ax.copy_element_at_position(app, x, y).value_or(AxElement{});
  }

  const AxElement system_wide = ax.create_system_wide();
  if (!system_wide) return fail(ax_msg::kSystemWideFailed);
  (void)ax.set_messaging_timeout(system_wide, kPointerTimeoutSeconds);
  auto hit = ax.copy_element_at_position(system_wide, x, y);
  if (!hit || !*hit) return AxElement{};
  const std::int32_t pid = ax.pid(*hit).value_or(0);
  // Hits without a readable pid, or in this program's own windows, count as nothing under the
  // pointer.
  if (pid <= 0 || pid == own_pid) return AxElement{};
  // The application's own answer goes deeper into trees it builds only when asked through it.
  const AxElement app = ax.create_application(pid);
  // Without an application element, the system-wide hit is still returned.
  if (!app) return std::move(*hit);
  (void)ax.set_messaging_timeout(app, kPointerTimeoutSeconds);
  enable_enhanced_ui(ax, app);
  // The deeper answer is used only when it is non-null; otherwise the system-wide hit stands.
  if (auto deeper = ax.copy_element_at_position(app, x, y); deeper && *deeper) return std::move(*deeper);
  return std::move(*hit);
}

std::optional<std::pair<AxElement, std::string>> find_focusable_descendant(AccessibilityTree& ax,
                                                                           const AxElement& element,
                                                                           int depth) {
  // Depth starts at 0 and stops above kMaxDescendantDepth (4), so five levels are searched. The
  // search is depth-first, so a match deep under an earlier child wins over a later sibling.
  if (depth > kMaxDescendantDepth) return std::nullopt;
  AxChildren children = ax_children(ax, element);
  const std::size_t count = std::min(children.elements.size(), kDescendantChildren);
  for (std::size_t i = 0; i < count; ++i) {
    const AxElement& child = children.elements[i];
    const AxIdentity identity = ax_identity(ax, child);
    // A password field is skipped together with its children, because the recursion below is never
    // reached for it.
    if (is_password_field(identity.subrole)) continue;
    if (is_one_of(identity.role, kInputRoles) && ax_attribute_settable(ax, child, "AXFocused")) {
      return std::pair{child, identity.role};
    }
    if (auto found = find_focusable_descendant(ax, child, depth + 1)) return found;
  }
  return std::nullopt;
}

BackendResult<std::optional<PickedUiElement>> pick_ui_element_core(const AxPorts& ports,
                                                                   const std::optional<std::string>& filter,
                                                                   UiElementOp op) {
  AccessibilityTree& ax = ports.ax;
  if (!ax.is_process_trusted()) return fail(ax_msg::kPickNotTrusted);
  const std::int32_t own_pid = ports.workspace.own_pid();
  const std::optional<std::string> wanted = trimmed_filter(filter);
  // The filter also serves as the hit-test target, so with a filter the start element comes from
  // that application.
  auto start = ui_element_at_mouse(ports, wanted);
  if (!start) return std::unexpected(start.error());

  std::optional<Candidate> candidate;
  AxElement current = std::move(*start);
  // The loop stops on a null element, after 16 examined elements, or once a candidate is set.
  // Example, press mode: a static text inside a button has no AXPress, so the walk goes up, and
  // the AXButton parent is Found.
  for (int examined = 0; current && examined < kMaxPickSteps && !candidate; ++examined) {
    const std::string role = ax_string_attribute(ax, current, "AXRole");
    // A password field anywhere on the way up aborts the whole pick with an error; it is not
    // merely skipped.
    if (is_password_field(ax_string_attribute(ax, current, "AXSubrole"))) return fail(ax_msg::kPickPassword);
    Step step = Step::Up;
    if (op == UiElementOp::Press) {
      if (is_one_of(role, kPressRoles) || has_press_action(ax, current)) {
        step = Step::Found;
      } else if (ends_pick_walk(role)) {
        step = Step::Stop;
      }
    } else if (role == "AXScrollArea") {
      if (auto inner = find_focusable_descendant(ax, current, 0)) {
        candidate = Candidate{std::move(inner->first), std::move(inner->second)};
        // The break bypasses the Found handling below, because the candidate is already set.
        break;
      }
      if (ax_attribute_settable(ax, current, "AXFocused")) step = Step::Found;
    } else if (is_one_of(role, kFocusRoles)) {
      if (ax_attribute_settable(ax, current, "AXFocused")) step = Step::Found;
    } else if (ends_pick_walk(role)) {
      step = Step::Stop;
    }
    // current is moved from only on Found, and the loop breaks right after, so the moved-from
    // element is never read.
    if (step == Step::Found) candidate = Candidate{std::move(current), role};
    if (step != Step::Up) break;
    current = ax_element_attribute(ax, current, "AXParent");
  }
  if (!candidate) return std::nullopt;

  const std::int32_t pid = ax.pid(candidate->element).value_or(0);
  // This drops own-process candidates that reached this point through the filtered hit test, which
  // does not exclude them.
  if (pid == own_pid) return std::nullopt;
  const auto app = owning_application(ports.workspace, pid, wanted);
  // A filter mismatch yields no result rather than an error.
  if (!app) return std::nullopt;

  const std::string description = describe_ax_element(ax, candidate->element, candidate->role);
  std::string label = short_label(description);
  // A fixed label per operation stands in when the description gives no short label.
  if (label.empty()) label = op == UiElementOp::Press ? ax_msg::kPressLabel : ax_msg::kFocusLabel;
  PickedUiElement picked;
  picked.application = app->first;
  picked.spec.app_name = app->second;
  picked.spec.role = candidate->role;
  picked.spec.label = std::move(label);
  picked.spec.signature = structural_signature(ax, candidate->element, candidate->role, description);
  return picked;
}

// Always press mode with no filter; an empty result becomes the kNothingPickable error.
BackendResult<PickedUiElement> pick_ui_element_at_mouse(const AxPorts& ports) {
  auto picked = pick_ui_element_core(ports, std::nullopt, UiElementOp::Press);
  if (!picked) return std::unexpected(picked.error());
  if (!*picked) return fail(ax_msg::kNothingPickable);
  return std::move(**picked);
}

BackendResult<std::optional<PickedUiElement>> probe_ui_element_at_mouse(
    const AxPorts& ports, const std::optional<std::string>& filter, UiElementOp op) {
  return pick_ui_element_core(ports, filter, op);
}

// Unlike picking, this does not exclude the own process, gives a fixed label and remembers the
// element by structural locator, not signature.
BackendResult<std::optional<PickedUiElement>> learn_input_box(const AxPorts& ports,
                                                              const std::optional<std::string>& filter) {
  AccessibilityTree& ax = ports.ax;
  if (!ax.is_process_trusted()) return fail(ax_msg::kLearnNotTrusted);
  const std::optional<std::string> wanted = trimmed_filter(filter);
  auto start = ui_element_at_mouse(ports, wanted);
  if (!start) return std::unexpected(start.error());

  std::optional<Candidate> input;
  AxElement current = std::move(*start);
  for (int examined = 0; current && examined < kMaxPickSteps; ++examined) {
    const AxIdentity identity = ax_identity(ax, current);
    // As in picking, a password field anywhere on the way up is an error.
    if (is_password_field(identity.subrole)) return fail(ax_msg::kLearnPassword);
    if (is_one_of(identity.role, kInputRoles) && ax_attribute_settable(ax, current, "AXFocused")) {
      input = Candidate{std::move(current), identity.role};
      break;
    }
    if (ends_pick_walk(identity.role)) break;
    current = ax_element_attribute(ax, current, "AXParent");
  }
  if (!input) return std::nullopt;

  // An unreadable pid becomes 0, which owning_application treats as no application and applies no
  // filter.
  const auto app = owning_application(ports.workspace, ax.pid(input->element).value_or(0), wanted);
  if (!app) return std::nullopt;
  PickedUiElement picked;
  picked.application = app->first;
  picked.spec.app_name = app->second;
  picked.spec.role = input->role;
  picked.spec.label = std::string(ax_msg::kInputBoxLabel);
  picked.spec.signature = structural_locator(ax, input->element);
  return picked;
}

BackendStatus activate_ui_element(const AxPorts& ports, std::string_view application, UiElementOp op,
                                  const UiElementSpec& spec) {
  AccessibilityTree& ax = ports.ax;
  if (!ax.is_process_trusted()) return fail(ax_msg::kNotTrusted);
  const auto front = frontmost_process(ports.workspace);
  if (!front) return fail(ax_msg::kNoFrontApp);
  const std::string_view wanted = trim_white_space(application);
  // An empty or blank application accepts any front application. Otherwise the bundle id must
  // match ignoring case, or the call fails instead of acting in the wrong application.
  if (!wanted.empty() && !ascii_iequals(wanted, front->bundle_id)) return fail(ax_msg::kControlOtherAppFront);

  const AxElement app = ax.create_application(front->pid);
  if (!app) return fail(ax_msg::kTargetAppUnreachable);
  (void)ax.set_messaging_timeout(app, kActivateTimeoutSeconds);
  enable_enhanced_ui(ax, app);
  const AxElement window = ax_element_attribute(ax, app, "AXFocusedWindow");
  if (!window) return fail(ax_msg::kNoActiveWindow);

  // Resolution searches only the focused window, and its error text is passed through unchanged.
  auto control = resolve_ui_element_spec(ax, ports.clock, window, spec);
  if (!control) return std::unexpected(control.error());
  if (op == UiElementOp::Focus) {
    if (ax.set_attribute_bool(*control, "AXFocused", true) != AxError::Success) {
      return std::unexpected(fill_message(ax_msg::kFocusFailed, spec.label));
    }
  } else if (ax.perform_action(*control, "AXPress") != AxError::Success) {
    return std::unexpected(fill_message(ax_msg::kPressFailed, spec.label));
  }
  return {};
}

// Only a missing trust is an error; a missing front application, window or candidate gives false.
BackendResult<bool> focus_text_input(const AxPorts& ports) {
  AccessibilityTree& ax = ports.ax;
  if (!ax.is_process_trusted()) return fail(ax_msg::kNotTrusted);
  const auto front = frontmost_process(ports.workspace);
  if (!front) return false;
  const AxElement app = ax.create_application(front->pid);
  if (!app) return false;
  (void)ax.set_messaging_timeout(app, kFocusInputTimeoutSeconds);
  enable_enhanced_ui(ax, app);

  const AxElement focused = ax_element_attribute(ax, app, "AXFocusedUIElement");
  // Focus already in an input role returns true without moving it.
  if (focused && is_one_of(ax_string_attribute(ax, focused, "AXRole"), kInInputRoles)) return true;
  const AxElement window = ax_element_attribute(ax, app, "AXFocusedWindow");
  // A modal window is not searched, so focus is left where it is.
  if (!window || is_modal_window(ax, window)) return false;

  constexpr std::size_t kMaxOtherCandidates = 3;
  std::vector<AxElement> preferred;
  std::vector<AxElement> others;
  std::deque<std::pair<AxElement, int>> queue;
  queue.emplace_back(window, 0);
  const std::uint64_t started = ports.clock.now_ms();
  // Breadth-first over the window subtree, limited to 700 elements, 450 ms of clock time and depth
  // 48.
  for (std::size_t taken = 0; !queue.empty() && taken < kFocusSearchElements; ++taken) {
    // The budget is checked only between elements, so one slow attribute query can overshoot it.
    if (ports.clock.now_ms() - started >= kFocusSearchBudgetMs) break;
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    const std::string role = ax_string_attribute(ax, element, "AXRole");
    if (is_one_of(role, kNotSearchedBelow)) continue;
    // Text areas are the only candidates and are never descended into.
    if (role == "AXTextArea") {
      // Only an explicit hidden=true or enabled=false excludes the area; attributes that cannot be
      // read do not.
      if (ax_bool_attribute(ax, element, "AXHidden") == true ||
          ax_bool_attribute(ax, element, "AXEnabled") == false ||
          !ax_attribute_settable(ax, element, "AXFocused")) {
        continue;
      }
      if (matches_composer_keywords(ax_string_attribute(ax, element, "AXIdentifier"),
                                    ax_string_attribute(ax, element, "AXPlaceholderValue"))) {
        preferred.push_back(std::move(element));
      } else if (others.size() < kMaxOtherCandidates) {
        others.push_back(std::move(element));
      }
      continue;
    }
    if (depth >= kFocusSearchMaxDepth) continue;
    for (AxElement& child : ax_children(ax, element).elements)
      queue.emplace_back(std::move(child), depth + 1);
  }
  queue.clear();

  // Exactly one preferred area wins. With none preferred, exactly one other wins. Example: 0
  // preferred and 2 others gives false; 1 preferred and 3 others picks the preferred one.
  const AxElement* target = nullptr;
  if (preferred.size() == 1) {
    target = &preferred.front();
  } else if (preferred.empty() && others.size() == 1) {
    target = &others.front();
  }
  if (target == nullptr) return false;
  // True only when setting AXFocused succeeds.
  return ax.set_attribute_bool(*target, "AXFocused", true) == AxError::Success;
}

}  // namespace zx
