// Other applications' accessibility trees are outside input. A tree built from the fuzzer's bytes (odd
// roles, long or ill-formed texts, attributes of the wrong type, parent loops, thousands of children,
// failing and slow calls) goes through picking, learning, resolving, the menu walk, menu presses and
// focusing, and through the chat-focus composer search (learned locators from the bytes, the keyword
// search, the worker's attempts, scrolling, the caret and history learning): every walk keeps its bounds,
// every answer keeps its shape, and no reference is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "accessibility/control_resolution.hpp"
#include "accessibility/sim_accessibility_tree.hpp"
#include "apps_menus/app_menus.hpp"
#include "chat_focus/caret_bounds.hpp"
#include "chat_focus/chat_focus_worker.hpp"
#include "chat_focus/chat_history_learning.hpp"
#include "chat_focus/composer_search.hpp"
#include "chat_focus/history_scroll.hpp"
#include "events/sim_event_poster.hpp"
#include "support/fake_clock.hpp"
#include "ui_elements/ui_element_picking.hpp"
#include "util/utf8.hpp"
#include "workspace/sim_workspace.hpp"

namespace {

using zx::AxNodeId;

// Reads the fuzz input front to back. Once it is exhausted, next() returns 0 for ever, so every
// consumer keeps working on short inputs, and the build loop stops through empty().
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
  std::string text() {
    // The length is 0 to 23, and the loop stops early when the input ends. A length byte that
    // gives 23 (for example 47 % 24) replaces the collected text with 600 'x' characters.
    const size_t n = next() % 24;
    std::string out;
    for (size_t i = 0; i < n && !empty(); ++i) out.push_back(static_cast<char>(next()));
    if (n == 23) out = std::string(600, 'x');  // longer than any copied text
    return out;
  }
};

// An entry is chosen by next() % N. After the input runs out, every pick yields the first entry.
// The empty role is kept as a case of its own.
constexpr const char* kRoles[] = {"AXButton",   "AXTextArea", "AXTextField",  "AXScrollArea", "AXMenu",
                                  "AXMenuItem", "AXMenuBar",  "AXStaticText", "AXWindow",     "AXApplication",
                                  "AXGroup",    "AXImage",    "AXComboBox",   "AXSheet",      ""};
constexpr const char* kTexts[] = {"AXTitle",   "AXDescription", "AXPlaceholderValue", "AXIdentifier",
                                  "AXSubrole", "AXValue",       "AXMenuItemCmdChar",  "AXHelp"};
constexpr const char* kAny[] = {"AXChildren", "AXParent", "AXRole",   "AXEnabled",
                                "AXHidden",   "AXModal",  "AXSheets", "AXMenuItemCmdModifiers"};
// Call names handed to tree.fail, so that this call on the chosen node fails.
constexpr const char* kCalls[] = {"AXRole",        "AXChildren",      "AXParent", "settable AXFocused",
                                  "set AXFocused", "perform AXPress", "actions",  "pid",
                                  "position",      "AXTitle"};

template <typename T, size_t N>
const T& pick(Bytes& in, const T (&table)[N]) {
  // next() % N keeps the index inside the table for any byte.
  return table[in.next() % N];
}

void check(bool ok) {
  // Aborting makes the fuzzer record a broken rule as a crash.
  if (!ok) std::abort();
}

