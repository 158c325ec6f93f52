/*
 * Runs the client side of a line-based session with a USB receiver helper daemon over a Unix
 * socket and turns what it says into source events. A dedicated thread repeats HelperClient::pass.
 * That pass watches receiver presence, the enabled, redetect and stop flags, and the settle
 * delays, then connects and checks the peer's uid. During the session it pings, forwards voice
 * on/off wishes from the channel, and hands received bytes to HelperSessionReader. The reader
 * splits the bytes into lines and turns descriptors, reports, audio packets and key and voice
 * lines into events for the sink. Error lines become diagnostic and status events, and their
 * detail decides whether the next session is retried once.
 */
#include "sources/usb_receiver_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

#include "base/unique_fd.hpp"
#include "helper/helper_protocol.hpp"
#include "hid/input_report_decoder.hpp"
#include "hid/report_descriptor.hpp"
#include "model/key_ids.hpp"
#include "sources/usb_receiver_messages.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

constexpr std::uint8_t kAudioHeader0 = 0x01;
constexpr std::uint8_t kAudioHeader1 = 0x81;
constexpr std::size_t kAudioPacketBytes = 64;
constexpr std::size_t kAudioFrameOffset = 6;
constexpr std::size_t kAudioSequenceOffset = 46;
constexpr std::uint32_t kNoAudioSequence = 0xFFFFFFFF;

