// Drives one Android TV voice session with arbitrary remote traffic: each record of the input is a
// control notification, an audio notification, a tick, a setting change or a close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "voice/android_tv_voice_session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  if (in.empty()) return 0;
  zx::AtvVoiceSession s{
      .mic_allowed = (in[0] & 1) != 0, .toggle_mode = (in[0] & 2) != 0, .low_nibble_first = (in[0] & 4) != 0};
  in = in.subspan(1);
  uint64_t now = 0;
  while (in.size() >= 2) {
    const uint8_t op = in[0];
    const size_t len = std::min<size_t>(in[1], in.size() - 2);
    const auto payload = in.subspan(2, len);
    in = in.subspan(2 + len);
    zx::AtvVoiceStep step;
    switch (op % 6) {
      case 0:
        step = zx::atv_control(s, payload);
        break;
      case 1:
        step = zx::atv_audio(s, payload);
        break;
      case 2:
        now += payload.empty() ? 50 : payload[0] * 16u;
        step = zx::atv_tick(s, now);
        break;
      case 3:
        step = zx::atv_set_mic_allowed(s, !s.mic_allowed);
        break;
      case 4:
        step = zx::atv_close_mic(s);
        break;
      default:
        step = zx::atv_tick(s, now);
        break;
    }
    // The invariants every owner relies on; a caps response may shrink the frame size below what is
    // buffered, which the next audio notification drains.
    if (step.voice_change > zx::kVoiceUnchanged || step.audio.size() % 2 != 0 || s.adpcm_step_index > 88 ||
        s.frame_buffer.size() >= 512 || (s.reopen_pending && !s.mic_open) ||
        (s.awaiting_start && !s.mic_open)) {
      std::abort();
    }
    for (const auto& m : step.messages) {
      if (m.empty() || m.size() > 6) std::abort();
    }
  }
  return 0;
}
