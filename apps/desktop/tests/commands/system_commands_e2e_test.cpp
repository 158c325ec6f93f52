// The settings, voice and device pages' commands in the running program: the run on the headless shell
// with its real clock, threads and command pools, driven through the shell's invocations, with recording
// stand-ins of the system tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "commands/command_table.hpp"
#include "commands/voice_test.hpp"
#include "desktop_test_support.hpp"
#include "process/process_runner.hpp"
#include "program_runner.hpp"
#include "tool_stubs/tool_stubs.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs the whole program through test::RunningDesktop with its real clock, threads and pools,
// under a HOME of the test's own and with the open stub as its tool root.
class SystemCommandsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home() / "Desktop");
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home().c_str(), 1);
    stubs_.install("/usr/bin/open");
    desktop_ = std::make_unique<test::RunningDesktop>(scratch_ / "config", DesktopExtensions{}, false,
                                                      nullptr, ToolRoot(stubs_.root()));
    desktop_->shell().set_desktop_dir(home() / "Desktop");
  }
  // The desktop is torn down before HOME is restored, so no running task sees the real HOME.
  void TearDown() override {
    desktop_.reset();
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
  }

  std::filesystem::path home() const { return scratch_ / "home"; }

  InvocationOutcome call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    // Waits up to 30 seconds; a command that never answers becomes the "no answer" error.
    const auto answer = desktop_->shell().invoke(name, std::move(args))->wait(std::chrono::seconds(30));
    if (!answer) return std::unexpected(std::string("no answer"));
    return *answer;
  }

  // `jq` over a JSON text: every key path in document order, each once.
  static std::string key_paths(const std::string& json) {
    // jq lists every path, keeps only its string keys so array positions drop out, joins them with
    // dots and keeps the first of any duplicates. For example, recent_events[0].event becomes
    // "recent_events.event".
    const auto run = run_process(
        "/usr/bin/jq",
        {"-c",
         R"([paths | map(select(type == "string")) | join(".")] | reduce .[] as $p ([]; if index([$p]) then . else . + [$p] end))"},
        ProcessOptions{json, {}});
    // A failed run yields text starting "jq failed:", so the comparison fails and shows why.
    if (!run || !run->succeeded()) return "jq failed: " + (run ? run->stderr_bytes : run.error());
    return run->stdout_bytes;
  }

  test::ScratchDir scratch_;
  std::optional<std::string> old_home_;
  testing::ToolStubs stubs_;
  std::unique_ptr<test::RunningDesktop> desktop_;
};

TEST_F(SystemCommandsEndToEnd, TheLogBundleLandsOnTheDesktopWithTheSmokeReportsKeys) {
  const auto logs = home() / "Library" / "Application Support" / "Zentravox" / "logs";
  std::filesystem::create_directories(logs);
  std::ofstream(logs / "hud.log") << "hud line\n";
  // learn.log is written next to hud.log to show the bundle takes one and leaves out the other.
  std::ofstream(logs / "learn.log") << "learned keys\n";

  const auto answer = call("export_logs");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const std::filesystem::path bundle = nlohmann::json::parse(*answer).get<std::string>();
  EXPECT_EQ(bundle.parent_path(), home() / "Desktop");
  const auto opened = stubs_.wait_for_calls("/usr/bin/open", 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0].argv, ElementsAre("-R", bundle.string()));

  const std::string text = testing::read_whole_file(bundle);
  EXPECT_THAT(text, HasSubstr("hud line"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("learned keys")));
  const std::string marker = "== 诊断状态 ==\n";
  const std::size_t begin = text.find(marker);
  ASSERT_NE(begin, std::string::npos);
  // The status section ends at the next section header. If there is none, the length passed to
  // substr runs past the end and substr keeps the rest of the text.
  const std::size_t end = text.find("\n== ", begin + marker.size());
  const std::string status = text.substr(begin + marker.size(), end - begin - marker.size());

  // The program's --smoke output is the reference report. Its key paths, compared without values,
  // must match the exported status section's key paths.
  const auto smoke = testing::run_program(ZX_DESKTOP_PROGRAM, {"--smoke"});
  ASSERT_EQ(smoke.status, 0) << smoke.err;
  const std::string expected = key_paths(smoke.out);
  EXPECT_THAT(expected, HasSubstr(R"(["version","platform","source_status","source_status.source_id",)"));
  EXPECT_EQ(key_paths(status), expected);
}

