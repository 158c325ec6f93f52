/*
 * Tests AudioBridge, which feeds 16-bit PCM into the virtual microphone device through a simulated
 * audio HAL. A start may switch the system default input to the virtual microphone. It then
 * creates and starts an output queue primed with silent buffers, and reports a settle delay.
 * Pushes fill a shared ring that the queue's callback drains. A stop waits briefly for the ring,
 * disposes the queue and restores the saved default input. The tests cover settle timing, device
 * lookup, rollback after each failing step, pending restores retried on later calls, gain, ring
 * trimming, and draining from the queue's own thread.
 */
#include "audio_bridge/audio_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio_bridge/audio_bridge_messages.hpp"
#include "audio_hal/sim_audio_hal.hpp"
#include "support/fake_clock.hpp"
#include "util/pcm16.hpp"

namespace zx {
namespace {

using testing::FakeClock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSpeaker = 10;
constexpr std::uint32_t kBuiltInMic = 20;
constexpr std::uint32_t kHeadset = 30;
constexpr std::uint32_t kVirtualMic = 40;
// Every played stream begins with this many zero bytes before any pushed data, so tests skip them.
constexpr std::size_t kPriming = kFeedBufferCount * kFeedBufferBytes;  // the silence a start enqueues

// Samples are written little-endian, low byte first: 258 (0x0102) becomes 0x02, 0x01.
Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes out;
  for (const std::int16_t s : samples) {
    out.push_back(static_cast<std::uint8_t>(s & 0xFF));
    out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
  }
  return out;
}

// This is the inverse of pcm16. A trailing odd byte is ignored.
std::vector<std::int16_t> samples_of(std::string_view bytes) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                            (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  return out;
}

// The last field describes each device's output streams. The built-in microphone gets an empty
// list, so it has no output channels and can never be a feed device.
std::vector<SimAudioDevice> mac_devices() {
  return {
      {kSpeaker, "BuiltInSpeakerDevice", "MacBook Pro Speakers", audio_buffer_list_bytes({2})},
      {kBuiltInMic, "BuiltInMicrophoneDevice", "MacBook Pro Microphone", audio_buffer_list_bytes({})},
      {kHeadset, "HeadsetDevice", "Headset", audio_buffer_list_bytes({1})},
      {kVirtualMic, "ZentravoxAudioDevice_UID", "Zentravox Microphone", audio_buffer_list_bytes({2})},
  };
}

class AudioBridgeTest : public ::testing::Test {
 protected:
  AudioBridgeTest() {
    hal.set_devices(mac_devices());
    hal.set_default_input(kBuiltInMic);
  }

  // Plays the start's silence and then everything the ring held, and returns what followed the silence.
  std::string drain() {
    // This pumps the priming buffers plus 64 more callbacks, enough to empty whatever the tests
    // leave in the ring.
    hal.pump(kFeedBufferCount + 64);
    const std::string played = hal.played();
    return played.size() > kPriming ? played.substr(kPriming) : std::string();
  }

  // After a stop, no queue may be running, every created queue must be disposed, and the settle
  // delay must be back at 0.
  void expect_nothing_left_running() {
    EXPECT_EQ(hal.running_queues(), 0);
    EXPECT_EQ(hal.queues_created(), hal.queues_disposed());
    EXPECT_EQ(bridge.settle_delay_ms(), 0u);
  }

  SimAudioHal hal;
  FakeClock clock;
  AudioBridge bridge{hal, clock};
};

TEST_F(AudioBridgeTest, SettleDelayCountsTheSwitchTimeUpToItsCap) {
  struct Case {
    std::uint64_t switch_ms;
    std::uint64_t settle_ms;
  };
  // The settle delay is 340 ms plus the switch time, capped at 840. So 0 gives 340 and 120 gives
  // 460; 500 reaches the cap exactly, and 700 is held to it.
  for (const Case c : {Case{0, 340}, Case{120, 460}, Case{500, 840}, Case{700, 840}}) {
    hal.set_switch_duration_ms(c.switch_ms);
    ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
    EXPECT_EQ(bridge.settle_delay_ms(), c.settle_ms) << c.switch_ms;
    EXPECT_EQ(hal.default_input(), kVirtualMic);
    ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());
    EXPECT_EQ(hal.default_input(), kBuiltInMic);
  }
  const auto queue = hal.last_queue();
  ASSERT_TRUE(queue.has_value());
  EXPECT_EQ(queue->format, kFeedFormat);
  EXPECT_EQ(queue->device_uid, "ZentravoxAudioDevice_UID");
  expect_nothing_left_running();
}