// Returns -1 for anything that is not a hex digit, so decode_hex can reject the whole text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The error number in "... (-7)": the text between the last "(" that is not the final character and a
// final ")", trimmed, as a signed 32-bit decimal with an optional sign.
std::optional<std::int32_t> error_code_of(std::string_view detail) {
  // Parses the number inside the parentheses at the end of the text. "claim failed (-3)" gives -3.
  // A trailing "()" is skipped back to an earlier "(", so "x (-7)()" reads the text from "-7" up
  // to the final ")". That is not a number, so the result is nullopt.
  if (!detail.ends_with(')')) return std::nullopt;
  std::size_t open = detail.rfind('(');
  while (open != std::string_view::npos && open + 1 == detail.size()) {
    if (open == 0) return std::nullopt;
    open = detail.rfind('(', open - 1);
  }
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view number = trim_white_space(detail.substr(open + 1, detail.size() - open - 2));
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  if (number.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The limit is INT32_MAX + 1, so that "-2147483648" fits. "+2147483648" passes this check but
    // is refused by the range check after the sign is applied.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The digits directly after the first "interface ", read as a number of at most 255.
std::optional<std::uint8_t> interface_of(std::string_view text) {
  constexpr std::string_view kWord = "interface ";
  const std::size_t at = text.find(kWord);
  if (at == std::string_view::npos) return std::nullopt;
  unsigned value = 0;
  bool any = false;
  for (std::size_t i = at + kWord.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    if (value > 255) return std::nullopt;
  }
  if (!any) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

// The order of checks decides the category. "claim" comes first; the configuration, descriptor,
// open and detach words come before the generic "read", so "read configuration" gives kDiagOther
// and not kDiagReadOrTransfer. A voice read is checked before other reads.
std::uint8_t category_of(std::string_view text, std::optional<std::uint8_t> interface_number) {
  if (contains(text, "no_device") || contains(text, "not present")) return kDiagDeviceMissing;
  if (contains(text, "claim")) {
    if (interface_number == 3) return kDiagClaimInterface3;
    if (interface_number == 4) return kDiagClaimInterface4;
    return kDiagClaimOther;
  }
  for (std::string_view word : {"set configuration", "read configuration", "validate configuration",
                                "hid descriptor", "open device", "detach"}) {
    if (contains(text, word)) return kDiagOther;
  }
  if (contains(text, "voice") && contains(text, "read")) return kDiagVoiceRead;
  if (contains(text, "read") || contains(text, "transfer")) return kDiagReadOrTransfer;
  if (contains(text, "command") || contains(text, "write")) return kDiagCommandOrWrite;
  return kDiagOther;
}

}  // namespace

SourceEvent usb_receiver_status_event(StatusCode code, std::string_view message) {
  SourceStatus status;
  status.source_id = std::string(kReceiverSourceId);
  status.transport = SourceTransport::UsbDirect;
  status.keys = Readiness::unavailable(code, std::string(message));
  status.voice = Readiness::not_applicable();
  status.exclusive_keys = false;
  return StatusEvent{std::move(status)};
}

std::optional<std::vector<std::uint8_t>> decode_hex(std::string_view text) {
  // The text is trimmed first and must have an even length. "0a ff" fails on its length, while "
  // 0aff " gives {10, 255}.
  text = trim_white_space(text);
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

HelperDiagnostic classify_helper_error(std::string_view stage, std::string_view detail) {
  HelperDiagnostic diagnostic;
  diagnostic.code = error_code_of(detail);
  // The stage and detail are joined and lower-cased. For example, stage "Claim" and detail
  // "interface 4 (-6)" become "claim interface 4 (-6)", which gives code -6, interface 4 and
  // kDiagClaimInterface4.
  std::string text = ascii_lower(stage);
  text += ' ';
  text += ascii_lower(detail);
  diagnostic.interface_number = interface_of(text);
  diagnostic.category = category_of(text, diagnostic.interface_number);
  return diagnostic;
}

std::pair<StatusCode, std::string_view> helper_error_status(std::string_view detail) {
  namespace msg = usb_receiver_msg;
  // These matches are case-sensitive on the raw detail, unlike classify_helper_error. The first
  // match wins, so a detail naming both NO_DEVICE and BUSY means waiting for the receiver.
  if (contains(detail, "NO_DEVICE")) return {StatusCode::WaitingForDevice, msg::kWaitingForReceiver};
  if (contains(detail, "NOT_FOUND") || contains(detail, "read configuration"))
    return {StatusCode::DriverInterfaceInactive, msg::kNeedsReplug};
  if (contains(detail, "ACCESS") || contains(detail, "BUSY")) return {StatusCode::DeviceBusy, msg::kBusy};
  if (contains(detail, "read HID descriptor")) return {StatusCode::IoError, msg::kDescriptorFailed};
  if (contains(detail, "validate configuration") || contains(detail, "NOT_SUPPORTED"))
    return {StatusCode::DriverInterfaceInactive, msg::kUnsupportedLayout};
  return {StatusCode::IoError, msg::kCommunicationError};
}

SourceEvent helper_diagnostic_event(const HelperDiagnostic& diagnostic) {
  HelperDiagnosticEvent event;
  event.kind = diagnostic.category;
  // A negative code is converted modulo 2^32, so -7 becomes 4294967289. Without a code the value
  // is 0, and without an interface number the detail is 0.
  event.value = diagnostic.code ? static_cast<std::uint32_t>(*diagnostic.code) : 0;
  event.detail = diagnostic.interface_number.value_or(0);
  event.code = diagnostic.code;
  event.interface_number = diagnostic.interface_number;
  return event;
}

// ---- Session lines -----------------------------------------------------------------------------------

bool HelperSessionReader::append(std::span<const char> bytes) {
  // scanned_ marks how much of the pending text is already known to hold no newline, so each
  // append searches only the new bytes. With no newline yet, more than kHelperMaxLineBytes pending
  // returns false, and the session ends.
  pending_.append(bytes.data(), bytes.size());
  if (pending_.find('\n', scanned_) != std::string::npos) return true;
  scanned_ = pending_.size();
  return pending_.size() <= kHelperMaxLineBytes;
}

std::optional<std::string> HelperSessionReader::take_line() {
  const std::size_t end = pending_.find('\n', scanned_);
  if (end == std::string::npos) {
    scanned_ = pending_.size();
    return std::nullopt;
  }
  // After a line is taken the rest of the buffer has not been searched, so scanned_ starts again
  // from 0.
  std::string line = pending_.substr(0, end);
  pending_.erase(0, end + 1);
  scanned_ = 0;
  return line;
}

bool HelperSessionReader::handle_line(std::string_view line) {
  // Invalid UTF-8 ends the session. Empty lines and lines read_helper_event cannot parse are
  // skipped, and the session goes on.
  if (!is_valid_utf8(line)) return false;
  line = trim_white_space(line);
  if (line.empty()) return true;
  auto event = read_helper_event(line);
  if (!event) return true;
  std::visit(
      [&](auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, HelperEvent::Ready>) {
          SourceStatus status;
          status.source_id = std::string(kReceiverSourceId);
          status.transport = SourceTransport::UsbDirect;
          status.keys = Readiness::ready();
          // Keys are ready as soon as the helper is ready. Voice is ready only when the Ready line
          // reports audio.
          status.voice = e.audio ? Readiness::ready() : Readiness::not_applicable();
          status.exclusive_keys = true;
          sink_(StatusEvent{std::move(status)});
          // ready_seen_ lets session() forget an earlier retry once a session got this far.
          ready_seen_ = true;
        } else if constexpr (std::is_same_v<E, HelperEvent::Descriptor>) {
          const auto bytes = decode_hex(e.hex);
          if (!bytes) return;
          auto map = parse_report_descriptor(*bytes);
          // A descriptor that fails to decode or parse leaves any earlier map for that interface
          // in place.
          if (map) report_maps_[e.interface_number] = std::move(*map);
        } else if constexpr (std::is_same_v<E, HelperEvent::Report>) {
          on_report(e.interface_number, e.hex);
        } else if constexpr (std::is_same_v<E, HelperEvent::Audio>) {
          on_audio(e.hex);
        } else if constexpr (std::is_same_v<E, HelperEvent::Key>) {
          sink_(InputEvent{std::move(e.trigger), std::nullopt, e.down});
        } else if constexpr (std::is_same_v<E, HelperEvent::VoiceStart>) {
          // A new voice stream starts from a fresh decoder and with no last sequence, so the first
          // packet never triggers the reset rule in on_audio.
          decoder_.reset();
          last_sequence_.reset();
          sink_(VoiceStartEvent{});
        } else if constexpr (std::is_same_v<E, HelperEvent::VoicePcm16k>) {
          if (!e.bytes.empty()) sink_(VoicePcmEvent{std::move(e.bytes)});
        } else if constexpr (std::is_same_v<E, HelperEvent::VoiceEnd>) {
          sink_(VoiceEndEvent{});
        } else if constexpr (std::is_same_v<E, HelperEvent::Error>) {
          on_error(e.stage, e.detail);
        }
        // Pong: nothing.
      },
      event->value);
  return true;
}

void HelperSessionReader::on_report(std::uint8_t interface_number, const std::string& hex) {
  const auto map = report_maps_.find(interface_number);
  // Reports from an interface whose descriptor has not arrived are dropped.
  if (map == report_maps_.end()) return;
  const auto bytes = decode_hex(hex);
  if (!bytes) return;
  std::optional<std::uint8_t> report_id;
  // With report ids in use, the first byte is the report id. An empty report has none.
  if (map->second.uses_report_ids && !bytes->empty()) report_id = (*bytes)[0];
  auto keys = decode_input_report(map->second, *bytes);
  if (!keys) return;
  for (HidKeyEvent& key : *keys) {
    RawKeyPacket packet;
    packet.source = "captured";
    packet.transport = "usb_direct";
    packet.vendor = kReceiverVendor;
    packet.product = kReceiverProduct;
    packet.interface = interface_number;
    packet.report_id = report_id;
    if (const auto usage = parse_hid_key_id(key.key_id)) {
      packet.usage_page = usage->first;
      packet.usage = usage->second;
    }
    (key.pressed ? packet.press_hex : packet.release_hex) = hex;
    sink_(InputEvent{std::move(key.key_id), std::move(packet), key.pressed});
  }
}

void HelperSessionReader::on_audio(const std::string& hex) {
  const auto bytes = decode_hex(hex);
  // Only packets of exactly kAudioPacketBytes with both header bytes are decoded; others are
  // dropped silently.
  if (!bytes || bytes->size() != kAudioPacketBytes || (*bytes)[0] != kAudioHeader0 ||
      (*bytes)[1] != kAudioHeader1)
    return;
  const std::uint8_t* at = bytes->data() + kAudioSequenceOffset;
  // The sequence is read little-endian, so bytes 05 00 00 00 give 5. The all-ones value marks a
  // packet to skip.
  const std::uint32_t sequence = std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                 std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
  if (sequence == kNoAudioSequence) return;
  // A sequence that starts again from 0 begins a new stream, except after 0 itself or the counter's
  // own wrap at 255.
  if (sequence == 0 && last_sequence_ && *last_sequence_ != 0 && *last_sequence_ != 255) decoder_.reset();
  last_sequence_ = sequence;
  const std::span<const std::uint8_t, g7221::kVendorFrameBytes> frame(bytes->data() + kAudioFrameOffset,
                                                                      g7221::kVendorFrameBytes);
  const auto samples = g7221::decode_g7221_vendor_frame(decoder_, frame);
  if (!samples) return;
  std::vector<std::uint8_t> pcm;
  pcm.reserve(samples->size() * 2);
  // Samples are written as 16-bit little-endian PCM, so -2 becomes 0xFFFE and is sent as FE FF.
  for (const std::int16_t sample : *samples) {
    const auto value = static_cast<std::uint16_t>(sample);
    pcm.push_back(static_cast<std::uint8_t>(value & 0xFF));
    pcm.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  sink_(VoicePcmEvent{std::move(pcm)});
}

void HelperSessionReader::on_error(const std::string& stage, const std::string& detail) {
  // Only the "error" stage is remembered, for session()'s retry decision. Every stage sends a
  // diagnostic, and every stage other than "warning" also sends a status event built from the
  // detail.
  if (stage == "error") last_error_detail_ = detail;
  sink_(helper_diagnostic_event(classify_helper_error(stage, detail)));
  if (stage == "warning") return;
  const auto [code, message] = helper_error_status(detail);
  sink_(usb_receiver_status_event(code, message));
}

// ---- The client loop ---------------------------------------------------------------------------------

void observe_receiver(HelperClientState& state, bool present, std::uint64_t now) {
  // present_since and absent_since are never set together. pass relies on present_since being set
  // whenever present is true.
  if (present) {
    if (!state.present_since) state.present_since = now;
    state.absent_since.reset();
    return;
  }
  if (!state.absent_since) state.absent_since = now;
  state.present_since.reset();
  // An absence that lasts kHelperAbsentResetMs clears the failure, so a receiver plugged back in
  // gets a new session.
  if (now - *state.absent_since >= kHelperAbsentResetMs) state.clear_failure();
}

namespace {

enum class SessionEnd { Requested, Error };

bool write_request(int fd, const HelperRequest& request) {
  std::string line = write_helper_request(request);
  line.push_back('\n');
  std::size_t written = 0;
  while (written < line.size()) {
    // Partial sends are continued and EINTR retried. A return of 0 or any other error ends the
    // write as failed. MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd, line.data() + written, line.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void set_timeout(int fd, int option, std::uint32_t ms) {
  timeval value{};
  // The milliseconds are split into seconds and microseconds, so 2500 gives 2 s and 500000 µs. A
  // failing setsockopt is ignored.
  value.tv_sec = static_cast<time_t>(ms / 1000);
  value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// Only a daemon running as the expected user counts as connected.
bool peer_is(int fd, uid_t uid) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  return credentials.uid == uid;
}

// Connecting does not block: a daemon whose socket exists but never accepts (its queue full) would
// otherwise hold the thread past `stop`. The attempt waits in slices, gives up when `stop` is set or
// after the connect wait, and leaves a connected socket blocking again (its time-outs bound the reads).
// `starting` tells a refusal that a daemon gives while it starts: it binds its socket before it listens
// and opens the file to every user, and a connect in between is refused or denied.
UniqueFd connect_daemon(const std::string& path, uid_t daemon_uid, const std::atomic<bool>& stop,
                        bool& starting) {
  starting = false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL, so one exactly sun_path bytes long is refused.
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto* target = reinterpret_cast<const sockaddr*>(&address);
  bool connected = false;
  bool in_progress = false;
  for (std::uint64_t waited = 0; !connected && waited <= kHelperConnectWaitMs; waited += kHelperWaitSliceMs) {
    if (stop.load()) return {};
    if (in_progress) {
      pollfd pending{fd.get(), POLLOUT, 0};
      const int ready = ::poll(&pending, 1, static_cast<int>(kHelperWaitSliceMs));
      if (ready < 0 && errno != EINTR) return {};
      // A poll that times out or is interrupted simply uses up a slice. Once the total wait passes
      // kHelperConnectWaitMs the loop ends unconnected.
      if (ready <= 0) continue;
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
      connected = true;
      break;
    }
    if (::connect(fd.get(), target, sizeof address) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      in_progress = true;
    } else if (errno == EAGAIN || errno == EINTR) {
      // The daemon's queue is full (or a signal came): try again after a slice.
      ::poll(nullptr, 0, static_cast<int>(kHelperWaitSliceMs));
    } else {
      // Only a refusal or a denial counts as a daemon that is still starting. Any other connect
      // error gives up at once with starting false.
      starting = errno == ECONNREFUSED || errno == EACCES;
      return {};
    }
  }
  // Even a completed connection is dropped when the peer's uid is not the daemon's.
  if (!connected || !peer_is(fd.get(), daemon_uid)) return {};
  const int mode = ::fcntl(fd.get(), F_GETFL);
  if (mode < 0 || ::fcntl(fd.get(), F_SETFL, mode & ~O_NONBLOCK) != 0) return {};
  return fd;
}

class HelperClient {
 public:
  HelperClient(UsbHelperFlags& flags, Channel<bool>& voice, const SourceSink& sink,
               const HelperClientEnv& env)
      : flags_(flags), voice_(voice), sink_(sink), env_(env) {}

  void run() {
    while (!flags_.stop.load()) pass();
  }

 private:
  std::uint64_t now() const { return env_.clock.now_ms(); }
  void sleep(std::uint64_t ms) { env_.clock.sleep_ms(ms); }

  void status_once(std::string_view key, StatusCode code, std::string_view message) {
    // The same status key is sent once until last_status_key is reset. pass and session() reset it
    // so the status can be shown again after a redetect, a disable or a new session.
    if (state_.last_status_key == key) return;
    state_.last_status_key = std::string(key);
    sink_(usb_receiver_status_event(code, message));
  }

  // The 2 s wait of step 8, cut short by `stop` or `redetect`; then armed for the next pass.
  void wait_and_arm() {
    for (std::uint64_t waited = 0; waited < kHelperWaitMs; waited += kHelperWaitSliceMs) {
      if (flags_.stop.load() || flags_.redetect.load()) break;
      sleep(kHelperWaitSliceMs);
    }
    state_.armed = true;
  }

  // HelperClientState carries over from pass to pass. failed is cleared only by a redetect, by an
  // absence that lasts kHelperAbsentResetMs, or by re-arming after a disable. retry_at holds back
  // a session until its time.
  void pass() {
    if (flags_.redetect.exchange(false)) {
      state_.last_status_key.reset();
      state_.clear_failure();
    }
    const std::uint64_t t = now();
    const bool present = usb_receiver_present(env_.devices);
    observe_receiver(state_, present, t);

    if (!flags_.enabled.load()) {
      state_.last_status_key.reset();
      state_.enabled_since.reset();
      state_.armed = false;
      sleep(kHelperIdleSleepMs);
      return;
    }
    // Each enable must settle for kHelperEnableSettleMs, and each session end must be followed by
    // a gap of kHelperSessionGapMs, before anything else happens.
    if (!state_.enabled_since) state_.enabled_since = t;
    if (t - *state_.enabled_since < kHelperEnableSettleMs ||
        (state_.last_session_end && t - *state_.last_session_end < kHelperSessionGapMs)) {
      sleep(kHelperIdleSleepMs);
      return;
    }
    // armed becomes false only while disabled. The first pass after re-enabling just clears the
    // old state and returns, and the next pass may start a session.
    if (!state_.armed) {
      state_.last_status_key.reset();
      state_.clear_failure();
      state_.armed = true;
      return;
    }
    // present_since is set because observe_receiver ran with present true. The receiver must also
    // have been present for kHelperPresentSettleMs.
    if (present && !state_.failed && (!state_.retry_at || t >= *state_.retry_at) &&
        t - *state_.present_since >= kHelperPresentSettleMs) {
      session();
      return;
    }
    if (!present) status_once("absent", StatusCode::WaitingForDevice, usb_receiver_msg::kWaitingForReceiver);
    wait_and_arm();
  }

  // A daemon caught starting is asked again for a moment before it counts as missing.
  UniqueFd connect() {
    bool starting = false;
    UniqueFd socket = connect_daemon(env_.socket_path, env_.daemon_uid, flags_.stop, starting);
    // Only a daemon caught starting is asked again, one slice at a time, for up to
    // kHelperDaemonStartingMs.
    for (std::uint64_t waited = 0; !socket.valid() && starting && waited < kHelperDaemonStartingMs;
         waited += kHelperWaitSliceMs) {
      if (flags_.stop.load()) break;
      sleep(kHelperWaitSliceMs);
      socket = connect_daemon(env_.socket_path, env_.daemon_uid, flags_.stop, starting);
    }
    return socket;
  }

  void session() {
    UniqueFd socket = connect();
    if (!socket.valid()) {
      if (flags_.stop.load()) return;  // given up for `stop`, not because the daemon is missing
      status_once("helper_missing", StatusCode::DriverInterfaceInactive, usb_receiver_msg::kHelperMissing);
      wait_and_arm();
      return;
    }
    // A redetect from before the connect is used up here, so converse does not end at once because
    // of it.
    flags_.redetect.exchange(false);
    state_.last_status_key.reset();
    // The receive time-out bounds each recv, so converse regularly gets back to its flag checks,
    // pings and voice requests.
    set_timeout(socket.get(), SO_RCVTIMEO, env_.receive_wait_ms);
    set_timeout(socket.get(), SO_SNDTIMEO, kHelperSendTimeoutMs);
    // Requests are written on a second descriptor for the same socket. If it cannot be made, the
    // session counts as failed with no retry time.
    UniqueFd writer(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer.valid()) {
      state_.failed = true;
      state_.retry_at.reset();
      return;
    }

    HelperSessionReader reader(sink_);
    const SessionEnd end =
        flags_.stop.load() ? SessionEnd::Requested : converse(socket.get(), writer.get(), reader);

    (void)write_request(writer.get(), HelperRequest{HelperRequest::Shutdown{}});
    sink_(SessionEndedEvent{});
    if (reader.ready_seen()) state_.retried = false;
    // Every session ends as failed. It is retried once, after kHelperTimeoutRetryMs or
    // kHelperRetryMs, only when the last error names an IO, NO_DEVICE or TIMEOUT error. Another
    // retry is allowed only after a session that reached Ready.
    state_.failed = true;
    state_.retry_at.reset();
    const std::uint64_t t = now();
    const auto& detail = reader.last_error_detail();
    if (detail && !state_.retried &&
        (contains(*detail, "LIBUSB_ERROR_IO") || contains(*detail, "LIBUSB_ERROR_NO_DEVICE") ||
         contains(*detail, "LIBUSB_ERROR_TIMEOUT"))) {
      state_.retry_at =
          t + (contains(*detail, "LIBUSB_ERROR_TIMEOUT") ? kHelperTimeoutRetryMs : kHelperRetryMs);
      state_.retried = true;
      state_.failed = false;
    }
    state_.last_session_end = t;
    // A session that broke off without any error line, and not because of stop, gets a
    // read-stopped status.
    if (!detail && end == SessionEnd::Error && !flags_.stop.load())
      sink_(usb_receiver_status_event(StatusCode::IoError, usb_receiver_msg::kReadStopped));
    state_.armed = true;
  }

  SessionEnd converse(int socket, int writer, HelperSessionReader& reader) {
    // The first ping goes out at once.
    std::uint64_t last_ping = now() - 5'000;
    char buffer[kHelperReadBufferBytes];
    while (true) {
      if (!flags_.enabled.load() || flags_.redetect.load()) return SessionEnd::Requested;
      if (now() - last_ping >= kHelperPingMs) {
        // A failed ping means the daemon may be gone; drain still handles what it wrote before.
        if (!write_request(writer, HelperRequest{HelperRequest::Ping{}})) return drain(socket, reader);
        last_ping = now();
      }
      // All queued voice wishes are sent, in order. After a failed write the rest stay queued, and
      // the next failed ping ends the session.
      while (const auto wanted = voice_.try_receive()) {
        if (!write_request(writer, HelperRequest{HelperRequest::SetVoice{*wanted}})) break;
      }
      // Buffered lines are handled before recv, so a read holding several lines is worked off one
      // line per loop.
      auto line = reader.take_line();
      if (!line) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == ECONNRESET) return drain(socket, reader);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          // With timeout_advances_clock set, each receive time-out also advances env_.clock by
          // kHelperReceiveTimeoutMs.
          if (env_.timeout_advances_clock) sleep(kHelperReceiveTimeoutMs);
          if (flags_.stop.load()) return SessionEnd::Requested;
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return SessionEnd::Error;
        if (!reader.append({buffer, static_cast<std::size_t>(n)})) return SessionEnd::Error;
        line = reader.take_line();
      }
      if (line && !reader.handle_line(*line)) return SessionEnd::Error;
      if (flags_.stop.load()) return SessionEnd::Requested;
    }
  }

  // The daemon went away: the lines it wrote before (its last error above all) are still read and
  // handled, so a write that fails first or a reset for our unread requests does not lose them.
  SessionEnd drain(int socket, HelperSessionReader& reader) {
    char buffer[kHelperReadBufferBytes];
    while (true) {
      while (auto line = reader.take_line()) {
        if (!reader.handle_line(*line)) return SessionEnd::Error;
      }
      // Reads do not wait, so the first empty read, EAGAIN or a closed socket ends the drain.
      // Every way out of drain returns Error.
      const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == ECONNRESET)) continue;
      if (n <= 0 || !reader.append({buffer, static_cast<std::size_t>(n)})) return SessionEnd::Error;
    }
  }

  UsbHelperFlags& flags_;
  Channel<bool>& voice_;
  const SourceSink& sink_;
  const HelperClientEnv& env_;
  HelperClientState state_;
};

}  // namespace

