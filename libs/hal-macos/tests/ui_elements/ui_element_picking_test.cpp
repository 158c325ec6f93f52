/*
 * Tests for picking, probing and learning the interface element under the mouse, pressing or
 * focusing a learned element, and focusing the front window's text input. They run against a
 * simulated accessibility tree loaded from JSON, plus the workspace, event and clock fakes
 * supplied by AxTreeTest. Assertions cover the returned specs and error texts, and also the
 * actions, messaging time-outs and call counts that the simulated tree recorded.
 */
#include "ui_elements/ui_element_picking.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../accessibility/ax_test_tree.hpp"
#include "accessibility/control_signature.hpp"

namespace zx::testing {
namespace {

// Application 40's focused window holds: a press-able button labelled by its static-text child, a
// bare button, a group that offers a press action, a secure text field, a text area, two scroll
// areas whose text areas sit five and six levels down, and plain static text. Two more
// applications each hold one button.
constexpr std::string_view kChat = R"({"applications": [
  {"pid": 40, "name": "app", "attrs": {"AXFocusedWindow": {"ref": "win"}}, "children": [
    {"name": "win", "role": "AXWindow", "children": [{"name": "group", "role": "AXGroup", "children": [
      {"name": "send", "role": "AXButton", "actions": ["AXPress"],
       "children": [{"name": "send_text", "role": "AXStaticText", "value": "发送"}]},
      {"name": "bare", "role": "AXButton"},
      {"name": "clickable", "role": "AXGroup", "actions": ["AXShowMenu", "AXPress"],
       "children": [{"name": "clickable_text", "role": "AXStaticText"}]},
      {"name": "pw", "role": "AXTextField", "subrole": "AXSecureTextField", "settable": ["AXFocused"],
       "children": [{"name": "pw_inner", "role": "AXStaticText"}]},
      {"name": "box", "role": "AXTextArea", "settable": ["AXFocused"], "children": [{"name": "box_inner", "role": "AXGroup"}]},
      {"name": "scroll5", "role": "AXScrollArea", "settable": ["AXFocused"], "children": [{"role": "AXGroup", "children": [
        {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [
          {"name": "deep5", "role": "AXTextArea", "settable": ["AXFocused"]}]}]}]}]}]},
      {"name": "scroll6", "role": "AXScrollArea", "settable": ["AXFocused"], "children": [{"role": "AXGroup", "children": [
        {"role": "AXGroup", "children": [{"role": "AXGroup", "children": [{"role": "AXGroup", "children": [
          {"role": "AXGroup", "children": [{"role": "AXTextArea", "settable": ["AXFocused"]}]}]}]}]}]}]},
      {"name": "text", "role": "AXStaticText"}]}]}]},
  {"pid": 4242, "children": [{"role": "AXWindow", "children": [{"name": "own_button", "role": "AXButton"}]}]},
  {"pid": 50, "children": [{"role": "AXWindow", "children": [{"name": "other_button", "role": "AXButton"}]}]}]})";

class UiElementPickingTest : public AxTreeTest {
 protected:
  // The pointer position is checked by the first test, which expects the hit test to be asked at
  // exactly (12.5, 30.0).
  void SetUp() override {
    load(kChat);
    run_app(40, "com.example.chat", "Chat");
    run_app(50, "com.example.other", "Other", false);
    events.set_pointer({12.5, 30.0});
  }
  // Makes the simulated hit test answer this node, whatever position it is asked about.
  void point_at(std::string_view name) { tree.set_element_at_position(tree.node(name)); }
  // Computes the expected signature with the same structural_signature used by the code under
  // test.
  std::string signature_of(std::string_view name, std::string_view role, std::string_view description) {
    return structural_signature(tree, element(name), role, description);
  }
};

TEST_F(UiElementPickingTest, TextInsideAButtonPicksTheButton) {
  // The hit lands on the static text, and the pick climbs to the enclosing button, taking its
  // label from the child's value.
  point_at("send_text");
  auto picked = pick_ui_element_at_mouse(ports);
  ASSERT_TRUE(picked.has_value()) << picked.error();
  EXPECT_EQ(picked->application, "com.example.chat");
  EXPECT_EQ(picked->spec,
            (UiElementSpec{"Chat", "AXButton", "发送", signature_of("send", "AXButton", "发送")}));
  EXPECT_THAT(picked->spec.signature, ::testing::MatchesRegex("[0-9a-f]{64}"));
  EXPECT_EQ(tree.last_position_asked(), (AxPoint{12.5, 30.0}));
  // The first messaging time-out set during a pick is 0.15 s.
  EXPECT_EQ(tree.timeouts().front().seconds, 0.15f);
}

