// The two long accessibility walks on the twin: finding a learned control in a window of 900 elements
// (budget 600 ms) and listing a menu bar up to its 450 entries (budget 1.8 s). Goal: each at least 100
// times inside its budget, so the bounds are set by the other application's answers, not by our work.
#include <benchmark/benchmark.h>

#include <string>

#include "accessibility/control_resolution.hpp"
#include "accessibility/control_signature.hpp"
#include "accessibility/sim_accessibility_tree.hpp"
#include "apps_menus/app_menus.hpp"
#include "events/sim_event_poster.hpp"
#include "workspace/sim_workspace.hpp"

namespace {

class StillClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return 1000; }
  void sleep_ms(uint64_t) override {}
};

// A window of 900 elements: itself and 29 toolbars of five buttons and 25 texts; the control looked for
// is the last button.
void BM_ResolveSpecIn900Elements(benchmark::State& state) {
  StillClock clock;
  zx::SimAccessibilityTree tree;
  const zx::AxNodeId app = tree.add_application(5);
  const zx::AxNodeId window = tree.add_child(app, "AXWindow");
  zx::AxNodeId target = 0;
  for (int bar = 0; bar < 29; ++bar) {
    const zx::AxNodeId group = tree.add_child(window, "AXToolbar");
    for (int b = 0; b < 5; ++b) {
      target = tree.add_child(group, "AXButton");
      tree.set_attribute(target, "AXTitle", std::string(b % 2 ? "发送" : "Send"));
    }
    for (int t = 0; t < 25; ++t) tree.add_child(group, "AXStaticText");
  }
  const zx::AxElement window_element = tree.handle(window);
  const zx::UiElementSpec spec{"", "AXButton", "发送",
                               zx::structural_signature(tree, tree.handle(target), "AXButton", "发送")};
  for (auto _ : state) {
    auto found = zx::resolve_ui_element_spec(tree, clock, window_element, spec);
    benchmark::DoNotOptimize(found);
  }
  state.counters["elements"] = static_cast<double>(tree.node_count() - 2);  // without system-wide and app
}
BENCHMARK(BM_ResolveSpecIn900Elements)->Unit(benchmark::kMillisecond);

// Five menus of 100 commands with shortcuts; the walk stops at 450 entries.
void BM_MenuWalk450Entries(benchmark::State& state) {
  StillClock clock;
  zx::SimAccessibilityTree tree;
  zx::SimWorkspace workspace;
  zx::SimEventPoster events(clock, 16);
  workspace.set_running({{"com.example.big", "Big", 30, zx::ActivationPolicy::Regular}});
  workspace.set_frontmost(30);
  const zx::AxNodeId app = tree.add_application(30);
  const zx::AxNodeId bar = tree.add_child(app, "AXMenuBar");
  tree.set_attribute(app, "AXMenuBar", zx::SimAxNodeRef{bar});
  for (int m = 0; m < 5; ++m) {
    const zx::AxNodeId top = tree.add_child(bar, "AXMenuBarItem");
    tree.set_attribute(top, "AXTitle", "Menu " + std::to_string(m));
    const zx::AxNodeId menu = tree.add_child(top, "AXMenu");
    for (int i = 0; i < 100; ++i) {
      const zx::AxNodeId item = tree.add_child(menu, "AXMenuItem");
      tree.set_attribute(item, "AXTitle", "Command " + std::to_string(i) + "...");
      tree.set_attribute(item, "AXMenuItemCmdChar", std::string(1, static_cast<char>('A' + i % 26)));
      tree.set_attribute(item, "AXMenuItemCmdModifiers", static_cast<double>(i % 16));
    }
  }
  const zx::AxPorts ports{tree, workspace, events, clock};
  for (auto _ : state) {
    auto entries = zx::read_app_menus(ports, "");
    if (!entries || entries->size() != zx::kMaxMenuEntries)
      state.SkipWithError("walk did not reach 450 entries");
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_MenuWalk450Entries)->Unit(benchmark::kMillisecond);

}  // namespace