void run_helper_client(UsbHelperFlags& flags, Channel<bool>& voice, const SourceSink& sink,
                       const HelperClientEnv& env) {
  HelperClient(flags, voice, sink, env).run();
}

// The flags, the voice channel and the sender cell are shared between the thread and the handle.
// The sink and the thread keep controls and env by reference, so both must outlive the thread.
void start_usb_receiver_source(SourceControls& controls, const HelperClientEnv& env) {
  auto flags = std::make_shared<UsbHelperFlags>();
  auto voice = std::make_shared<Channel<bool>>();
  auto cell = std::make_shared<VoiceSenderCell>();
  SourceSink sink = [&controls, cell](SourceEvent event) {
    on_usb_receiver_event(controls, *cell, std::move(event));
  };
  std::thread thread([flags, voice, sink = std::move(sink), &env] {
    // The system shows 15 bytes of a thread's name (a longer one is refused): "zentravox-mac-h".
    pthread_setname_np(pthread_self(), std::string(kHelperClientThreadName.substr(0, 15)).c_str());
    run_helper_client(*flags, *voice, sink, env);
  });
  // The thread may already be sending events. Until the cell is filled, answer_own_source finds it
  // empty and sends no voice decision.
  cell->fill(std::make_shared<UsbVoiceSender>(voice));
  controls.set_usb_helper(std::make_shared<UsbHelperHandle>(flags, voice, std::move(thread)));
  // The engine lock is held while update_usb_receiver_enabled takes the helper mutex, so the
  // enabled flag matches the library as it is now.
  auto engine = controls.engine.lock();
  update_usb_receiver_enabled(engine->library, controls);
}

}  // namespace zx
