#pragma once

// The desktop program's reader for the built-in USB voice receiver. The root helper daemon owns the
// receiver; this client watches whether the receiver is plugged in, keeps one socket session with the
// daemon while the active remote uses the receiver, turns the daemon's event lines into source events
// (keys with their raw reports, 16 kHz voice, statuses, diagnostics), forwards the engine's wish for
// the receiver's microphone and reports its own trouble to the user.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "engine/source_event.hpp"
#include "g7221/decoder.hpp"
#include "hid/hid_report_map.hpp"
#include "sources/source_controls.hpp"
#include "sources/source_wiring.hpp"
#include "usb_devices/usb_device_list.hpp"

namespace zx {

inline constexpr std::string_view kHelperSocketPath = "/var/run/org.zentravox.mac-helper.sock";
inline constexpr std::string_view kHelperClientThreadName = "zentravox-mac-helper-client";

// Timing of the client (milliseconds).
inline constexpr std::uint64_t kHelperEnableSettleMs = 2'000;   // enabled this long before a session
inline constexpr std::uint64_t kHelperPresentSettleMs = 8'000;  // receiver present this long
inline constexpr std::uint64_t kHelperSessionGapMs = 5'000;     // between the end of one session and the next
inline constexpr std::uint64_t kHelperAbsentResetMs = 3'000;    // unplugged this long clears a failure
inline constexpr std::uint64_t kHelperIdleSleepMs = 200;
inline constexpr std::uint64_t kHelperWaitMs = 2'000;
inline constexpr std::uint64_t kHelperWaitSliceMs = 50;
inline constexpr std::uint64_t kHelperRetryMs = 750;
inline constexpr std::uint64_t kHelperTimeoutRetryMs = 5'000;
inline constexpr std::uint64_t kHelperPingMs = 2'000;
// How long one connect attempt waits for a daemon that does not take the connection.
inline constexpr std::uint64_t kHelperConnectWaitMs = 2'000;
// How long a refused connect is tried again: the daemon binds its socket a moment before it takes
// connections.
inline constexpr std::uint64_t kHelperDaemonStartingMs = 500;
inline constexpr std::uint32_t kHelperReceiveTimeoutMs = 80;
inline constexpr std::uint32_t kHelperSendTimeoutMs = 500;
inline constexpr std::size_t kHelperReadBufferBytes = 8192;
// A longer line ends the session instead of growing the buffer without bound.
inline constexpr std::size_t kHelperMaxLineBytes = 1 << 20;

struct HelperClientEnv {
  Clock& clock;
  const UsbDeviceList& devices;
  std::string socket_path = std::string(kHelperSocketPath);
  // The daemon runs as root; a peer of another user counts as the daemon missing.
  uid_t daemon_uid = 0;
  // Real time one read waits for the daemon. A test clock sets `timeout_advances_clock`, so that a
  // timed-out read moves it by the receive time-out instead of the test waiting for it.
  std::uint32_t receive_wait_ms = kHelperReceiveTimeoutMs;
  bool timeout_advances_clock = false;
};

// The thread body: returns when `stop` is set (at once when set on entry).
void run_helper_client(UsbHelperFlags& flags, Channel<bool>& voice, const SourceSink& sink,
                       const HelperClientEnv& env);

// The `Status` event of the client's own failures: keys unavailable with `code` and the message as hint.
SourceEvent usb_receiver_status_event(StatusCode code, std::string_view message);

// Trimmed text of two hex digits per byte, high digit first; nothing on an odd count or another character.
std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text);

// ---- Reading a collector error -----------------------------------------------------------------------

enum HelperDiagnosticCategory : std::uint8_t {
  kDiagDeviceMissing = 0,
  kDiagClaimInterface3 = 2,
  kDiagClaimInterface4 = 4,
  kDiagClaimOther = 7,
  kDiagVoiceRead = 8,
  kDiagReadOrTransfer = 9,
  kDiagCommandOrWrite = 10,
  kDiagOther = 11,
};

struct HelperDiagnostic {
  std::optional<std::int32_t> code;
  std::optional<std::uint8_t> interface_number;
  std::uint8_t category = kDiagOther;
  bool operator==(const HelperDiagnostic&) const = default;
};

HelperDiagnostic classify_helper_error(std::string_view stage, std::string_view detail);
// The status an "error" (not "warning") event hands, chosen from the detail as received.
std::pair<StatusCode, std::string_view> helper_error_status(std::string_view detail);
SourceEvent helper_diagnostic_event(const HelperDiagnostic& diagnostic);

// ---- One socket session's lines ----------------------------------------------------------------------

// Framing and event handling of one session, without the socket: bytes in, source events out through
// the sink. Only the client thread uses it.
class HelperSessionReader {
 public:
  explicit HelperSessionReader(const SourceSink& sink) : sink_(sink) {}

  // Appends bytes read from the socket. False when the pending line passed the cap (the session ends).
  bool append(std::span<const char> bytes);
  // The next complete line without its line feed, when one is buffered.
  std::optional<std::string> take_line();
  // False when the line is not UTF-8 (the session ends); otherwise the line is handled or skipped.
  bool handle_line(std::string_view line);

  bool ready_seen() const { return ready_seen_; }
  const std::optional<std::string>& last_error_detail() const { return last_error_detail_; }

 private:
  void on_report(std::uint8_t interface_number, const std::string& hex);
  void on_audio(const std::string& hex);
  void on_error(const std::string& stage, const std::string& detail);

  const SourceSink& sink_;
  std::string pending_;
  std::size_t scanned_ = 0;  // bytes of `pending_` known to hold no line feed
  std::map<std::uint8_t, HidReportMap> report_maps_;
  std::optional<std::uint32_t> last_sequence_;
  g7221::G7221Decoder decoder_;
  bool ready_seen_ = false;
  std::optional<std::string> last_error_detail_;
};

// ---- The state between sessions ----------------------------------------------------------------------

struct HelperClientState {
  std::optional<std::uint64_t> present_since;
  std::optional<std::uint64_t> absent_since;
  std::optional<std::uint64_t> enabled_since;
  bool armed = false;
  bool failed = false;
  std::optional<std::uint64_t> retry_at;
  bool retried = false;
  std::optional<std::uint64_t> last_session_end;
  std::optional<std::string> last_status_key;

  void clear_failure() {
    retried = false;
    failed = false;
    retry_at.reset();
  }
};

// Step 2 of a pass: the receiver seen present or absent at `now`; absent for 3 s clears a failure.
void observe_receiver(HelperClientState& state, bool present, std::uint64_t now);

// ---- Starting the source -----------------------------------------------------------------------------

// What the desktop's setup calls: builds the sink, the voice channel and the flags, starts the thread
// "zentravox-mac-helper-client", stores the handle in the `usb_helper` slot and sets its enabled flag
// from the engine's library. `env` must outlive the handle.
void start_usb_receiver_source(SourceControls& controls, const HelperClientEnv& env);

}  // namespace zx