void check_picked(const zx::PickedUiElement& picked) {
  // The picked label stays within 60 as counted by utf8_length, and it stays valid UTF-8 whatever
  // bytes the tree's texts hold.
  check(zx::utf8_length(picked.spec.label) <= 60);
  check(zx::is_valid_utf8(picked.spec.label));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  zx::testing::FakeClock clock;
  zx::SimWorkspace workspace;
  zx::SimEventPoster events(clock, 16);
  zx::SimAccessibilityTree tree(true, &clock);
  const zx::AxPorts ports{tree, workspace, events, clock};
  // A single running regular app with pid 40, made frontmost, matching the application node added
  // with 40 below.
  workspace.set_running({{"com.fuzz.app", "Fuzz", 40, zx::ActivationPolicy::Regular}});
  workspace.set_frontmost(40);

  // Every node an op can target. It starts non-empty, so next() % nodes.size() is always in range,
  // and nodes[1] stays the window used by the later walks.
  std::vector<AxNodeId> nodes;
  const AxNodeId app = tree.add_application(40, "app");
  nodes.push_back(app);
  nodes.push_back(tree.add_child(app, "AXWindow"));
  std::uint64_t max_cost = 0;
  bool crowded = false;
  // At most 64 ops, ending early once the bytes run out.
  for (int op = 0; op < 64 && !in.empty(); ++op) {
    const AxNodeId node = nodes[in.next() % nodes.size()];
    switch (in.next() % 9) {
      case 0:
        nodes.push_back(tree.add_child(node, pick(in, kRoles)));
        break;
      case 1:
        tree.set_attribute(node, pick(in, kTexts), in.text());
        break;
      case 2: {
        const char* name = pick(in, kAny);
        switch (in.next() % 5) {
          case 0:
            // Numbers from -8 to 247, so negative values also occur.
            tree.set_attribute(node, name, static_cast<double>(in.next()) - 8.0);
            break;
          case 1:
            tree.set_attribute(node, name, in.next() % 2 == 0);
            break;
          case 2:
            tree.set_attribute(node, name, zx::AxOtherValue{});
            break;
          case 3:
            // A reference to any node, including the node itself or an ancestor, which is how
            // parent loops arise.
            tree.set_attribute(node, name, zx::SimAxNodeRef{nodes[in.next() % nodes.size()]});
            break;
          default:
            tree.set_attribute(node, name, zx::SimAxNodeList{{nodes[in.next() % nodes.size()]}});
            break;
        }
        break;
      }
      case 3:
        tree.set_settable(node, "AXFocused");
        tree.set_actions(node, {"AXPress"});
        break;
      case 4:
        tree.fail(node, pick(in, kCalls), zx::AxError::CannotComplete);
        break;
      case 5: {
        // Thousands of children, once per tree.
        const int count = !crowded && in.next() % 8 == 0 ? 2100 : in.next() % 8;
        crowded = true;
        for (int i = 0; i < count; ++i) tree.add_child(node, "AXStaticText");
        break;
      }
      case 6: {
        // Each read on the node costs 0 to 3 ms. max_cost records whether any cost is non-zero,
        // which gates the menu time check.
        const std::uint64_t cost = in.next() % 4;
        tree.set_cost_ms(node, cost);
        max_cost = std::max(max_cost, cost);
        break;
      }
      case 7:
        tree.set_hang(node, in.next() % 8 == 0);
        break;
      default:
        // Points several app-level attributes at the chosen node, so the walks start from
        // arbitrary places, and puts a random node under the mouse.
        tree.set_attribute(app, pick(in, kAny), zx::SimAxNodeRef{node});
        tree.set_attribute(app, "AXFocusedWindow", zx::SimAxNodeRef{nodes[in.next() % nodes.size()]});
        tree.set_attribute(app, "AXMenuBar", zx::SimAxNodeRef{node});
        tree.set_attribute(app, "AXFocusedUIElement", zx::SimAxNodeRef{node});
        tree.set_element_at_position(nodes[in.next() % nodes.size()]);
        break;
    }
  }

  for (zx::UiElementOp op : {zx::UiElementOp::Press, zx::UiElementOp::Focus}) {
    // Both optional layers must hold before the pick is checked. Activation runs for its walk
    // only; its answer is ignored.
    if (auto picked = zx::probe_ui_element_at_mouse(ports, std::nullopt, op); picked && *picked) {
      check_picked(**picked);
      check((*picked)->spec.signature.size() == 64);
      (void)zx::activate_ui_element(ports, "", op, (*picked)->spec);
    }
  }
  if (auto learned = zx::learn_input_box(ports, "com.fuzz.app"); learned && *learned) {
    // A learned input box always carries a structural signature.
    check((*learned)->spec.signature.starts_with("struct:"));
  }

  {
    const zx::AxElement window = tree.handle(nodes[1]);
    const zx::UiElementSpec spec{"", in.next() % 2 ? "AXButton" : "", in.text(),
                                 in.next() % 2 ? in.text() : ""};
    // Calls are counted before the resolve, so the bound applies to this one resolve only.
    const std::size_t calls = tree.calls();
    (void)zx::resolve_ui_element_spec(tree, clock, window, spec);
    // At most 900 elements, each read with a bounded number of calls (its 128 siblings counted anew
    // under a lying parent, 12 ancestors, 4 description children).
    check(tree.calls() - calls <= zx::kResolveMaxElements * 2600);
  }

  const std::uint64_t before_menus = clock.now_ms();
  if (auto entries = zx::read_app_menus(ports, ""); entries) {
    // Each menu path has at least 2 parts and at most kMaxMenuDepth + 1.
    check(entries->size() <= zx::kMaxMenuEntries);
    for (const zx::AppMenuEntry& entry : *entries) {
      check(entry.path.size() >= 2 && entry.path.size() <= static_cast<size_t>(zx::kMaxMenuDepth) + 1);
    }
    // The time check is made only when no node had a cost, and it allows 10,000 ms on top of the
    // budget.
    if (max_cost == 0) check(clock.now_ms() - before_menus < zx::kMenuReadBudgetMs + 10'000);
    if (!entries->empty()) (void)zx::press_menu_item(ports, "", entries->front().path);
  }
  (void)zx::press_menu_item(ports, "com.fuzz.app", {in.text(), in.text(), in.text()});
  (void)zx::focus_text_input(ports);

  {
    const zx::AxElement window = tree.handle(nodes[1]);
    // A "struct:" locator with up to three random parts, sometimes with an ":id=" part.
    const std::string locator = "struct:" + in.text() + (in.next() % 2 ? ":" + in.text() : "") +
                                (in.next() % 2 ? ":" + in.text() + ":id=" + in.text() : "");
    check(zx::collect_input_candidates(ports, window).size() <= zx::kCandidateMaxElements);
    (void)zx::locate_element(ports, window,
                             zx::UiElementSpec{"", in.next() % 2 ? "AXTextArea" : "", "", locator});
    (void)zx::find_composer_by_keywords(ports, window);
    zx::ComposerCache cache;
    std::vector<std::string> log;
    (void)zx::find_composer(ports, cache, "com.fuzz.app", window, std::nullopt, log);
    // One composer search may log at most one line.
    check(log.size() <= 1);
    (void)zx::caret_bounds(ports);
    (void)zx::learn_chat_history_area(ports, std::nullopt);

    zx::KeyOutputState keys;
    auto statuses = std::make_shared<zx::ChatFocusStatusList>();
    // The worker gets fixed callbacks returning false and 0, plus a logger that drops its text.
    zx::ChatFocusPorts focus_ports{ports, zx::KeyOutput{events, keys, clock}, [] { return false; },
                                   [] { return 0; }, [](std::string_view) {}};
    zx::ChatFocusWorker worker(focus_ports, statuses);
    worker.handle(zx::FocusRequest{"com.fuzz.app", std::nullopt}, 0);
    // Ticks every 150 ms up to 8000 ms (at most 54 ticks). After that, the focus session must have
    // ended, even on hanging or failing nodes.
    for (std::uint64_t t = 150; t <= 8000 && worker.busy(); t += 150) worker.tick_focus_session(t);
    check(!worker.busy());
    // A scroll request at 9000 ms, then flush, so its work runs before the tree is inspected.
    worker.handle(zx::ScrollRequest{"com.fuzz.app", std::nullopt, std::nullopt, true}, 9000);
    worker.flush();
  }

  // Every element reference the tree handed out must have been released by the walks above.
  check(tree.live_references() == 0);
  return 0;
}
