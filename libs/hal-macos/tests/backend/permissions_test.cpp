/*
 * Tests the backend's permission queries and settings actions against the fixture's scripted
 * accessibility, event-access and audio sources, with tool stubs placed under stubs.root().
 * permission_status is rebuilt on every call from the trust flag, listen access, a virtual output
 * device and helper files on disk. open_settings_pane maps a kind to a settings address passed to
 * open, sometimes after a prompt, a listen request or a tccutil reset. enumerate_audio_outputs
 * filters the device list, and plist_string_indent finds the indentation of the first string line.
 */
#include "backend/permissions.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

using PermissionsTest = MacBackendTest;

// Creates the parent folders and writes one byte, so the path exists as a non-empty file under the
// stub root.
void touch(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path).put('x');
}

// The buffer list has one buffer per entry of channels. The default of one two-channel buffer
// makes the device an output, while {0, 0} gives it no output channels.
SimAudioDevice output_device(std::uint32_t id, std::optional<std::string> uid,
                             std::optional<std::string> name, std::vector<std::uint32_t> channels = {2}) {
  return SimAudioDevice{id, std::move(uid), std::move(name), audio_buffer_list_bytes(channels)};
}

TEST_F(PermissionsTest, StatusIsReadAnewEachTime) {
  accessibility->set_trusted(true);
  events->set_listen_access(false, 1);
  audio->set_devices({output_device(7, "ZentravoxAudioDevice_UID", "Zentravox Microphone")});
  touch(stubs.root() /
        "Library/PrivilegedHelperTools/Zentravox/ravelcap");  // the LaunchDaemon file is missing
  // Only the helper tool file exists here and the LaunchDaemon file is missing. Listen access
  // reported with code 1 counts as not granted.
  EXPECT_EQ(backend->permission_status(), (PermissionStatus{true, false, true, false, "darwin"}));

  events->set_listen_access(false, 0);  // the HID manager grants it although the preflight does not
  touch(stubs.root() / "Library/LaunchDaemons/org.zentravox.mac-helper.plist");
  accessibility->set_trusted(false);
  audio->set_devices({});
  // Every flag follows its source's new value, so nothing from the first call is cached.
  EXPECT_EQ(backend->permission_status(), (PermissionStatus{false, true, false, true, "darwin"}));
}

