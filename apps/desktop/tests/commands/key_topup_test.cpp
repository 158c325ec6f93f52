/*
 * Tests the key-topup commands. key_topup_installed decides from system_profiler output whether
 * the profile is present. Install copies the shipped profile into a private folder under TMPDIR,
 * hands the copy to open, and then opens the profiles settings pane. Uninstall and the settings
 * command only open that pane. The fixture stubs open and points TMPDIR at a scratch tmp folder,
 * restoring the previous value in TearDown. Separate tests check that the shipped profile parses
 * as a property list and that the build places a copy beside the program.
 */
#include "commands/key_topup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "process/process_runner.hpp"
#include "system_command_fixture.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// These hints are the success values of install_key_topup and uninstall_key_topup.
const std::string kInstallHint = "请在系统设置「设备管理」里双击「Zentravox 补键组件」并点「安装」。";
const std::string kRemoveHint = "请在系统设置「设备管理」里选中「Zentravox 补键组件」后点「−」移除。";

std::filesystem::path shipped_profile() {
  // ZX_SOURCE_DIR is supplied by the build and locates the profile in the source tree.
  return std::filesystem::path(ZX_SOURCE_DIR) /
         "apps/desktop/resources/Zentravox-BluetoothLogging.mobileconfig";
}

TEST(KeyTopupDecision, OurProfileOrAnyBluetoothPrivateLoggingCounts) {
  struct Case {
    std::string output;
    bool installed;
  };
  // The identifier alone counts, even amid arbitrary non-text bytes. Otherwise the logging
  // subsystem, the bluetooth key and Enable-Private-Data must all appear together, and a truncated
  // identifier does not count.
  const std::vector<Case> cases = {
      {"<string>org.zentravox.bluetooth-logging</string>", true},
      {"\xFF\xFEorg.zentravox.bluetooth-logging\xC3", true},
      {"com.apple.system.logging ... com.apple.bluetooth ... Enable-Private-Data", true},
      {"com.apple.system.logging ... Enable-Private-Data", false},
      {"com.apple.bluetooth ... Enable-Private-Data", false},
      {"org.zentravox.bluetooth", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(key_topup_installed(c.output), c.installed) << c.output;
}

class KeyTopupTest : public testing::SystemCommandTest {
 protected:
  void SetUp() override {
    SystemCommandTest::SetUp();
    stubs_.install("/usr/bin/open");
    // The earlier TMPDIR is remembered so that TearDown can restore it, or unset it if there was
    // none.
    if (const char* old = std::getenv("TMPDIR")) old_tmp_ = old;
    std::filesystem::create_directories(tmp());
    ::setenv("TMPDIR", tmp().c_str(), 1);
  }
  void TearDown() override {
    if (old_tmp_) {
      ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    SystemCommandTest::TearDown();
  }

  std::filesystem::path tmp() const { return scratch_ / "tmp"; }
  // What the temporary folder holds under the copies' name (folders, links).
  std::vector<std::string> copy_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp())) {
      const std::string name = entry.path().filename().string();
      // Only entries carrying the copy-folder prefix are counted, and links are included.
      if (name.starts_with("zentravox-key-topup-")) names.push_back(name);
    }
    return names;
  }
  std::filesystem::path resources() const { return scratch_ / "app"; }

  std::optional<std::string> old_tmp_;
};

TEST_F(KeyTopupTest, StatusReadsTheSystemProfilersReport) {
  EXPECT_EQ(call("key_topup_status"),
            InvocationOutcome(std::string(R"({"supported":true,"installed":false,"restart_needed":false})")));

  stubs_.install(
      "/usr/sbin/system_profiler",
      testing::StubAnswer{}
          .with_stdout("<key>PayloadIdentifier</key><string>org.zentravox.bluetooth-logging</string>")
          .with_status(1));
  EXPECT_EQ(call("key_topup_status"),
            InvocationOutcome(std::string(R"({"supported":true,"installed":true,"restart_needed":false})")));
  const auto calls = stubs_.calls("/usr/sbin/system_profiler");
  ASSERT_EQ(calls.size(), 1u);
  // The profiler is run once, with exactly these two arguments.
  EXPECT_THAT(calls[0].argv, ElementsAre("SPConfigurationProfileDataType", "-xml"));
}

