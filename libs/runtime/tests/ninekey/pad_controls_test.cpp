/*
 * Checks how a remote button resolves to a pad name and a pad control. With no bindings, the role
 * is used if set, otherwise the trigger, and the name then picks the control. Once bindings are
 * given, only bound button ids count. build_pad_key_names collects display names for the named
 * controls.
 */
#include "ninekey/pad_controls.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ninekey/pad_buttons.hpp"

namespace zx {
namespace {

// One button's role and trigger, with the pad name and control expected, or nullopt where there is
// none.
struct PadCase {
  std::string name;
  std::string role;
  std::string trigger;
  std::optional<std::string> pad_name;
  std::optional<std::string> control;
};

void PrintTo(const PadCase& c, std::ostream* os) {
  *os << c.name;
}

class DefaultPad : public ::testing::TestWithParam<PadCase> {};

TEST_P(DefaultPad, NamesTheButtonFromItsRoleElseItsTrigger) {
  const PadCase& c = GetParam();
  const Button button = make_button("b", "", c.trigger, c.role);
  EXPECT_EQ(button_pad_name(button), c.pad_name);
  const auto control = pad_control_of_button({}, button);
  EXPECT_EQ(control ? std::optional<std::string>(*control) : std::nullopt, c.control);
  EXPECT_EQ(button_is_pad_key({}, button), c.control.has_value());
  EXPECT_EQ(is_back_button(button), c.control == "back");
}

// Triggers read hid:<page>:<usage>; pages 7 and 12 are the keyboard and consumer pages, as the
// case names show. Roles match case-sensitively, so "OK" becomes the pad name as given but maps to
// no control.
INSTANTIATE_TEST_SUITE_P(
    Buttons, DefaultPad,
    ::testing::Values(PadCase{"RoleWinsOverTrigger", "back", "hid:7:40", "back", "back"},
                      PadCase{"ConsumerSelectIsConfirm", "", "hid:12:65", "ok", "confirm"},
                      PadCase{"KeypadEnterIsConfirm", "", "hid:7:88", "ok", "confirm"},
                      PadCase{"HashIsMode", "", "hid:7:204", "hash", "mode"},
                      PadCase{"StarIsSymbols", "", "hid:7:85", "star", "symbols"},
                      PadCase{"KeyboardOne", "", "hid:7:30", "1", "1"},
                      PadCase{"KeypadNine", "", "hid:7:97", "9", "9"},
                      PadCase{"KeyboardZero", "", "hid:7:39", "0", "0"},
                      PadCase{"KeypadZero", "", "hid:7:98", "0", "0"},
                      PadCase{"ConsumerBack", "", "hid:12:548", "back", "back"},
                      PadCase{"BackspaceIsBack", "", "hid:7:42", "back", "back"},
                      PadCase{"ConsumerLeft", "", "hid:12:68", "left", "left"},
                      PadCase{"UpHasNoControl", "", "hid:7:82", "up", std::nullopt},
                      PadCase{"RoleComparedExactly", "OK", "hid:7:40", "OK", std::nullopt},
                      PadCase{"UnknownTrigger", "", "hid:12:64", std::nullopt, std::nullopt},
                      PadCase{"UnlearnedButton", "", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(PadControls, BindingsAreSearchedInControlNameOrder) {
  const Button button = make_button("b1", "左键", "");
  const KeyBindings bindings = {{"left", "b1"}, {"back", "b1"}, {"confirm", "b2"}};
  // b1 is bound to both left and back; back comes first in control-name order.
  EXPECT_EQ(pad_control_of_button(bindings, button), "back");
  EXPECT_TRUE(button_is_pad_key(bindings, button));
  // b3 has the back role but no binding, and once bindings are given, roles are not consulted.
  EXPECT_FALSE(button_is_pad_key(bindings, make_button("b3", "", "", "back")));  // bindings replace roles
  // b1 is named only under back, the control it resolves to. confirm's button b2 is not in the
  // list.
  EXPECT_EQ(build_pad_key_names(bindings, std::vector<Button>{button}), (NineKeyNames{{"back", "左键"}}));
}

TEST(PadControls, KeyNamesTakeTheFirstButtonOfEachNamedControl) {
  // Two buttons resolve to left, and only the first one gives its name. The button with trigger
  // hid:7:34 gets no entry.
  const std::vector<Button> buttons = {
      make_button("1", "左一", "hid:7:80"),   make_button("2", "左二", "", "left"),
      make_button("3", "数字五", "hid:7:34"), make_button("4", "井号", "", "hash"),
      make_button("5", "确定", "", "ok"),     make_button("6", "右", "", "right"),
      make_button("7", "返回", "hid:7:41")};
  EXPECT_EQ(build_pad_key_names({}, buttons),
            (NineKeyNames{
                {"back", "返回"}, {"confirm", "确定"}, {"left", "左一"}, {"mode", "井号"}, {"right", "右"}}));
}

}  // namespace
}  // namespace zx