TEST_F(PermissionsTest, SettingsPanesPromptsAndAddresses) {
  stubs.install("/usr/bin/open");
  struct Case {
    std::string kind;
    std::string address;
    int prompts;
    int requests;
  };
  // Only accessibility adds a trust prompt and only input_monitoring adds a listen-access request.
  // An unknown or empty kind falls back to the general security pane and does neither.
  const std::vector<Case> cases = {
      {"accessibility", "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility", 1,
       0},
      {"input_monitoring", "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent", 0,
       1},
      {"bluetooth", "x-apple.systempreferences:com.apple.BluetoothSettings", 0, 0},
      {"something else", "x-apple.systempreferences:com.apple.preference.security", 0, 0},
      {"", "x-apple.systempreferences:com.apple.preference.security", 0, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int prompts = accessibility->prompts();
    const int requests = events->listen_access_requests();
    ASSERT_TRUE(backend->open_settings_pane(cases[i].kind).has_value()) << cases[i].kind;
    EXPECT_EQ(accessibility->prompts() - prompts, cases[i].prompts) << cases[i].kind;
    EXPECT_EQ(events->listen_access_requests() - requests, cases[i].requests) << cases[i].kind;
    // open is started without waiting, so the test waits until the stub has recorded i + 1 calls
    // before it checks the newest one.
    const auto calls = stubs.wait_for_calls("/usr/bin/open", i + 1);
    ASSERT_EQ(calls.size(), i + 1);
    EXPECT_EQ(calls[i].argv, (std::vector<std::string>{cases[i].address})) << cases[i].kind;
  }
}

TEST_F(PermissionsTest, ResetRunsTccutilThenOpensThePane) {
  stubs.install("/usr/bin/open");
  stubs.install("/usr/bin/tccutil");
  // A reset kind first runs tccutil reset for the matching service and the app's bundle
  // identifier. It then does what the plain kind does: a prompt or a listen request, then opening
  // the pane.
  ASSERT_TRUE(backend->open_settings_pane("reset_accessibility").has_value());
  ASSERT_EQ(stubs.wait_for_calls("/usr/bin/open", 1).size(), 1u);
  ASSERT_TRUE(backend->open_settings_pane("reset_input_monitoring").has_value());
  // tccutil is read without waiting, so it has already finished by the time open_settings_pane
  // returns.
  const auto tcc = stubs.calls("/usr/bin/tccutil");
  ASSERT_EQ(tcc.size(), 2u);
  EXPECT_EQ(tcc[0].argv, (std::vector<std::string>{"reset", "Accessibility", "org.zentravox.desktop"}));
  EXPECT_EQ(tcc[1].argv, (std::vector<std::string>{"reset", "ListenEvent", "org.zentravox.desktop"}));
  EXPECT_EQ(accessibility->prompts(), 1);
  EXPECT_EQ(events->listen_access_requests(), 1);
  const auto open = stubs.wait_for_calls("/usr/bin/open", 2);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[1].argv[0], "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
}

TEST_F(PermissionsTest, ResetFailures) {
  // A failing tccutil puts its stderr, without the trailing newline, into the fixed message, or
  // the exit code when stderr is empty. No prompt follows a failure.
  const std::string tail = "），请在系统设置里选中 Zentravox 点「−」移除后，再点「+」从应用程序重新添加。";
  stubs.install("/usr/bin/tccutil", StubAnswer().with_status(1));
  EXPECT_EQ(backend->open_settings_pane("reset_input_monitoring").error(),
            "未能自动清除旧版权限记录（退出码 1" + tail);
  stubs.install("/usr/bin/tccutil",
                StubAnswer().with_stderr("tccutil: No such bundle identifier\n").with_status(70));
  EXPECT_EQ(backend->open_settings_pane("reset_accessibility").error(),
            "未能自动清除旧版权限记录（tccutil: No such bundle identifier" + tail);
  EXPECT_EQ(accessibility->prompts(), 0);
  // Once the tool file is gone, starting it fails and the error carries a different prefix.
  std::filesystem::remove(stubs.root() / "usr/bin/tccutil");
  EXPECT_TRUE(
      backend->open_settings_pane("reset_accessibility").error().starts_with("无法调用系统权限重置工具："));
}

TEST_F(PermissionsTest, RevealTheApplicationBundle) {
  stubs.install("/usr/bin/open");
  // An executable inside a .app bundle reveals that bundle. A path outside any bundle, or no path
  // at all, reveals the default location under /Applications.
  const std::vector<std::optional<std::string>> executables = {"/Applications/Other.app/Contents/MacOS/Other",
                                                               "/usr/local/bin/zentravox", std::nullopt};
  for (std::size_t i = 0; i < executables.size(); ++i) {
    workspace->set_executable_path(executables[i]);
    ASSERT_TRUE(backend->open_settings_pane("reveal_app").has_value());
    ASSERT_EQ(stubs.wait_for_calls("/usr/bin/open", i + 1).size(), i + 1);  // keeps the record in call order
  }
  const auto calls = stubs.wait_for_calls("/usr/bin/open", 3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-R", "/Applications/Other.app"}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"-R", "/Applications/Zentravox.app"}));
  EXPECT_EQ(calls[2].argv, (std::vector<std::string>{"-R", "/Applications/Zentravox.app"}));
  // The path is cut after its last component ending in .app, so the inner bundle wins. The match
  // is case sensitive, which is why X.APP gives the default.
  EXPECT_EQ(application_bundle_path("/A.app/B.app/Contents/MacOS/x"), "/A.app/B.app");
  EXPECT_EQ(application_bundle_path("/Apps/X.APP/x"), "/Applications/Zentravox.app");  // extension is exact
}

TEST_F(PermissionsTest, AudioOutputsListPlayableDevicesWithAUid) {
  // A device is listed only if it has a UID that is valid text and at least one output channel,
  // and listed devices keep their order. A missing name falls back to the UID. The flag is set for
  // devices 2, 3 and 7 but not for the lower-case copy of device 2's name, so that match is case
  // sensitive.
  audio->set_devices({
      output_device(1, "BuiltInSpeakerDevice", "MacBook Pro Speakers"),
      output_device(2, "feed-uid", "Zentravox Audio Feed"),
      output_device(3, "ZentravoxAudioDevice_UID", std::nullopt),
      output_device(4, "mic-only", "Microphone", {0, 0}),
      output_device(5, std::nullopt, "No UID"),
      output_device(6, "bad\xff", "Bad UID"),
      output_device(7, "zm", "My Zentravox Microphone 2"),
      output_device(8, "lower", "zentravox audio feed"),
      SimAudioDevice{9, "broken", "Broken", std::unexpected(-1)},
  });
  EXPECT_EQ(backend->enumerate_audio_outputs(),
            (std::vector<AudioOutputDevice>{{"BuiltInSpeakerDevice", "MacBook Pro Speakers", false},
                                            {"feed-uid", "Zentravox Audio Feed", true},
                                            {"ZentravoxAudioDevice_UID", "ZentravoxAudioDevice_UID", true},
                                            {"zm", "My Zentravox Microphone 2", true},
                                            {"lower", "zentravox audio feed", false}}));
  // A failing device list yields an empty result rather than an error.
  audio->set_device_list_error(-5);
  EXPECT_TRUE(backend->enumerate_audio_outputs().empty());
}

TEST(PlistStringIndent, FirstStringLine) {
  // Tabs, spaces, CRLF endings and even a full-width space count as indentation. Other text before
  // <string> on that line gives nullopt, and so does having no string line at all.
  EXPECT_EQ(plist_string_indent("<array>\n    <string>a</string>\n\t<string>b</string>"), "    ");
  EXPECT_EQ(plist_string_indent("\n<key>x</key>\r\n\t\t<string>a</string>\r\n"), "\t\t");
  EXPECT_EQ(plist_string_indent("<string>a</string>"), "");
  EXPECT_EQ(plist_string_indent("\u3000<string>wide</string>"), "\u3000");
  EXPECT_EQ(plist_string_indent("x <string>a</string>\n"), std::nullopt);
  EXPECT_EQ(plist_string_indent(""), std::nullopt);
}

}  // namespace
}  // namespace zx::testing