TEST_F(UiElementPickingTest, PressActionAmongTheFirstNamesMakesAnyRolePressable) {
  // The group lists AXShowMenu before AXPress; AXPress still counts, and the group gets the
  // default button label.
  point_at("clickable_text");
  auto picked = probe_ui_element_at_mouse(ports, std::nullopt, UiElementOp::Press);
  ASSERT_TRUE(picked.has_value() && picked->has_value());
  EXPECT_EQ((*picked)->spec.role, "AXGroup");
  EXPECT_EQ((*picked)->spec.label, "界面按钮");
}

TEST_F(UiElementPickingTest, PasswordFieldsAreNeverPickedOrLearned) {
  point_at("pw_inner");
  EXPECT_EQ(pick_ui_element_at_mouse(ports).error(), "出于安全保护，不支持拾取密码输入框");
  EXPECT_EQ(probe_ui_element_at_mouse(ports, std::nullopt, UiElementOp::Focus).error(),
            "出于安全保护，不支持拾取密码输入框");
  EXPECT_EQ(learn_input_box(ports, std::nullopt).error(), "出于安全保护，不支持学习密码输入框");
}

// Below scroll5 the text area is five levels deep and is found. Below scroll6 it is six levels
// deep, so the probe falls back to the scroll area itself.
TEST_F(UiElementPickingTest, FocusPickSearchesFiveLevelsIntoAScrollArea) {
  point_at("scroll5");
  auto deep = probe_ui_element_at_mouse(ports, std::nullopt, UiElementOp::Focus);
  ASSERT_TRUE(deep.has_value() && deep->has_value());
  EXPECT_EQ((*deep)->spec.role, "AXTextArea");
  EXPECT_EQ((*deep)->spec.label, "输入框 / 区域");
  EXPECT_EQ((*deep)->spec.signature, signature_of("deep5", "AXTextArea", ""));
  point_at("scroll6");
  auto shallow = probe_ui_element_at_mouse(ports, std::nullopt, UiElementOp::Focus);
  ASSERT_TRUE(shallow.has_value() && shallow->has_value());
  EXPECT_EQ((*shallow)->spec.role, "AXScrollArea");
}

TEST_F(UiElementPickingTest, EmptyDescriptionsGetDefaultLabels) {
  point_at("bare");
  EXPECT_EQ(pick_ui_element_at_mouse(ports)->spec.label, "界面按钮");
  EXPECT_EQ(pick_ui_element_at_mouse(ports)->spec.signature, signature_of("bare", "AXButton", ""));
  point_at("box_inner");
  auto focus = probe_ui_element_at_mouse(ports, std::nullopt, UiElementOp::Focus);
  ASSERT_TRUE(focus.has_value() && focus->has_value());
  EXPECT_EQ((*focus)->spec.label, "输入框 / 区域");
}

TEST_F(UiElementPickingTest, NothingPickable) {
  point_at("text");
  EXPECT_EQ(pick_ui_element_at_mouse(ports).error(),
            "当前鼠标位置没有可拾取的界面控件，请把鼠标移到目标按钮上再试");
  // Where pick reports an error, probe answers success with no element.
  EXPECT_EQ(probe_ui_element_at_mouse(ports, std::nullopt, UiElementOp::Press).value(), std::nullopt);
  // The button of application 4242 is refused with the same message as non-pickable text.
  point_at("own_button");
  EXPECT_EQ(pick_ui_element_at_mouse(ports).error(),
            "当前鼠标位置没有可拾取的界面控件，请把鼠标移到目标按钮上再试");
}

TEST_F(UiElementPickingTest, FiltersCompareBundleIdsIgnoringCase) {
  point_at("send_text");
  // The filter is trimmed and compared without case. A filter naming another or unknown
  // application gives success with no element, not an error.
  auto same = probe_ui_element_at_mouse(ports, " COM.Example.Chat ", UiElementOp::Press);
  ASSERT_TRUE(same.has_value() && same->has_value());
  EXPECT_EQ((*same)->application, "com.example.chat");
  EXPECT_EQ(probe_ui_element_at_mouse(ports, "com.example.other", UiElementOp::Press).value(), std::nullopt);
  EXPECT_EQ(probe_ui_element_at_mouse(ports, "com.example.gone", UiElementOp::Press).value(), std::nullopt);
}

TEST_F(UiElementPickingTest, LearningAnInputBox) {
  point_at("box_inner");
  auto learned = learn_input_box(ports, "com.example.chat");
  ASSERT_TRUE(learned.has_value() && learned->has_value());
  EXPECT_EQ((*learned)->application, "com.example.chat");
  EXPECT_EQ((*learned)->spec.role, "AXTextArea");
  EXPECT_EQ((*learned)->spec.label, "聊天输入框");
  // A learned input box gets a "struct:" signature made of three 16-hex parts, unlike the 64-hex
  // signature of a pick.
  EXPECT_THAT((*learned)->spec.signature,
              ::testing::MatchesRegex("struct:[0-9a-f]{16}:[0-9a-f]{16}:[0-9a-f]{16}"));
  point_at("send_text");
  // A button is not an input box, so learning answers success with no element.
  EXPECT_EQ(learn_input_box(ports, std::nullopt).value(), std::nullopt);
}

