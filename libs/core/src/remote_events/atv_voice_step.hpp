#pragma once

#include <cstdint>
#include <vector>

#include "remote_events/hid_key_event.hpp"

namespace zx {

// What a voice step asks of the take: end it, start one, or leave it as it is.
inline constexpr uint8_t kVoiceEnds = 0;
inline constexpr uint8_t kVoiceStarts = 1;
inline constexpr uint8_t kVoiceUnchanged = 2;

// The result of one operation of a remote's voice protocol: what to write back to the remote and what
// happened to the voice take. Shared by the Android TV voice session and the HID voice decoders.
struct AtvVoiceStep {
  // Messages for the remote, written one per write, in order.
  std::vector<std::vector<uint8_t>> messages;
  // 16 kHz mono PCM, signed 16-bit little-endian.
  std::vector<uint8_t> audio;
  uint32_t dropped_frames = 0;
  // End the running take before applying voice_change (a restart).
  bool end_first = false;
  uint8_t voice_change = kVoiceUnchanged;
  // Key presses and releases, in order; only the HID report decoders fill them.
  std::vector<HidKeyEvent> key_events;

  bool empty() const {
    return messages.empty() && audio.empty() && dropped_frames == 0 && !end_first &&
           voice_change == kVoiceUnchanged && key_events.empty();
  }
};

}  // namespace zx