TEST_F(AudioBridgeTest, NoSwitchWhenTheMicrophoneIsAlreadyTheDefaultOrNoneIsAsked) {
  hal.set_switch_duration_ms(120);
  // The virtual microphone is already the default, so no switch is written and the delay is 0.
  hal.set_default_input(kVirtualMic);
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  EXPECT_EQ(bridge.settle_delay_ms(), 0u);
  // A second start without a stop disposes the first queue, leaving exactly one running.
  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 0.0f).has_value());  // replaces the first
  EXPECT_EQ(hal.queues_disposed(), 1);
  EXPECT_EQ(hal.running_queues(), 1);
  ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());
  EXPECT_TRUE(hal.default_input_writes().empty());
  expect_nothing_left_running();
}

TEST_F(AudioBridgeTest, MissingDevicesGiveTheirMessages) {
  hal.set_devices({});
  // With no devices, no name and a blank name both get the driver message. A named device gets its
  // own message with the name trimmed.
  EXPECT_EQ(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).error(), audio_msg::kDriverNotLoaded);
  EXPECT_EQ(bridge.start_virtual_mic_feed(true, "  \t", 0.0f).error(), audio_msg::kDriverNotLoaded);
  EXPECT_EQ(bridge.start_virtual_mic_feed(true, " X ", 0.0f).error(),
            "未找到指定的音频输出设备「X」，请检查音频路由设置。");
  EXPECT_EQ(virtual_mic_readiness(hal, std::nullopt).error(),
            "虚拟麦克风尚未就绪，请在「语音」页检查虚拟麦克风或改选「用电脑麦克风」。");
  EXPECT_EQ(virtual_mic_readiness(hal, "X").error(),
            "未找到指定的音频输出设备「X」，请检查音频路由设置或改选「用电脑麦克风」。");
  EXPECT_EQ(hal.queues_created(), 0);
  EXPECT_TRUE(hal.default_input_writes().empty());

  hal.set_devices(mac_devices());
  EXPECT_TRUE(virtual_mic_readiness(hal, std::nullopt).has_value());
  // A device name matches the device's UID without regard to case.
  EXPECT_TRUE(virtual_mic_readiness(hal, "headsetdevice").has_value());
  // A device without output channels is never a feed device, even by its exact name.
  EXPECT_FALSE(virtual_mic_readiness(hal, "MacBook Pro Microphone").has_value());
}

TEST_F(AudioBridgeTest, RefusesToSwitchWhenTheDefaultInputCannotBeRead) {
  // The default input counts as unreadable either when the read fails or when it reports device 0.
  // Either way the start refuses before writing anything or creating a queue.
  for (const bool unreadable : {true, false}) {
    if (unreadable) {
      hal.set_call_status(AudioCall::ReadDefaultInput, -1);
    } else {
      hal.set_call_status(AudioCall::ReadDefaultInput, 0);
      hal.set_default_input(0);  // no device reported
    }
    EXPECT_EQ(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).error(),
              "无法读取当前系统默认输入设备，已拒绝改写默认麦克风以保护原设置。");
    EXPECT_TRUE(hal.default_input_writes().empty());
    EXPECT_EQ(hal.queues_created(), 0);
  }
  // Without a switch the default input is not needed.
  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 0.0f).has_value());
  ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());
}

TEST_F(AudioBridgeTest, AFailedSwitchStartsNothing) {
  // When the switch itself fails, no queue is made and the default input is unchanged.
  hal.set_call_status(AudioCall::WriteDefaultInput, -1);
  EXPECT_EQ(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).error(), audio_msg::kSwitchFailed);
  EXPECT_EQ(hal.queues_created(), 0);
  EXPECT_EQ(hal.default_input(), kBuiltInMic);
}

