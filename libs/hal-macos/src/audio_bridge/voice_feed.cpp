#include "audio_bridge/voice_feed.hpp"

#include <cstring>

#include "audio_bridge/default_input.hpp"

namespace zx {

void feed_queue_callback(void* user_data, AudioQueueHandle queue, AudioQueueBuffer* buffer) {
  if (user_data == nullptr || queue == nullptr || buffer == nullptr || buffer->data == nullptr) return;
  const auto* context = static_cast<const FeedQueueContext*>(user_data);
  auto* data = static_cast<std::uint8_t*>(buffer->data);
  std::memset(data, 0, buffer->capacity);  // what the ring cannot fill plays as silence
  context->ring->take_into({data, buffer->capacity});
  buffer->byte_size = buffer->capacity;
  context->hal->enqueue_queue_buffer(queue, buffer);
}

VoiceFeed::VoiceFeed(AudioHal& hal, Clock& clock) : hal(&hal), clock(&clock) {}

VoiceFeed::~VoiceFeed() {
  if (audio_queue != nullptr || default_input_switched) (void)stop_feed_queue(*this);
}

std::expected<void, std::string> stop_feed_queue(VoiceFeed& feed) {
  if (feed.audio_queue != nullptr) {
    // The callback keeps draining meanwhile: it takes only the ring lock.
    for (int check = 0; check < kFeedDrainChecks; ++check) {
      if (!feed.pcm_ring || feed.pcm_ring->size() == 0) break;
      feed.clock->sleep_ms(kFeedDrainPauseMs);
    }
    feed.hal->stop_queue(feed.audio_queue, true);
    // A queue that could not be disposed may still call back: its user data must stay valid.
    if (feed.hal->dispose_queue(feed.audio_queue, true) != 0) (void)feed.callback_context.release();
    feed.audio_queue = nullptr;
    feed.callback_context.reset();
    feed.pcm_ring.reset();
  }
  if (feed.default_input_switched) {
    if (auto restored = restore_default_input(*feed.hal, feed.device_id, feed.saved_default_input); !restored)
      return restored;
    feed.default_input_switched = false;
  }
  return {};
}

}  // namespace zx
