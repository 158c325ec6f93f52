#include "updater/update_settings_commands.hpp"

#include "fake_updater_host.hpp"
#include "support/expected_matchers.hpp"
#include "update/release_signature.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zx {
namespace {

using ::testing::HasSubstr;
using zx::testing::FakeUpdaterHost;
using zx::testing::IsErr;
using zx::testing::IsOk;
using Json = nlohmann::json;

class UpdateSettingsCommandsTest : public ::testing::Test {
 protected:
  // A failed answer adds a test failure and returns a null Json, so comparisons against it fail
  // too.
  Json get() {
    auto answer = get_update_settings(host_, config_, Json::object());
    EXPECT_TRUE(answer);
    return answer ? Json::parse(*answer) : Json();
  }
  CommandAnswer set(const Json& args) { return set_update_settings(host_, config_, args); }

  FakeUpdaterHost host_;
  UpdaterConfig config_ = UpdaterConfig::for_tests("test key", "https://feed.test/latest");
};

TEST_F(UpdateSettingsCommandsTest, DefaultsAndViewFields) {
  // A string "false" and a numeric feed URL are not used: auto_check falls back to true and
  // feed_url to "".
  host_.settings = Json{{"update_auto_check", "false"}, {"update_feed_url", 3}};
  EXPECT_EQ(get(), (Json{{"current_version", "1.4.0"},
                         {"platform_target", "macos-x64"},
                         {"auto_check", true},
                         {"feed_url", ""},
                         {"default_feed_url", "https://feed.test/latest"},
                         {"skipped_version", ""},
                         {"backups_dir", "/tmp/zx-config/backups"}}));
  EXPECT_EQ(app_version_text(host_), "1.4.0");
}

TEST_F(UpdateSettingsCommandsTest, StoredFormsOfEachArgument) {
  host_.settings =
      Json{{"theme", "dark"}, {"update_feed_url", "https://old/x"}, {"update_skipped_version", "1.0"}};
  // Each case runs on the state the previous one left. Feed URLs are trimmed but keep their case.
  // Every leading v or V is stripped, so "vV2.0.0" becomes "2.0.0". A blank feed URL or a bare "v"
  // removes the key. A null autoCheck keeps the earlier false. Unrelated keys such as "theme"
  // survive.
  struct Case {
    Json args;
    Json stored;
  } cases[] = {
      {Json{
           {"autoCheck", false}, {"feedUrl", " https://Feed.example/x.json "}, {"skippedVersion", "vV2.0.0"}},
       Json{{"theme", "dark"},
            {"update_auto_check", false},
            {"update_feed_url", "https://Feed.example/x.json"},
            {"update_skipped_version", "2.0.0"}}},
      {Json{{"feedUrl", "   "}, {"skippedVersion", "v"}, {"autoCheck", nullptr}},
       Json{{"theme", "dark"}, {"update_auto_check", false}}},
      {Json{{"skippedVersion", " V1.2.3 "}, {"autoCheck", true}},
       Json{{"theme", "dark"}, {"update_auto_check", true}, {"update_skipped_version", "1.2.3"}}},
  };
  for (const auto& c : cases) {
    auto answer = set(c.args);
    ASSERT_THAT(answer, IsOk()) << c.args.dump();
    EXPECT_EQ(host_.disk_settings, c.stored) << c.args.dump();
    EXPECT_EQ(Json::parse(*answer), get());
  }
  // Three saves and three publishes, and none of the publishes happened while the lock was held.
  EXPECT_EQ(host_.saves, 3);
  EXPECT_EQ(host_.published, 3);
  EXPECT_FALSE(host_.published_under_lock);
}

// Even with no arguments, the current auto_check (true) is written, once.
TEST_F(UpdateSettingsCommandsTest, NoArgumentsStillSavesAutoCheckOnce) {
  ASSERT_THAT(set(Json::object()), IsOk());
  EXPECT_EQ(host_.saves, 1);
  EXPECT_EQ(host_.disk_settings, (Json{{"update_auto_check", true}}));
}

TEST_F(UpdateSettingsCommandsTest, RefusalsChangeAndSaveNothing) {
  host_.settings = Json{{"update_feed_url", "https://kept/x"}};
  const Json before = host_.settings;
  // An invalid feedUrl or a wrongly typed argument rejects the whole call, so the valid autoCheck
  // beside it is not applied either.
  struct Case {
    Json args;
    std::string expected;
  } cases[] = {
      {Json{{"feedUrl", "http://localhost:8080/latest.json"}, {"autoCheck", false}},
       "更新源地址无效：仅允许使用 HTTPS 更新地址"},
      {Json{{"feedUrl", "https://"}}, "更新源地址无效：HTTPS 地址缺少主机名"},
      {Json{{"autoCheck", "false"}}, "命令参数无效：autoCheck："},
      {Json{{"feedUrl", 5}, {"autoCheck", false}}, "命令参数无效：feedUrl："},
      {Json{{"skippedVersion", Json::array()}}, "命令参数无效：skippedVersion："},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(set(c.args), IsErr(::testing::StartsWith(c.expected))) << c.args.dump();
  }
  EXPECT_EQ(host_.settings, before);
  EXPECT_EQ(host_.saves, 0);
  EXPECT_EQ(host_.published, 0);
}

TEST_F(UpdateSettingsCommandsTest, LoadErrorBlocksEveryChange) {
  // The load error plus a fixed explanation is returned, and nothing is saved. Reading still works
  // from memory.
  host_.load_error = "读取现有配置文件失败（已保护原文件未被覆盖）：bad json";
  EXPECT_THAT(
      set(Json{{"autoCheck", false}}),
      IsErr(std::string("读取现有配置文件失败（已保护原文件未被覆盖）：bad json"
                        "。为避免覆盖损坏的原配置，已阻止修改更新设置；请先备份或修复原 remotes.json。")));
  EXPECT_EQ(host_.saves, 0);
  EXPECT_EQ(get()["auto_check"], true);  // still answered from memory
}

TEST_F(UpdateSettingsCommandsTest, FailedSaveRestoresTheOldValues) {
  ASSERT_THAT(set(Json{{"feedUrl", "https://first/x"}}), IsOk());
  // After change_on_disk the next save conflicts. Both changed values go back to what the first
  // save set, and no second publish happens.
  host_.change_on_disk();
  EXPECT_THAT(set(Json{{"feedUrl", "https://second/x"}, {"autoCheck", false}}),
              IsErr(std::string(store_msg::kLibraryConflict)));
  EXPECT_EQ(get()["feed_url"], "https://first/x");
  EXPECT_EQ(get()["auto_check"], true);
  EXPECT_EQ(host_.published, 1);
}

// The default feed is an https URL containing "/repos/" and ending in "/releases/latest".
TEST(UpdaterConfigTest, BuiltInConfiguration) {
  const auto config = UpdaterConfig::built_in();
  EXPECT_EQ(config.platform_target(), "macos-x64");
  EXPECT_TRUE(config.default_feed_url().starts_with("https://"));
  EXPECT_THAT(config.default_feed_url(), HasSubstr("/repos/"));
  EXPECT_THAT(config.default_feed_url(), ::testing::EndsWith("/releases/latest"));
  EXPECT_TRUE(config.release_page_url().starts_with("https://"));
  // The shipped key is a well-formed 3072-bit key of the expected size (its private half is not kept).
  EXPECT_EQ(config.publisher_key_pem().size(), 625u);
  const auto key = parse_public_key_pem(config.publisher_key_pem());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->modulus.size(), 384u);
}

}  // namespace
}  // namespace zx