TEST_F(AudioBridgeTest, FailuresAfterTheSwitchDisposeTheQueueAndPutTheInputBack) {
  struct Case {
    const char* name;
    AudioCall call;
    std::int32_t status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"queue", AudioCall::NewQueue, -66680, "无法启动虚拟麦克风音频流 (OSStatus=-66680)"},
      {"uid string", AudioCall::QueueDeviceUid, -1, "无法构建虚拟麦克风设备标识"},
      {"bind", AudioCall::QueueDevice, -50, "无法绑定虚拟麦克风输出流 (OSStatus=-50)"},
      {"start", AudioCall::StartQueue, 1852797029, "虚拟麦克风启动失败 (OSStatus=1852797029)"},
  };
  for (const Case& c : cases) {
    SimAudioHal hal;
    hal.set_devices(mac_devices());
    hal.set_default_input(kBuiltInMic);
    AudioBridge bridge(hal, clock);
    hal.set_call_status(c.call, c.status);
    EXPECT_EQ(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).error(), c.message) << c.name;
    // Each failure after the switch writes the saved microphone back, so the writes are exactly
    // the switch and then the restore. The failing status appears in the message where the text
    // has one.
    EXPECT_EQ(hal.default_input_writes(), (std::vector<std::uint32_t>{kVirtualMic, kBuiltInMic})) << c.name;
    EXPECT_EQ(hal.running_queues(), 0) << c.name;
    EXPECT_EQ(hal.queues_created(), hal.queues_disposed()) << c.name;
    EXPECT_EQ(bridge.settle_delay_ms(), 0u) << c.name;
  }
  // The queue call succeeds but yields no queue. That is still a failure, reported with status 0,
  // and the input is put back.
  hal.set_new_queue_gives_nothing(true);
  EXPECT_EQ(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).error(),
            "无法启动虚拟麦克风音频流 (OSStatus=0)");
  EXPECT_EQ(hal.default_input(), kBuiltInMic);
}

TEST_F(AudioBridgeTest, ACleanUpThatCannotRestoreWarnsAndLeavesTheRestorePending) {
  struct Case {
    const char* name;
    AudioCall call;  // fails after the switch's own call succeeded
    std::string message;
  };
  const std::vector<Case> cases = {
      {"restore write fails", AudioCall::WriteDefaultInput,
       "无法绑定虚拟麦克风输出流 "
       "(OSStatus=-50)（警告：恢复原系统默认麦克风失败，请在系统声音设置中手动还原）"},
      {"default input unreadable", AudioCall::ReadDefaultInput,
       "无法绑定虚拟麦克风输出流 "
       "(OSStatus=-50)（警告：无法确认是否已恢复原系统默认麦克风，将在下次操作时重试）"},
  };
  for (const Case& c : cases) {
    SimAudioHal hal;
    hal.set_devices(mac_devices());
    hal.set_default_input(kBuiltInMic);
    AudioBridge bridge(hal, clock);
    hal.set_call_status(AudioCall::QueueDevice, -50);
    // The first call of the named kind succeeds and later ones fail. The switch goes through, but
    // the clean-up's read or write fails. The warning is appended to the primary error, and the
    // virtual microphone stays the default.
    hal.set_call_status_after(c.call, 1, -1);
    EXPECT_EQ(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).error(), c.message) << c.name;
    EXPECT_EQ(hal.default_input(), kVirtualMic) << c.name;
    // The pending restore goes through at the next stop once the system answers again.
    hal.set_call_status(c.call, 0);
    hal.set_call_status(AudioCall::QueueDevice, 0);
    EXPECT_TRUE(bridge.stop_virtual_mic_feed().has_value()) << c.name;
    EXPECT_EQ(hal.default_input(), kBuiltInMic) << c.name;
  }
}

TEST_F(AudioBridgeTest, TheUsersOwnChoiceDuringATakeIsKept) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  // The restore happens only while the virtual microphone is still the default. Here the user's
  // headset choice is kept, and the only write is the original switch.
  hal.set_default_input(kHeadset);  // the user picks the headset in the sound settings
  EXPECT_TRUE(bridge.stop_virtual_mic_feed().has_value());
  EXPECT_EQ(hal.default_input(), kHeadset);
  EXPECT_EQ(hal.default_input_writes(), std::vector<std::uint32_t>{kVirtualMic});
}

