#pragma once

// Element trees of other applications on the accessibility twin, with the workspace, the pointer and a
// fake clock that the twin advances by each call's cost. Every test ends with no reference left.

#include <gtest/gtest.h>

#include <string_view>

#include "accessibility/ax_ports.hpp"
#include "accessibility/sim_accessibility_tree.hpp"
#include "events/sim_event_poster.hpp"
#include "support/fake_clock.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx::testing {

class AxTreeTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(tree.live_references(), 0) << "references were not released"; }

  void load(std::string_view fixture) {
    auto loaded = tree.load_json(fixture);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
  }
  AxElement element(std::string_view name) {
    const AxNodeId id = tree.node(name);
    EXPECT_NE(id, 0u) << "no node named " << name;
    return tree.handle(id);
  }
  // One regular running application, frontmost when asked.
  void run_app(std::int32_t pid, std::string bundle_id, std::string name, bool front = true) {
    auto apps = workspace.running_applications();
    apps.push_back({std::move(bundle_id), std::move(name), pid, ActivationPolicy::Regular});
    workspace.set_running(std::move(apps));
    if (front) workspace.set_frontmost(pid);
  }

  FakeClock clock;
  SimAccessibilityTree tree{true, &clock};
  SimWorkspace workspace;
  SimEventPoster events{clock};
  AxPorts ports{tree, workspace, events, clock};
};

}  // namespace zx::testing
