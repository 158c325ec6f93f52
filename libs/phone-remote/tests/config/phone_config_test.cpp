/*
 * Tests loading, repairing, parsing and saving the phone configuration record. The fixture
 * installs a sink that keeps every log line at Trace level, so tests can check what loading
 * reports, and gives each test a scratch directory. The cases cover defaults for a missing file,
 * the exact saved text and file mode, the positional array form, damaged files copied aside with
 * one log line, round trips through text, and saves that must fail without touching the existing
 * file.
 */
#include "config/phone_config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "base/log.hpp"
#include "store/store_test_support.hpp"
#include "support/expected_matchers.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using zx::test::read_bytes;
using zx::test::ScratchDir;
using zx::test::write_bytes;
using zx::testing::IsOk;

// Enables every level and target and keeps each record as "target message" for substring matching.
class CapturingSink final : public LogSink {
 public:
  bool enabled(LogLevel, std::string_view) const override { return true; }
  void log(const LogRecord& record) override {
    lines.push_back(std::string(record.target) + " " + std::string(record.message));
  }
  std::vector<std::string> lines;
};

class PhoneConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets before installing so no earlier sink receives this test's lines; TearDown resets
    // again so the captured sink goes away with the test.
    reset_log_sink_for_tests();
    sink_ = std::make_shared<CapturingSink>();
    install_log_sink(sink_, LogLevel::Trace);
  }
  void TearDown() override { reset_log_sink_for_tests(); }

  ScratchDir dir_;
  std::shared_ptr<CapturingSink> sink_;
};

TEST_F(PhoneConfigTest, MissingFileGivesDefaultsAndWritesNothing) {
  const auto path = dir_ / "phone-remote.json";
  const DesktopConfig config = load_phone_config(path);
  EXPECT_FALSE(config.enabled);
  EXPECT_EQ(config.preferred_port, 8765);
  EXPECT_TRUE(config.voice_enabled);
  EXPECT_EQ(config.language, "auto");
  EXPECT_EQ(config.theme, "auto");
  // Sixteen lowercase hex digits, made anew on each load when there is no file, as the last check
  // shows by comparing two loads.
  EXPECT_THAT(config.token, MatchesRegex("[0-9a-f]{16}"));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(load_phone_config(path).token, config.token);
}

TEST_F(PhoneConfigTest, EmptyObjectSavesEveryKeyButTheOptionalOnes) {
  const auto path = dir_ / "phone-remote.json";
  write_bytes(path, "{}");
  const DesktopConfig config = load_phone_config(path);
  // The expected text fixes the key order and two-space indentation; keys that have no value in
  // this record do not appear.
  ASSERT_THAT(write_phone_config(path, config), IsOk());
  const std::string text = *read_bytes(path);
  EXPECT_EQ(text,
            "{\n  \"enabled\": false,\n  \"token\": \"" + config.token +
                "\",\n  \"preferred_port\": 8765,\n  \"apps\": [],\n  \"paired\": [],\n  \"voice_enabled\": "
                "true,\n  \"language\": \"auto\",\n  \"theme\": \"auto\",\n  \"auto_check_update\": true,\n  "
                "\"start_hidden_on_login\": true,\n  \"onboarded\": false,\n  \"legacy_imported\": false\n}");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the owner may read and write the saved file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PhoneConfigTest, EmptyBundleIsWrittenWithAllSixKeys) {
  // An empty phone_modes object becomes a default bundle, and a null pending_import reads as
  // absent.
  auto parsed = parse_phone_config(R"({"phone_modes":{},"pending_import":null})");
  ASSERT_THAT(parsed, IsOk());
  ASSERT_TRUE(parsed->phone_modes);
  EXPECT_EQ(*parsed->phone_modes, PhoneModesBundle{});
  EXPECT_FALSE(parsed->pending_import);
  // Writing fills in all of the bundle's fields with their defaults, nested one level deeper.
  EXPECT_THAT(
      phone_config_to_text(*parsed),
      HasSubstr(
          "  \"phone_modes\": {\n    \"v\": 1,\n    \"app\": \"quobble-remote\",\n    \"custom_modes\": "
          "[],\n    \"mode_overlays\": {},\n    \"last_mode\": \"standard\",\n    \"updated_at_ms\": 0\n  "
          "},"));
}

TEST_F(PhoneConfigTest, RepairRules) {
  struct Case {
    std::string token;
    bool kept;
  };
  // Kept: 22 mixed-case hex digits and 64 "F"s. Replaced: 15 digits, 65 digits, and a string
  // containing "g".
  for (const Case& c : {Case{"0123456789ABCDEFABCDEF", true}, Case{"0123456789abcde", false},
                        Case{std::string(65, 'a'), false}, Case{"0123456789abcdeg", false},
                        Case{std::string(64, 'F'), true}}) {
    DesktopConfig config;
    config.token = c.token;
    normalize_phone_config(config);
    EXPECT_EQ(config.token == c.token, c.kept) << c.token;
  }
  DesktopConfig config;
  config.preferred_port = 0;
  config.language = "zh-CN";
  config.theme = "Dark";
  // A repeated id keeps its first entry and the blank id is dropped. The list is then cut to 64,
  // so "a" is followed by x0 through x62.
  config.apps = {{"a", "A", "/a"}, {"a", "B", "/b"}, {" ", "C", "/c"}};
  for (int i = 0; i < 70; ++i) config.apps.push_back({"x" + std::to_string(i), "X", "/x"});
  // Twenty paired entries are cut to sixteen, and port 0 and the unsupported language and theme
  // fall back to their defaults.
  config.paired.resize(20);
  normalize_phone_config(config);
  EXPECT_EQ(config.preferred_port, 8765);
  EXPECT_EQ(config.language, "auto");
  EXPECT_EQ(config.theme, "auto");
  ASSERT_EQ(config.apps.size(), 64u);
  EXPECT_EQ(config.apps[0].name, "A");
  EXPECT_EQ(config.apps[1].id, "x0");
  EXPECT_EQ(config.paired.size(), 16u);
}

