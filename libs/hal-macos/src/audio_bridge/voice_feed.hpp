#pragma once

// One running feed into the virtual microphone: the output audio queue bound to the feed device, the ring
// of PCM it plays from, the default input it switched, and how it stops.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "audio_bridge/pcm_ring.hpp"
#include "audio_hal/audio_hal.hpp"
#include "base/clock.hpp"

namespace zx {

// 16 kHz mono signed 16-bit packed PCM: the voice pipeline's format. The queue converts it to the
// device's own; the bridge does no resampling or channel mapping.
inline constexpr AudioStreamFormat kFeedFormat{
    16000.0, kAudioFormatLinearPcm, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked, 2, 1, 2, 1,
    16};
inline constexpr std::uint32_t kFeedBufferBytes = 1280;  // 640 samples, 40 ms
inline constexpr int kFeedBufferCount = 3;
inline constexpr std::size_t kFeedRingCapacity = 32000;   // 1 s, grown as needed
inline constexpr std::size_t kFeedRingTrimAbove = 64000;  // 2 s waiting: the oldest go
inline constexpr std::size_t kFeedRingKeep = 32000;
inline constexpr int kFeedDrainChecks = 8;  // a stop waits at most 8 × 10 ms for the ring to play out
inline constexpr std::uint64_t kFeedDrainPauseMs = 10;

// The output callback's user data: the ring, and the port through which it enqueues a buffer again.
struct FeedQueueContext {
  std::shared_ptr<PcmRing> ring;
  AudioHal* hal = nullptr;
};

// The queue's output callback (on the queue's own thread): zero-fills the buffer, moves what the ring
// holds into it under the ring lock only, and enqueues the whole buffer again. Allocates nothing.
void feed_queue_callback(void* user_data, AudioQueueHandle queue, AudioQueueBuffer* buffer);

struct VoiceFeed {
  VoiceFeed(AudioHal& hal, Clock& clock);
  // A feed that is dropped still stops its queue and puts back a default input it switched.
  ~VoiceFeed();
  VoiceFeed(const VoiceFeed&) = delete;
  VoiceFeed& operator=(const VoiceFeed&) = delete;

  AudioHal* hal;
  Clock* clock;
  bool default_input_switched = false;
  std::uint32_t saved_default_input = 0;  // the default input before the switch
  std::shared_ptr<PcmRing> pcm_ring;
  std::unique_ptr<FeedQueueContext> callback_context;  // freed only once the queue is disposed
  AudioQueueHandle audio_queue = nullptr;
  std::uint64_t settle_delay_ms = 0;
  std::uint32_t device_id = 0;
  float gain_db = 0.0f;
};

// Lets the ring play out (at most 80 ms), stops and disposes of the queue, then puts back the default
// input the feed switched unless the user has picked another since. Fails with the message of a restore
// that failed or could not be confirmed; the feed then stays marked switched.
std::expected<void, std::string> stop_feed_queue(VoiceFeed& feed);

}  // namespace zx
