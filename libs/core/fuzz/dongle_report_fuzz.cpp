// A vendor voice remote's report stream: keys, microphone control and voice pieces, including truncated
// pieces, out-of-order indices and frame numbers around the 16-bit wrap. The first byte chooses the
// modes; then each record is a selector byte and its data. Checks that lost-frame counting and the take
// flags stay consistent and that every decoded frame is exactly 320 samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "hid/dongle_vendor_voice.hpp"
#include "hid/report_descriptor.hpp"

namespace {

// The receiver's report map: keyboard (1), consumer (2), vendor reports 0xF8, 0xFC and 0xF9.
constexpr uint8_t kReceiverMap[] = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00, 0xC0, 0x05,
    0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF,
    0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85,
    0xF8, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x14, 0x09, 0x01, 0x81, 0x02, 0x85, 0xFC,
    0x95, 0x14, 0x09, 0x02, 0x81, 0x02, 0x85, 0xF9, 0x95, 0x01, 0x09, 0x03, 0x81, 0x02, 0xC0};

struct Reader {
  std::span<const uint8_t> bytes;
  size_t pos = 0;
  bool done() const { return pos >= bytes.size(); }
  uint8_t byte() { return done() ? 0 : bytes[pos++]; }
  std::span<const uint8_t> take(size_t n) {
    n = std::min(n, bytes.size() - pos);
    auto part = bytes.subspan(pos, n);
    pos += n;
    return part;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{std::span<const uint8_t>(data, size)};
  const uint8_t modes = in.byte();
  zx::VendorVoiceState state;
  state.key_map = *zx::parse_report_descriptor(kReceiverMap);
  if ((modes & 1) == 0) state.decoder.emplace();
  state.voice_enabled = (modes & 2) != 0;
  state.toggle_mode = (modes & 4) != 0;

  uint16_t frame = static_cast<uint16_t>(0xFFF0 + (modes >> 4));  // start near the wrap
  while (!in.done()) {
    const uint8_t selector = in.byte();
    std::vector<uint8_t> payload;
    uint8_t report_id = 0;
    switch (selector % 6) {
      case 0: {  // a well-formed piece of a frame number near the current one
        report_id = zx::kVendorVoiceReport;
        const int8_t jump = static_cast<int8_t>(in.byte());
        if (selector & 0x80) frame = static_cast<uint16_t>(frame + jump);
        const uint8_t index = (selector >> 3) & 3;
        payload.assign(20, 0);
        const auto data_part = in.take(16);
        std::copy(data_part.begin(), data_part.end(), payload.begin() + 4);
        payload[0] = static_cast<uint8_t>(frame);
        payload[1] = static_cast<uint8_t>(frame >> 8);
        payload[2] = index;
        if (index == 2 && (selector & 0x40) == 0) {
          payload[14] = payload[0];
          payload[15] = payload[1];
        }
        break;
      }
      case 1:  // microphone control
        report_id = zx::kVendorMicControlReport;
        payload.assign(20, 0);
        payload[0] = 0x82;
        payload[1] = 0x03;
        payload[2] = (selector >> 3) & 1;
        break;
      case 2:  // the microphone key pressed or released
        report_id = 1;
        payload = {0, 0, static_cast<uint8_t>((selector & 0x08) ? 0xEA : 0x00), 0, 0, 0, 0, 0};
        break;
      case 3:  // the host asks to stop
        (void)zx::request_vendor_voice_stop(state);
        continue;
      default: {  // raw bytes under any report id
        report_id = in.byte();
        const auto raw = in.take(in.byte() % 48);
        payload.assign(raw.begin(), raw.end());
        break;
      }
    }
    const uint32_t lost_before = state.lost_frames;
    const bool was_on = state.voice_on;
    const zx::AtvVoiceStep step = zx::decode_dongle_report(state, report_id, payload);
    if (step.audio.size() % 640 != 0 || step.audio.size() > 640) std::abort();
    if (report_id == zx::kVendorVoiceReport && was_on && state.lost_frames >= lost_before &&
        step.dropped_frames < state.lost_frames - lost_before) {
      std::abort();
    }
    if (state.pieces.size() > 2) std::abort();
    if (state.stop_sent && !state.voice_on) std::abort();
  }
  return 0;
}
