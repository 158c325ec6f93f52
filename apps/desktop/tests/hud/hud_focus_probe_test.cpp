#include "hud/hud_focus_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "accessibility/sim_accessibility_tree.hpp"
#include "store/store_test_support.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {
namespace {

// An editor (pid 412) whose focused element is a text area, on the in-memory accessibility twin.
class HudFocusProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_->load_json(R"({"applications": [
      {"name": "editor", "pid": 412, "attrs": {"AXFocusedUIElement": {"ref": "text"}},
       "children": [{"name": "text", "role": "AXTextArea", "subrole": "AXSearchField"}]},
      {"name": "viewer", "pid": 77}]})"));
    workspace_->set_running({RunningApplication{" com.example.editor\n", "Editor", 412},
                             RunningApplication{std::nullopt, "Viewer", 77}});
    workspace_->set_frontmost(412);
  }

  std::string front_text() { return hud_front_text(probe_); }

  std::shared_ptr<SimAccessibilityTree> tree_ = std::make_shared<SimAccessibilityTree>(true);
  std::shared_ptr<SimWorkspace> workspace_ = std::make_shared<SimWorkspace>();
  AxHudFocusProbe probe_{tree_, workspace_};
};

TEST_F(HudFocusProbeTest, FocusedElementGivesRoleAndSubroleInTheLogLine) {
  test::ScratchDir dir;
  FocusGeometry focus;
  focus.caret = ScreenRect{500, 300, 1, 18};
  run_hud_focus_log(focus, HudPoint{500, 326}, dir.path(), "nine_key",
                    std::make_shared<AxHudFocusProbe>(tree_, workspace_), 12.5);
  std::ifstream in(dir.path() / "logs" / "hud.log");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "12.500 nine_key field=- caret=500,300,1x18 window=- placed=500,326 "
            "front=com.example.editor pid=412 trusted=true role=AXTextArea subrole=AXSearchField\n");
  // The application element is asked with the short time-out, and every reference is given back.
  ASSERT_EQ(tree_->timeouts().size(), 1u);
  EXPECT_EQ(tree_->timeouts()[0].node, tree_->node("editor"));
  EXPECT_FLOAT_EQ(tree_->timeouts()[0].seconds, 0.12f);
  EXPECT_EQ(tree_->live_references(), 0);
}

TEST_F(HudFocusProbeTest, FrontTextFollowsTrustFrontApplicationAndFocus) {
  // No focused element.
  tree_->set_attribute(tree_->node("editor"), "AXFocusedUIElement", AxOtherValue{});
  EXPECT_EQ(front_text(), "front=com.example.editor pid=412 trusted=true focused=none");
  // A role that is not text reads as empty.
  tree_->set_attribute(tree_->node("editor"), "AXFocusedUIElement", SimAxNodeRef{tree_->node("text")});
  tree_->set_attribute(tree_->node("text"), "AXRole", 3.0);
  EXPECT_EQ(front_text(), "front=com.example.editor pid=412 trusted=true role= subrole=AXSearchField");
  // Without trust the element is not read.
  tree_->set_trusted(false);
  const auto calls = tree_->calls();
  EXPECT_EQ(front_text(), "front=com.example.editor pid=412 trusted=false");
  EXPECT_EQ(tree_->calls(), calls);
  tree_->set_trusted(true);
  // An application without a bundle id and without an element of its own in the tree.
  workspace_->set_frontmost(77);
  EXPECT_EQ(front_text(), "front= pid=77 trusted=true focused=none");
  workspace_->set_running({RunningApplication{"com.example.gone", "Gone", 900}});
  workspace_->set_frontmost(900);
  EXPECT_EQ(front_text(), "front=com.example.gone pid=900 trusted=true");
  // No front application.
  workspace_->set_frontmost(std::nullopt);
  EXPECT_EQ(front_text(), "front=? trusted=true");
  EXPECT_EQ(tree_->live_references(), 0);
}

}  // namespace
}  // namespace zx
