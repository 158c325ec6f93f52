// MacBackend's running-application, menu and control operations reach the accessibility and workspace
// twins it was built with, and the interface's default focus_ui_element runs through them.
#include <gtest/gtest.h>

#include "backend/mac_backend.hpp"
#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

class MacBackendUiTest : public MacBackendTest {
 protected:
  void SetUp() override {
    // The tree's "at_position" names the button that a pick under the mouse returns, and the menu
    // bar's File menu holds one pressable Save item.
    ASSERT_TRUE(accessibility
                    ->load_json(R"({"applications": [{"pid": 40, "name": "app",
      "attrs": {"AXFocusedWindow": {"ref": "win"}, "AXMenuBar": {"ref": "bar"}}, "children": [
      {"name": "bar", "role": "AXMenuBar", "children": [{"title": "File", "children": [{"role": "AXMenu",
        "children": [{"name": "save", "title": "Save", "actions": ["AXPress"]}]}]}]},
      {"name": "win", "role": "AXWindow", "children": [
        {"name": "send", "role": "AXButton", "title": "发送", "actions": ["AXPress"]},
        {"name": "box", "role": "AXTextArea", "placeholder": "发消息", "settable": ["AXFocused"]}]}]}],
      "at_position": "send"})")
                    .has_value());
    workspace->set_own_pid(4242);
    workspace->set_running({{"com.example.chat", "Chat", 40, ActivationPolicy::Regular},
                            {"org.zentravox.desktop", "Zentravox", 41, ActivationPolicy::Regular}});
    workspace->set_frontmost(40);
  }
  // Every handle taken during a test must be released by its end.
  void TearDown() override { EXPECT_EQ(accessibility->live_references(), 0); }
};

TEST_F(MacBackendUiTest, PickThenPressAndFocusThroughTheBackend) {
  // Of the two regular applications set up, only the one with pid 40 is listed.
  EXPECT_EQ(backend->enumerate_running_apps(),
            (std::vector<RunningAppInfo>{{"com.example.chat", "Chat", 40}}));
  auto picked = backend->pick_ui_element_at_mouse();
  ASSERT_TRUE(picked.has_value()) << picked.error();
  ASSERT_TRUE(
      backend->activate_ui_element(picked->application, UiElementOp::Press, picked->spec).has_value());
  // The press lands on the send node and succeeds.
  EXPECT_EQ(accessibility->actions().back(),
            (SimAxAction{accessibility->node("send"), "AXPress", AxError::Success}));

  // A bundle id other than the frontmost application's yields false rather than an error.
  EXPECT_EQ(backend->focus_ui_element("com.example.other", picked->spec).value(), false);
  // With no spec, focus goes to the text area, the only element whose AXFocused is settable.
  EXPECT_EQ(backend->focus_ui_element_spec(std::nullopt).value(), true);
  EXPECT_EQ(accessibility->attribute(accessibility->node("box"), "AXFocused"), SimAxValue(true));
  // Neither probing nor learning finds anything to report here; both return an empty optional.
  EXPECT_EQ(backend->probe_ui_element_at_mouse(std::nullopt, UiElementOp::Focus).value(), std::nullopt);
  EXPECT_EQ(backend->learn_input_box(std::nullopt).value(), std::nullopt);
}

TEST_F(MacBackendUiTest, MenusThroughTheBackend) {
  const auto entries = backend->read_app_menus("");
  ASSERT_TRUE(entries.has_value()) << entries.error();
  // The menu titles form the path, joined with an arrow for display, and the third field is empty.
  EXPECT_EQ(*entries, (std::vector<AppMenuEntry>{{{"File", "Save"}, "File → Save", ""}}));
  // The path is given in lower case and still reaches Save, whose titles differ in case.
  ASSERT_TRUE(backend->press_menu_item("com.example.chat", {"file", "save"}).has_value());
  EXPECT_EQ(accessibility->actions().back().node, accessibility->node("save"));
}

}  // namespace
}  // namespace zx::testing
