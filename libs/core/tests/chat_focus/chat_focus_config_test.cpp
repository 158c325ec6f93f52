/*
 * Tests the chat-focus configuration: the app key grammar and refused keys, the reader from a JSON
 * value, the writer's fixed layout, the loader's fallbacks and the lookup. The entry and
 * config_with builders make valid JSON that single cases then break. sample_config holds one
 * filled entry and one mostly default entry. Writing and then parsing it, and turning it into a
 * value and reading that back, must both give an equal config. Error texts are compared whole, so
 * any change to a message's wording must be matched here.
 */
#include "chat_focus/chat_focus_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using zx::testing::IsErr;
using zx::testing::IsOk;
using zx::testing::IsOkAnd;
using Json = nlohmann::json;

TEST(ChatFocusAppKey, GrammarAndRefusedKeys) {
  struct Case {
    std::string key;
    std::string error;  // empty: allowed
  };
  // One character fails and two pass. After the exe: prefix, 181 characters pass and 182 fail, and
  // a plain key of 201 characters fails. Upper case is refused only inside exe: keys. The remote's
  // own keys and browser keys are refused whatever their case.
  const Case cases[] = {
      {"com.tencent.xinWeChat", ""},
      {"exe:wechat.exe", ""},
      {"exe:my app (x86)+_-.exe", ""},
      {"ab", ""},
      {" com.a", "应用标识无效： com.a"},
      {"", "应用标识无效："},
      {"com/a", "应用标识无效：com/a"},
      {std::string("com.a\0b", 7), "应用标识无效：" + std::string("com.a\0b", 7)},
      {"Org.Zentravox.Desktop", "不能把当前遥控器软件自身加入聚焦白名单：Org.Zentravox.Desktop"},
      {"exe:zentravox", "不能把当前遥控器软件自身加入聚焦白名单：exe:zentravox"},
      {"COM.APPLE.SAFARI", "暂不支持把整个浏览器加入聊天聚焦白名单，请选择桌面聊天应用：COM.APPLE.SAFARI"},
      {"exe:arc.exe", "暂不支持把整个浏览器加入聊天聚焦白名单，请选择桌面聊天应用：exe:arc.exe"},
      {"exe:WeChat.exe", "应用标识格式无效：exe:WeChat.exe"},
      {"exe:", "应用标识格式无效：exe:"},
      {"exe:..", "应用标识格式无效：exe:.."},
      {"exe:a:b", "应用标识格式无效：exe:a:b"},
      {"exe:_a", "应用标识格式无效：exe:_a"},
      {"exe:" + std::string(182, 'a'), "应用标识格式无效：exe:" + std::string(182, 'a')},
      {"exe:" + std::string(181, 'a'), ""},
      {"a", "应用标识格式无效：a"},
      {"com.a.", "应用标识格式无效：com.a."},
      {"-com", "应用标识格式无效：-com"},
      {"com a", "应用标识格式无效：com a"},
      {std::string(201, 'a'), "应用标识格式无效：" + std::string(201, 'a')},
  };
  for (const auto& c : cases) {
    // Each key is checked on its own. Error texts repeat the key exactly as given, including
    // leading spaces and NUL bytes.
    const auto result = check_chat_focus_app_allowed(c.key);
    if (c.error.empty()) {
      EXPECT_THAT(result, IsOk()) << c.key;
    } else {
      EXPECT_THAT(result, IsErr(Eq(c.error))) << c.key;
    }
  }
}

TEST(ChatFocusAppKey, BuiltinChatAppsAreTrimmedAndCaseInsensitive) {
  // Unlike check_chat_focus_app_allowed, the builtin lookup trims surrounding spaces and ignores
  // case. A prefix of a builtin key does not match.
  EXPECT_TRUE(is_builtin_chat_app(" com.tencent.xinWeChat "));
  EXPECT_TRUE(is_builtin_chat_app("EXE:FEISHU.EXE"));
  EXPECT_TRUE(is_known_chat_app("exe:wxwork.exe"));
  EXPECT_FALSE(is_builtin_chat_app("com.apple.safari"));
  EXPECT_FALSE(is_builtin_chat_app("com.tencent"));
}

// Builds a valid app entry, which single cases then break one field at a time.
Json entry(std::string name = "WeChat", std::string mode = "auto") {
  return Json{{"name", name}, {"mode", mode}, {"enabled", true}};
}

Json config_with(Json apps) {
  return Json{{"enabled", true}, {"apps", std::move(apps)}};
}

