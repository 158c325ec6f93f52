/*
 * Drives the set_learn_mode command through the dispatcher on a headless shell whose runtime holds
 * a fake backend and recording USB helper, Bluetooth voice client and HID reader. Each test
 * switches learn mode on with different target fields and then reads every place the command
 * reaches: the engine's learn target and learning flag, the process-wide USB-receiver and
 * system-Bluetooth flags, the voice-remote override, the HID reader's last filter, the backend's
 * hidutil mapping calls and the last line of learn.log. Some tests also switch it off and check
 * that those places are cleared. TearDown switches learn mode off after every test, because the
 * flags and the override outlive the fixture.
 */
#include "commands/learn_mode.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "commands/dispatcher.hpp"
#include "shell/headless_shell.hpp"
#include "source_fakes/recording_sources.hpp"
#include "sources/source_wiring.hpp"
#include "support/fake_backend.hpp"
#include "support/test_phone_server.hpp"

namespace zx {
namespace {

// Reads the process-wide override under its lock and turns it into an optional pair, so tests can
// compare it with std::nullopt when the set flag is off.
std::optional<UsbIdPair> voice_override() {
  auto value = lock_voice_remote_override();
  return value->set ? std::optional<UsbIdPair>(UsbIdPair{value->vendor, value->product}) : std::nullopt;
}

// "set_learn_mode" through the dispatcher on the headless shell, with recording sources in the slots.
// HOME is a scratch folder for every test of this program, so "learn.log" is written there.
class LearnModeTest : public ::testing::Test {
 protected:
  // Removing learn.log first means the log_text checks see only lines written by this test.
  void SetUp() override {
    logs_ = std::filesystem::path(std::getenv("HOME")) / "Library" / "Application Support" / "Zentravox" /
            "logs" / "learn.log";
    std::filesystem::remove(logs_);
    auto runtime = make_live_runtime(EngineState{}, backend_,
                                     testing::recording_phone_server("phone-remote.json"), system_clock());
    runtime_ = runtime;
    shell_.manage(runtime);
    usb_channel_ = std::make_shared<Channel<bool>>();
    // The USB helper's flags and its capture channel are wired in here, so tests can read whether
    // the receiver's client is enabled and what capture switch was sent on usb_channel_.
    runtime_->sources->set_usb_helper(
        std::make_shared<UsbHelperHandle>(std::make_shared<UsbHelperFlags>(), usb_channel_));
    runtime_->sources->set_ble_voice(voice_client_);
    runtime_->sources->set_hid_reader(hid_);
    ShellHandlers handlers;
    // Every invocation goes through the real front-end dispatcher on this fixture's pools, so
    // set_learn_mode runs as it would from the page.
    handlers.on_invocation = [this](Shell& shell, Invocation invocation) {
      return dispatch_frontend_command(shell, std::move(invocation), pools_);
    };
    shell_.start(AppContext{}, std::move(handlers));
  }

  void TearDown() override {
    // The flags and the override are process-wide: leave them off for the next test.
    set(nlohmann::json{{"enabled", false}});
    // Dropping the sources after the off switch lets the switch still reach the recording sources.
    runtime_->sources->drop_all();
  }

  // Fails the test unless the command answers, succeeds and returns the JSON text null.
  void set(nlohmann::json args) {
    const auto outcome = shell_.invoke("set_learn_mode", std::move(args))->wait();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->has_value()) << outcome->error();
    EXPECT_EQ(**outcome, "null");
  }

  // The engine's learn target read under the engine lock; std::nullopt means no filter.
  std::optional<LearnTarget> engine_filter() {
    return runtime_->engine->with_lock([](EngineState& engine) { return engine.learn_target; });
  }

