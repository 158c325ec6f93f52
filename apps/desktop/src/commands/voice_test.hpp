#pragma once

// Checking the dictation chain without speaking: a WAV file played into the virtual microphone the way
// the active remote's voice would reach it (its gain, its output device, its input routing), paced in
// real time on the runtime's clock; the virtual-microphone and output-device checks; and the switch that
// records voice takes.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/backend_records.hpp"
#include "backend/system_tools.hpp"
#include "json/json_writer.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

inline constexpr std::size_t kWavTestChunkBytes = 640;  // 20 ms of 16 kHz mono 16-bit audio
inline constexpr std::uint64_t kWavTestChunkMs = 20;
inline constexpr std::size_t kWavTestLevelEvery = 3;  // a level event every 60 ms
inline constexpr double kPcmBytesPerSecond = 32000.0;

// Process-wide, false at start: the stateless commands read them too.
struct VoiceTestFlags {
  std::atomic<bool> wav_test_running{false};         // accepted and not finished
  std::atomic<bool> wav_test_stop_requested{false};  // the user asked the running test to stop
  std::atomic<bool> voice_take_recording_enabled{false};
};
VoiceTestFlags& voice_test_flags();

// Runs a playback's body on a thread of its own; the error text when the thread cannot be made.
using PlaybackThreadStarter = std::function<std::expected<void, std::string>(std::function<void()>)>;
// The process's one playback thread: a new one is started after the last has been joined.
std::expected<void, std::string> start_playback_thread(std::function<void()> body);

// What the playback thread owns.
struct WavPlaybackJob {
  Shell& shell;
  std::shared_ptr<LiveRuntime> runtime;  // its backend and clock
  std::vector<std::uint8_t> pcm;         // 16 kHz mono 16-bit, gain applied
};

// Writes 640-byte chunks on a 20 ms grid anchored at the start (a late wake-up shifts no later chunk),
// a level every third chunk, until the end or a stop request; then closes the feed, clears the flags,
// sends level 0 and the end toast.
void run_wav_test_playback(const WavPlaybackJob& job);

// Accepts one test at a time; answers the playing time in seconds. Every refusal leaves the running flag
// clear.
std::expected<double, std::string> start_wav_test(
    Shell& shell, std::shared_ptr<LiveRuntime> runtime, std::span<const std::uint8_t> wav,
    const PlaybackThreadStarter& start_thread = start_playback_thread);
// Asks a running test to stop before its next chunk; nothing when none runs.
void stop_wav_test();
// Asks a running test to stop and waits until its playback thread has ended (the feed closed, the flags
// clear, the end toast sent): the thread uses the shell and the runtime, so the program's exit calls this
// while both still exist.
void end_wav_test_playback();

std::expected<VirtualMicCheck, std::string> check_virtual_mic(LiveRuntime& runtime);
// {"detected", "latency_ms" (null when not measured), "tone_over_baseline_db" (null when not finite)}.
void write_virtual_mic_check(const VirtualMicCheck& check, JsonWriter& out);

// Null when the output device (trimmed; empty counts as none) or the virtual microphone can be used.
std::expected<void, std::string> check_audio_device_ready(LiveRuntime& runtime,
                                                          const std::optional<std::string>& output_device);

// "voice-takes" in the logs folder of the default data directory.
std::filesystem::path voice_takes_dir();
// The new state, or the refusal when the backend cannot record takes.
std::expected<bool, std::string> set_voice_take_recording(LiveRuntime& runtime, bool enabled);
bool voice_take_recording();
// Creates the folder (an error is ignored) and opens it in Finder.
void open_voice_takes_dir(const ToolRoot& tools);

}  // namespace zx