TEST_F(AudioBridgeTest, AFailedRestoreBlocksTheNextSwitchAndIsRetriedWithTheFirstErrorWinning) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  // The feed's own restore fails writing; the retry of the pending restore cannot even read.
  hal.set_call_status(AudioCall::WriteDefaultInput, -1);
  hal.set_call_status_after(AudioCall::ReadDefaultInput, 1, -1);
  // The stop reports the write failure, the first error, rather than the later read failure.
  EXPECT_EQ(bridge.stop_virtual_mic_feed().error(), audio_msg::kRestoreFailed);

  // Still failing: the next start feeds without switching, so the saved device is not replaced.
  hal.set_call_status(AudioCall::ReadDefaultInput, 0);
  hal.set_switch_duration_ms(120);
  // The pending restore still cannot be written, so the start feeds without switching. The saved
  // built-in microphone is not replaced by the virtual one, and the delay is 0.
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  EXPECT_EQ(bridge.settle_delay_ms(), 0u);
  EXPECT_EQ(hal.running_queues(), 1);
  EXPECT_EQ(hal.default_input_writes(), std::vector<std::uint32_t>{kVirtualMic});

  // The next stop puts the user's microphone back.
  hal.set_call_status(AudioCall::WriteDefaultInput, 0);
  EXPECT_TRUE(bridge.stop_virtual_mic_feed().has_value());
  EXPECT_EQ(hal.default_input(), kBuiltInMic);
  // A second stop finds nothing pending and writes nothing.
  EXPECT_TRUE(bridge.stop_virtual_mic_feed().has_value());  // nothing left to do
  EXPECT_EQ(hal.default_input_writes(), (std::vector<std::uint32_t>{kVirtualMic, kBuiltInMic}));
}

TEST_F(AudioBridgeTest, AStartRetriesAPendingRestoreBeforeItSwitches) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  hal.set_call_status(AudioCall::ReadDefaultInput, -1);
  EXPECT_EQ(bridge.stop_virtual_mic_feed().error(), audio_msg::kRestoreUnreadable);
  hal.set_call_status(AudioCall::ReadDefaultInput, 0);
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  // The switch time is 0 here, so the delay is the base 340 ms after the restore and the new
  // switch.
  EXPECT_EQ(bridge.settle_delay_ms(), 340u);  // restored first, then switched again
  EXPECT_EQ(hal.default_input_writes(), (std::vector<std::uint32_t>{kVirtualMic, kBuiltInMic, kVirtualMic}));
  EXPECT_TRUE(bridge.stop_virtual_mic_feed().has_value());
  EXPECT_EQ(hal.default_input(), kBuiltInMic);
}