  std::string log_text() const {
    std::ifstream in(logs_);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Each hidutil mapping call as "vendor:product" in decimal, so the Bluetooth remote
  // 0x18D1:0x9450 shows as "6353:37968".
  std::vector<std::string> hidutil_calls() const {
    std::vector<std::string> out;
    for (const auto& call : backend_->calls_of("apply_hidutil_mapping"))
      out.push_back(call.args[0] + ":" + call.args[1]);
    return out;
  }

  std::filesystem::path logs_;
  std::shared_ptr<testing::FakeBackend> backend_ = std::make_shared<testing::FakeBackend>();
  std::shared_ptr<LiveRuntime> runtime_;
  std::shared_ptr<Channel<bool>> usb_channel_;
  std::shared_ptr<testing::RecordingBleVoiceClient> voice_client_ =
      std::make_shared<testing::RecordingBleVoiceClient>();
  std::shared_ptr<testing::RecordingHidReader> hid_ = std::make_shared<testing::RecordingHidReader>();
  HeadlessShell shell_;
  CommandPools pools_{2, 2};
};

// Each field is present but empty: vendor 0, product null, an address of one space and an empty
// transport. All of them count as unset, so the target is None.
TEST_F(LearnModeTest, WithoutATargetEverySourceListensAndTheLogSaysNone) {
  set({{"enabled", true},
       {"targetVendor", 0},
       {"targetProduct", nullptr},
       {"targetBleAddress", " "},
       {"targetTransport", ""}});
  EXPECT_EQ(engine_filter(), std::nullopt);
  EXPECT_TRUE(runtime_->engine->with_lock([](EngineState& engine) { return engine.learning; }));
  EXPECT_TRUE(usb_receiver_learn_flag().load());
  EXPECT_FALSE(system_bluetooth_learn_flag().load());
  EXPECT_EQ(voice_override(), std::nullopt);
  // The receiver's client is switched on although no remote uses the receiver.
  EXPECT_TRUE(runtime_->sources->usb_helper.handle->flags().enabled.load());
  ASSERT_FALSE(hid_->filters.empty());
  // No id pair reaches the HID reader, and learning is on.
  EXPECT_EQ(hid_->filters.back(), (HidLearnFilter{std::nullopt, true}));
  EXPECT_TRUE(log_text().ends_with(" learn on target=None\n")) << log_text();
}

// The transport " BLE " is trimmed and lower-cased to "ble"; with both ids present the voice
// override is set to them.
TEST_F(LearnModeTest, TheAndroidTvRemoteOverBluetoothIsFollowedAndItsKeysBlockedWhileLearned) {
  set({{"enabled", true}, {"targetTransport", " BLE "}, {"targetVendor", 0x18D1}, {"targetProduct", 0x9450}});
  LearnTarget expected;
  expected.transport = "ble";
  expected.vendor = 0x18D1;
  expected.product = 0x9450;
  EXPECT_EQ(engine_filter(), expected);
  EXPECT_FALSE(usb_receiver_learn_flag().load());
  EXPECT_TRUE(system_bluetooth_learn_flag().load());
  EXPECT_EQ(voice_override(), (UsbIdPair{0x18D1, 0x9450}));
  const auto messages = voice_client_->log.messages();
  // The voice client is told the wanted pair in upper-case hexadecimal (0x18D1 gives "18D1"),
  // unlike the decimal ids in the log and the hidutil calls.
  EXPECT_NE(std::ranges::find(messages, "wanted 18D1:9450"), messages.end());
  EXPECT_NE(std::ranges::find(messages, "enable 1"), messages.end());
  EXPECT_EQ(hidutil_calls(), (std::vector<std::string>{"6353:37968"}));
  // The log prints the target as four fields in this order: vendor, product, transport, address.
  // The ids are in decimal, so 0x18D1 becomes 6353 and 0x9450 becomes 37968.
  EXPECT_TRUE(log_text().ends_with(" learn on target=Some((Some(6353), Some(37968), Some(\"ble\"), None))\n"))
      << log_text();

  // Switching off clears the flags and the override and releases the remote's keys.
  backend_->clear_calls();
  set({{"enabled", false}});
  EXPECT_EQ(engine_filter(), std::nullopt);
  EXPECT_FALSE(system_bluetooth_learn_flag().load());
  EXPECT_FALSE(usb_receiver_learn_flag().load());
  EXPECT_EQ(voice_override(), std::nullopt);
  // Clearing the recorded calls first shows that switching off makes one new mapping call for the
  // same remote, which releases its keys.
  EXPECT_EQ(hidutil_calls(), (std::vector<std::string>{"6353:37968"}));
  EXPECT_EQ(hid_->filters.back(), (HidLearnFilter{std::nullopt, false}));
  EXPECT_TRUE(log_text().ends_with(" learn off target=None\n")) << log_text();
}

// One case: the extra arguments, the USB-receiver and system-Bluetooth flags expected after
// switching on, and the target text expected in the log.
struct TargetCase {
  std::string name;
  nlohmann::json args;
  bool usb_receiver;
  bool ble_voice;
  std::string log_target;
};

class LearnTargets : public LearnModeTest, public ::testing::WithParamInterface<TargetCase> {};

// Each case adds enabled=true to its arguments. No case gives Bluetooth with both ids, so the
// voice override must stay unset in all of them.
TEST_P(LearnTargets, DecideWhichSourcesListen) {
  nlohmann::json args = GetParam().args;
  args["enabled"] = true;
  set(args);
  EXPECT_EQ(usb_receiver_learn_flag().load(), GetParam().usb_receiver);
  EXPECT_EQ(system_bluetooth_learn_flag().load(), GetParam().ble_voice);
  EXPECT_EQ(voice_override(), std::nullopt);
  EXPECT_TRUE(log_text().ends_with(" learn on target=" + GetParam().log_target + "\n")) << log_text();
}

// In these cases an address is trimmed and upper-cased, and "USB" is lower-cased. A vendor of
// 0x0416 (logged as 1046), alone or with a USB transport, turns on the receiver flag, while 0x1234
// alone turns on neither flag. A source id is not logged but still turned the receiver flag on for
// "ble:AA". A Bluetooth transport with only a vendor turns on the system-Bluetooth flag.
INSTANTIATE_TEST_SUITE_P(
    LearnMode, LearnTargets,
    ::testing::Values(
        TargetCase{"AddressInLowerCase",
                   {{"targetTransport", "ble"}, {"targetBleAddress", " aa:bb:cc:dd:ee:ff"}},
                   false,
                   false,
                   R"(Some((None, None, Some("ble"), Some("AA:BB:CC:DD:EE:FF"))))"},
        TargetCase{"ReceiverVendorOnly",
                   {{"targetVendor", 0x0416}},
                   true,
                   false,
                   "Some((Some(1046), None, None, None))"},
        TargetCase{"OtherVendorOnly",
                   {{"targetVendor", 0x1234}},
                   false,
                   false,
                   "Some((Some(4660), None, None, None))"},
        TargetCase{"UsbReceiver",
                   {{"targetTransport", "USB"},
                    {"targetVendor", 0x0416},
                    {"targetProduct", 0x0602},
                    {"targetSourceId", " usb:0416:0602 "}},
                   true,
                   false,
                   R"(Some((Some(1046), Some(1538), Some("usb"), None)))"},
        // Bluetooth without both ids: the voice client listens but follows the active remote.
        TargetCase{"BluetoothVendorOnly",
                   {{"targetTransport", "ble"}, {"targetVendor", 0x18D1}},
                   false,
                   true,
                   R"(Some((Some(6353), None, Some("ble"), None)))"},
        // Quotation marks, backslashes and line breaks cannot split or end the logged text.
        TargetCase{"QuotedTransport",
                   {{"targetTransport", "a\"b\\c\nd"}},
                   false,
                   false,
                   R"(Some((None, None, Some("a\"b\\c\nd"), None)))"},
        TargetCase{
            "SourceIdOnly", {{"targetSourceId", "ble:AA"}}, true, false, "Some((None, None, None, None))"}),
    [](const auto& info) { return info.param.name; });

