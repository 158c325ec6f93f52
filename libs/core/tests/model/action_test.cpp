/*
 * Tests reading and writing Action records. parse_action_text turns JSON text into a typed Action
 * or an error string, and action_to_compact_json, write_action_value and write_action_pretty write
 * an Action back. The cases cover the kind name table and its alias, per-kind normalisation on
 * write, per-kind refusals, and structural errors compared word for word. They also cover defaults
 * in sub-records and the claim that reading the written value gives an equal typed Action.
 */
#include "model/action.hpp"

#include <gtest/gtest.h>

#include "json/json_parse.hpp"
#include "model/model_messages.hpp"

namespace zx {
namespace {

std::expected<Action, std::string> read_text(std::string_view text) {
  return parse_action_text(text);
}

std::string round_trip(std::string_view text) {
  auto action = read_text(text);
  // A failed read becomes a string starting with "error: ", so a refusal shows up as a readable
  // EXPECT_EQ mismatch instead of an access to an empty expected.
  if (!action) return "error: " + action.error();
  return action_to_compact_json(*action);
}

TEST(ActionKind, NamesInOrder) {
  // Each name's position must match the numeric value of its ActionKind, because the loop below
  // casts the index straight to the enum.
  const char* names[] = {"none",
                         "shortcut",
                         "common",
                         "hold",
                         "toggle_app",
                         "file",
                         "minimize_window",
                         "close_window",
                         "quit_app",
                         "voice",
                         "text",
                         "grid",
                         "nine_key",
                         "cheat_sheet",
                         "macro",
                         "cycle_profile",
                         "ui_element",
                         "app_menu",
                         "mouse",
                         "mouse_move",
                         "mac_shortcut",
                         "repeat_single",
                         "hold_single"};
  // If a kind is added to the enum without a name here, the sizes differ and the test stops before
  // indexing past the table.
  ASSERT_EQ(std::size(names), kActionKindCount);
  for (std::size_t i = 0; i < kActionKindCount; ++i) {
    EXPECT_EQ(action_kind_name(static_cast<ActionKind>(i)), names[i]);
    EXPECT_EQ(parse_action_kind(names[i]), static_cast<ActionKind>(i));
  }
  // "app" is an accepted alias for ToggleApp, but it is written back as "toggle_app". Kind names
  // match case-sensitively.
  EXPECT_EQ(parse_action_kind("app"), ActionKind::ToggleApp);
  EXPECT_EQ(parse_action_kind("Shortcut"), std::nullopt);
}

struct RoundTripCase {
  const char* input;
  const char* written;
};

TEST(ActionJson, ReadAndWrittenBack) {
  // Written output sorts keys by byte ("enter" before "kind" before "text") and drops fields the
  // kind does not use, such as target on shortcut. It also drops an empty application, a false
  // enter and an empty spec, but keeps the empty target of common. Missing macro delays become 120
  // and missing grid cell actions become none. In the array form, positions map in the order kind,
  // keys, target, application, text, cells, steps, enter, so index 4 holds the text "hi" and index
  // 7 holds true.
  const RoundTripCase cases[] = {
      {R"({})", R"({"kind":"none"})"},
      {R"([])", R"({"kind":"none"})"},
      {R"({"kind":"app","target":"com.apple.Safari"})",
       R"({"kind":"toggle_app","target":"com.apple.Safari"})"},
      {R"({"kind":"shortcut","keys":["cmd","c"],"target":"x"})", R"({"keys":["cmd","c"],"kind":"shortcut"})"},
      {R"({"kind":"shortcut"})", R"({"keys":[],"kind":"shortcut"})"},
      {R"({"kind":"common","target":""})", R"({"kind":"common","target":""})"},
      {R"({"kind":"hold","keys":["shift"],"target":"hold"})",
       R"({"keys":["shift"],"kind":"hold","target":"hold"})"},
      {R"({"kind":"file","target":"/tmp/a","application":""})", R"({"kind":"file","target":"/tmp/a"})"},
      {R"({"kind":"text","text":"","enter":false})", R"({"kind":"text","text":""})"},
      {R"({"kind":"text","text":"好","enter":true})", R"({"enter":true,"kind":"text","text":"好"})"},
      {R"({"kind":"grid","cells":[]})", R"({"cells":[],"kind":"grid"})"},
      {R"({"kind":"grid","target":"p","cells":[{"title":"t"}]})",
       R"({"cells":[{"action":{"kind":"none"},"title":"t"}],"kind":"grid","target":"p"})"},
      {R"({"kind":"nine_key","spec":null})", R"({"kind":"nine_key"})"},
      {R"({"kind":"nine_key","spec":{}})", R"({"kind":"nine_key"})"},
      {R"({"kind":"nine_key","spec":{"bindings":{}}})", R"({"kind":"nine_key"})"},
      {R"({"kind":"mouse_move","spec":{"bindings":{"up":"b1","click":"b2"},"other":1}})",
       R"({"kind":"mouse_move","spec":{"bindings":{"click":"b2","up":"b1"}}})"},
      {R"({"kind":"macro","steps":[{"action":{"kind":"voice"}}]})",
       R"({"kind":"macro","steps":[{"action":{"kind":"voice"},"delay_ms":120}]})"},
      {R"({"kind":"cycle_profile","spec":{}})", R"({"kind":"cycle_profile"})"},
      {R"({"kind":"ui_element","target":"press","spec":{"role":"AXButton","signature":"s","label":""}})",
       R"({"application":"","kind":"ui_element","spec":{"role":"AXButton","signature":"s"},"target":"press"})"},
      {R"({"kind":"app_menu","spec":{"path":["文件"],"app_name":"访达"}})",
       R"({"kind":"app_menu","spec":{"app_name":"访达","path":["文件"]}})"},
      {R"({"kind":"mouse","target":"middle"})", R"({"kind":"mouse","target":"middle"})"},
      {R"({"kind":"mac_shortcut","target":"发送"})", R"({"kind":"mac_shortcut","target":"发送"})"},
      {R"(["text",[],"","","hi",[],[],true])", R"({"enter":true,"kind":"text","text":"hi"})"},
      {R"(["hold",["cmd"],"latch"])", R"({"keys":["cmd"],"kind":"hold","target":"latch"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip(c.input), c.written) << c.input;
}

TEST(ActionJson, PerKindRefusals) {
  // A hold target must be an exact lowercase value. The enter check runs before the kind lookup,
  // because "Shortcut" with enter gets the enter message while "Shortcut" alone gets the
  // unknown-kind message. An empty mouse target is refused like a missing one.
  const RoundTripCase cases[] = {
      {R"({"kind":"hold","keys":["shift"]})", "修饰键保持方式无效"},
      {R"({"kind":"hold","keys":["shift"],"target":"LATCH"})", "修饰键保持方式无效"},
      {R"({"kind":"Shortcut","enter":true})", "只有输入文本支持自动回车"},
      {R"({"kind":"Shortcut"})", "未知动作类型"},
      {R"({"kind":"shortcut","spec":[]})", "当前动作类型包含多余配置"},
      {R"({"kind":"shortcut","spec":false})", "当前动作类型包含多余配置"},
      {R"({"kind":"shortcut","cells":[{}]})", "非九宫格动作不能包含格位数据"},
      {R"({"kind":"grid","steps":[{"action":{}}]})", "非动作链不能包含步骤数据"},
      {R"({"kind":"grid","text":"x"})", "九宫格动作包含多余字段"},
      {R"({"kind":"nine_key","target":"x"})", "九键输入动作包含多余字段"},
      {R"({"kind":"macro","application":"x"})", "动作链包含多余字段"},
      {R"({"kind":"cycle_profile","keys":["a"]})", "切换配置方案动作包含多余字段"},
      {R"({"kind":"ui_element","text":"x"})", "界面控件动作包含多余字段"},
      {R"({"kind":"ui_element","target":"PRESS","application":"a"})", "界面控件操作方式无效"},
      {R"({"kind":"app_menu","target":"x"})", "应用菜单动作包含多余字段"},
      {R"({"kind":"mouse","keys":["a"]})", "鼠标动作包含多余字段"},
      {R"({"kind":"mouse"})", "不支持的鼠标动作"},
      {R"({"kind":"mouse","target":""})", "不支持的鼠标动作"},
      {R"({"kind":"mouse_move","application":"a"})", "鼠标移动模式动作包含多余字段"},
      {R"({"kind":"mac_shortcut","keys":["a"]})", "快捷指令动作包含多余字段"},
      {R"({"kind":"repeat_single","target":"a"})", "连发单击动作包含多余字段"},
      {R"({"kind":"hold_single","text":"a"})", "按住不放动作包含多余字段"},
      {R"({"kind":"bogus"})", "未知动作类型"},
  };
  // Reading stops at the first problem, and its message is compared exactly.
  for (const auto& c : cases) {
    auto action = read_text(c.input);
    ASSERT_FALSE(action.has_value()) << c.input;
    EXPECT_EQ(action.error(), c.written) << c.input;
  }
}

TEST(ActionJson, StructuralErrors) {
  // Duplicate keys are refused at every nesting level, inside cells and spec too. A ui_element
  // without spec reads spec as null and fails there. delay_ms must be a non-negative integer that
  // fits in u32, so 2.0 is refused even though it is integral. The array form allows at most the
  // nine named fields, so ten elements fail. A nested cell error wins even over the grid's own
  // extra "text" field, so the cells are read before that check.
  const RoundTripCase cases[] = {
      {R"({"Kind":"none"})",
       "unknown field `Kind`, expected one of `kind`, `keys`, `target`, `application`, `text`, `cells`, "
       "`steps`, `enter`, `spec`"},
      {R"({"kind":"none","kind":"voice"})", "duplicate field `kind`"},
      {R"({"kind":"grid","cells":[{"title":"a","title":"b"}]})", "duplicate field `title`"},
      {R"({"kind":"ui_element","target":"press","spec":{"role":"r","role":"r","signature":"s"}})",
       "duplicate field `role`"},
      {R"({"kind":"ui_element","target":"press","application":"a"})",
       "invalid type: null, expected struct UiElementSpec"},
      {R"({"kind":"ui_element","target":"press","spec":{}})", "missing field `role`"},
      {R"({"kind":"ui_element","target":"press","spec":{"role":"r"}})", "missing field `signature`"},
      {R"({"kind":"app_menu","spec":{"app_name":"x"}})", "missing field `path`"},
      {R"({"kind":"macro","steps":[{"delay_ms":5}]})", "missing field `action`"},
      {R"({"kind":"macro","steps":[{"action":{},"delay_ms":2.0}]})",
       "invalid type: floating point `2.0`, expected u32"},
      {R"({"kind":"macro","steps":[{"action":{},"delay_ms":-1}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind":null})", "invalid type: null, expected a string"},
      {R"({"keys":"cmd"})", "invalid type: string \"cmd\", expected a sequence"},
      {R"({"enter":1})", "invalid type: integer `1`, expected a boolean"},
      {R"("none")", "invalid type: string \"none\", expected struct RawAction"},
      {R"([1,2,3,4,5,6,7,8,9,10])", "invalid length 10, expected fewer elements in array"},
      // A nested action's error is returned unchanged.
      {R"({"kind":"grid","cells":[{"action":{"kind":"mouse"}}]})", "不支持的鼠标动作"},
      {R"({"kind":"grid","cells":[{"action":{"kind":"mouse"}}],"text":"x"})", "不支持的鼠标动作"},
  };
  for (const auto& c : cases) {
    auto action = read_text(c.input);
    ASSERT_FALSE(action.has_value()) << c.input;
    EXPECT_EQ(action.error(), c.written) << c.input;
  }
}

TEST(ActionJson, SubRecordDefaultsAndIgnoredKeys) {
  // Unlike the top-level record, a macro step ignores an unknown key such as "note".
  auto action = read_text(R"({"kind":"macro","steps":[{"action":{"kind":"voice"},"note":1}]})");
  ASSERT_TRUE(action) << action.error();
  ASSERT_EQ(action->steps.size(), 1u);
  EXPECT_EQ(action->steps[0].delay_ms, 120u);
  auto grid = read_text(R"({"kind":"grid","cells":[{}]})");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->cells[0].action, Action::none());
  EXPECT_EQ(grid->cells[0].title, "");
}

TEST(ActionJson, TextsAreKeptByteForByte) {
  // Texts and key names are neither trimmed nor case-folded.
  auto action = read_text(R"({"kind":"text","text":"  Hello  "})");
  ASSERT_TRUE(action);
  EXPECT_EQ(action->text, "  Hello  ");
  auto keys = read_text(R"({"kind":"shortcut","keys":[" Cmd ","C"]})");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->keys, (std::vector<std::string>{" Cmd ", "C"}));
}

TEST(ActionJson, RoundTripGivesTheSameTypedAction) {
  // The nesting runs grid, then macro, then ui_element, alongside an app_menu cell. Because the
  // spec carries non-empty app_name and label, every field must survive the second read for the
  // two Actions to compare equal.
  const char* text =
      R"({"kind":"grid","target":"g","cells":[{"title":"a","action":{"kind":"macro","steps":[{"action":)"
      R"({"kind":"ui_element","application":"com.x","target":"focus","spec":{"role":"r","signature":"s",)"
      R"("app_name":"n","label":"l"}},"delay_ms":7}]}},{"action":{"kind":"app_menu","spec":{"path":["a","b"]}}}]})";
  auto first = read_text(text);
  ASSERT_TRUE(first) << first.error();
  // write_action_value produces a json value that read_action reads directly, without going
  // through text.
  auto second = read_action(write_action_value(*first));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*first, *second);
}

TEST(ActionJson, PrettyWriterMatchesValue) {
  // The bindings arrive as "2" then "1" and must be written as "1" then "2", so the pretty writer
  // sorts keys the same way the compact value does.
  auto action = read_text(R"({"kind":"nine_key","spec":{"bindings":{"2":"b","1":"a"}}})");
  ASSERT_TRUE(action);
  JsonWriter w(JsonStyle::Pretty);
  write_action_pretty(*action, w);
  EXPECT_EQ(w.text(),
            "{\n  \"kind\": \"nine_key\",\n  \"spec\": {\n    \"bindings\": {\n      \"1\": \"a\",\n"
            "      \"2\": \"b\"\n    }\n  }\n}");
}

}  // namespace
}  // namespace zx
