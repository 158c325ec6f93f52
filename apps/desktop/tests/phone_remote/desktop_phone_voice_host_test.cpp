/*
 * Checks that DesktopPhoneVoiceHost opens the virtual microphone feed through FakeBackend with the
 * active remote's settings, refuses while a physical remote is dictating, and focuses the front
 * chat application first. The shared engine state is edited under its lock to set the active
 * remote, the take state and the chat focus config. A separate test walks phone_voice_focus_target
 * through enabled, disabled, auto and manual entries.
 */
#include "phone_remote/desktop_phone_voice_host.hpp"

#include <gtest/gtest.h>

#include "phone_remote/phone_voice_focus.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

using testing::FakeCall;

// Builds a chat focus entry; the spec stays empty unless one is given.
ChatFocusAppEntry entry(std::string mode, bool enabled, std::optional<UiElementSpec> spec = std::nullopt) {
  ChatFocusAppEntry e;
  e.mode = std::move(mode);
  e.enabled = enabled;
  e.spec = std::move(spec);
  return e;
}

class DesktopPhoneVoiceHostTest : public ::testing::Test {
 protected:
  DesktopPhoneVoiceHostTest()
      : backend_(std::make_shared<testing::FakeBackend>()),
        engine_(std::make_shared<SharedEngine>(EngineState{})),
        host_(backend_, engine_) {}

  // Makes r1 the only remote and the active one, so begin_voice reads its gain and device.
  void with_remote(float gain, std::string device) {
    engine_->with_lock([&](EngineState& engine) {
      Remote remote;
      remote.id = "r1";
      remote.voice.gain_db = gain;
      remote.voice.output_device = std::move(device);
      engine.library.remotes = {remote};
      engine.library.active = "r1";
    });
  }

  std::shared_ptr<testing::FakeBackend> backend_;
  std::shared_ptr<SharedEngine> engine_;
  DesktopPhoneVoiceHost host_;
};

TEST_F(DesktopPhoneVoiceHostTest, OpensTheFeedWithTheActiveRemotesGainAndDevice) {
  // With no active remote the feed opens with no device and a gain of 6; with r1 active, the
  // device name is trimmed and its −3 gain is used.
  EXPECT_EQ(host_.begin_voice(), (std::expected<void, std::string>{}));
  with_remote(-3.0F, "  Loopback  ");
  ASSERT_TRUE(host_.begin_voice());
  EXPECT_EQ(backend_->calls_of("open_virtual_mic_feed_on"),
            (std::vector<FakeCall>{{"open_virtual_mic_feed_on", {"true", "<none>", "6"}},
                                   {"open_virtual_mic_feed_on", {"true", "Loopback", "-3"}}}));
  const std::uint8_t pcm[] = {1, 2};
  host_.push_voice_audio(pcm);
  // A second end_voice does not close again, and audio pushed after the end is dropped, giving one
  // write and one close in all.
  host_.end_voice();
  host_.end_voice();
  host_.push_voice_audio(pcm);
  EXPECT_EQ(backend_->calls_of("write_virtual_mic_test_pcm").size(), 1u);
  EXPECT_EQ(backend_->calls_of("close_virtual_mic_test_feed").size(), 1u);
}

