/*
 * Tests parsing of the --action argument and the gesture rules. A JSON string names a kind, and a
 * JSON object gives the full fields. Each kind of bad input must fail with its exit code, message
 * prefix and hint, and deep nesting must fail cleanly. Other tests cover which gestures each
 * action kind may use on keys and on layers, and when setting a gesture yields a warning.
 */
#include "cli/action_argument.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

using enum ActionKind;

TEST(ActionArgument, AJsonStringIsAnActionOfThatKind) {
  // A bare JSON string is the short form of a kind; whitespace around an object is accepted too.
  auto voice = parse_action_arg("\"voice\"");
  ASSERT_TRUE(voice.has_value()) << voice.error().message;
  EXPECT_EQ(voice->kind, Voice);
  auto shortcut = parse_action_arg(R"( {"kind":"shortcut","keys":["cmd","s"]} )");
  ASSERT_TRUE(shortcut.has_value()) << shortcut.error().message;
  EXPECT_EQ(shortcut->kind, Shortcut);
}

TEST(ActionArgument, FailuresCarryTheirCodesMessagesAndHints) {
  struct Case {
    std::string text;
    std::uint8_t code;
    std::string prefix;
    std::string hint;
  };
  const std::string example = "例：--action '{\"kind\":\"shortcut\",\"keys\":[\"cmd\",\"s\"]}'";
  const std::string fields = "用 actions kinds 查看每种动作需要的字段。";
  // Malformed JSON, empty input, trailing text and an invalid UTF-8 byte fail as JSON with code 2.
  // Well-formed JSON of the wrong shape fails on its fields, also with code 2. Only text that
  // parses but breaks an action rule, such as a shortcut with no keys, gets code 4 and its own
  // hint.
  const Case cases[] = {
      {"shortcut", 2, "动作不是有效的 JSON：", example},
      {"", 2, "动作不是有效的 JSON：", example},
      {"{\"kind\":\"voice\"} x", 2, "动作不是有效的 JSON：", example},
      {"\"\xff\"", 2, "动作不是有效的 JSON：", example},
      {"42", 2, "动作字段无效：", fields},
      {"[1,2,3,4,5,6,7,8,9,10]", 2, "动作字段无效：", fields},
      // The positional form of stored files is no argument form.
      {"[\"shortcut\",[\"cmd\",\"s\"]]", 2, "动作字段无效：invalid type: sequence, expected struct RawAction",
       fields},
      {"[\"voice\"]", 2, "动作字段无效：invalid type: sequence", fields},
      {"{\"kind\":\"nope\"}", 2, "动作字段无效：未知动作类型", fields},
      {"{\"Kind\":\"voice\"}", 2, "动作字段无效：unknown field `Kind`", fields},
      {"{\"kind\":\"voice\",\"kind\":\"voice\"}", 2, "动作字段无效：duplicate field `kind`", fields},
      {"{\"kind\":\"mouse\"}", 2, "动作字段无效：不支持的鼠标动作", fields},
      {"{\"kind\":\"shortcut\",\"keys\":[]}", 4, "动作无效：", "用 actions kinds 查看要求。"},
  };
  for (const Case& c : cases) {
    auto action = parse_action_arg(c.text);
    ASSERT_FALSE(action.has_value()) << c.text;
    EXPECT_EQ(action.error().code, c.code) << c.text << " -> " << action.error().message;
    // rfind at position 0 checks that the message starts with the prefix, leaving whatever detail
    // follows it free.
    EXPECT_EQ(action.error().message.rfind(c.prefix, 0), 0u) << c.text << " -> " << action.error().message;
    EXPECT_EQ(action.error().hint, c.hint) << c.text;
  }
}

TEST(ActionArgument, DeeplyNestedTextIsRefusedWithoutHarm) {
  // 100000 unclosed brackets; the parse must return an ordinary code-2 failure instead of
  // crashing.
  std::string deep(100000, '[');
  auto action = parse_action_arg(deep);
  ASSERT_FALSE(action.has_value());
  EXPECT_EQ(action.error().code, 2);
}