TEST(ChatFocusReader, FirstFailingRuleDecides) {
  Json many = Json::object();
  // Makes 25 otherwise valid entries, one over the limit of 24.
  for (int i = 0; i < 25; ++i) many["com.app" + std::to_string(100 + i)] = entry();
  Json long_role = entry("Lark", "manual");
  // A 65-character role makes an otherwise complete spec fail as an invalid learned control.
  long_role["spec"] = Json{{"role", std::string(65, 'r')}, {"signature", "struct:1"}};
  Json bad_spec = entry();
  bad_spec["spec"] = Json{{"role", "AXTextArea"}};
  Json bad_page_scroll = entry();
  bad_page_scroll["page_scroll"] = "yes";
  Json no_enabled = entry();
  no_enabled.erase("enabled");
  Json no_mode = entry();
  no_mode.erase("mode");

  // Each case breaks one rule. An enabled of 1 is reported like a missing one. Type errors inside
  // spec or page_scroll carry the decoder's own text after the common prefix.
  const std::pair<Json, std::string> cases[] = {
      {Json::array(), "chat-focus 配置必须是 JSON 对象"},
      {Json{{"apps", Json::object()}}, "chat-focus 配置缺少布尔字段 enabled"},
      {Json{{"enabled", 1}, {"apps", Json::object()}}, "chat-focus 配置缺少布尔字段 enabled"},
      {Json{{"enabled", true}, {"apps", Json::array()}}, "chat-focus 配置缺少对象字段 apps"},
      {config_with(many), "聊天聚焦应用数量超过 24 个上限"},
      {Json{{"enabled", true}, {"voice_auto_focus", "yes"}, {"apps", Json::object()}},
       "chat-focus 配置字段 voice_auto_focus 必须是布尔值"},
      {config_with({{"com.apple.Safari", entry()}}),
       "暂不支持把整个浏览器加入聊天聚焦白名单，请选择桌面聊天应用：com.apple.Safari"},
      {config_with({{"com.a", 3}}), "应用 com.a 的聚焦配置必须是对象"},
      {config_with({{"com.a", Json{{"mode", "auto"}, {"enabled", true}}}}),
       "应用 com.a 缺少有效的 name 字段"},
      {config_with({{"com.a", entry("   ")}}), "应用 com.a 的名称长度无效"},
      {config_with({{"com.a", entry(std::string(201, 'n'))}}), "应用 com.a 的名称长度无效"},
      {config_with({{"com.a", no_mode}}), "应用 com.a 缺少有效的 mode 字段"},
      {config_with({{"com.a", entry("A", "smart")}}), "应用 com.a 的聚焦模式无效：smart"},
      {config_with({{"com.a", no_enabled}}), "应用 com.a 缺少布尔字段 enabled"},
      {config_with({{"com.a", bad_spec}}), "chat-focus 配置格式无效：missing field `signature`"},
      {config_with({{"com.a", bad_page_scroll}}),
       "chat-focus 配置格式无效：invalid type: string \"yes\", expected a boolean"},
      {config_with({{"com.a", long_role}}), "应用 com.a 的已学习控件无效"},
  };
  for (const auto& [value, message] : cases) {
    EXPECT_THAT(chat_focus_config_from_value(value), IsErr(Eq(message))) << value.dump();
  }
}

TEST(ChatFocusReader, DefaultsAndLimitsThatPass) {
  Json apps = Json::object();
  for (int i = 0; i < 24; ++i) apps["com.app" + std::to_string(100 + i)] = entry(std::string(200, 'n'));
  // 24 apps and 200-character names sit at the limits and pass. When omitted, voice_auto_focus
  // defaults to true and page_scroll to false.
  const auto config = chat_focus_config_from_value(config_with(apps));
  ASSERT_THAT(config, IsOk());
  EXPECT_TRUE(config->voice_auto_focus);
  EXPECT_EQ(config->apps.size(), 24u);
  EXPECT_FALSE(config->apps.begin()->second.page_scroll);
}

ChatFocusConfig sample_config() {
  ChatFocusConfig config;
  config.enabled = true;
  config.voice_auto_focus = false;
  ChatFocusAppEntry wechat;
  wechat.name = "微信";
  wechat.mode = "manual";
  wechat.spec =
      UiElementSpec{.app_name = "WeChat", .role = "AXTextArea", .label = "", .signature = "struct:abc"};
  // The locator keys are given as z, then a, but the written JSON lists them sorted.
  wechat.locator = Json{{"z", 1}, {"a", Json::array({true, nullptr})}};
  wechat.history_spec =
      UiElementSpec{.app_name = "", .role = "AXScrollArea", .label = "消息", .signature = "s2"};
  wechat.page_scroll = true;
  config.apps["com.tencent.xinWeChat"] = wechat;
  ChatFocusAppEntry lark;
  lark.name = "Lark";
  lark.enabled = false;
  config.apps["exe:lark.exe"] = lark;
  return config;
}

