/*
 * Runs the recording test. A WAV is decoded, scaled by the active remote's gain and fed to the
 * virtual microphone on a dedicated thread, paced in real time. Process-wide flags track whether a
 * test is running, whether a stop was requested and whether takes are recorded. start_wav_test
 * claims the running flag first and every later refusal releases it; the playback thread clears it
 * when it ends. stop_wav_test only sets the stop flag, which the playback loop checks before each
 * chunk; end_wav_test_playback also joins the thread.
 */
#include "commands/voice_test.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/finder_open.hpp"
#include "commands/system_command_messages.hpp"
#include "engine/active_remote.hpp"
#include "engine/ui_notification.hpp"
#include "shell/data_dir.hpp"
#include "shell/ui_events.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"
#include "voice_take/voice_take.hpp"
#include "voice_take/wav_pcm.hpp"

namespace zx {

namespace {

// The process's playback thread. Only one test plays at a time, so starting the next one joins a thread
// that has finished or is posting its end toast; the program's exit joins the last one.
class PlaybackThreadSlot {
 public:
  ~PlaybackThreadSlot() { join(); }

  // Joins the previous thread under the mutex. If the new thread cannot be created, the system
  // error's text is returned and the slot holds no joinable thread.
  std::expected<void, std::string> start(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
    try {
      thread_ = std::thread(std::move(body));
    } catch (const std::system_error& error) {
      return std::unexpected(std::string(error.what()));
    }
    return {};
  }