TEST(GestureRules, KeysAndLayers) {
  struct Case {
    Gesture gesture;
    ActionKind kind;
    const char* key_error;    // empty: accepted
    const char* layer_error;  // empty: accepted
  };
  const char* layer_long = "「连发单击动作」和「按住不放」只能用于长按手势。";
  // Layers accept voice and mouse on double and hold where keys refuse them. Both refuse
  // RepeatSingle and HoldSingle outside the hold gesture, with different messages.
  const Case cases[] = {
      {Gesture::kTap, None, "", ""},
      {Gesture::kHold, None, "", ""},
      {Gesture::kDouble, Voice, "双击和长按不支持语音或鼠标按键动作。", ""},
      {Gesture::kHold, Mouse, "双击和长按不支持语音或鼠标按键动作。", ""},
      {Gesture::kTap, Voice, "", ""},
      {Gesture::kTap, RepeatSingle, "「连发单击动作」只能用于长按手势。", layer_long},
      {Gesture::kDouble, HoldSingle, "「按住不放」只能用于长按手势。", layer_long},
      {Gesture::kHold, RepeatSingle, "", ""},
      {Gesture::kHold, HoldSingle, "", ""},
  };
  for (const Case& c : cases) {
    const Action action = Action::of_kind(c.kind);
    auto key = check_key_gesture(c.gesture, action);
    auto layer = check_layer_gesture(c.gesture, action);
    EXPECT_EQ(key.has_value() ? "" : key.error().message, c.key_error) << action_kind_name(c.kind);
    EXPECT_EQ(layer.has_value() ? "" : layer.error().message, c.layer_error) << action_kind_name(c.kind);
    // Every key refusal must carry code 4; the codes of layer refusals are not checked here.
    if (!key) {
      EXPECT_EQ(key.error().code, 4);
    }
  }
}

TEST(GestureWarning, RepeatAndHoldHints) {
  const std::string repeat =
      "提示：当前「单击」未配置可连发的动作，请同时为 --gesture tap 设置按键/常见操作/文本动作后才会生效。";
  const std::string hold = "提示：「按住不放」要求「单击」是按键或组合键，且没有设置双击，否则不生效。";
  struct Case {
    ActionKind tap, dbl, lng;
    Gesture set;
    std::string hint;
  };
  // The repeat hint appears for a RepeatSingle hold when tap is None or Macro; Shortcut, Common
  // and Text taps silence it. The hold-down hint appears when tap is not Shortcut or a double
  // action is set, including when the double gesture is the one being set.
  const Case cases[] = {
      {None, None, RepeatSingle, Gesture::kHold, repeat},
      {Macro, None, RepeatSingle, Gesture::kHold, repeat},
      {Shortcut, None, RepeatSingle, Gesture::kHold, ""},
      {Common, Shortcut, RepeatSingle, Gesture::kHold, ""},
      {Text, None, RepeatSingle, Gesture::kHold, ""},
      {ToggleApp, None, RepeatSingle, Gesture::kTap, ""},  // only a change of the hold gesture warns
      {Shortcut, None, HoldSingle, Gesture::kHold, ""},
      {Shortcut, Voice, HoldSingle, Gesture::kHold, hold},
      {Common, None, HoldSingle, Gesture::kHold, hold},
      {Shortcut, Shortcut, HoldSingle, Gesture::kDouble, hold},
      {None, None, None, Gesture::kHold, ""},
  };
  for (const Case& c : cases) {
    Button button;
    button.action = Action::of_kind(c.tap);
    button.double_action = Action::of_kind(c.dbl);
    button.long_action = Action::of_kind(c.lng);
    EXPECT_EQ(gesture_warning(button, c.set).value_or(""), c.hint)
        << action_kind_name(c.tap) << "/" << action_kind_name(c.dbl) << "/" << action_kind_name(c.lng);
  }
}

TEST(GestureWarning, AddWarningAddsOrReplaces) {
  nlohmann::json result = {{"ok", true}};
  // The second call overwrites the warning member instead of adding another, so only "b" remains.
  add_warning(result, "a");
  add_warning(result, "b");
  EXPECT_EQ(result, (nlohmann::json{{"ok", true}, {"warning", "b"}}));
}

}  // namespace
}  // namespace zx
