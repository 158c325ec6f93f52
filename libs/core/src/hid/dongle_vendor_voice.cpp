/*
 * Turns each report of one vendor voice remote into a step: key transitions, microphone messages
 * to send back, voice start and end changes, and decoded samples as little-endian 16-bit bytes.
 * decode_dongle_report routes reports by id. Voice pieces go through take_piece, which keeps the
 * piece order and frame numbering in VendorVoiceState and hands each complete three-piece frame to
 * finish_frame. Microphone control and the microphone key both drive voice_on and stop_sent, so a
 * take starts with message 0x01, and request_vendor_voice_stop sends 0x00 at most once until the
 * next start.
 */
#include "hid/dongle_vendor_voice.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "hid/input_report_decoder.hpp"
#include "hid/key_event_filter.hpp"

namespace zx {
namespace {

constexpr uint8_t kMessageStop = 0x00;
constexpr uint8_t kMessageStart = 0x01;
constexpr uint8_t kControlPrefix0 = 0x82;
constexpr uint8_t kControlPrefix1 = 0x03;
constexpr uint8_t kControlRelease = 0x00;
constexpr uint8_t kControlRequest = 0x01;

using Piece = std::array<uint8_t, kVendorReportBytes>;

// Little-endian 16-bit value from bytes at and at + 1; at must be no more than kVendorReportBytes
// - 2.
uint16_t le16(const Piece& piece, size_t at) {
  return static_cast<uint16_t>(piece[at] | (piece[at + 1] << 8));
}

// Counts one lost frame, holding at the uint32_t maximum instead of wrapping to zero.
void add_lost(VendorVoiceState& state) {
  if (state.lost_frames < std::numeric_limits<uint32_t>::max()) ++state.lost_frames;
}

// A frame still being assembled when the take ends is lost.
void drop_partial_frame(VendorVoiceState& state) {
  if (!state.pieces.empty()) add_lost(state);
  state.pieces.clear();
}

// Clears all per-take frame state, including the loss count and the decoder's state, so the first
// piece 0 after this is accepted whatever its frame number.
void reset_frames(VendorVoiceState& state) {
  state.pieces.clear();
  state.frame_open = false;
  state.have_last = false;
  state.lost_frames = 0;
  state.decoder->reset();
}

// Marks a take on with no stop sent and returns the start message with kVoiceStarts; end_first
// asks the caller to close the previous take before this one starts.
AtvVoiceStep start_take(VendorVoiceState& state, bool end_first) {
  state.voice_on = true;
  state.stop_sent = false;
  reset_frames(state);
  AtvVoiceStep step;
  step.messages.push_back({kMessageStart});
  step.voice_change = kVoiceStarts;
  step.end_first = end_first;
  return step;
}

// Pieces 0, 1 and 2 of a frame: bytes 4-19, 4-19 and 4-11 make the 40-byte G.722.1 frame. Piece 2 repeats
// the frame number (bytes 14-15) and piece 1's bytes 16-19 (its bytes 16-19).
void finish_frame(VendorVoiceState& state, AtvVoiceStep& step) {
  // The pieces are copied before clear() because clearing destroys the stored arrays; take_piece
  // calls this only once it holds exactly three pieces.
  const Piece p0 = state.pieces[0];
  const Piece p1 = state.pieces[1];
  const Piece p2 = state.pieces[2];
  state.pieces.clear();
  const bool copies_match =
      le16(p2, 14) == state.frame_number && std::equal(p1.begin() + 16, p1.end(), p2.begin() + 16);
  if (!copies_match) {
    add_lost(state);
    return;
  }
  // Only a frame whose copies agree advances last_frame, so a corrupted frame does not move the
  // order check in take_piece.
  state.last_frame = state.frame_number;
  state.have_last = true;

  g7221::VendorFrame frame{};
  // 16 + 16 + 8 bytes fill the frame: bytes 4-19 of pieces 0 and 1, then bytes 4-11 of piece 2.
  auto out = std::copy(p0.begin() + 4, p0.end(), frame.begin());
  out = std::copy(p1.begin() + 4, p1.end(), out);
  std::copy(p2.begin() + 4, p2.begin() + 12, out);
  const auto samples = g7221::decode_g7221_vendor_frame(*state.decoder, frame);
  if (!samples) {
    // A frame the decoder refuses is reported as dropped but is not a transport loss.
    if (step.dropped_frames < std::numeric_limits<uint32_t>::max()) ++step.dropped_frames;
    return;
  }
  // Each sample becomes two bytes, low byte first; e.g. -2 is 0xFFFE and is appended as 0xFE,
  // 0xFF.
  step.audio.reserve(step.audio.size() + 2 * samples->size());
  for (const int16_t sample : *samples) {
    const auto bits = static_cast<uint16_t>(sample);
    step.audio.push_back(static_cast<uint8_t>(bits & 0xFF));
    step.audio.push_back(static_cast<uint8_t>(bits >> 8));
  }
}

// Accepts pieces in the order 0, 1, 2 of one frame number; a piece of the wrong length or out of
// that order throws away the partial frame and counts one lost frame.
void take_piece(VendorVoiceState& state, std::span<const uint8_t> payload, AtvVoiceStep& step) {
  if (payload.size() != kVendorReportBytes) {
    state.pieces.clear();
    add_lost(state);
    return;
  }
  Piece piece;
  std::copy(payload.begin(), payload.end(), piece.begin());
  const uint16_t number = le16(piece, 0);
  const uint16_t index = le16(piece, 2);

  if (index == 0) {
    // A new piece 0 abandons any unfinished frame, counting it lost.
    if (!state.pieces.empty()) add_lost(state);
    state.pieces.clear();
    if (state.have_last) {
      // Frame numbers wrap at 16 bits; the signed difference tells old from new across the wrap.
      const auto difference = static_cast<int16_t>(static_cast<uint16_t>(number - state.last_frame));
      // E.g. last 0xFFFF and new 0x0000 give a difference of 1, the next frame; a number equal to
      // or before the last gives 0 or less, and the piece is counted lost and dropped.
      if (difference <= 0) {
        add_lost(state);
        return;
      }
      if (difference > 1) add_lost(state);  // one, whatever the gap
    }
    state.frame_open = true;
    state.frame_number = number;
    state.pieces.push_back(piece);
    return;
  }

  // index must equal the number of pieces already held, so piece 1 needs piece 0 just before it
  // and piece 2 needs pieces 0 and 1, all with the same frame number.
  const bool in_sequence = (index == 1 || index == 2) && index == state.pieces.size() && state.frame_open &&
                           number == state.frame_number;
  if (!in_sequence) {
    state.pieces.clear();
    add_lost(state);
    return;
  }
  state.pieces.push_back(piece);
  if (index == 2) finish_frame(state, step);
}

// Losses are the growth of lost_frames during this one report, added to any decoder refusals from
// finish_frame, with the sum held at the uint32_t maximum.
AtvVoiceStep voice_report(VendorVoiceState& state, std::span<const uint8_t> payload) {
  AtvVoiceStep step;
  if (!state.decoder || !state.voice_on) return step;
  const uint32_t base = state.lost_frames;
  take_piece(state, payload, step);
  const uint32_t lost = state.lost_frames - base;
  step.dropped_frames = step.dropped_frames > std::numeric_limits<uint32_t>::max() - lost
                            ? std::numeric_limits<uint32_t>::max()
                            : step.dropped_frames + lost;
  return step;
}

// Only a 20-byte report starting with both control prefix bytes and then a release or request byte
// counts; anything else, or no decoder, gives an empty step.
AtvVoiceStep mic_control_report(VendorVoiceState& state, std::span<const uint8_t> payload) {
  if (!state.decoder || payload.size() != kVendorReportBytes || payload[0] != kControlPrefix0 ||
      payload[1] != kControlPrefix1 || (payload[2] != kControlRelease && payload[2] != kControlRequest)) {
    return {};
  }
  const bool request = payload[2] == kControlRequest;

  // In toggle mode releases are ignored and each request flips the take: off starts it, while on
  // drops any partial frame and sends the stop together with kVoiceEnds at once.
  if (state.toggle_mode) {
    if (!request) return {};
    if (!state.voice_on) return start_take(state, false);
    drop_partial_frame(state);
    state.voice_on = false;
    state.stop_sent = false;
    AtvVoiceStep step;
    step.messages.push_back({kMessageStop});
    step.voice_change = kVoiceEnds;
    return step;
  }

  // In button mode, a request during a running take that has no stop sent changes nothing.
  if (request) {
    if (!state.stop_sent) return state.voice_on ? AtvVoiceStep{} : start_take(state, false);
    // A new request while the last take is closing: end it and start again.
    const bool was_on = state.voice_on;
    drop_partial_frame(state);
    return start_take(state, was_on);
  }

  if (state.mic_key_down && state.voice_on && !state.stop_sent) {
    // The button is still held, so the remote stopped on its own: restart its microphone.
    reset_frames(state);
    AtvVoiceStep step;
    step.messages.push_back({kMessageStop});
    step.messages.push_back({kMessageStart});
    return step;
  }
  // Any other release asks for the stop, which is sent once per take.
  return request_vendor_voice_stop(state);
}

// The report id byte is always put in front of the payload before decoding against key_map.
AtvVoiceStep key_report(VendorVoiceState& state, uint8_t report_id, std::span<const uint8_t> payload) {
  std::vector<uint8_t> report;
  report.reserve(payload.size() + 1);
  report.push_back(report_id);
  report.insert(report.end(), payload.begin(), payload.end());
  auto events = decode_input_report(state.key_map, report);
  if (!events) return {};

  // The microphone key's state is tracked before the page filter, so it is followed even when it
  // is not passed on.
  bool mic_released = false;
  std::vector<HidKeyEvent> passed;
  for (HidKeyEvent& event : *events) {
    const bool is_mic_key = event.key_id == std::string_view(kVendorMicKey);
    if (is_mic_key) {
      // A release only counts when a press of the key was seen first.
      if (!event.pressed && state.mic_key_down) mic_released = true;
      state.mic_key_down = event.pressed;
    }
    if (!is_keyboard_or_consumer_key(event.key_id)) continue;
    if (is_mic_key && state.voice_enabled) continue;
    passed.push_back(std::move(event));
  }

  AtvVoiceStep step;
  // In button mode, releasing the microphone key ends the take by requesting the stop; in toggle
  // mode the key never stops voice.
  if (!state.toggle_mode && mic_released) step = request_vendor_voice_stop(state);
  step.key_events = std::move(passed);
  return step;
}

}  // namespace

AtvVoiceStep decode_dongle_report(VendorVoiceState& state, uint8_t report_id,
                                  std::span<const uint8_t> payload) {
  if (report_id == kVendorVoiceReport) return voice_report(state, payload);
  if (report_id == kVendorMicControlReport) return mic_control_report(state, payload);
  return key_report(state, report_id, payload);
}

// stop_sent stays set until start_take clears it, so repeat calls within one take return empty
// steps.
AtvVoiceStep request_vendor_voice_stop(VendorVoiceState& state) {
  AtvVoiceStep step;
  if (!state.voice_on || state.stop_sent) return step;
  state.stop_sent = true;
  step.messages.push_back({kMessageStop});
  return step;
}

}  // namespace zx
