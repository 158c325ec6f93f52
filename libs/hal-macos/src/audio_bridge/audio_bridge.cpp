/*
 * Plays PCM samples pushed by the caller into a chosen output device through an audio queue, and
 * can make that device the system default input while the feed runs. start_virtual_mic_feed stops
 * any running feed, finds the device, switches the default input, and creates and starts the queue
 * with silent buffers; only after all that does it store the feed. push_feed_pcm scales samples
 * and pushes them into the feed's ring. A default-input switch that cannot be undone is kept in
 * restore_, and later starts and stops retry it. Where both mutexes are taken, feed_mutex_ comes
 * before restore_mutex_.
 */
#include "audio_bridge/audio_bridge.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio_bridge/audio_bridge_messages.hpp"
#include "audio_bridge/audio_devices.hpp"
#include "audio_bridge/default_input.hpp"
#include "util/message_template.hpp"
#include "util/pcm16.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::uint64_t kNsPerMs = 1'000'000;

// An absent name becomes an empty view. The view points into `name`, so it lives only as long as
// that string.
std::string_view trimmed_name(const std::optional<std::string>& name) {
  return trim_white_space(name ? std::string_view(*name) : std::string_view());
}

std::string status_text(std::int32_t status) {
  return std::to_string(status);
}

}  // namespace

AudioBridge::AudioBridge(AudioHal& hal, Clock& clock) : hal_(hal), clock_(clock) {}

AudioBridge::~AudioBridge() {
  (void)stop_virtual_mic_feed();
}

// A restore that is already pending is kept, and a second call while one is pending is ignored.
void AudioBridge::remember_restore(std::uint32_t expected_device, std::uint32_t saved_device) {
  if (!restore_.pending) restore_ = PendingRestore{true, expected_device, saved_device};
}

std::expected<void, std::string> AudioBridge::start_virtual_mic_feed(bool switch_default_input,
                                                                     const std::optional<std::string>& name,
                                                                     float gain_db) {
  std::lock_guard feed_lock(feed_mutex_);
  std::lock_guard restore_lock(restore_mutex_);

  // A running feed is stopped first. If its queue cannot be stopped, its default-input switch
  // moves to the restore slot so that it is not lost with the feed.
  if (std::unique_ptr<VoiceFeed> running = std::move(feed_)) {
    if (!stop_feed_queue(*running)) {
      if (running->default_input_switched) remember_restore(running->device_id, running->saved_default_input);
      running->default_input_switched = false;  // the restore slot carries it now
    }
  }
  // A pending restore is retried before anything else and stays pending if it fails again.
  if (restore_.pending && restore_default_input(hal_, restore_.expected_device, restore_.saved_device))
    restore_.pending = false;
  // While a restore is pending a second switch would overwrite the device it must put back.
  const bool may_switch = switch_default_input && !restore_.pending;
  // This marks the start for measuring how long the switch takes, which settle_ms is derived from.
  const std::uint64_t started_ns = hal_.uptime_ns();

  const std::string_view wanted = trimmed_name(name);
  const std::optional<AudioDeviceMatch> device = find_output_device(hal_, wanted);
  if (!device) {
    if (wanted.empty()) return std::unexpected(std::string(audio_msg::kDriverNotLoaded));
    return std::unexpected(fill_message(audio_msg::kOutputDeviceNotFound, wanted));
  }

  bool switched = false;
  std::uint32_t saved = 0;
  std::uint64_t settle_ms = 0;
  if (may_switch) {
    const std::optional<std::uint32_t> current = read_default_input_device(hal_);
    if (!current) return std::unexpected(std::string(audio_msg::kDefaultInputUnreadable));
    // When the device already is the default input, nothing is switched, nothing is restored
    // later, and settle_ms stays 0.
    if (*current != device->id) {
      saved = *current;
      if (!write_default_input_device(hal_, device->id))
        return std::unexpected(std::string(audio_msg::kSwitchFailed));
      const std::uint64_t now_ns = hal_.uptime_ns();
      // This guards against an uptime that did not advance. For example, 30 ms spent gives
      // settle_ms = min(30, kSettleSwitchCapMs) + kSettleBaseMs.
      const std::uint64_t took_ms = now_ns > started_ns ? (now_ns - started_ns) / kNsPerMs : 0;
      settle_ms = std::min(took_ms, kSettleSwitchCapMs) + kSettleBaseMs;
      switched = true;
    }
  }

  // The ring is shared between the feed and the callback context, which the queue callback
  // receives as a raw pointer owned by the feed.
  auto feed = std::make_unique<VoiceFeed>(hal_, clock_);
  feed->pcm_ring = std::make_shared<PcmRing>(kFeedRingCapacity);
  feed->callback_context = std::make_unique<FeedQueueContext>(FeedQueueContext{feed->pcm_ring, &hal_});
  // Every failure from here on undoes the queue and the switch through clean_up_failed_start. Its
  // warning fills the last {} of the message, after the status when one is given.
  auto fail = [&](std::string_view message, std::optional<std::int32_t> status) {
    const std::string warning = clean_up_failed_start(*feed, switched, device->id, saved);
    if (!status) return std::unexpected(fill_message(message, {warning}));
    return std::unexpected(fill_message(message, {status_text(*status), warning}));
  };

  const auto queue = hal_.new_output_queue(kFeedFormat, &feed_queue_callback, feed->callback_context.get());
  // A queue reported as created but null fails with status 0.
  if (!queue || *queue == nullptr) return fail(audio_msg::kQueueCreateFailed, queue ? 0 : queue.error());
  feed->audio_queue = *queue;
  if (auto bound = hal_.set_queue_device(feed->audio_queue, device->uid); !bound) {
    if (bound.error().uid_unusable) return fail(audio_msg::kDeviceUidFailed, std::nullopt);
    return fail(audio_msg::kBindFailed, bound.error().status);
  }
  // Buffers that cannot be allocated are skipped, so the queue may start with fewer than
  // kFeedBufferCount. Each enqueued buffer is zero-filled and marked full at kFeedBufferBytes.
  for (int i = 0; i < kFeedBufferCount; ++i) {
    const auto buffer = hal_.allocate_queue_buffer(feed->audio_queue, kFeedBufferBytes);
    if (!buffer || *buffer == nullptr) continue;
    std::memset((*buffer)->data, 0, (*buffer)->capacity);
    (*buffer)->byte_size = kFeedBufferBytes;
    hal_.enqueue_queue_buffer(feed->audio_queue, *buffer);
  }
  if (const std::int32_t status = hal_.start_queue(feed->audio_queue); status != 0)
    return fail(audio_msg::kStartFailed, status);

  // The feed state is filled in only after the queue has started. A non-finite gain becomes 0 dB.
  feed->default_input_switched = switched;
  feed->saved_default_input = saved;
  feed->settle_delay_ms = settle_ms;
  feed->device_id = device->id;
  feed->gain_db = std::isfinite(gain_db) ? gain_db : 0.0f;
  feed_ = std::move(feed);
  return {};
}