TEST_F(DesktopPhoneVoiceHostTest, RefusesWithoutAMicrophoneOrWhileARemoteDictates) {
  backend_->answers().permission_status.virtual_mic_installed = false;
  EXPECT_FALSE(host_.voice_input_ready());
  EXPECT_EQ(host_.begin_voice().error(), "未安装虚拟麦克风");
  backend_->answers().permission_status.virtual_mic_installed = true;
  // An armed take, or an idle take fed by the computer microphone, both count as a remote
  // dictating, and neither opens a feed.
  engine_->with_lock([](EngineState& engine) { engine.voice.take_state = TakeState::Armed; });
  EXPECT_EQ(host_.begin_voice().error(), "实体遥控器正在语音输入中");
  engine_->with_lock([](EngineState& engine) {
    engine.voice.take_state = TakeState::Idle;
    engine.voice.take_feed = TakeFeed::ComputerMic;
  });
  EXPECT_EQ(host_.begin_voice().error(), "实体遥控器正在语音输入中");
  EXPECT_TRUE(backend_->calls_of("open_virtual_mic_feed_on").empty());
  // A failed feed leaves nothing to close.
  engine_->with_lock([](EngineState& engine) { engine.voice.take_feed = TakeFeed::None; });
  // The backend's error text is returned unchanged, and since no feed opened, end_voice has
  // nothing to close.
  backend_->fail("open_virtual_mic_feed_on", "没有设备");
  EXPECT_EQ(host_.begin_voice().error(), "没有设备");
  host_.end_voice();
  EXPECT_TRUE(backend_->calls_of("close_virtual_mic_test_feed").empty());
}

TEST_F(DesktopPhoneVoiceHostTest, FocusesTheFrontChatApplicationFirst) {
  const UiElementSpec composer{"Chat", "AXTextArea", "", "struct:1"};
  engine_->with_lock([&](EngineState& engine) {
    engine.chat_focus.apps["com.example.chat"] = entry("manual", true, composer);
  });
  // The config key is lower case while the front id differs in case, so matching ignores case and
  // the front id is passed on as it is; the spec is sent as its role and last field joined by #. A
  // different front app leads to no focus call.
  backend_->answers().frontmost_bundle_id = "COM.example.Chat";
  ASSERT_TRUE(host_.begin_voice());
  backend_->answers().frontmost_bundle_id = "com.other";
  ASSERT_TRUE(host_.begin_voice());
  EXPECT_EQ(backend_->calls_of("focus_chat_input_now"),
            (std::vector<FakeCall>{{"focus_chat_input_now", {"COM.example.Chat", "AXTextArea#struct:1"}}}));
  // The permission status is read before any other backend call.
  EXPECT_EQ(backend_->call_names().front(), "permission_status");
}

TEST(PhoneVoiceFocusTarget, ADisabledEntryFallsToTheBuiltInList) {
  ChatFocusConfig config;
  // A disabled entry for an id on the built-in list still targets that id without a spec, matched
  // regardless of case; enabled auto entries and manual entries without a spec give no spec
  // either.
  config.apps["com.tencent.xinwechat"] = entry("auto", false);
  config.apps["com.example.auto"] = entry("auto", true);
  const UiElementSpec spec{"", "AXTextArea", "", "sig"};
  config.apps["com.example.nospec"] = entry("manual", true);
  config.apps["com.example.auto"].spec = spec;  // auto mode: the spec is not used
  EXPECT_EQ(phone_voice_focus_target(config, "com.tencent.xinWeChat"),
            (PhoneVoiceFocus{"com.tencent.xinWeChat", std::nullopt}));
  EXPECT_EQ(phone_voice_focus_target(config, "com.example.auto"),
            (PhoneVoiceFocus{"com.example.auto", std::nullopt}));
  EXPECT_EQ(phone_voice_focus_target(config, "com.example.nospec"),
            (PhoneVoiceFocus{"com.example.nospec", std::nullopt}));
  // An id that is neither built in nor given a manual spec gives no target, even with a disabled
  // entry of its own.
  EXPECT_EQ(phone_voice_focus_target(config, "com.unknown"), std::nullopt);
  config.apps["com.unknown"] = entry("auto", false);
  EXPECT_EQ(phone_voice_focus_target(config, "com.unknown"), std::nullopt);
  config.apps["com.manual"] = entry("manual", true, spec);
  EXPECT_EQ(phone_voice_focus_target(config, "com.manual"), (PhoneVoiceFocus{"com.manual", spec}));
}

}  // namespace
}  // namespace zx
