#pragma once

// The "hid_msbc" voice protocol of Bluetooth LE HID remotes: report 5 switches the microphone, reports
// 6, 7 and 8 carry wide-band speech packets (decoded by the mSBC codec's report stream), every other
// report carries keys. The direct Bluetooth LE host owns one state per connected remote, feeds it every
// input report with its clock, and ends the take itself (msbc_voice_should_end tells it when). Pure:
// time comes in as a value, nothing is written to the remote.

#include <cstdint>
#include <span>

#include "hid/hid_report_map.hpp"
#include "msbc/msbc_reports.hpp"
#include "remote_events/atv_voice_step.hpp"

namespace zx {

inline constexpr std::uint8_t kMsbcMicControlReport = 5;
// The remote's voice key; with voice enabled its release asks the take to stop and it is no key event.
inline constexpr const char* kMsbcVoiceKey = "hid:7:62";
// A stop request ends the take at the latest this long after it was asked for.
inline constexpr std::uint64_t kMsbcStopGraceMs = 200;
// Quiet limits the host applies while a take runs: after a stop request, without a stop request, and
// when no audio came at all since the start.
inline constexpr std::uint64_t kMsbcQuietAfterStopMs = 80;
inline constexpr std::uint64_t kMsbcQuietMs = 500;
inline constexpr std::uint64_t kMsbcNoAudioMs = 2000;

struct MsbcVoiceState {
  bool voice_enabled = false;     // set by the host; when false reports 5-8 are ignored
  msbc::MsbcReportStream stream;  // synthesis history, last sequence number, packet buffers
  bool audio_seen = false;        // audio reports arrived in this take
  std::uint64_t last_audio_ms = 0;
  bool stop_pending = false;
  std::uint64_t stop_deadline_ms = 0;
  HidReportMap key_map;  // held keys live on across takes
  std::uint64_t started_ms = 0;
  bool active = false;
};

// One input report (payload without its report id) at time `now_ms`.
AtvVoiceStep decode_msbc_reports(MsbcVoiceState& state, std::uint8_t report_id,
                                 std::span<const std::uint8_t> payload, std::uint64_t now_ms);

// Ends the take: buffers dropped, no stop pending, inactive. voice_change is kVoiceEnds when a take was
// running, else kVoiceUnchanged.
AtvVoiceStep end_msbc_voice(MsbcVoiceState& state);

// The host's rule for ending a running take at `now_ms` (false when none runs): with a stop pending, at
// once when no audio came in the take, else past the deadline or when the last audio is more than 80 ms
// old; without one, when the last audio is more than 500 ms old, or 2000 ms after the start when no
// audio came at all. A closed connection ends the take as well; the host knows that itself.
bool msbc_voice_should_end(const MsbcVoiceState& state, std::uint64_t now_ms);

}  // namespace zx
