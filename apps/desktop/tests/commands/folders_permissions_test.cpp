/*
 * Tests the commands that open URLs and folders, report and open permission settings, and list
 * remote batteries. SetUp installs a stub for /usr/bin/open. opened() collects the arguments of
 * that stub's recorded runs, waiting until the given number exist, because the commands start open
 * without waiting for it. Permission commands go to FakeBackend and are checked through its canned
 * answers and its call log. Folder and battery commands read engine state, which the tests change
 * through with_engine.
 */
#include "commands/folders_permissions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "commands/finder_open.hpp"
#include "system_command_fixture.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

class FoldersPermissionsTest : public testing::SystemCommandTest {
 protected:
  void SetUp() override {
    SystemCommandTest::SetUp();
    stubs_.install("/usr/bin/open");
  }

  // The arguments of every "/usr/bin/open" once `count` have run.
  std::vector<std::vector<std::string>> opened(std::size_t count) {
    std::vector<std::vector<std::string>> out;
    // Each argv holds only the arguments, without the program path, as the single-element matchers
    // in the tests show.
    for (const auto& c : stubs_.wait_for_calls("/usr/bin/open", count)) out.push_back(c.argv);
    return out;
  }
};

TEST_F(FoldersPermissionsTest, OnlyHttpsLinksWithAHostAreOpenedTrimmed) {
  // The surrounding spaces are trimmed before the URL is checked and passed to open.
  EXPECT_EQ(call("open_external_url", {{"url", " https://example.org/help "}}),
            InvocationOutcome(std::string("null")));
  EXPECT_THAT(opened(1), ElementsAre(ElementsAre("https://example.org/help")));

  // Each of these is refused: plain http even for a loopback host, an empty string, a scheme with
  // no host, a host containing a space, a control byte, and a URL of 20 + 2029 = 2049 characters.
  for (const std::string& url :
       {std::string("http://127.0.0.1/"), std::string("http://example.org/"), std::string(""),
        std::string("https://"), std::string("https://exa mple.org/"),
        std::string("https://example.org/\x01"), "https://example.org/" + std::string(2029, 'a')}) {
    const auto answer = call("open_external_url", {{"url", url}});
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_THAT(answer.error(), StartsWith("更新源地址无效：")) << url;
  }
  // Only the first, valid URL ever started open.
  EXPECT_EQ(stubs_.started("/usr/bin/open"), 1u);
}

TEST_F(FoldersPermissionsTest, AnOpenToolThatCannotStartIsReported) {
  testing::ToolStubs empty;
  // A fresh ToolStubs root holds no open tool, so starting it fails, and both the URL and the
  // folder command report that failure.
  runtime_->tools = ToolRoot(empty.root());
  const auto answer = call("open_external_url", {{"url", "https://example.org"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), StartsWith("无法打开："));
  EXPECT_THAT(call("open_backups_folder").error(), StartsWith("无法打开："));
}

// Backups follow the configuration directory; logs always live in the default data directory.
TEST_F(FoldersPermissionsTest, BackupsOpenInTheConfigurationFolderAndLogsInTheDefaultOne) {
  EXPECT_EQ(call("open_backups_folder"), InvocationOutcome(std::string("null")));
  // The backups folder is created before open is started.
  EXPECT_TRUE(std::filesystem::is_directory(config() / "backups"));
  EXPECT_EQ(call("open_logs_dir"), InvocationOutcome(std::string("null")));
  EXPECT_TRUE(std::filesystem::is_directory(default_logs()));
  // "open" is started, not waited for: the two stubs may record in either order.
  EXPECT_THAT(opened(2), UnorderedElementsAre(ElementsAre((config() / "backups").string()),
                                              ElementsAre(default_logs().string())));
}

// A configuration folder given as "--smoke" must reach "open" as a path, never as an option.
TEST_F(FoldersPermissionsTest, PathsReachOpenAbsolute) {
  // The working directory is moved to scratch so that the relative "--smoke" resolves there. It is
  // restored straight after the call so that no later assertion runs with it changed.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(scratch_.path());
  with_engine([](EngineState& engine) { engine.config_dir = "--smoke"; });
  const auto answer = call("open_backups_folder");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(answer, InvocationOutcome(std::string("null")));
  EXPECT_THAT(opened(1), ElementsAre(ElementsAre((scratch_ / "--smoke" / "backups").string())));
  // A path that is already absolute passes through unchanged.
  EXPECT_EQ(open_argument("/already/absolute"), "/already/absolute");
}

TEST_F(FoldersPermissionsTest, ABackupsFolderThatCannotBeMadeIsReported) {
  // A plain file now occupies config()/backups, and config_dir is pointed at it, so creating a
  // backups folder below it fails before open is ever started.
  write_file(config() / "backups", "a file where the folder belongs");
  with_engine([&](EngineState& engine) { engine.config_dir = config() / "backups"; });
  const auto answer = call("open_backups_folder");
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), StartsWith("无法打开备份目录："));
  EXPECT_EQ(stubs_.started("/usr/bin/open"), 0u);
}

TEST_F(FoldersPermissionsTest, PermissionsAreTheBackendsAndEveryKindGoesToIt) {
  // The positional fields map in order onto the JSON keys shown below.
  backend_->answers().permission_status = PermissionStatus{true, false, true, false, "darwin"};
  EXPECT_EQ(call("get_permissions_status"),
            InvocationOutcome(std::string(R"({"accessibility_granted":true,"input_monitoring_granted":false,)"
                                          R"("virtual_mic_installed":true,"driver_service_installed":false,)"
                                          R"("platform":"darwin"})")));
  EXPECT_EQ(call("open_permission_settings", {{"kind", "accessibility"}}),
            InvocationOutcome(std::string("null")));
  // Unknown kinds are not filtered out: every kind string reaches open_settings_pane as given.
  EXPECT_EQ(call("open_permission_settings", {{"kind", "something else"}}),
            InvocationOutcome(std::string("null")));
  backend_->fail_once("open_settings_pane", "打开系统设置失败：x");
  EXPECT_EQ(call("open_permission_settings", {{"kind", "bluetooth"}}),
            InvocationOutcome(std::unexpected(std::string("打开系统设置失败：x"))));
  std::vector<std::string> kinds;
  for (const auto& c : backend_->calls_of("open_settings_pane")) kinds.push_back(c.args[0]);
  EXPECT_THAT(kinds, ElementsAre("accessibility", "something else", "bluetooth"));
}

// The engine keeps a level per source; one remote seen by two sources answers once, with the lower level.
TEST_F(FoldersPermissionsTest, BatteriesAnswerOneKeyPerRemoteInByteOrder) {
  // An empty battery map answers "{}".
  EXPECT_EQ(call("remote_batteries"), InvocationOutcome(std::string("{}")));
  with_engine([](EngineState& engine) {
    // Keys are per source. Two sources report remote "a" at 50 and 30, and the answer keeps 30.
    // Names are sorted by bytes, so the name starting with byte 0xE4 comes after ASCII "a" and
    // "b".
    engine.batteries["usb:0416:0602"] = BatteryEntry{"b", 80};
    engine.batteries["ble:AA:BB:CC:DD:EE:FF"] = BatteryEntry{"a", 50};
    engine.batteries["ble:system"] = BatteryEntry{"a", 30};
    engine.batteries["ble:dongle"] = BatteryEntry{"\xE4\xB8\xAD", 90};
  });
  EXPECT_EQ(call("remote_batteries"),
            InvocationOutcome(std::string("{\"a\":30,\"b\":80,\"\xE4\xB8\xAD\":90}")));
}

}  // namespace
}  // namespace zx
