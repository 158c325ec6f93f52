#pragma once

// The bridge that plays the program's 16 kHz mono voice into the virtual microphone's feed (or an output
// device the user chose) and, while it plays, makes the virtual microphone the system's default input,
// putting the user's input back afterwards. It never switches when it cannot read what it would have to
// restore; a restore that failed is remembered and tried again at the next start and stop.
//
// Locks, always in this order: the feed lock, the restore lock, the ring lock. Start and stop hold the
// first two for their whole run; pushing takes the feed lock and then the ring lock; the settle-delay
// query only the feed lock; the output callback, on the queue's own thread, only the ring lock, so it keeps
// draining while a stop waits for it.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "audio_bridge/voice_feed.hpp"
#include "audio_hal/audio_hal.hpp"
#include "base/clock.hpp"

namespace zx {

// A restore of the default input that failed: `saved_device` goes back once the default input is still
// `expected_device` (the device the bridge had made the default).
struct PendingRestore {
  bool pending = false;
  std::uint32_t expected_device = 0;
  std::uint32_t saved_device = 0;
};

inline constexpr float kUnityGainBelowDb = 0.05f;  // a smaller gain leaves the samples as they are
inline constexpr float kMinFeedGainDb = -12.0f;
inline constexpr float kMaxFeedGainDb = 30.0f;
inline constexpr std::uint64_t kSettleBaseMs = 340;  // added to the time the switch took
inline constexpr std::uint64_t kSettleSwitchCapMs = 500;

class AudioBridge {
 public:
  // `hal` and `clock` (whose sleep paces the stop's drain wait) must outlive the bridge.
  AudioBridge(AudioHal& hal, Clock& clock);
  // Stops a running feed and puts the saved default input back; errors are discarded.
  ~AudioBridge();
  AudioBridge(const AudioBridge&) = delete;
  AudioBridge& operator=(const AudioBridge&) = delete;

  // Starts the feed into the named output device (the virtual microphone without a name), replacing a
  // running one, and makes it the default input when `switch_default_input` is set and no failed restore
  // is pending. A non-finite gain acts as 0 dB.
  std::expected<void, std::string> start_virtual_mic_feed(bool switch_default_input,
                                                          const std::optional<std::string>& name,
                                                          float gain_db);

  // Queues 16-bit little-endian mono samples with the feed's gain (an odd trailing byte is dropped).
  // Without a running feed the block is discarded. False when older audio had to be dropped (more than
  // 2 s waited): the newest 1 s is kept.
  bool push_feed_pcm(std::span<const std::uint8_t> pcm);

  // Stops the feed and puts the default input back; with a pending restore it retries that too. The first
  // error wins.
  std::expected<void, std::string> stop_virtual_mic_feed();

  // The running feed's settle delay in milliseconds (how long after the switch a speech application may
  // start listening), 0 without a feed or switch.
  std::uint64_t settle_delay_ms() const;

 private:
  // The clean-up after a failed start: disposes of the queue and, when this start switched the default
  // input, puts it back. Returns the warning that follows the message (empty when all went back).
  std::string clean_up_failed_start(VoiceFeed& feed, bool switched, std::uint32_t device_id,
                                    std::uint32_t saved);                            // both locks held
  void remember_restore(std::uint32_t expected_device, std::uint32_t saved_device);  // restore lock held

  AudioHal& hal_;
  Clock& clock_;
  mutable std::mutex feed_mutex_;
  std::unique_ptr<VoiceFeed> feed_;
  std::mutex restore_mutex_;
  PendingRestore restore_;
};

// Whether the feed device of an output-device setting can be used, with the reason when not.
std::expected<void, std::string> virtual_mic_readiness(AudioHal& hal, const std::optional<std::string>& name);

}  // namespace zx
