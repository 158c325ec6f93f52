// The backend's audio operations: each forwards to the one audio bridge of this backend.

#include "audio_bridge/audio_devices.hpp"
#include "backend/mac_backend.hpp"

namespace zx {

BackendStatus MacBackend::open_virtual_mic_feed(bool switch_default_input, float gain_db) const {
  return audio_bridge_->start_virtual_mic_feed(switch_default_input, std::nullopt, gain_db);
}

// Same call as open_virtual_mic_feed, but the chosen device is passed through; an empty optional
// makes it identical to that overload.
BackendStatus MacBackend::open_virtual_mic_feed_on(bool switch_default_input,
                                                   const std::optional<std::string>& device,
                                                   float gain_db) const {
  return audio_bridge_->start_virtual_mic_feed(switch_default_input, device, gain_db);
}

// The bridge's push result is discarded, so this reports success whatever the push returned.
BackendStatus MacBackend::write_virtual_mic_test_pcm(std::span<const std::uint8_t> pcm) const {
  (void)audio_bridge_->push_feed_pcm(pcm);
  return {};
}

// Unlike the test variant, the bridge's result, error included, reaches the caller.
BackendResult<bool> MacBackend::write_virtual_mic_pcm(std::span<const std::uint8_t> pcm) const {
  return audio_bridge_->push_feed_pcm(pcm);
}

// Stops the same feed as close_virtual_mic_feed but drops the bridge's status.
void MacBackend::close_virtual_mic_test_feed() const {
  (void)audio_bridge_->stop_virtual_mic_feed();
}

// Returns the bridge's settle_delay_ms value unchanged.
std::uint64_t MacBackend::virtual_mic_feed_state() const {
  return audio_bridge_->settle_delay_ms();
}

BackendStatus MacBackend::close_virtual_mic_feed() const {
  return audio_bridge_->stop_virtual_mic_feed();
}

// Unlike the other audio operations, this reads the audio layer in parts_ directly rather than
// going through the bridge.
BackendStatus MacBackend::virtual_mic_readiness(const std::optional<std::string>& device) const {
  return zx::virtual_mic_readiness(*parts_.audio, device);
}

}  // namespace zx
