/*
 * Tests install_downloaded_update and cancel_update_download against a FakeUpdaterHost. The host
 * records quitting, engine shutdowns, source drops and exit requests on a fake clock. Tools are
 * looked up under a temporary root, so a shell script at "usr/bin/open" logs the arguments it
 * gets. Each test records a DownloadedUpdate for an installer file, then checks either a full
 * hand-off that ends the application or a refusal that leaves everything running.
 */
#include "updater/update_install.hpp"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/sha256.hpp"
#include "fake_updater_host.hpp"
#include "https_test_server.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UpdateInstallTest : public ::testing::Test {
 protected:
  // Pointing tool_root at the temp directory makes the installer open the script under it rather
  // than a system tool.
  UpdateInstallTest() {
    host.tool_root = dir / "root";
    fs::create_directories(dir / "root/usr/bin");
    installer = (dir / "Zentravox-1.3.0-x64.pkg").string();
    testing::write_whole_file(installer, "installer bytes");
  }
  // The exit thread must be joined before the directory is removed, or it could still be running
  // when its files disappear.
  ~UpdateInstallTest() override {
    if (host.state.exit_thread.joinable()) host.state.exit_thread.join();
    fs::remove_all(dir);
  }

  // A stand-in for "/usr/bin/open" that records its arguments.
  void install_recording_open() {
    const auto tool = dir / "root/usr/bin/open";
    testing::write_whole_file(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.log\"\n");
    ::chmod(tool.c_str(), 0755);
  }
  std::string open_log() {
    const auto log = dir / "root/usr/bin/open.log";
    // The stub runs on its own: the shell creates the log before printf writes its line.
    std::string text;
    // Polls for at most 500 × 10 ms = 5 s until the log ends in a newline, since the script runs
    // apart from the test.
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(log)) text = testing::read_whole_file(log);
      if (text.ends_with('\n')) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  // The digest given here is compared with the installer's bytes at install time.
  // signature_verified=false is enough to refuse.
  void record_download(std::string sha256, bool signature_verified = true) {
    host.state.downloaded_update.set(DownloadedUpdate{"1.3.0", "Zentravox-1.3.0-x64.pkg", installer,
                                                      std::move(sha256), true, signature_verified, 15,
                                                      "/b.json"});
  }
  void expect_still_running() {
    EXPECT_FALSE(host.quitting);
    EXPECT_EQ(host.engine_shutdowns, 0);
    EXPECT_EQ(host.source_drops, 0);
    EXPECT_FALSE(host.state.exit_thread.joinable());
  }

  fs::path dir = testing::make_temp_dir("install");
  std::string installer;
  testing::FakeUpdaterHost host;
};

// A success answers "null", asks for one engine shutdown and one source drop, and requests exit
// code 0 exactly 250 ms later on the fake clock. The recorded download stays set.
TEST_F(UpdateInstallTest, VerifiedInstallerIsOpenedThenTheApplicationEnds) {
  install_recording_open();
  record_download(ascii_lower(sha256_hex("installer bytes")));
  const auto start = host.fake_clock.now_ms();
  auto answer = install_downloaded_update(host, nlohmann::json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, "null");
  EXPECT_TRUE(host.quitting);
  EXPECT_EQ(host.engine_shutdowns, 1);
  EXPECT_EQ(host.source_drops, 1);
  host.state.exit_thread.join();
  EXPECT_THAT(host.exit_requests, ElementsAre(0));
  EXPECT_EQ(host.exit_requested_at_ms, start + 250);
  EXPECT_EQ(open_log(), installer + "\n");
  EXPECT_TRUE(host.state.downloaded_update.get());
}

TEST_F(UpdateInstallTest, UpperCaseRecordedDigestMatches) {
  install_recording_open();
  std::string upper = sha256_hex("installer bytes");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  record_download(upper);
  EXPECT_TRUE(install_downloaded_update(host, nlohmann::json::object()));
}

// Refusals are checked in order: nothing recorded, not signature-verified, on-disk bytes changed
// ("bytes" vs "bytez"), file missing, and a directory at the path. The last two give the same
// message.
TEST_F(UpdateInstallTest, RefusalsKeepEverythingRunning) {
  install_recording_open();
  EXPECT_EQ(install_downloaded_update(host, {}).error(), "尚未下载待安装的新版本");

  record_download(sha256_hex("installer bytes"), false);
  EXPECT_EQ(install_downloaded_update(host, {}).error(),
            "安装包未通过官方发布者签名与 SHA-256 校验，出于安全原因拒绝安装");

  record_download(sha256_hex("installer bytes"));
  testing::write_whole_file(installer, "installer bytez");  // one byte changed on disk
  EXPECT_EQ(install_downloaded_update(host, {}).error(),
            "安装包文件在磁盘上已变动，出于安全原因已取消安装，请重新下载");

  fs::remove(installer);
  EXPECT_EQ(install_downloaded_update(host, {}).error(), "已下载的安装包不存在，请重新下载");
  fs::create_directory(installer);
  EXPECT_EQ(install_downloaded_update(host, {}).error(), "已下载的安装包不存在，请重新下载");
  expect_still_running();
  // No refusal reached the open tool, since its log was never created.
  EXPECT_FALSE(fs::exists(dir / "root/usr/bin/open.log"));
}

// No script is installed here, so starting the tool fails. That failure is reported and nothing
// shuts down.
TEST_F(UpdateInstallTest, OpenThatCannotStartIsReported) {
  record_download(sha256_hex("installer bytes"));
  EXPECT_THAT(install_downloaded_update(host, {}).error(), HasSubstr("无法启动安装程序："));
  expect_still_running();
}

TEST_F(UpdateInstallTest, CancelOnlySetsTheFlag) {
  EXPECT_EQ(*cancel_update_download(host, {}), "null");
  EXPECT_TRUE(host.state.update_cancel_requested->load());
  expect_still_running();
}

}  // namespace
}  // namespace zx