  void join() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

PlaybackThreadSlot& playback_thread_slot() {
  // A function-local static: created on first use and destroyed at exit, when its destructor
  // joins.
  static PlaybackThreadSlot slot;
  return slot;
}

// The trimmed device name; none when empty.
std::optional<std::string> device_name(std::string_view text) {
  // Surrounding white space is dropped, so "  Speakers " gives "Speakers" and "   " gives none.
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool take_in_progress(const EngineState& engine) {
  // A voice take counts as busy both while active and while running.
  return engine.voice.active() || engine.voice.running();
}

// Copied out of the engine under its lock, so the test can use them after the lock is released.
struct RemoteVoiceSettings {
  float gain_db = 0.0f;
  InputRouting input_routing = InputRouting::Auto;
  std::string output_device;
};

}  // namespace

VoiceTestFlags& voice_test_flags() {
  // One set of flags per process, shared by the test, the microphone check and the take-recording
  // toggle.
  static VoiceTestFlags flags;
  return flags;
}

std::expected<void, std::string> start_playback_thread(std::function<void()> body) {
  return playback_thread_slot().start(std::move(body));
}

void run_wav_test_playback(const WavPlaybackJob& job) {
  // Runs on the playback thread. The job holds the runtime and the PCM, so neither can go away
  // during playback.
  VoiceTestFlags& flags = voice_test_flags();
  const PlatformBackend& backend = *job.runtime->backend;
  Clock& clock = *job.runtime->clock;
  const std::uint64_t start = clock.now_ms();
  const std::span<const std::uint8_t> pcm(job.pcm);
  std::size_t offset = 0;
  // Ends at the end of the PCM or at the first check after a stop request. A chunk already written
  // is not taken back.
  for (std::uint64_t k = 0; !flags.wav_test_stop_requested.load() && offset < pcm.size(); ++k) {
    // Chunks are kWavTestChunkBytes long, except that the last one may be shorter.
    const auto chunk = pcm.subspan(offset, std::min(kWavTestChunkBytes, pcm.size() - offset));
    offset += chunk.size();
    (void)backend.write_virtual_mic_test_pcm(chunk);
    // Posts a level note on chunk 0 and on every kWavTestLevelEvery-th chunk after it.
    if (k % kWavTestLevelEvery == 0) {
      (void)emit_ui_event(job.shell, VoiceLevelNote{compute_voice_level(chunk)});
    }
    // From the start, not from the last wake-up, so a late wake-up shifts no later chunk.
    const std::uint64_t deadline = start + kWavTestChunkMs * (k + 1);
    // When playback is already behind schedule there is no sleep, and the next chunk is written at
    // once.
    if (const std::uint64_t now = clock.now_ms(); deadline > now) clock.sleep_ms(deadline - now);
  }
  backend.close_virtual_mic_test_feed();
  // Reads and clears the stop request in one step, so a stop that arrives after the loop has ended
  // still counts as stopped.
  const bool stopped = flags.wav_test_stop_requested.exchange(false);
  // Cleared before the final toast, so a new test may start now; its start joins this thread.
  flags.wav_test_running.store(false);
  (void)emit_ui_event(job.shell, VoiceLevelNote{0});
  const auto text = stopped ? system_msg::kWavTestStopped : system_msg::kWavTestFinished;
  publish_ui_events(job.shell, UiNotifications{ToastNote{std::string(text), false}});
}

std::expected<double, std::string> start_wav_test(Shell& shell, std::shared_ptr<LiveRuntime> runtime,
                                                  std::span<const std::uint8_t> wav,
                                                  const PlaybackThreadStarter& start_thread) {
  VoiceTestFlags& flags = voice_test_flags();
  // exchange claims the test atomically: of two concurrent starts, only one sees false.
  if (flags.wav_test_running.exchange(true)) return std::unexpected(std::string(system_msg::kWavTestBusy));
  // Every refusal from here on releases the claim, so a failed start leaves no test marked
  // running.
  const auto refuse = [&flags](std::string text) -> std::expected<double, std::string> {
    flags.wav_test_running.store(false);
    return std::unexpected(std::move(text));
  };

  std::optional<RemoteVoiceSettings> remote;
  bool voice_busy = false;
  {
    // Reads the remote's settings and the voice state under a single lock, and releases it before
    // decoding and opening the feed.
    auto engine = runtime->engine->lock();
    if (const Remote* active = engine_active_remote(*engine)) {
      remote = RemoteVoiceSettings{active->voice.gain_db, active->voice.input_routing,
                                   active->voice.output_device};
    }
    voice_busy = take_in_progress(*engine);
  }
  // Voice activity is checked before the remote, so when a take is running and no remote exists,
  // the answer is the busy message.
  if (voice_busy) return refuse(std::string(system_msg::kWavTestDuringVoice));
  if (!remote) return refuse(std::string(system_msg::kWavTestNoRemote));
  auto decoded = load_wav_pcm16k(wav);
  if (!decoded) return refuse(std::move(decoded.error()));
  std::vector<std::uint8_t> pcm = apply_pcm_gain(*decoded, remote->gain_db);
  // Only Auto routing asks the backend to switch the input.
  const bool switch_input = remote->input_routing == InputRouting::Auto;
  // The gain is in the samples already.
  if (auto opened =
          runtime->backend->open_virtual_mic_feed_on(switch_input, device_name(remote->output_device), 0.0f);
      !opened) {
    return refuse(fill_message(system_msg::kWavTestFeedFailed, opened.error()));
  }

  // Cleared only after every refusal, just before the thread starts, so an earlier stop is not
  // carried into this test.
  flags.wav_test_stop_requested.store(false);
  // The byte count divided by kPcmBytesPerSecond: a buffer of twice that many bytes answers 2.0.
  const double seconds = static_cast<double>(pcm.size()) / kPcmBytesPerSecond;
  // Shared, so the thread's lambda owns the job independently of this stack frame.
  auto job = std::make_shared<WavPlaybackJob>(WavPlaybackJob{shell, runtime, std::move(pcm)});
  if (auto started = start_thread([job] { run_wav_test_playback(*job); }); !started) {
    // Without its thread the feed would stay open and the flag set for good.
    runtime->backend->close_virtual_mic_test_feed();
    return refuse(fill_message(system_msg::kWavTestJobFailed, started.error()));
  }
  return seconds;
}

void stop_wav_test() {
  VoiceTestFlags& flags = voice_test_flags();
  // Set only while a test runs, so a stop with no test running leaves no request behind for the
  // next one.
  if (flags.wav_test_running.load()) flags.wav_test_stop_requested.store(true);
}

void end_wav_test_playback() {
  stop_wav_test();
  // Waits until the playback thread has seen the stop, closed the feed and posted its toast.
  playback_thread_slot().join();
}

std::expected<VirtualMicCheck, std::string> check_virtual_mic(LiveRuntime& runtime) {
  // Refused while a test plays, before the engine lock is taken.
  if (voice_test_flags().wav_test_running.load()) {
    return std::unexpected(std::string(system_msg::kMicCheckDuringWavTest));
  }
  std::optional<std::string> device;
  {
    auto engine = runtime.engine->lock();
    if (take_in_progress(*engine)) return std::unexpected(std::string(system_msg::kMicCheckDuringVoice));
    if (const Remote* active = engine_active_remote(*engine))
      device = device_name(active->voice.output_device);
  }
  // The check plays through the output device the active remote's voice uses.
  return runtime.backend->self_test_virtual_mic(device);
}

// latency_ms is written as null when the check measured none.
void write_virtual_mic_check(const VirtualMicCheck& check, JsonWriter& out) {
  out.begin_object();
  out.entry_bool("detected", check.detected);
  out.key("latency_ms");
  if (check.latency_ms) {
    out.value_uint(*check.latency_ms);
  } else {
    out.value_null();
  }
  out.key("tone_over_baseline_db");
  out.value_float(check.tone_over_baseline_db);
  out.end_object();
}

std::expected<void, std::string> check_audio_device_ready(LiveRuntime& runtime,
                                                          const std::optional<std::string>& output_device) {
  // An absent device stays absent; a present one is trimmed, and one that is all blank becomes
  // none.
  return runtime.backend->virtual_mic_readiness(output_device ? device_name(*output_device) : std::nullopt);
}

std::filesystem::path voice_takes_dir() {
  return logs_dir_of(default_data_dir()) / "voice-takes";
}

std::expected<bool, std::string> set_voice_take_recording(LiveRuntime& runtime, bool enabled) {
  VoiceTestFlags& flags = voice_test_flags();
  if (!enabled) {
    (void)runtime.backend->set_voice_take_dir(std::nullopt);
    flags.voice_take_recording_enabled.store(false);
    return false;
  }
  // Enabling sets the flag only when the backend accepts the folder.
  if (!runtime.backend->set_voice_take_dir(voice_takes_dir().string())) {
    return std::unexpected(std::string(system_msg::kVoiceTakesUnsupported));
  }
  flags.voice_take_recording_enabled.store(true);
  return true;
}

bool voice_take_recording() {
  return voice_test_flags().voice_take_recording_enabled.load();
}

void open_voice_takes_dir(const ToolRoot& tools) {
  const std::filesystem::path folder = voice_takes_dir();
  std::error_code ignored;
  // Creates the folder first so there is something to reveal; a creation error is ignored.
  std::filesystem::create_directories(folder, ignored);
  reveal_in_finder(tools, folder);
}

}  // namespace zx