TEST_F(SystemCommandsEndToEnd, AWavTestPlaysInRealTimeIntoTheFeed) {
  desktop_->runtime().engine->with_lock([](EngineState& engine) {
    Remote remote;
    remote.id = "r";
    remote.name = "R";
    engine.library.remotes.push_back(remote);
    engine.library.active = "r";
  });
  const auto wav = scratch_ / "t.wav";
  // sox writes a 1.5-second, 44100 Hz, stereo, 16-bit sine wave for the test to play.
  const auto made = run_process("/usr/bin/sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(),
                                                 "synth", "1.5", "sine", "440"});
  ASSERT_TRUE(made && made->succeeded());
  const std::string bytes = testing::read_whole_file(wav);
  const auto started = std::chrono::steady_clock::now();
  // The command answers the clip's length in seconds, "1.5", before playback is done.
  EXPECT_EQ(call("start_wav_test", {{"wav", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}}),
            InvocationOutcome(std::string("1.5")));
  const auto toast = [&] {
    for (const auto& e : desktop_->shell().events()) {
      if (e.payload_json.find("录音测试播放完毕") != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(test::eventually(toast, std::chrono::seconds(30)));
  // Playback runs in real time, so the finishing toast comes no sooner than about the clip's
  // length; 1400 ms leaves a margin.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1400));
  // 75 writes for 1.5 seconds of audio, which is one write per 20 ms.
  EXPECT_EQ(desktop_->backend().calls_of("write_virtual_mic_test_pcm").size(), 75u);
  EXPECT_FALSE(voice_test_flags().wav_test_running.load());
}

TEST_F(SystemCommandsEndToEnd, TheTakeoverAnswersAfterItsPause) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("trigger_exclusive_takeover", {{"enable", true}}),
            InvocationOutcome(std::string("\"macOS 专属按键屏蔽已自动启用，无需额外驱动切换。\"")));
  // The answer comes only after the takeover's pause of at least 400 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
}

// Every command of these pages answers with its own result or refusal.
TEST_F(SystemCommandsEndToEnd, TheDongleListShowsWhatThisMachineHasPluggedIn) {
  // No USB Bluetooth dongle is plugged into this machine; the listing opens nothing.
  EXPECT_EQ(call("list_bt_dongles"), InvocationOutcome(std::string("[]")));
}

TEST_F(SystemCommandsEndToEnd, NoCommandOfThesePagesIsMissing) {
  // Arguments for the commands that need them; every other command gets an empty object.
  const std::map<std::string, nlohmann::json> args = {
      {"start_wav_test", {{"wav", nlohmann::json::array()}}},
      {"check_audio_device_ready", {{"outputDevice", nullptr}}},
      {"set_voice_take_recording", {{"enabled", false}}},
      {"open_external_url", {{"url", "https://example.org"}}},
      {"open_permission_settings", {{"kind", "accessibility"}}},
      {"set_autostart", {{"enabled", false}}},
      {"trigger_exclusive_takeover", {{"enable", false}}},
      {"confirm_exclusive_takeover", {{"keep", true}}},
  };
  const std::vector<std::string> names = {"get_source_status",
                                          "get_diagnostics_bundle",
                                          "export_logs",
                                          "start_wav_test",
                                          "stop_wav_test",
                                          "check_virtual_mic",
                                          "check_audio_device_ready",
                                          "set_voice_take_recording",
                                          "voice_take_recording",
                                          "open_voice_takes_dir",
                                          "open_external_url",
                                          "open_backups_folder",
                                          "open_logs_dir",
                                          "get_permissions_status",
                                          "open_permission_settings",
                                          "remote_batteries",
                                          "key_topup_status",
                                          "install_key_topup",
                                          "uninstall_key_topup",
                                          "open_profiles_settings",
                                          "install_virtual_mic",
                                          "get_autostart",
                                          "set_autostart",
                                          "trigger_exclusive_takeover",
                                          "confirm_exclusive_takeover",
                                          "usb_receiver_state",
                                          "list_detected_devices",
                                          "list_unlisted_devices",
                                          "list_audio_output_devices"};
  // Guards the list itself, so a name dropped from it cannot pass unnoticed.
  ASSERT_EQ(names.size(), 29u);
  for (const auto& name : names) {
    ASSERT_NE(find_frontend_command(name), nullptr) << name;
    const auto it = args.find(name);
    const auto answer = call(name, it == args.end() ? nlohmann::json::object() : it->second);
    // Any answer counts, including a refusal, except "no handler" or no answer at all.
    EXPECT_NE(answer, InvocationOutcome(std::unexpected("command " + name + " has no handler"))) << name;
    EXPECT_NE(answer, InvocationOutcome(std::unexpected(std::string("no answer")))) << name;
  }
}

}  // namespace
}  // namespace zx