// Each later setting adds a failure that is checked earlier: trust comes first, then reading the
// pointer, then creating the system-wide element.
TEST_F(UiElementPickingTest, PointerAndPlatformFailures) {
  point_at("send_text");
  tree.set_system_wide_available(false);
  EXPECT_EQ(pick_ui_element_at_mouse(ports).error(), "无法初始化 macOS 辅助功能接口");
  events.set_null_event_fails(true);
  EXPECT_EQ(pick_ui_element_at_mouse(ports).error(), "无法读取当前鼠标坐标");
  tree.set_trusted(false);
  EXPECT_EQ(pick_ui_element_at_mouse(ports).error(),
            "请先在系统设置 → 辅助功能中授权 Zentravox，再拾取界面控件。");
  EXPECT_EQ(learn_input_box(ports, std::nullopt).error(),
            "请先在系统设置 → 辅助功能中授权 Zentravox，再学习输入框。");
}

// ---- Pressing and focusing learned controls ----

class ActivateUiElementTest : public UiElementPickingTest {
 protected:
  UiElementSpec send_spec() { return {"Chat", "AXButton", "发送", signature_of("send", "AXButton", "发送")}; }
};

TEST_F(ActivateUiElementTest, PressesTheLearnedControlInTheFrontWindow) {
  // A padded, mixed-case filter still matches the front application. The press goes to the send
  // node, and a 0.1 s time-out is set on the application element.
  ASSERT_TRUE(activate_ui_element(ports, " com.example.CHAT ", UiElementOp::Press, send_spec()).has_value());
  ASSERT_EQ(tree.actions().size(), 1u);
  EXPECT_EQ(tree.actions()[0], (SimAxAction{tree.node("send"), "AXPress", AxError::Success}));
  EXPECT_EQ(tree.timeouts().front(), (SimAxTimeout{tree.node("app"), 0.1f}));
}

TEST_F(ActivateUiElementTest, Refusals) {
  EXPECT_EQ(activate_ui_element(ports, "com.example.other", UiElementOp::Press, send_spec()).error(),
            "请先切回目标应用窗口后再触发该控件动作");
  // Once AXPress fails with CannotComplete, the press reports it. Focusing the same button also
  // fails, and an empty filter accepts any front application.
  tree.fail(tree.node("send"), "perform AXPress", AxError::CannotComplete);
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Press, send_spec()).error(),
            "无法点击控件「发送」（可能已禁用）");
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Focus, send_spec()).error(), "无法聚焦控件「发送」");
  UiElementSpec gone = send_spec();
  // With a changed signature, no element in the window matches.
  gone.signature = std::string(64, '0');
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Press, gone).error(), "当前窗口中未找到控件「发送」");

  // Application 50 has no focused window in the tree.
  workspace.set_frontmost(50);
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Press, send_spec()).error(),
            "目标应用当前没有活动窗口");
  // Expected after run_app for a pid that has no application in the tree.
  run_app(60, "com.example.ghost", "Ghost");
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Press, send_spec()).error(), "无法访问目标应用");
  workspace.set_frontmost(std::nullopt);
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Press, send_spec()).error(),
            "当前没有可用的前台应用窗口");
  tree.set_trusted(false);
  EXPECT_EQ(activate_ui_element(ports, "", UiElementOp::Press, send_spec()).error(),
            "请在系统设置 → 辅助功能中授权 Zentravox");
}

TEST_F(ActivateUiElementTest, FocusSetsTheFocusedAttribute) {
  ASSERT_TRUE(activate_ui_element(ports, "", UiElementOp::Focus,
                                  {"", "AXTextArea", "", signature_of("box", "AXTextArea", "")})
                  .has_value());
  // Focusing writes AXFocused = true on the matched text area.
  EXPECT_EQ(tree.attribute(tree.node("box"), "AXFocused"), SimAxValue(true));
}

// ---- Focusing the composer of the front window ----