TEST_F(AudioBridgeTest, PushAppliesTheGainToWholeSamples) {
  // With no feed running, a push is accepted, reports true, and starts nothing.
  EXPECT_TRUE(bridge.push_feed_pcm(pcm16({1, 2, 3})));  // no feed: discarded
  EXPECT_EQ(hal.queues_created(), 0);

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float gain_db;
    Bytes in;
    std::vector<std::int16_t> out;
    std::int16_t next;  // the sample 258 of the following block
  };
  // The gain is clamped to the range −12 to 30 dB, and a gain of 0.04 dB copies samples unchanged.
  // At 6 dB (×1.995): 16 → 32 and 258 → 515. At 30 dB (×31.62): 100 → 3162 and 258 → 8159. At −12
  // dB (×0.2512): 1000 → 251 and 258 → 65. Results saturate at the 16-bit limits. In the odd-byte
  // cases, 0x10 0x27 reads as 10000, and the 0x7F byte is lost.
  const std::vector<Case> cases = {
      {"0.04 dB copies", 0.04f, pcm16({1000, -1000, 32767}), {1000, -1000, 32767}, 258},
      {"an odd trailing byte is dropped", 0.0f, Bytes{0x10, 0x27, 0x7F}, {10000}, 258},
      {"an odd trailing byte is dropped with gain too", 6.0f, Bytes{0x10, 0x00, 0x7F}, {32}, 515},
      {"40 dB acts as 30 dB", 40.0f, pcm16({100, -100}), {3162, -3162}, 8159},
      {"-20 dB acts as -12 dB", -20.0f, pcm16({1000, -1000}), {251, -251}, 65},
      {"full scale saturates", 6.0f, pcm16({32767, -32768, 20000}), {32767, -32768, 32767}, 515},
      {"a non-finite gain acts as 0 dB", nan, pcm16({1234, -4321}), {1234, -4321}, 258},
  };
  for (const Case& c : cases) {
    SimAudioHal hal;
    hal.set_devices(mac_devices());
    AudioBridge bridge(hal, clock);
    ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, c.gain_db).has_value()) << c.name;
    EXPECT_TRUE(bridge.push_feed_pcm(c.in)) << c.name;
    EXPECT_TRUE(bridge.push_feed_pcm(Bytes{})) << c.name;
    EXPECT_TRUE(bridge.push_feed_pcm(Bytes{0x01})) << c.name;   // a lone stray byte adds nothing
    // After the odd byte and the lone stray byte, 258 must still come out as one whole sample.
    EXPECT_TRUE(bridge.push_feed_pcm(pcm16({258}))) << c.name;  // the next block stays sample-aligned
    hal.pump(2 * kFeedBufferCount);
    std::vector<std::int16_t> expected = c.out;
    expected.push_back(c.next);
    expected.push_back(0);  // then silence
    // This skips the priming silence and compares the case's samples, the following 258 block and
    // one silent sample.
    EXPECT_EQ(samples_of(hal.played().substr(kPriming, expected.size() * 2)), expected) << c.name;
  }
  // Half a step rounds away from zero.
  EXPECT_EQ(scale_pcm16_sample(3, 0.5f), 2);
  EXPECT_EQ(scale_pcm16_sample(-3, 0.5f), -2);
}

TEST_F(AudioBridgeTest, ARingOverTwoSecondsKeepsItsNewestSecond) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 0.0f).has_value());
  Bytes first(64000);
  // Each sample's two bytes are equal and never zero, so the played data can be told from silence.
  // 64,000 bytes is two seconds at the 16,000 samples per second implied by 320 samples per 20 ms.
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i / 2 % 251 + 1);
  EXPECT_TRUE(bridge.push_feed_pcm(first));               // 64,000 held: not trimmed
  EXPECT_TRUE(bridge.push_feed_pcm(Bytes{0xAA, 0xAA}));   // now 64,002
  // This push finds 64,002 bytes held, over the limit. It keeps the newest 32,000 (31,998 from the
  // first block plus AA AA), appends BB BB, and returns false to report the trim.
  EXPECT_FALSE(bridge.push_feed_pcm(Bytes{0xBB, 0xBB}));  // cut to the newest 32,000, then appended
  const std::string played = drain();
  ASSERT_GE(played.size(), 32002u);
  std::string expected(first.end() - 31998, first.end());
  expected += "\xAA\xAA\xBB\xBB";
  EXPECT_EQ(played.substr(0, expected.size()), expected);
  EXPECT_EQ(played.find_first_not_of('\0', expected.size()), std::string::npos);  // then silence

  // One very large block is taken whole; the next push keeps its newest second.
  EXPECT_TRUE(bridge.push_feed_pcm(Bytes(1'000'000, 3)));
  EXPECT_FALSE(bridge.push_feed_pcm(Bytes{}));
  hal.clear_played();
  hal.pump(40);
  EXPECT_EQ(std::ranges::count(hal.played(), '\3'), 32000);
}

TEST_F(AudioBridgeTest, TheCallbackPlaysWholeBuffersAndIgnoresMissingArguments) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 0.0f).has_value());
  // A start enqueues three buffers, and nothing plays until the HAL pumps a callback.
  ASSERT_EQ(hal.last_queue()->buffers_enqueued, 3u);
  EXPECT_EQ(hal.played_size(), 0u);  // nothing plays before the queue's thread takes a buffer
  ASSERT_TRUE(bridge.push_feed_pcm(pcm16({7, 7, 7})));
  EXPECT_EQ(hal.pump(4), 4u);
  EXPECT_EQ(hal.played_size(), 4 * kFeedBufferBytes);  // the short block is padded to a whole buffer
  EXPECT_EQ(hal.last_queue()->buffers_enqueued, 3u);
  // Calling the callback directly with a null context, queue or buffer must return without
  // touching the buffer, so its byte_size stays 0.
  FeedQueueContext context{std::make_shared<PcmRing>(16), &hal};
  AudioQueueBuffer buffer;
  feed_queue_callback(nullptr, nullptr, nullptr);
  feed_queue_callback(&context, nullptr, &buffer);
  feed_queue_callback(&context, reinterpret_cast<AudioQueueHandle>(1), nullptr);
  EXPECT_EQ(buffer.byte_size, 0u);
}

