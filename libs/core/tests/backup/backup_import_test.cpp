/*
 * Tests the import side. It covers read_import_text's refusals and defaults, and the recovery of
 * key triggers from raw packets. It also covers count_import_summary, settings merge and replace,
 * and the reply JSON of the two import commands. Inputs are built as text, either by hand or from
 * the export writers.
 */
#include "backup/backup_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "backup/backup_document.hpp"
#include "backup/backup_export.hpp"
#include "backup_fixtures.hpp"
#include "model/key_ids.hpp"
#include "store/config_store.hpp"
#include "support/expected_matchers.hpp"
#include "util/uuid.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::StartsWith;
using zx::testing::IsErr;
using zx::testing::IsOk;
using Json = nlohmann::json;

// Gives a non-receiver remote as pretty JSON, ready to splice into a remotes array.
std::string remote_json(const std::string& id) {
  return remote_to_pretty_json(test::make_backup_remote(id, false));
}

// Builds a minimal v1 backup around the given remotes; extra is pasted after the array, so it must
// start with a comma.
std::string backup_text(const std::string& remotes, const std::string& extra) {
  return R"({"format":"zentravox.backup.v1","schema_version":2,"exported_at":1,"remotes":[)" + remotes + "]" +
         extra + "}";
}

TEST(ImportReader, RefusesWithTheMessageOfTheFirstFailingRule) {
  const std::string one = remote_json("r1");
  const std::string two = one + "," + remote_json("r2");
  // Each text breaks its first rule. For example, settings {"a":1} with one remote is refused
  // because the scope defaults to remote.
  const std::pair<std::string, std::string> cases[] = {
      {"[1]", "导入文件必须是 JSON 对象"},
      {R"({"format":"x.v9"})", "不支持的备份格式：x.v9"},
      {R"({"format":1})", "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）"},
      {R"({"version":2,"profiles":[]})", "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）"},
      {R"({"buttons":{}})", "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）"},
      {R"({"format":"zentravox.backup.v1","remotes":{}})", "备份文件缺少遥控器配置"},
      {backup_text(one, R"(,"active":3)"), "备份文件中的 active 字段格式无效（必须为字符串）"},
      {backup_text(one, R"(,"active":"zz")"), "备份文件中的 active 遥控器标识不存在"},
      {backup_text(one, R"(,"scope":"Library")"), "备份文件中的 scope 字段无效（仅支持 library 或 remote）"},
      {backup_text(two, R"(,"scope":"remote")"), "单遥控器备份（scope=remote）必须且只能包含 1 只遥控器"},
      {backup_text("", R"(,"scope":"remote")"), "单遥控器备份（scope=remote）必须且只能包含 1 只遥控器"},
      {backup_text(two, R"(,"settings":[])"), "备份文件中的 settings 字段格式无效（必须为 JSON 对象）"},
      {backup_text(two, R"(,"chat_focus":"x")"), "备份文件中的 chat_focus 字段格式无效（必须为 JSON 对象）"},
      {backup_text(one, R"(,"settings":{"a":1})"),
       "单遥控器备份（scope=remote）不允许携带全局 settings 或 chat_focus 字段"},
      {backup_text(one, R"(,"chat_focus":{})"),
       "单遥控器备份（scope=remote）不允许携带全局 settings 或 chat_focus 字段"},
      {R"({"format":"zentravox.backup.v1","remotes":[3]})", "遥控器格式无效"},
      {std::string(30'000'001, ' '), "导入文件超过 30 MB 上限"},
  };
  for (const auto& [text, message] : cases) {
    // Every refusal carries the same parse-failure prefix in front of the rule's message.
    EXPECT_THAT(read_import_text(text, "darwin"), IsErr(Eq("配置文件解析失败：" + message)))
        << text.substr(0, 200);
  }
  // Truncated JSON and a wrong field type both fall through to the JSON error text.
  EXPECT_THAT(read_import_text("{\"format\":", "darwin"),
              IsErr(StartsWith("配置文件解析失败：configuration JSON error: ")));
  EXPECT_THAT(read_import_text(R"({"buttons":[{"id":3}]})", "darwin"),
              IsErr(StartsWith("配置文件解析失败：configuration JSON error: ")));
}

TEST(ImportReader, ScopeDefaultsFromTheNumberOfRemotesAndEmptySettingsPass) {
  const std::string one = remote_json("r1");
  // Empty settings pass even in single-remote scope, unlike the non-empty object refused above.
  const auto single = read_import_text(backup_text(one, R"(,"settings":{})"), "darwin");
  ASSERT_THAT(single, IsOk());
  EXPECT_EQ(single->scope, "remote");
  const auto pair = read_import_text(backup_text(one + "," + remote_json("r2"), ""), "darwin");
  ASSERT_THAT(pair, IsOk());
  EXPECT_EQ(pair->scope, "library");
  EXPECT_EQ(pair->remotes.size(), 2u);
}

