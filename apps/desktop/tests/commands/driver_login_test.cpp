/*
 * Tests the commands for the virtual microphone driver, the exclusive-key takeover, the receiver
 * state and the login item, all called through the SystemCommandTest runtime. JobBackend wraps
 * FakeBackend so that the install and takeover calls can be made to throw. It also records each
 * takeover together with the clock time at which the call reached the backend. A mutex guards that
 * record, and the test reads it through takeovers(). SetUp builds the runtime over this backend.
 * The last test swaps in a MacBackend built on local state, so it has to switch back before those
 * locals go out of scope.
 */
#include "commands/driver_login.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "accessibility/sim_accessibility_tree.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "backend/mac_backend.hpp"
#include "events/sim_event_poster.hpp"
#include "process/process_runner.hpp"
#include "system_command_fixture.hpp"
#include "workspace/sim_workspace.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Notes when the takeover reached the backend; can make both slow requests' jobs fail.
class JobBackend final : public testing::FakeBackend {
 public:
  explicit JobBackend(Clock& clock) : clock_(clock) {}
  // Once make_jobs_throw has been called, this throws instead of answering, which shows how the
  // job turns an exception into an error message. Otherwise FakeBackend's answer passes through
  // unchanged.
  BackendResult<std::string> install_virtual_mic_driver() const override {
    if (throw_) throw std::runtime_error("driver job crashed");
    return FakeBackend::install_virtual_mic_driver();
  }
  BackendResult<std::string> takeover_exclusive_keys(std::optional<std::uint16_t> vendor,
                                                     std::optional<std::uint16_t> product,
                                                     const std::optional<std::string>& instance_id,
                                                     bool enable) const override {
    if (throw_) throw std::runtime_error("takeover job crashed");
    std::lock_guard lock(mutex_);
    // Each record has the form "<ms> <vendor> <product> <instance> <on|off>", with "-" for an
    // absent optional and the ids in decimal, so 0x0416 appears as 1046. The time is read when the
    // backend is reached, so it includes any wait the command made first.
    takeovers_.push_back(std::to_string(clock_.now_ms()) + " " + (vendor ? std::to_string(*vendor) : "-") +
                         " " + (product ? std::to_string(*product) : "-") + " " + instance_id.value_or("-") +
                         " " + (enable ? "on" : "off"));
    return FakeBackend::takeover_exclusive_keys(vendor, product, instance_id, enable);
  }
  std::vector<std::string> takeovers() const {
    std::lock_guard lock(mutex_);
    return takeovers_;
  }
  void make_jobs_throw() { throw_ = true; }

 private:
  Clock& clock_;
  // The flag is atomic so that it can be set by the test and read from inside a job.
  std::atomic<bool> throw_{false};
  mutable std::mutex mutex_;
  // The list is mutable because it is appended to from a const override.
  mutable std::vector<std::string> takeovers_;
};

class DriverLoginTest : public testing::SystemCommandTest {
 protected:
  void SetUp() override {
    SystemCommandTest::SetUp();
    make_runtime(backend_);
  }
  // clock_ belongs to the base fixture, so it is already constructed when this initializer runs.
  std::shared_ptr<JobBackend> backend_ = std::make_shared<JobBackend>(clock_);
};

TEST_F(DriverLoginTest, TheDriverInstallRunsAsAJobAndPassesTheBackendsRefusal) {
  // With the jobs intact, the backend's own refusal comes back as the error, word for word.
  EXPECT_EQ(
      call("install_virtual_mic"),
      InvocationOutcome(std::unexpected(std::string("当前系统安装包已内置虚拟麦克风，无需单独安装。"))));
  // After this, both jobs report the exception's what() text after their own prefix, and no
  // backend answer comes back.
  backend_->make_jobs_throw();
  EXPECT_EQ(
      call("install_virtual_mic"),
      InvocationOutcome(std::unexpected(std::string("虚拟麦克风安装任务异常中断：driver job crashed"))));
  EXPECT_EQ(call("trigger_exclusive_takeover", {{"enable", true}}),
            InvocationOutcome(std::unexpected(std::string("驱动切换任务异常中断：takeover job crashed"))));
}

// The takeover waits 400 ms on the runtime's clock before the backend switches anything.
TEST_F(DriverLoginTest, TheTakeoverPausesThenPassesEveryArgument) {
  // asked_at is read before the first call. The records at +400 and +800 then show that each call
  // paused for 400 ms on the fixture clock before it reached the backend.
  const std::uint64_t asked_at = clock_.now_ms();
  EXPECT_EQ(call_json("trigger_exclusive_takeover", {{"enable", true}}),
            "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。");
  EXPECT_EQ(call_json("trigger_exclusive_takeover",
                      {{"enable", false}, {"vendor", 0x0416}, {"product", 0x0602}, {"instanceId", "HID#1"}}),
            "macOS 专属按键屏蔽已自动启用，无需额外驱动切换。");
  // Worked ids: 0x0416 is 1046 and 0x0602 is 1538, and instanceId arrives as the third field.
  EXPECT_THAT(backend_->takeovers(), ElementsAre(std::to_string(asked_at + 400) + " - - - on",
                                                 std::to_string(asked_at + 800) + " 1046 1538 HID#1 off"));
  EXPECT_THAT(clock_.sleeps(), ElementsAre(400u, 400u));
  EXPECT_EQ(call("confirm_exclusive_takeover", {{"keep", false}}), InvocationOutcome(std::string("null")));
  // 65536 is one past the uint16_t maximum of 65535, so argument parsing rejects it. The size
  // check below then shows that no third pause happened, because validation comes before the wait.
  EXPECT_THAT(call("trigger_exclusive_takeover", {{"enable", true}, {"vendor", 65536}}).error(),
              HasSubstr("invalid args `vendor` for command `trigger_exclusive_takeover`"));
  EXPECT_EQ(clock_.sleeps().size(), 2u);
}

