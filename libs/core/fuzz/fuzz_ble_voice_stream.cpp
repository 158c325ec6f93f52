// Drives the system Bluetooth voice stream with arbitrary remote traffic and client operations, as the
// voice client does: notifications go through the session, steps become events, the remote comes and goes.
// The take seen through the events must always match the session's own state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "voice/system_bluetooth_voice_streams.hpp"

namespace {

// Replays one step's output against the take as the events show it. A start is allowed only while
// closed, an end only while open, and PCM only while open and as a non-empty, even number of bytes
// (whole 16-bit samples). Messages to the remote are allowed only if it was ready when the step
// began.
void follow(const zx::BleStreamOutput& out, bool connected, bool& open) {
  if (!connected && !out.messages.empty()) std::abort();
  for (const auto& event : out.events) {
    if (std::holds_alternative<zx::BleVoiceMessage::VoiceStart>(event.value)) {
      if (open) std::abort();
      open = true;
    } else if (std::holds_alternative<zx::BleVoiceMessage::VoiceEnd>(event.value)) {
      if (!open) std::abort();
      open = false;
    } else if (const auto* pcm = std::get_if<zx::BleVoiceMessage::VoicePcm>(&event.value)) {
      if (!open || pcm->bytes.empty() || pcm->bytes.size() % 2 != 0) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  if (in.empty()) return 0;
  zx::BleVoiceStream stream;
  stream.toggle_setting = (in[0] & 1) != 0;
  stream.remote_mic_setting = (in[0] & 2) != 0;
  stream.low_nibble_setting = (in[0] & 4) != 0;
  in = in.subspan(1);
  bool open = false;
  // Each record is an operation byte, a length byte and that many payload bytes, cut short at the
  // end of the input: 02 05 AA BB gives a length of min(5, 2) = 2.
  while (in.size() >= 2) {
    const uint8_t op = in[0];
    const size_t len = std::min<size_t>(in[1], in.size() - 2);
    const auto payload = in.subspan(2, len);
    in = in.subspan(2 + len);
    // Read before the switch, so the messages check uses the readiness the operation started from.
    // Case 0 produces no output, so the step that makes the remote ready is never checked against
    // itself.
    const bool connected = stream.ready;
    zx::BleStreamOutput out;
    switch (op % 8) {
      case 0:  // the remote becomes ready
        // An already ready remote keeps its session; otherwise a fresh one takes the three
        // settings from the first byte.
        if (stream.ready) break;
        stream.ready = true;
        stream.session = zx::AtvVoiceSession{.mic_allowed = stream.remote_mic_setting,
                                             .toggle_mode = stream.toggle_setting,
                                             .low_nibble_first = stream.low_nibble_setting};
        break;
      case 1:
        // Remote traffic reaches the session only while ready; otherwise the output stays empty.
        if (stream.ready) out = zx::ble_stream_events(true, zx::atv_control(stream.session, payload));
        break;
      case 2:
        if (stream.ready) out = zx::ble_stream_events(true, zx::atv_audio(stream.session, payload));
        break;
      case 3:
        // The client clock advances even without a remote: the first payload byte times 8 ms (0 to
        // 2040), or 50 ms for an empty payload.
        stream.client_now_ms += payload.empty() ? 50 : payload[0] * 8u;
        if (stream.ready)
          out = zx::ble_stream_events(true, zx::atv_tick(stream.session, stream.client_now_ms));
        break;
      case 4:
        // Reset and stop run whether or not the remote is ready, so both are also exercised on an
        // idle stream.
        out = zx::ble_stream_reset(stream);
        break;
      case 5:
        out = zx::ble_stream_stop(stream);
        break;
      case 6:
        if (stream.ready) {
          out = zx::ble_stream_events(true,
                                      zx::atv_set_mic_allowed(stream.session, !stream.session.mic_allowed));
        }
        break;
      default:
        // Four or more bytes give a little-endian vendor and product: 01 02 03 04 gives 0x0201 and
        // 0x0403. A shorter payload passes no id.
        out = zx::pnp_events(payload.size() >= 4 ? std::optional<zx::BlePnpId>(zx::BlePnpId{
                                                       static_cast<uint16_t>(payload[0] | payload[1] << 8),
                                                       static_cast<uint16_t>(payload[2] | payload[3] << 8)})
                                                 : std::nullopt);
        break;
    }
    follow(out, connected, open);
    // After every step the take followed through the events must equal the session's mic_open, so
    // every change to mic_open has to come with a start or end event.
    if (open != stream.session.mic_open) std::abort();
  }
  return 0;
}