TEST_F(AudioBridgeTest, StopWaitsAtMostEightyMillisecondsForTheRingToPlayOut) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 0.0f).has_value());
  ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());
  EXPECT_TRUE(clock.sleeps().empty());  // an empty ring is not waited for

  ASSERT_TRUE(bridge.start_virtual_mic_feed(false, std::nullopt, 0.0f).has_value());
  // The ring holds 2,560 bytes and nothing drains it. The stop sleeps eight times for 10 ms, 80 ms
  // in all, then disposes the queue anyway.
  ASSERT_TRUE(bridge.push_feed_pcm(Bytes(2560, 1)));
  ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());  // nobody drains here
  EXPECT_EQ(clock.sleeps(), std::vector<std::uint64_t>(8, 10));
  expect_nothing_left_running();
  // After the stop, a push is discarded and still reports true.
  EXPECT_TRUE(bridge.push_feed_pcm(Bytes(2, 1)));
}

TEST_F(AudioBridgeTest, TheQueuesOwnThreadDrainsEveryPushedSampleInOrder) {
  ASSERT_TRUE(bridge.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
  // A real thread now runs the callbacks while pushes continue from this thread.
  hal.start_playback_thread();
  constexpr int kBlocks = 100;
  constexpr int kBlockSamples = 320;  // 20 ms
  std::int16_t next = 1;
  for (int b = 0; b < kBlocks; ++b) {
    std::vector<std::int16_t> block;
    // The values 1 to 32,000 fit in int16 and are never zero, so dropping the silence leaves
    // exactly the pushed samples.
    for (int i = 0; i < kBlockSamples; ++i) block.push_back(next++);
    ASSERT_TRUE(bridge.push_feed_pcm(pcm16(block)));
  }
  const std::int16_t last = static_cast<std::int16_t>(next - 1);
  const Bytes last_bytes = pcm16({last});
  const std::string last_sample(last_bytes.begin(), last_bytes.end());
  const auto heard_last = [&](std::string_view played) {
    for (std::size_t at = played.find(last_sample); at != std::string_view::npos;
         at = played.find(last_sample, at + 1)) {
      if (at % 2 == 0) return true;  // a whole sample, not the halves of two neighbours
    }
    return false;
  };
  EXPECT_TRUE(hal.wait_for_played(heard_last, 20000));
  ASSERT_TRUE(bridge.stop_virtual_mic_feed().has_value());
  hal.stop_playback_thread();

  std::vector<std::int16_t> heard;
  for (const std::int16_t s : samples_of(hal.played()))
    if (s != 0) heard.push_back(s);
  // Every pushed sample is heard exactly once and in order, so the ring lost or reordered nothing
  // across the two threads.
  ASSERT_EQ(heard.size(), static_cast<std::size_t>(kBlocks * kBlockSamples));
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<std::int16_t>(i + 1)) << i;
  EXPECT_EQ(hal.default_input(), kBuiltInMic);
  expect_nothing_left_running();
}

// Destroying a bridge mid-feed stops the queue and puts the built-in microphone back, as a stop
// would.
TEST_F(AudioBridgeTest, ReleasingTheBridgeStopsTheFeedAndPutsTheInputBack) {
  {
    AudioBridge other(hal, clock);
    ASSERT_TRUE(other.start_virtual_mic_feed(true, std::nullopt, 0.0f).has_value());
    EXPECT_EQ(hal.default_input(), kVirtualMic);
  }
  EXPECT_EQ(hal.default_input(), kBuiltInMic);
  expect_nothing_left_running();
}

}  // namespace
}  // namespace zx