// The copy goes to a folder of its own: whatever was planted under the profile's name in the shared
// temporary folder is left alone.
TEST_F(KeyTopupTest, InstallHandsAPrivateCopyToTheSystemThenOpensThePane) {
  shell_->set_resource_dir(resources());
  // A folder sits at the preferred subfolder path, so the lookup uses the file placed directly in
  // resources(). The copy's contents matching the shipped profile confirm this.
  std::filesystem::create_directories(resources() / "resources" / std::string(kKeyTopupProfileName));
  std::filesystem::copy_file(shipped_profile(), resources() / std::string(kKeyTopupProfileName));
  write_file(scratch_ / "victim", "untouched");
  // This link is planted under the profile's name in shared tmp. The check at the end of this
  // block shows that its target is never written.
  std::filesystem::create_symlink(scratch_ / "victim", tmp() / std::string(kKeyTopupProfileName));

  EXPECT_EQ(call_json("install_key_topup"), kInstallHint);
  const auto opened = stubs_.calls("/usr/bin/open");
  ASSERT_EQ(opened.size(), 2u);
  ASSERT_EQ(opened[0].argv.size(), 1u);
  const std::filesystem::path copy = opened[0].argv[0];
  EXPECT_EQ(copy.filename().string(), kKeyTopupProfileName);
  // The copy lives one folder below tmp, not directly in it.
  EXPECT_EQ(copy.parent_path().parent_path(), tmp());
  EXPECT_EQ(read_file(copy), read_file(shipped_profile()));
  struct stat info {};
  ASSERT_EQ(::stat(copy.parent_path().c_str(), &info), 0);
  // The folder is 0700 and the file is 0600, so both are accessible to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(copy.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_THAT(opened[1].argv, ElementsAre("x-apple.systempreferences:com.apple.Profiles-Settings.extension"));
  EXPECT_EQ(read_file(scratch_ / "victim"), "untouched");

  // A second install makes a fresh copy and removes the one handed over before: installing again and
  // again leaves one folder behind. A link under a copy's name is not followed, nor removed.
  std::filesystem::create_directories(scratch_ / "victim-folder");
  write_file(scratch_ / "victim-folder" / "kept", "untouched");
  // This directory link is named like a copy folder. It must survive the cleanup, and the folder
  // it points to must keep its contents.
  std::filesystem::create_directory_symlink(scratch_ / "victim-folder", tmp() / "zentravox-key-topup-LINKED");
  EXPECT_EQ(call_json("install_key_topup"), kInstallHint);
  const auto again = stubs_.calls("/usr/bin/open");
  ASSERT_EQ(again.size(), 4u);
  EXPECT_NE(again[2].argv[0], copy.string());
  // The earlier copy's folder is gone, and only the new copy's folder and the link remain.
  EXPECT_FALSE(std::filesystem::exists(copy.parent_path()));
  const std::string newest = std::filesystem::path(again[2].argv[0]).parent_path().filename().string();
  EXPECT_THAT(copy_folders(), ::testing::UnorderedElementsAre(newest, "zentravox-key-topup-LINKED"));
  EXPECT_EQ(read_file(scratch_ / "victim-folder" / "kept"), "untouched");
}