std::string AudioBridge::clean_up_failed_start(VoiceFeed& feed, bool switched, std::uint32_t device_id,
                                               std::uint32_t saved) {
  // When disposing reports an error, the context is released instead of deleted, so it stays
  // allocated for a queue that may still hold its pointer.
  if (feed.audio_queue != nullptr) {
    if (hal_.dispose_queue(feed.audio_queue, true) != 0) (void)feed.callback_context.release();
    feed.audio_queue = nullptr;
  }
  feed.callback_context.reset();
  feed.pcm_ring.reset();
  // Without a switch there is nothing to restore and no warning. A failed put-back goes to the
  // restore slot, and the warning says whether the result was unreadable or the restore failed.
  if (!switched) return {};
  const auto restored = put_back_default_input(hal_, device_id, saved);
  if (restored) return {};
  remember_restore(device_id, saved);
  return std::string(restored.error() == RestoreFailure::Unreadable ? audio_msg::kWarnRestoreUnconfirmed
                                                                    : audio_msg::kWarnRestoreFailed);
}

bool AudioBridge::push_feed_pcm(std::span<const std::uint8_t> pcm) {
  std::lock_guard feed_lock(feed_mutex_);
  // Without a feed the samples are dropped, and the call still returns true.
  if (!feed_) return true;
  // Whole samples only: one odd block would shift every later sample of the feed.
  std::span<const std::uint8_t> block = pcm.first(pcm.size() / 2 * 2);
  std::vector<std::uint8_t> scaled;
  // Gains whose magnitude is below kUnityGainBelowDb pass through unscaled. Others are clamped and
  // turned into a linear factor: an in-range 6 dB gives 10^(6/20), about 2.0.
  if (std::abs(feed_->gain_db) >= kUnityGainBelowDb) {
    const float gain = std::clamp(feed_->gain_db, kMinFeedGainDb, kMaxFeedGainDb);
    scaled = scale_pcm16(block, std::pow(10.0f, gain / 20.0f));
    block = scaled;
  }
  return feed_->pcm_ring->push(block, kFeedRingTrimAbove, kFeedRingKeep);
}

std::expected<void, std::string> AudioBridge::stop_virtual_mic_feed() {
  std::lock_guard feed_lock(feed_mutex_);
  std::lock_guard restore_lock(restore_mutex_);
  std::optional<std::string> first_error;
  // The feed is taken out of feed_ first, so it is gone even when stopping its queue fails. In
  // that case its switch moves to the restore slot.
  if (std::unique_ptr<VoiceFeed> feed = std::move(feed_)) {
    if (auto stopped = stop_feed_queue(*feed); !stopped) {
      first_error = std::move(stopped.error());
      if (feed->default_input_switched) remember_restore(feed->device_id, feed->saved_default_input);
      feed->default_input_switched = false;  // the restore slot carries it now
    }
  }
  // The restore is tried even after a stop failure. The stop error, coming first, is the one
  // returned.
  if (restore_.pending) {
    if (auto restored = restore_default_input(hal_, restore_.expected_device, restore_.saved_device);
        restored) {
      restore_.pending = false;
    } else if (!first_error) {
      first_error = std::move(restored.error());
    }
  }
  if (first_error) return std::unexpected(std::move(*first_error));
  return {};
}

std::uint64_t AudioBridge::settle_delay_ms() const {
  std::lock_guard feed_lock(feed_mutex_);
  return feed_ ? feed_->settle_delay_ms : 0;
}

// This only checks that the device can be found. Nothing is opened or switched.
std::expected<void, std::string> virtual_mic_readiness(AudioHal& hal,
                                                       const std::optional<std::string>& name) {
  const std::string_view wanted = trimmed_name(name);
  if (find_output_device(hal, wanted)) return {};
  if (wanted.empty()) return std::unexpected(std::string(audio_msg::kVirtualMicNotReady));
  return std::unexpected(fill_message(audio_msg::kOutputDeviceNotReady, wanted));
}

}  // namespace zx