TEST_F(DriverLoginTest, TheReceiverStateIsFixedWhateverIsAttached) {
  HidDeviceInfo receiver;
  receiver.id = "usb:0416:0602";
  receiver.vendor = 0x0416;
  receiver.product = 0x0602;
  backend_->answers().input_devices = {receiver};
  // The answer stays false/false even when a device with the receiver's ids is listed, and the
  // next check shows the backend is never asked to scan.
  EXPECT_EQ(call("usb_receiver_state"),
            InvocationOutcome(std::string(R"({"present":false,"taken_over":false})")));
  EXPECT_TRUE(backend_->calls_of("scan_input_devices").empty());
}

TEST_F(DriverLoginTest, TheLoginItemIsTheBackends) {
  EXPECT_EQ(call("get_autostart"), InvocationOutcome(std::string("false")));
  backend_->answers().login_item_enabled = true;
  EXPECT_EQ(call("get_autostart"), InvocationOutcome(std::string("true")));
  EXPECT_EQ(call("set_autostart", {{"enabled", true}}), InvocationOutcome(std::string("null")));
  // fail_once makes only the next write_login_item fail, and its message is returned unchanged as
  // the command's error.
  backend_->fail_once("write_login_item", "无法定位用户目录");
  EXPECT_EQ(call("set_autostart", {{"enabled", false}}),
            InvocationOutcome(std::unexpected(std::string("无法定位用户目录"))));
  std::vector<std::string> writes;
  // args[0] holds the requested flag as text. Both writes appear, which includes the one that
  // failed.
  for (const auto& c : backend_->calls_of("write_login_item")) writes.push_back(c.args[0]);
  EXPECT_THAT(writes, ElementsAre("true", "false"));
}

// The Mac backend over its stand-ins: the LaunchAgent under HOME is a property list plistutil reads.
TEST_F(DriverLoginTest, StartAtLoginWritesAndRemovesTheLaunchAgent) {
  KeyOutputState keys;
  ClickState clicks;
  ScrollDirectionCache scroll;
  auto workspace = std::make_shared<SimWorkspace>();
  workspace->set_home_directory(home().string());
  workspace->set_executable_path("/Applications/Zentravox.app/Contents/MacOS/Zentravox");
  MacBackendParts parts;
  parts.events = std::make_shared<SimEventPoster>(clock_);
  parts.accessibility = std::make_shared<SimAccessibilityTree>(true, &clock_);
  parts.workspace = workspace;
  parts.audio = std::make_shared<SimAudioHal>();
  parts.clock = &clock_;
  parts.keys = &keys;
  parts.clicks = &clicks;
  parts.scroll_direction = &scroll;
  // The tools root points at the fixture's stub directory, so any external program the backend
  // runs resolves there.
  parts.tools = ToolRoot(stubs_.root());
  make_runtime(std::make_shared<const MacBackend>(std::move(parts)));

  // The agent path sits below the HOME directory given to the workspace above.
  const auto agent = home() / "Library" / "LaunchAgents" / "org.zentravox.desktop.plist";
  EXPECT_EQ(call("get_autostart"), InvocationOutcome(std::string("false")));
  EXPECT_EQ(call("set_autostart", {{"enabled", true}}), InvocationOutcome(std::string("null")));
  EXPECT_EQ(call("get_autostart"), InvocationOutcome(std::string("true")));
  const std::string binary = (scratch_ / "agent.bin").string();
  // Converting to binary and back proves that the file parses as a property list, not merely that
  // it contains the expected strings.
  auto to_binary = run_process("/usr/bin/plistutil", {"-i", agent.string(), "-f", "bin", "-o", binary});
  ASSERT_TRUE(to_binary && to_binary->succeeded())
      << (to_binary ? to_binary->stderr_bytes : to_binary.error());
  auto back = run_process("/usr/bin/plistutil", {"-i", binary, "-f", "xml"});
  ASSERT_TRUE(back && back->succeeded());
  EXPECT_THAT(back->stdout_bytes,
              HasSubstr("<string>/Applications/Zentravox.app/Contents/MacOS/Zentravox</string>"));
  // The agent starts the executable path set on the workspace and passes it --start-hidden.
  EXPECT_THAT(back->stdout_bytes, HasSubstr("<string>--start-hidden</string>"));

  EXPECT_EQ(call("set_autostart", {{"enabled", false}}), InvocationOutcome(std::string("null")));
  // Disabling deletes the agent file, and get_autostart then reads its absence as false.
  EXPECT_FALSE(std::filesystem::exists(agent));
  EXPECT_EQ(call("get_autostart"), InvocationOutcome(std::string("false")));
  make_runtime(backend_);  // the Mac backend goes before the state it was given
}

}  // namespace
}  // namespace zx
