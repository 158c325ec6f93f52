/*
 * Drives the voice test commands through a fixture runtime whose fake backend records each test
 * PCM chunk with its time on the fixture's fake clock. The tests check the playback pacing, the
 * level and toast events the shell receives, and the feed open and close calls. They steer the
 * playback thread through PacingBackend::on_chunk, which runs on that thread after each chunk is
 * recorded and can advance the clock or block until the test has acted. The process-wide voice
 * test flags tie the start, stop and microphone check commands together, so each test must end
 * with no playback running, which TearDown enforces.
 */
#include "commands/voice_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "app/desktop_exit.hpp"
#include "desktop_test_support.hpp"
#include "process/process_runner.hpp"
#include "system_command_fixture.hpp"
#include "util/base64.hpp"
#include "voice_take/wav_pcm.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;

// Records when each test chunk was written on the fake clock, and lets a test act at a given chunk (a late
// wake-up, a pause while it asks for something).
class PacingBackend final : public testing::FakeBackend {
 public:
  struct Write {
    // Fake-clock time read when the chunk was written; tests subtract the first write's time to
    // check the 20 ms grid.
    std::uint64_t at_ms = 0;
    std::size_t bytes = 0;
  };

  explicit PacingBackend(Clock& clock) : clock_(clock) {}

  // Records the chunk's time and size, runs the test's hook, then returns whatever the base fake
  // returns.
  BackendStatus write_virtual_mic_test_pcm(std::span<const std::uint8_t> pcm) const override {
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      writes_.push_back(Write{clock_.now_ms(), pcm.size()});
      index = writes_.size() - 1;
    }
    // The hook runs after the lock is released, so a hook that blocks the playback thread still
    // lets the test thread call writes().
    if (on_chunk) on_chunk(index);
    return FakeBackend::write_virtual_mic_test_pcm(pcm);
  }

  // Returns a copy taken under the lock, since the playback thread may still be appending.
  std::vector<Write> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

  // Called on the playback thread after each chunk is recorded; set before a test starts.
  std::function<void(std::size_t)> on_chunk;

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  mutable std::vector<Write> writes_;
};

// Appends each value's low `width` bytes, lowest first, and drops higher bits; for example
// {0x1234} at width 2 gives 0x34, 0x12.
std::vector<std::uint8_t> little_endian(std::initializer_list<std::uint32_t> values, std::size_t width) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  return out;
}

// A RIFF/WAVE file with one "fmt " chunk of the given fields (and `extra` more bytes) and some data.
std::vector<std::uint8_t> wav_bytes(std::uint16_t tag, std::uint32_t rate, std::uint16_t bits,
                                    std::size_t extra = 0) {
  // The fmt fields in order are tag and one channel (2 bytes each), then rate and byte rate
  // rate*bits/8 (4 each), then block align bits/8 and bits (2 each). That makes 16 bytes before
  // the `extra` zeros.
  std::vector<std::uint8_t> fmt = little_endian({tag, 1}, 2);
  for (auto b : little_endian({rate, rate * bits / 8}, 4)) fmt.push_back(b);
  for (auto b : little_endian({static_cast<std::uint32_t>(bits / 8), bits}, 2)) fmt.push_back(b);
  fmt.resize(fmt.size() + extra, 0);
  // 64 data bytes: at 16000 Hz, 16-bit mono, that is 32 samples, or 2 ms.
  const std::vector<std::uint8_t> data(64, 0x10);
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt header (8), the fmt
  // body, the data header (8) and the data. For the plain 16-byte fmt that is 4+8+16+8+64 = 100.
  for (auto b : little_endian({static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size())}, 4))
    out.push_back(b);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  for (auto b : little_endian({static_cast<std::uint32_t>(fmt.size())}, 4)) out.push_back(b);
  out.insert(out.end(), fmt.begin(), fmt.end());
  for (char c : std::string("data")) out.push_back(static_cast<std::uint8_t>(c));
  for (auto b : little_endian({static_cast<std::uint32_t>(data.size())}, 4)) out.push_back(b);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

class VoiceTestCommandTest : public testing::SystemCommandTest {
 protected:
  void SetUp() override {
    SystemCommandTest::SetUp();
    make_runtime(backend_);
    // Stubs the open command so the launch by open_voice_takes_dir is recorded instead of run.
    stubs_.install("/usr/bin/open");
    // Every start needs an active remote; the refused-start cases clear this one and restore it
    // afterwards.
    with_engine([](EngineState& engine) {
      Remote remote;
      remote.id = "remote-1";
      remote.name = "Remote";
      remote.voice.gain_db = 0.0f;
      engine.library.remotes.push_back(remote);
      engine.library.active = "remote-1";
    });
  }

