#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "g7221/decoder.hpp"
#include "hid/hid_report_map.hpp"
#include "remote_events/atv_voice_step.hpp"

namespace zx {

inline constexpr uint8_t kVendorMicControlReport = 0xF8;
inline constexpr uint8_t kVendorVoiceReport = 0xFC;
inline constexpr size_t kVendorReportBytes = 20;
// The remote's microphone key; with voice enabled it drives the take and is not passed on as a key.
inline constexpr const char* kVendorMicKey = "hid:7:234";

// Vendor voice ("fiber0d") of one Bluetooth LE connection: keys, microphone control and G.722.1 frames
// that arrive in three 20-byte pieces.
struct VendorVoiceState {
  std::optional<g7221::G7221Decoder> decoder;  // present while voice is enabled for the remote
  std::vector<std::array<uint8_t, kVendorReportBytes>> pieces;
  bool frame_open = false;
  uint16_t frame_number = 0;
  bool have_last = false;
  uint16_t last_frame = 0;
  uint32_t lost_frames = 0;  // in the current take
  HidReportMap key_map;
  bool voice_enabled = false;
  bool voice_on = false;
  bool stop_sent = false;
  bool toggle_mode = false;  // the microphone control toggles instead of following the button
  bool mic_key_down = false;
};

// One report of a vendor voice remote: 0xFC voice pieces, 0xF8 microphone control, anything else keys.
AtvVoiceStep decode_dongle_report(VendorVoiceState& state, uint8_t report_id,
                                  std::span<const uint8_t> payload);

// Asks the remote to stop its microphone (message 0x00) once per take; an empty step otherwise.
AtvVoiceStep request_vendor_voice_stop(VendorVoiceState& state);

}  // namespace zx