TEST(ImportReader, KeyIdsComeBackFromRawPacketsWhereTheyCan) {
  Remote remote = test::make_backup_remote("r1", false);
  auto& buttons = remote.profiles[0].buttons;
  struct Case {
    std::string role;
    std::uint32_t page;
    std::uint32_t usage;
    std::string trigger;
  };
  // Trace: pages 7, 9 and 12 with the usages shown come back as "hid:page:usage", even with a role
  // set. Page 8, usage 0 and usage 65536 leave the trigger empty.
  const Case cases[] = {{"", 7, 40, "hid:7:40"}, {"ok", 12, 233, "hid:12:233"},
                        {"", 9, 1, "hid:9:1"},   {"", 8, 40, ""},
                        {"", 7, 0, ""},          {"", 12, 65536, ""}};
  buttons.clear();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Button b = test::make_button("b" + std::to_string(i), "");
    b.role = cases[i].role;
    b.raw_packet =
        RawKeyPacket{"captured", "usb_direct", 1, 2, {}, {}, cases[i].page, cases[i].usage, "00", "00"};
    buttons.push_back(b);
  }
  const auto set = read_import_text(backup_text(remote_to_pretty_json(remote), ""), "darwin");
  ASSERT_THAT(set, IsOk());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(set->remotes[0].profiles[0].buttons[i].trigger, cases[i].trigger) << i;
  }
}

// Trace: 2 remotes, and 2 + 1 = 3 profiles. Buttons are 1 + 2 + 1 = 4. Of the two packets set,
// only one is counted, and only the "aGk=" photo counts because "  " is blank.
TEST(ImportSummaryCount, CountsWhatTheSetCarries) {
  Remote remote = test::make_backup_remote("r1", false);
  remote.profiles[0].image = "  ";
  remote.profiles.push_back(test::make_backup_profile("p2", 1, 2));
  remote.profiles[1].image = "aGk=";
  remote.profiles[1].buttons[0].raw_packet = RawKeyPacket{"captured", "", 0, 0, {}, {}, {}, {}, "01", ""};
  remote.profiles[1].buttons.push_back(test::make_button("p2-b2", "hid:7:41"));
  remote.profiles[1].buttons.back().raw_packet = RawKeyPacket{};
  ImportSet set;
  set.remotes = {remote, test::make_backup_remote("r2", false)};
  EXPECT_EQ(count_import_summary(set), (ImportSummary{2, 3, 4, 1, 1}));
  ImportSet profile_set;
  profile_set.profile = remote.profiles[1];
  // A single-profile set has no remotes and counts just that profile's buttons, packet and photo.
  EXPECT_EQ(count_import_summary(profile_set), (ImportSummary{0, 1, 2, 1, 1}));
}

// Replace with no import yields an empty object. Merge overwrites whole top-level values, so
// "deep" loses "b". No import without replace leaves the settings as they were.
TEST(MergeSettings, ReplaceTakesTheImportMergeOverwritesTopLevelKeys) {
  const Json current{{"keep", 1}, {"deep", Json{{"a", 1}, {"b", 2}}}};
  Json replaced = current;
  merge_settings(std::nullopt, replaced, true);
  EXPECT_EQ(replaced, Json::object());
  Json merged = current;
  merge_settings(Json{{"deep", Json{{"a", 9}}}, {"new", true}}, merged, false);
  EXPECT_EQ(merged, (Json{{"keep", 1}, {"deep", Json{{"a", 9}}}, {"new", true}}));
  Json untouched = current;
  merge_settings(std::nullopt, untouched, false);
  EXPECT_EQ(untouched, current);
}

// The backup reply holds the compact library, the summary under its snake_case names and the
// revision; the profile reply is the library JSON alone.
TEST(ImportReplies, CompactLibrarySummaryAndRevision) {
  ImportResult result;
  result.library = test::make_backup_library(0, 1);
  result.library_revision = "abc";
  result.summary = ImportSummary{1, 2, 3, 4, 5};
  const std::string library = library_to_compact_json(result.library);
  EXPECT_EQ(import_backup_reply_json(result),
            "{\"library\":" + library +
                ",\"summary\":{\"imported_remotes\":1,\"imported_profiles\":2,\"imported_buttons\":3,"
                "\"raw_packets_present\":4,\"photos_present\":5},\"revision\":\"abc\"}");
  EXPECT_EQ(import_profile_reply_json(result), library);
}

}  // namespace
}  // namespace zx