TEST_F(KeyTopupTest, InstallPrefersTheResourcesSubfolderAndSaysWhatIsMissing) {
  // With no resource directory set there is one error, and with a directory that holds no profile
  // there is another.
  EXPECT_EQ(call("install_key_topup"),
            InvocationOutcome(std::unexpected(std::string("找不到应用的资源文件夹"))));
  shell_->set_resource_dir(resources());
  EXPECT_EQ(
      call("install_key_topup"),
      InvocationOutcome(std::unexpected(std::string("安装包里缺少补键组件文件，请重新安装 Zentravox"))));

  // When both places hold a file, the resources subfolder wins.
  write_file(resources() / "resources" / std::string(kKeyTopupProfileName), "sub");
  write_file(resources() / std::string(kKeyTopupProfileName), "direct");
  EXPECT_EQ(find_key_topup_profile(resources()),
            resources() / "resources" / std::string(kKeyTopupProfileName));

  // Without the open tool the profile cannot be handed over.
  testing::ToolStubs empty;
  runtime_->tools = ToolRoot(empty.root());
  // Without open, the copy cannot be handed to the system, so install reports failure.
  const auto answer = call("install_key_topup");
  ASSERT_FALSE(answer.has_value());
  EXPECT_THAT(answer.error(), StartsWith("打开补键组件失败："));
  EXPECT_THAT(copy_folders(), ::testing::IsEmpty());  // a copy nobody was given is not kept
  EXPECT_THAT(call("uninstall_key_topup").error(), StartsWith("打开系统设置失败："));
  EXPECT_THAT(call("open_profiles_settings").error(), StartsWith("打开系统设置失败："));
}

TEST_F(KeyTopupTest, RemovingAndTheSettingsOnlyOpenThePane) {
  // Uninstall only returns the hint and opens the pane. It removes nothing itself.
  EXPECT_EQ(call_json("uninstall_key_topup"), kRemoveHint);
  EXPECT_EQ(call("open_profiles_settings"), InvocationOutcome(std::string("null")));
  const auto opened = stubs_.calls("/usr/bin/open");
  ASSERT_EQ(opened.size(), 2u);
  for (const auto& c : opened)
    EXPECT_THAT(c.argv, ElementsAre("x-apple.systempreferences:com.apple.Profiles-Settings.extension"));
}

// The shipped profile is a property list (plistutil reads it) that turns on Bluetooth private-data
// logging, and the build puts a copy beside the program.
TEST(KeyTopupProfile, TheShippedProfileIsAPropertyListThatEnablesBluetoothPrivateData) {
  test::ScratchDir scratch;
  const std::string binary = (scratch / "profile.bin").string();
  // A round trip through binary form proves that the file parses, and the XML it produces is
  // checked below.
  auto to_binary =
      run_process("/usr/bin/plistutil", {"-i", shipped_profile().string(), "-f", "bin", "-o", binary});
  ASSERT_TRUE(to_binary && to_binary->succeeded())
      << (to_binary ? to_binary->stderr_bytes : to_binary.error());
  auto back = run_process("/usr/bin/plistutil", {"-i", binary, "-f", "xml"});
  ASSERT_TRUE(back && back->succeeded());
  EXPECT_THAT(back->stdout_bytes, HasSubstr("<string>org.zentravox.bluetooth-logging</string>"));
  EXPECT_THAT(back->stdout_bytes, HasSubstr("<string>com.apple.system.logging</string>"));
  EXPECT_THAT(back->stdout_bytes, HasSubstr("<key>com.apple.bluetooth</key>"));
  EXPECT_THAT(back->stdout_bytes, HasSubstr("<key>Enable-Private-Data</key>"));
  EXPECT_TRUE(key_topup_installed(back->stdout_bytes));

  // ZX_DESKTOP_PROGRAM is the built program's path, and the build puts the profile under resources
  // next to it.
  const auto beside = std::filesystem::path(ZX_DESKTOP_PROGRAM).parent_path() / "resources" /
                      std::string(kKeyTopupProfileName);
  EXPECT_EQ(find_key_topup_profile(std::filesystem::path(ZX_DESKTOP_PROGRAM).parent_path()), beside);
}

}  // namespace
}  // namespace zx
