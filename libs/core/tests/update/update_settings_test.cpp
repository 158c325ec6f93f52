/*
 * Tests how the updater reads, writes and shows its settings. Reading takes a feed URL, a skipped
 * version and an auto-check flag from a JSON object, and falls back to defaults on wrong types or
 * a non-object. Writing trims the values and keeps unrelated keys.
 */
#include "update/update_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zx {
namespace {

using Json = nlohmann::json;

// Expected values are {feed URL, skipped version, auto check}. A string "false" or a numeric URL
// counts as absent, and a JSON array reads as all defaults.
TEST(ReadUpdateSettingsTest, KeysAndTheirDefaults) {
  struct Case {
    Json settings;
    UpdateSettings expected;
  } cases[] = {
      {Json::object(), {"", "", true}},
      {Json{{"update_auto_check", "false"}}, {"", "", true}},
      {Json{{"update_auto_check", false}}, {"", "", false}},
      {Json{{"update_feed_url", 5}, {"update_skipped_version", nullptr}}, {"", "", true}},
      {Json{{"update_feed_url", "\u3000https://x/f.json "}, {"update_skipped_version", " 2.0.0\n"}},
       {"https://x/f.json", "2.0.0", true}},
      {Json::array(), {"", "", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_update_settings(c.settings), c.expected) << c.settings.dump();
}

TEST(WriteUpdateSettingsTest, SetsOrRemovesKeysAndKeepsOthers) {
  const Json before{
      {"theme", "dark"}, {"update_feed_url", "https://old"}, {"update_skipped_version", "1.0.0"}};
  // A value that trims to nothing removes its key, a trimmed address is written back trimmed, auto
  // check is written in both cases, and "theme" passes through.
  EXPECT_EQ(write_update_settings(before, {" https://new ", "  ", false}),
            (Json{{"theme", "dark"}, {"update_auto_check", false}, {"update_feed_url", "https://new"}}));
  EXPECT_EQ(write_update_settings(Json::object(), {"", "2.0.0", true}),
            (Json{{"update_auto_check", true}, {"update_skipped_version", "2.0.0"}}));
}

TEST(UpdateSettingsViewTest, FieldsAndJsonKeyOrder) {
  const auto view = update_settings_view("1.4.0-beta.2", {"https://f", "1.3.0", false}, "/cfg/dir",
                                         "macos-x64", "https://api.example.org/latest");
  EXPECT_EQ(view.backups_dir, "/cfg/dir/backups");
  // The whole string is compared, so the test pins the key order of the view's JSON. backups_dir
  // is the config directory plus "/backups".
  EXPECT_EQ(update_settings_view_json(view),
            R"({"current_version":"1.4.0-beta.2","platform_target":"macos-x64","auto_check":false,)"
            R"("feed_url":"https://f","default_feed_url":"https://api.example.org/latest",)"
            R"("skipped_version":"1.3.0","backups_dir":"/cfg/dir/backups"})");
}

}  // namespace
}  // namespace zx