  void TearDown() override {
    // The flags are process-wide, and the playback thread uses the shell: no test leaves one behind.
    end_wav_test_playback();
    EXPECT_TRUE(finished());
    SystemCommandTest::TearDown();
  }

  // The 1.5 s stereo 44.1 kHz 16-bit sine that sox writes.
  nlohmann::json sox_wav() {
    const auto path = scratch_ / "t.wav";
    const auto made = run_process("/usr/bin/sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path.string(),
                                                   "synth", "1.5", "sine", "440"});
    EXPECT_TRUE(made && made->succeeded()) << (made ? made->stderr_bytes : made.error());
    const std::string bytes = read_file(path);
    // Returned as a JSON array of byte values, which is the list form of the wav argument.
    return nlohmann::json(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  InvocationOutcome start(nlohmann::json wav) { return call("start_wav_test", {{"wav", std::move(wav)}}); }

  // Playback counts as ended once the process-wide running flag is cleared.
  bool finished() const { return !voice_test_flags().wav_test_running.load(); }

  // The voice_level values and the toasts published, in order.
  std::vector<std::string> playback_events() const {
    std::vector<std::string> out;
    for (const auto& e : shell_->events()) {
      const auto payload = nlohmann::json::parse(e.payload_json);
      // Levels are turned into strings so both kinds of event fit one ordered list.
      if (payload["type"] == "voice_level") out.push_back(std::to_string(payload["level"].get<int>()));
      if (payload["type"] == "toast") out.push_back(payload["message"].get<std::string>());
    }
    return out;
  }

  // Built on the fixture's clock_, so advancing clock_ in a hook shifts the recorded write times.
  std::shared_ptr<PacingBackend> backend_ = std::make_shared<PacingBackend>(clock_);
};

TEST_F(VoiceTestCommandTest, ASoxWavPlaysOnTheTwentyMillisecondGridWithLevelsAndTheEndToast) {
  // The playback thread wakes 45 ms late after chunk 10: the next chunks catch up, none later shifts.
  backend_->on_chunk = [this](std::size_t index) {
    // Chunk 10 is written at 200 ms, and the jump puts the clock at 245. That is past chunk 11's
    // slot at 220 and chunk 12's at 240, so both go out at 245, and chunk 13 is back on its 260
    // slot.
    if (index == 10) clock_.advance(45);
  };
  EXPECT_EQ(start(sox_wav()), InvocationOutcome(std::string("1.5")));
  ASSERT_TRUE(test::eventually([&] {
    return finished() && !playback_events().empty() && playback_events().back().starts_with("录音");
  }));

  const auto writes = backend_->writes();
  // 1.5 s in 20 ms chunks is 75 writes, each 640 bytes even though the source is stereo 44.1 kHz.
  ASSERT_EQ(writes.size(), 75u);
  const std::uint64_t start_ms = writes[0].at_ms;
  for (std::size_t k = 0; k < writes.size(); ++k) {
    EXPECT_EQ(writes[k].bytes, 640u) << k;
    if (k == 11 || k == 12) {
      EXPECT_EQ(writes[k].at_ms - start_ms, 245u) << k;
    } else {
      EXPECT_EQ(writes[k].at_ms - start_ms, 20 * k) << k;
    }
  }
  const auto events = playback_events();
  ASSERT_EQ(events.size(), 25u + 2u);  // chunks 0, 3, ... 72, then 0 and the toast
  // Every level published during playback is nonzero for the sine; only the closing one is 0.
  for (std::size_t i = 0; i < 25; ++i) EXPECT_NE(events[i], "0") << i;
  EXPECT_EQ(events[25], "0");
  EXPECT_EQ(events[26], "录音测试播放完毕：请看识别软件是否写出了文字");
  const auto toast = nlohmann::json::parse(shell_->events().back().payload_json);
  EXPECT_EQ(toast["is_error"], false);

  // The remote's routing "auto" switches the input, no device, the gain already in the samples.
  EXPECT_THAT(backend_->calls_of("open_virtual_mic_feed_on"),
              ElementsAre(testing::FakeCall{"open_virtual_mic_feed_on", {"true", "<none>", "0"}}));
  EXPECT_EQ(backend_->calls_of("close_virtual_mic_test_feed").size(), 1u);
}

TEST_F(VoiceTestCommandTest, TheSoxWavAsBase64PlaysLikeTheListForm) {
  const auto list = sox_wav();
  const auto bytes = list.get<std::vector<std::uint8_t>>();
  const std::string text = encode_base64(std::span<const unsigned char>(bytes.data(), bytes.size()));

  // One list of chunk sizes per form: run 0 is the byte list and run 1 is the base64 text.
  std::vector<std::size_t> chunk_sizes[2];
  std::size_t run = 0;
  for (const nlohmann::json& wav : {list, nlohmann::json(text)}) {
    // Writes accumulate across runs, so each run keeps only those after this count.
    const std::size_t before = backend_->writes().size();
    EXPECT_EQ(start(wav), InvocationOutcome(std::string("1.5")));
    ASSERT_TRUE(test::eventually([&] { return finished(); }));
    const auto writes = backend_->writes();
    for (std::size_t k = before; k < writes.size(); ++k) chunk_sizes[run].push_back(writes[k].bytes);
    ++run;
  }
  EXPECT_EQ(chunk_sizes[0].size(), 75u);
  EXPECT_EQ(chunk_sizes[0], chunk_sizes[1]);
  EXPECT_EQ(backend_->calls_of("close_virtual_mic_test_feed").size(), 2u);
}

TEST_F(VoiceTestCommandTest, ASecondStartIsRefusedAndAStopEndsThePlaybackWithinOneChunk) {
  std::promise<void> paused;
  std::promise<void> resume;
  auto resumed = resume.get_future().share();
  // Blocks the playback thread right after chunk 5 is recorded, which holds the test in
  // mid-playback while the second start and the stop are sent.
  backend_->on_chunk = [&](std::size_t index) {
    if (index != 5) return;
    paused.set_value();
    // Bounded, so a test that fails before resume.set_value() does not leave the playback thread
    // waiting for good.
    resumed.wait_for(std::chrono::seconds(10));
  };
  ASSERT_TRUE(start(sox_wav()).has_value());
  paused.get_future().wait();

  EXPECT_EQ(start(sox_wav()),
            InvocationOutcome(std::unexpected(std::string("已有一段录音正在测试，请先停止"))));
  EXPECT_FALSE(finished());
  EXPECT_EQ(call("stop_wav_test"), InvocationOutcome(std::string("null")));
  resume.set_value();
  ASSERT_TRUE(test::eventually([&] {
    return finished() && !playback_events().empty() && playback_events().back() == "已停止录音测试";
  }));
  // Only chunks 0 to 5 were written: the stop, sent while chunk 5 was blocked, took effect before
  // a sixth chunk.
  EXPECT_EQ(backend_->writes().size(), 6u);
  // The stop request is cleared once the playback has ended.
  EXPECT_FALSE(voice_test_flags().wav_test_stop_requested.load());
  // The refused second start never opened the feed.
  EXPECT_EQ(backend_->calls_of("open_virtual_mic_feed_on").size(), 1u);

  // With no test running a stop changes nothing.
  EXPECT_EQ(call("stop_wav_test"), InvocationOutcome(std::string("null")));
  EXPECT_FALSE(voice_test_flags().wav_test_stop_requested.load());
}

TEST_F(VoiceTestCommandTest, EveryRefusedStartLeavesTheFlagClear) {
  const std::string bad_wav = wav_format_error();
  struct Case {
    std::string name;
    std::vector<std::uint8_t> wav;
    std::function<void()> arrange;
    std::string error;
  };
  // Each case is refused before any PCM is written. The extensible case adds 6 bytes, for a
  // 22-byte fmt chunk. The feed case makes only the next feed open fail, and the refusal carries
  // the backend's reason after the command's own prefix.
  const std::vector<Case> cases = {
      {"no remote", wav_bytes(1, 16000, 16),
       [&] { with_engine([](EngineState& e) { e.library.active.clear(); }); }, "请先添加遥控器"},
      {"dictation", wav_bytes(1, 16000, 16),
       [&] { with_engine([](EngineState& e) { e.voice.take_feed = TakeFeed::RemoteAudio; }); },
       "正在语音输入，结束后再测试"},
      {"0 bytes", {}, [] {}, bad_wav},
      {"not RIFF",
       {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0, 0, 0, 0, 0},
       [] {},
       bad_wav},
      {"extensible with a short chunk", wav_bytes(0xFFFE, 16000, 16, 6), [] {}, bad_wav},
      {"192,001 Hz", wav_bytes(1, 192001, 16), [] {}, bad_wav},
      {"12 bits", wav_bytes(1, 16000, 12), [] {}, bad_wav},
      {"feed", wav_bytes(1, 16000, 16), [&] { backend_->fail_once("open_virtual_mic_feed_on", "设备忙"); },
       "虚拟麦克风未就绪：设备忙"},
  };
  for (const Case& c : cases) {
    c.arrange();
    EXPECT_EQ(start(nlohmann::json(c.wav)), InvocationOutcome(std::unexpected(c.error))) << c.name;
    EXPECT_TRUE(finished()) << c.name;
    // Undoes whatever the arrange steps change, so each case starts from the active remote and
    // idle feed that SetUp left.
    with_engine([](EngineState& e) {
      e.library.active = "remote-1";
      e.voice.take_feed = TakeFeed::None;
    });
  }
  EXPECT_TRUE(backend_->writes().empty());
  // The next start is accepted.
  EXPECT_EQ(start(nlohmann::json(wav_bytes(1, 16000, 16))), InvocationOutcome(std::string("0.002")));
  EXPECT_TRUE(test::eventually([&] { return finished(); }));
}

// Quitting while a test plays: the program's stop sequence ends the playback (feed closed, flags clear, end
// toast sent) before it returns, so nothing of it outlives the shell and the runtime.
TEST_F(VoiceTestCommandTest, QuittingWhileATestPlaysEndsThePlaybackFirst) {
  std::promise<void> playing;
  backend_->on_chunk = [&](std::size_t index) {
    // Fires once, on chunk 2. The loop below then holds the playback thread for up to 1000 × 10 ms
    // = 10 s while it waits for the stop request.
    if (index != 2) return;
    playing.set_value();
    // Plays on only once asked to stop, so the quit certainly comes during the playback.
    for (int i = 0; i < 1000 && !voice_test_flags().wav_test_stop_requested.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  ASSERT_TRUE(start(sox_wav()).has_value());
  ASSERT_EQ(playing.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // When this returns, the playback must already be over: the flag, the close call and the stop
  // toast are checked without waiting.
  stop_runtime(*runtime_);
  EXPECT_TRUE(finished());
  EXPECT_EQ(backend_->calls_of("close_virtual_mic_test_feed").size(), 1u);
  ASSERT_FALSE(playback_events().empty());
  EXPECT_EQ(playback_events().back(), "已停止录音测试");
}

// Without its thread a test would keep the feed open and the flag set for good.
TEST_F(VoiceTestCommandTest, APlaybackThreadThatCannotStartClosesTheFeedAndClearsTheFlag) {
  const auto wav = wav_bytes(1, 16000, 16);
  // The last argument is the function that starts the playback thread. This one refuses, so the
  // command must undo the feed it had already opened.
  const auto refused = start_wav_test(*shell_, runtime_, wav, [](std::function<void()>) {
    return std::expected<void, std::string>(std::unexpected(std::string("Resource temporarily unavailable")));
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "录音测试任务异常中断：Resource temporarily unavailable");
  EXPECT_TRUE(finished());
  // Exactly one close: the feed was open when starting the thread failed.
  EXPECT_EQ(backend_->calls_of("close_virtual_mic_test_feed").size(), 1u);
}

TEST_F(VoiceTestCommandTest, TheMicrophoneChecksWaitForTestsAndDictationAndTrimTheDevice) {
  // Sets the shared flag by hand, with no playback thread, to reach the check's refusal.
  voice_test_flags().wav_test_running.store(true);
  EXPECT_EQ(call("check_virtual_mic"),
            InvocationOutcome(std::unexpected(std::string("录音测试进行中，结束后再检查"))));
  voice_test_flags().wav_test_running.store(false);
  with_engine([](EngineState& e) { e.voice.take_feed = TakeFeed::ComputerMic; });
  EXPECT_EQ(call("check_virtual_mic"),
            InvocationOutcome(std::unexpected(std::string("正在语音输入，结束后再检查"))));
  with_engine([](EngineState& e) { e.voice.take_feed = TakeFeed::None; });
  // With no test and no dictation the check reaches the backend, and its unsupported answer is
  // passed back. This call makes the first self_test_virtual_mic record read below.
  EXPECT_EQ(call("check_virtual_mic"),
            InvocationOutcome(std::unexpected(std::string("当前系统暂不支持检查虚拟声卡"))));

  EXPECT_EQ(call("check_audio_device_ready", {{"outputDevice", "   "}}),
            InvocationOutcome(std::string("null")));
  EXPECT_EQ(call("check_audio_device_ready", {{"outputDevice", nullptr}}),
            InvocationOutcome(std::string("null")));
  backend_->fail_once("virtual_mic_readiness", "未找到指定的音频输出设备「Speakers」");
  EXPECT_EQ(call("check_audio_device_ready", {{"outputDevice", " Speakers "}}),
            InvocationOutcome(std::unexpected(std::string("未找到指定的音频输出设备「Speakers」"))));
  std::vector<std::string> devices;
  for (const auto& c : backend_->calls_of("virtual_mic_readiness")) devices.push_back(c.args[0]);
  EXPECT_THAT(devices, ElementsAre("<none>", "<none>", "Speakers"));

  // The microphone check plays through the active remote's output device, trimmed; none without one.
  with_engine([](EngineState& e) { e.library.remotes[0].voice.output_device = "  USB Speakers "; });
  (void)call("check_virtual_mic");
  with_engine([](EngineState& e) { e.library.active.clear(); });
  (void)call("check_virtual_mic");
  std::vector<std::string> checked;
  for (const auto& c : backend_->calls_of("self_test_virtual_mic")) checked.push_back(c.args[0]);
  // The first entry comes from the check earlier in this test, when the remote had no output
  // device; the two refused checks before it made no backend call.
  EXPECT_THAT(checked, ElementsAre("<none>", "USB Speakers", "<none>"));

  JsonWriter out(JsonStyle::Compact);
  // JSON has no infinity, so a non-finite tone ratio is written as null, like the missing latency.
  write_virtual_mic_check(VirtualMicCheck{true, std::nullopt, std::numeric_limits<float>::infinity()}, out);
  EXPECT_EQ(out.take(), R"({"detected":true,"latency_ms":null,"tone_over_baseline_db":null})");
}

// A backend that records voice takes where it is told to.
class RecordingTakesBackend final : public testing::FakeBackend {
 public:
  bool set_voice_take_dir(const std::optional<std::string>& directory) const override {
    std::lock_guard lock(mutex_);
    dirs_.push_back(directory.value_or("<none>"));
    return true;
  }
  std::vector<std::string> dirs() const {
    std::lock_guard lock(mutex_);
    return dirs_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> dirs_;
};

TEST_F(VoiceTestCommandTest, VoiceTakeRecordingFollowsWhatTheBackendCanDo) {
  EXPECT_EQ(call("set_voice_take_recording", {{"enabled", true}}),
            InvocationOutcome(std::unexpected(std::string("当前系统暂不支持录下遥控器的声音"))));
  EXPECT_EQ(call("voice_take_recording"), InvocationOutcome(std::string("false")));
  EXPECT_EQ(call("set_voice_take_recording", {{"enabled", false}}), InvocationOutcome(std::string("false")));

  auto takes = std::make_shared<RecordingTakesBackend>();
  // Replaces the runtime with one built on this backend, which, unlike the default fake, accepts a
  // voice take directory.
  make_runtime(takes);
  EXPECT_EQ(call("set_voice_take_recording", {{"enabled", true}}), InvocationOutcome(std::string("true")));
  EXPECT_EQ(call("voice_take_recording"), InvocationOutcome(std::string("true")));
  EXPECT_EQ(call("set_voice_take_recording", {{"enabled", false}}), InvocationOutcome(std::string("false")));
  EXPECT_EQ(call("voice_take_recording"), InvocationOutcome(std::string("false")));
  // Enabling passes the voice-takes folder under the default logs directory; disabling passes no
  // directory.
  EXPECT_THAT(takes->dirs(), ElementsAre((default_logs() / "voice-takes").string(), "<none>"));
  // Enabling only names the folder; it is created when it is opened.
  EXPECT_FALSE(std::filesystem::exists(default_logs() / "voice-takes"));

  // Opening the folder makes it and hands Finder the folder itself.
  EXPECT_EQ(call("open_voice_takes_dir"), InvocationOutcome(std::string("null")));
  EXPECT_TRUE(std::filesystem::is_directory(default_logs() / "voice-takes"));
  // Waits for one recorded run of the stubbed open command.
  const auto opened = stubs_.wait_for_calls("/usr/bin/open", 1);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_THAT(opened[0].argv, ElementsAre((default_logs() / "voice-takes").string()));
}

}  // namespace
}  // namespace zx