class FocusTextInputTest : public AxTreeTest {
 protected:
  struct Area {
    std::string identifier;
    std::string placeholder;
    bool usable = true;
  };
  // The front application with one window holding the text areas (and a text field) in nested groups.
  void front_window(const std::vector<Area>& areas, bool modal = false) {
    const AxNodeId app = tree.add_application(70, "app");
    const AxNodeId window = tree.add_child(app, "AXWindow", "win");
    tree.set_attribute(app, "AXFocusedWindow", SimAxNodeRef{window});
    if (modal) tree.set_attribute(window, "AXModal", true);
    const AxNodeId group = tree.add_child(tree.add_child(window, "AXGroup"), "AXSplitGroup");
    tree.set_settable(tree.add_child(group, "AXTextField"), "AXFocused");
    int n = 0;
    for (const Area& area : areas) {
      const AxNodeId node = tree.add_child(group, "AXTextArea", "area" + std::to_string(n++));
      tree.set_attribute(node, "AXIdentifier", area.identifier);
      tree.set_attribute(node, "AXPlaceholderValue", area.placeholder);
      if (area.usable) {
        tree.set_settable(node, "AXFocused");
      } else {
        tree.set_attribute(node, "AXEnabled", false);
      }
    }
    run_app(70, "com.example.chat", "Chat");
  }
  // Keeps only the recorded actions that set AXFocused to true.
  std::vector<SimAxAction> focus_actions() const {
    std::vector<SimAxAction> found;
    for (const SimAxAction& a : tree.actions()) {
      if (a.what == "AXFocused=true") found.push_back(a);
    }
    return found;
  }
};

TEST_F(FocusTextInputTest, OneComposerAmongPlainAreasIsFocused) {
  // Of four usable areas, only the third has a composer placeholder, so area2 is the only one
  // focused. The search uses a 0.08 s time-out.
  front_window({{"", "Notes"}, {"", ""}, {"", "发消息"}, {"", "Other"}});
  EXPECT_EQ(focus_text_input(ports).value(), true);
  ASSERT_EQ(focus_actions().size(), 1u);
  EXPECT_EQ(focus_actions()[0].node, tree.node("area2"));
  EXPECT_EQ(tree.timeouts().front().seconds, 0.08f);
}

TEST_F(FocusTextInputTest, AmbiguousOrEmptyWindowsChangeNothing) {
  // Two composer-like areas, one marked by identifier and one by placeholder, are ambiguous, so
  // nothing is focused.
  front_window({{"chat-input", ""}, {"", "Message Claude"}, {"", "plain", false}});
  EXPECT_EQ(focus_text_input(ports).value(), false);
  EXPECT_TRUE(focus_actions().empty());
}

TEST_F(FocusTextInputTest, TwoPlainAreasAreAmbiguous) {
  // Two plain usable areas are ambiguous. The disabled area with the composer identifier does not
  // break the tie.
  front_window({{"", "a"}, {"", "b"}, {"chat-input", "", false}});
  EXPECT_EQ(focus_text_input(ports).value(), false);
  EXPECT_TRUE(focus_actions().empty());
}

TEST_F(FocusTextInputTest, OnePlainAreaIsFocused) {
  // Disabled areas are ignored, which leaves one usable plain area, and that area is focused.
  front_window({{"", "a"}, {"chat-input", "", false}});
  EXPECT_EQ(focus_text_input(ports).value(), true);
  EXPECT_EQ(focus_actions().size(), 1u);
}

TEST_F(FocusTextInputTest, AlreadyInATextFieldAnswersTrueWithoutSearching) {
  front_window({{"", "a"}});
  const AxNodeId field = tree.add_child(tree.node("win"), "AXTextField");
  tree.set_attribute(tree.node("app"), "AXFocusedUIElement", SimAxNodeRef{field});
  // Answers true and issues fewer than 10 tree calls.
  EXPECT_EQ(focus_text_input(ports).value(), true);
  EXPECT_TRUE(focus_actions().empty());
  EXPECT_LT(tree.calls(), 10u);
}

TEST_F(FocusTextInputTest, ModalWindowsAndMissingFrontAnswerFalse) {
  front_window({{"", "a"}}, true);
  EXPECT_EQ(focus_text_input(ports).value(), false);
  EXPECT_TRUE(focus_actions().empty());
  workspace.set_frontmost(std::nullopt);
  // A missing front application is success with false. Only a lack of trust is an error.
  EXPECT_EQ(focus_text_input(ports).value(), false);
  tree.set_trusted(false);
  EXPECT_EQ(focus_text_input(ports).error(), "请在系统设置 → 辅助功能中授权 Zentravox");
}

TEST_F(FocusTextInputTest, SearchStopsAfter450Milliseconds) {
  front_window({});
  AxNodeId node = tree.node("win");
  // Forty nested groups, at 20 simulated ms per call, push the text area past the search budget.
  // The result must be false within 450 ms plus 200 ms of slack.
  for (int i = 0; i < 40; ++i) node = tree.add_child(node, "AXGroup");
  tree.set_settable(tree.add_child(node, "AXTextArea"), "AXFocused");
  tree.set_call_cost_ms(20);
  const std::uint64_t before = clock.now_ms();
  EXPECT_EQ(focus_text_input(ports).value(), false);
  EXPECT_LT(clock.now_ms() - before, 450u + 200u);
}

}  // namespace
}  // namespace zx::testing
