// The composer search over large chat windows on the accessibility twin: the structural cascade over a
// window of about 1,500 elements and the keyword search over one of about 900. Goal: each at least 100 times
// inside its 600 ms budget (under 6 ms a search).
#include <benchmark/benchmark.h>

#include <string>

#include "accessibility/element_locator.hpp"
#include "accessibility/sim_accessibility_tree.hpp"
#include "base/clock.hpp"
#include "chat_focus/composer_search.hpp"
#include "events/sim_event_poster.hpp"
#include "workspace/sim_workspace.hpp"

namespace {

class StillClock final : public zx::Clock {
 public:
  uint64_t now_ms() const override { return 1000; }
  void sleep_ms(uint64_t) override {}
};

// A window of `groups` groups of `per_group` static texts and buttons, with the composer last.
zx::AxNodeId build_window(zx::SimAccessibilityTree& tree, int groups, int per_group) {
  const zx::AxNodeId app = tree.add_application(7, "app");
  const zx::AxNodeId window = tree.add_child(app, "AXWindow", "win");
  tree.set_attribute(window, "AXPosition", zx::AxPoint{0, 0});
  tree.set_attribute(window, "AXSize", zx::AxSize{1000, 1000});
  for (int g = 0; g < groups; ++g) {
    const zx::AxNodeId group = tree.add_child(window, "AXGroup");
    for (int i = 0; i < per_group; ++i) tree.add_child(group, i % 2 == 0 ? "AXStaticText" : "AXButton");
  }
  const zx::AxNodeId box = tree.add_child(tree.add_child(window, "AXGroup"), "AXTextArea", "box");
  tree.set_attribute(box, "AXPosition", zx::AxPoint{10, 900});
  tree.set_attribute(box, "AXSize", zx::AxSize{700, 40});
  tree.set_attribute(box, "AXPlaceholderValue", std::string("发消息"));
  tree.set_settable(box, "AXFocused");
  return window;
}

void BM_StructuralCascade1500(benchmark::State& state) {
  StillClock clock;
  zx::SimAccessibilityTree tree(true);
  zx::SimWorkspace workspace;
  zx::SimEventPoster events(clock, 16);
  const zx::AxPorts ports{tree, workspace, events, clock};
  const zx::AxElement window = tree.handle(build_window(tree, 60, 23));
  const zx::UiElementSpec spec{"", "AXTextArea", "",
                               zx::structural_locator(tree, tree.handle(tree.node("box")))};
  for (auto _ : state) {
    auto found = zx::locate_element(ports, window, spec);
    if (!found) state.SkipWithError("composer not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StructuralCascade1500)->Unit(benchmark::kMillisecond);

void BM_KeywordSearch900(benchmark::State& state) {
  StillClock clock;
  zx::SimAccessibilityTree tree(true);
  zx::SimWorkspace workspace;
  zx::SimEventPoster events(clock, 16);
  const zx::AxPorts ports{tree, workspace, events, clock};
  const zx::AxElement window = tree.handle(build_window(tree, 40, 21));
  for (auto _ : state) {
    auto found = zx::find_composer_by_keywords(ports, window);
    if (!found) state.SkipWithError("composer not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeywordSearch900)->Unit(benchmark::kMillisecond);

}  // namespace
