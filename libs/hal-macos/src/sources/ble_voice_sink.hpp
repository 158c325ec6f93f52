#pragma once

// The Bluetooth LE voice client's side of the wiring: its handle as the other sources' wiring sees it,
// the sink that hands its events to the engine as "ble:system", and the remote's voice-take log.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sources/ble_voice_client.hpp"
#include "sources/source_controls.hpp"
#include "sources/source_wiring.hpp"

namespace zx {

// The client's channel as `SourceControls` holds it.
class BleVoiceChannelClient final : public BleVoiceClient {
 public:
  explicit BleVoiceChannelClient(std::shared_ptr<BleVoiceChannel> channel) : channel_(std::move(channel)) {}
  void send_voice_capture(bool on) override;
  void send_wanted_remote(std::optional<UsbIdPair> wanted) override;
  void send_voice_options(BleVoiceOptions options) override;
  void send_enable(bool enable) override;

 private:
  std::shared_ptr<BleVoiceChannel> channel_;
};

// Kinds of the voice-take log: 0 start, 1 end, 2 audio, 3 anything else.
enum class VoiceTakeLogKind : std::uint8_t { Start = 0, End = 1, Audio = 2, Other = 3 };

// Lines of "voice.log" for one event of the remote (the take the remote's events open and close, audio
// outside a take, the link commands and why the engine stopped); appended in one write with one stamp.
void voice_take_logger(std::uint64_t event_ms, VoiceTakeLogKind kind, std::size_t audio_length, bool busy,
                       VoiceCapture wanted, const std::optional<std::string>& stop_reason,
                       std::uint64_t take_age_ms);
// For tests: forgets the open take.
void reset_voice_take_log_for_tests();

// The client's sink, on the client thread.
void on_ble_voice_event(SourceControls& controls, const VoiceSenderCell& cell,
                        const BleVoiceMessage& message);

}  // namespace zx