TEST(ChatFocusWriter, FixedLayoutAndRoundTrip) {
  const ChatFocusConfig config = sample_config();
  const auto text = write_chat_focus_config_json(config);
  ASSERT_THAT(text, IsOk());
  // The layout uses two-space indents and a fixed field order. The second entry's unset spec,
  // locator, history_spec and page_scroll are omitted, while name, mode and enabled appear even at
  // their defaults.
  EXPECT_EQ(*text, R"({
  "enabled": true,
  "voice_auto_focus": false,
  "apps": {
    "com.tencent.xinWeChat": {
      "name": "微信",
      "mode": "manual",
      "enabled": true,
      "spec": {
        "app_name": "WeChat",
        "role": "AXTextArea",
        "signature": "struct:abc"
      },
      "locator": {
        "a": [
          true,
          null
        ],
        "z": 1
      },
      "history_spec": {
        "role": "AXScrollArea",
        "label": "消息",
        "signature": "s2"
      },
      "page_scroll": true
    },
    "exe:lark.exe": {
      "name": "Lark",
      "mode": "auto",
      "enabled": false
    }
  }
})");
  // Parsing the written text must give back a config equal to the one written.
  EXPECT_THAT(parse_chat_focus_json(*text), IsOkAnd(Eq(config)));
}

TEST(ChatFocusWriter, ValueHoldsTheSameKeysAsTheFile) {
  const auto value = chat_focus_to_value(sample_config());
  ASSERT_THAT(value, IsOk());
  const Json& lark = (*value)["apps"]["exe:lark.exe"];
  // A false page_scroll is omitted from the value, just as it is from the file.
  EXPECT_FALSE(lark.contains("page_scroll"));
  EXPECT_EQ((*value)["apps"]["com.tencent.xinWeChat"]["spec"]["role"], "AXTextArea");
  EXPECT_THAT(chat_focus_config_from_value(*value), IsOkAnd(Eq(sample_config())));
}

TEST(ChatFocusLoader, FallsBackWithoutWriting) {
  // An absent file gives the default config with no error.
  const auto absent = load_chat_focus_file(ChatFocusFileAbsent{});
  EXPECT_EQ(absent.config, ChatFocusConfig{});
  EXPECT_TRUE(absent.config.voice_auto_focus);
  EXPECT_FALSE(absent.error);

  // An unreadable or invalid file gives a config with enabled and voice_auto_focus both false,
  // plus an error.
  const auto unreadable = load_chat_focus_file(ChatFocusFileReadError{"Permission denied"});
  EXPECT_FALSE(unreadable.config.enabled);
  EXPECT_FALSE(unreadable.config.voice_auto_focus);
  EXPECT_EQ(unreadable.error, "无法读取 chat-focus.json（已保护原文件未被覆盖）：Permission denied");

  const auto broken = load_chat_focus_file(ChatFocusFileText{R"({"enabled": true, "apps": {"com.a": {}}})"});
  EXPECT_FALSE(broken.config.voice_auto_focus);
  EXPECT_EQ(broken.error,
            "读取 chat-focus.json 失败（已保护原文件未被覆盖）：应用 com.a 缺少有效的 name 字段");

  // Invalid JSON gets two prefixes, the load message and then the parse message; the decoder's
  // details after them are left unchecked.
  const auto not_json = load_chat_focus_file(ChatFocusFileText{"{"});
  EXPECT_THAT(
      *not_json.error,
      ::testing::StartsWith("读取 chat-focus.json 失败（已保护原文件未被覆盖）：chat-focus JSON 解析失败："));

  const auto good = load_chat_focus_file(ChatFocusFileText{R"({"enabled": true, "apps": {}})"});
  EXPECT_TRUE(good.config.enabled);
  EXPECT_TRUE(good.config.voice_auto_focus);
  EXPECT_FALSE(good.error);
}

TEST(ChatFocusLookup, CaseInsensitiveAndDisabledCountsAsUnlisted) {
  const ChatFocusConfig config = sample_config();
  // The lookup folds the key's case. A listed but disabled app returns nullptr, like an unknown
  // one.
  EXPECT_NE(find_chat_focus_app(config, "com.tencent.xinwechat"), nullptr);
  EXPECT_EQ(find_chat_focus_app(config, "exe:lark.exe"), nullptr);
  EXPECT_EQ(find_chat_focus_app(config, "com.other"), nullptr);
}

}  // namespace
}  // namespace zx