// A zero vendor counts as unset for the engine, so only product 5 is kept.
TEST_F(LearnModeTest, AZeroVendorIsLeftOutOfTheEngineFilterButReachesTheHidReader) {
  set({{"enabled", true}, {"targetVendor", 0}, {"targetProduct", 5}});
  LearnTarget expected;
  expected.product = 5;
  EXPECT_EQ(engine_filter(), expected);
  // The HID reader still gets the raw pair 0:5 with learning on.
  EXPECT_EQ(hid_->filters.back(), (HidLearnFilter{UsbIdPair{0, 5}, true}));
}

// Starts from a mouse-move overlay and a voice capture stopped at revision 3, to see what
// switching learn mode on undoes.
TEST_F(LearnModeTest, SwitchingOnReleasesHeldInputsAndStopsAPendingVoiceCapture) {
  runtime_->engine->with_lock([](EngineState& engine) {
    engine.mouse_move = MouseMoveMode{};
    engine.voice_stopped = true;
    engine.voice_stop_revision = 3;
  });
  set({{"enabled", true}});
  // The mouse-move overlay goes away and the page hears of it.
  ASSERT_FALSE(shell_.events().empty());
  EXPECT_NE(shell_.events().back().payload_json.find("hud_changed"), std::string::npos);
  // The USB helper's channel receives false, which is the capture switch sent when learn mode
  // comes on.
  EXPECT_EQ(usb_channel_->try_receive(), std::optional<bool>(false));
  // The stopped capture's revision 3 counts as applied, and the engine's stopped flag is cleared.
  EXPECT_EQ(runtime_->voice_capture_revision->last_applied_revision(), 3u);
  EXPECT_FALSE(runtime_->engine->with_lock([](EngineState& engine) { return engine.voice_stopped; }));

  // Switching off publishes nothing and sends no capture switch.
  const auto events = shell_.events().size();
  set({{"enabled", false}});
  // The event count is taken before switching off, so any event published by the off switch would
  // show as a difference.
  EXPECT_EQ(shell_.events().size(), events);
  EXPECT_EQ(usb_channel_->try_receive(), std::nullopt);
}

}  // namespace
}  // namespace zx