TEST_F(PhoneConfigTest, ArrayFormsRead) {
  // The array form is positional: enabled, token, port, address, apps as triples, paired devices,
  // then the modes bundle with v first and updated_at_ms last. Missing trailing positions keep
  // their defaults, as voice_enabled shows.
  auto parsed = parse_phone_config(
      R"([true, "0123456789abcdef", 9000, "10.0.0.2", [["id","Name","/p"]], [{"client_kind":"ios","label":"L","last_seen_ms":5}], [2,"app",[1],{"b":1,"a":2},"m",7]])");
  ASSERT_THAT(parsed, IsOk());
  EXPECT_TRUE(parsed->enabled);
  EXPECT_EQ(parsed->preferred_port, 9000);
  EXPECT_EQ(parsed->preferred_ip, "10.0.0.2");
  EXPECT_EQ(parsed->apps, (std::vector<LaunchableApp>{{"id", "Name", "/p"}}));
  EXPECT_EQ(parsed->paired[0].last_seen_ms, 5u);
  EXPECT_EQ(parsed->phone_modes->v, 2u);
  EXPECT_EQ(parsed->phone_modes->updated_at_ms, 7u);
  EXPECT_TRUE(parsed->voice_enabled);
}

TEST_F(PhoneConfigTest, DamagedFilesAreCopiedAsideAndDefaultsUsed) {
  // Each text is rejected as a whole: a duplicate key, a trailing comma or trailing text, an
  // out-of-range port, app entries missing a field, a negative timestamp, more array positions
  // than the form has, and a token that is not UTF-8.
  const std::vector<std::string> damaged = {
      R"({"enabled":true,"enabled":false})",
      R"({"enabled":true,})",
      R"({"enabled":true} x)",
      R"({"preferred_port":70000})",
      R"({"apps":[["a","b"]]})",
      R"({"apps":[{"id":"a","name":"b"}]})",
      R"({"paired":[{"client_kind":"a","label":"b","last_seen_ms":-1}]})",
      R"({"phone_modes":{"v":1,"v":1}})",
      R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])",
      "{\"token\":\"\xff\xfe\"}"};
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    const auto path = dir_ / "phone-remote.json";
    // The backup is removed first, so each case shows its own copy was made.
    std::filesystem::remove(dir_ / "phone-remote.broken.json");
    write_bytes(path, text);
    sink_->lines.clear();
    const DesktopConfig config = load_phone_config(path);
    EXPECT_FALSE(config.enabled);
    EXPECT_EQ(read_bytes(dir_ / "phone-remote.broken.json"), text);
    // Exactly one log line per damaged load, under the config target.
    ASSERT_EQ(sink_->lines.size(), 1u);
    EXPECT_THAT(sink_->lines[0],
                HasSubstr("zentravox_phone_remote::config 配置文件损坏，已备份并使用默认值: "));
    EXPECT_EQ(read_bytes(path), text);  // left in place until the next save
  }
}

TEST_F(PhoneConfigTest, SavedTextReadsBackTheSameRecord) {
  DesktopConfig config = default_phone_config();
  config.preferred_ip = "";
  config.apps = {{"n", "名字 \"q\"\n", "/Applications/N.app"}};
  config.paired = {{"ios", "iPhone / iPad", 123}};
  PhoneModesBundle bundle;
  bundle.custom_modes = nlohmann::json::array({nlohmann::json{{"z", 1}, {"a", {1, 2}}}});
  bundle.mode_overlays = nlohmann::json{{"standard", nlohmann::json::object()}};
  config.pending_import = bundle;
  // Quotes, newlines and non-ASCII text in an app name, and arbitrary JSON in the bundle, survive
  // writing and parsing unchanged.
  auto again = parse_phone_config(phone_config_to_text(config));
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, config);
  // Bundle objects come out with sorted keys, "a" before "z", even though "z" was inserted first.
  EXPECT_THAT(modes_bundle_to_text(bundle),
              HasSubstr("{\n      \"a\": [\n        1,\n        2\n      ],\n      \"z\": 1\n    }"));
}

TEST_F(PhoneConfigTest, FailedSaveNamesTheProblem) {
  write_bytes(dir_ / "file", "x");
  // The parent path is a regular file, so the save cannot create its file and must report the
  // error.
  const auto result = write_phone_config(dir_ / "file" / "phone-remote.json", default_phone_config());
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr("保存配置失败："));
}

TEST_F(PhoneConfigTest, ARecordTooLargeToReadBackNeverReplacesTheFile) {
  const auto path = dir_ / "phone-remote.json";
  DesktopConfig config = default_phone_config();
  ASSERT_THAT(write_phone_config(path, config), IsOk());
  const DesktopConfig good = load_phone_config(path);
  config.pending_import = PhoneModesBundle{};
  // A single string as large as the whole config cap makes the record too big; the save is
  // refused, and the earlier file loads as before.
  config.pending_import->custom_modes.push_back(
      nlohmann::json{{"id", "big"}, {"components", {std::string(kMaxPhoneConfigBytes, 'x')}}});
  const auto result = write_phone_config(path, config);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kPhoneConfigTooLarge);
  EXPECT_EQ(load_phone_config(path), good);
}

}  // namespace
}  // namespace zx
