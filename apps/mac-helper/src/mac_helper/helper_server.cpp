/*
 * Runs the daemon's Unix socket server: set_up binds the listener, serve accepts connections one
 * at a time, and serve_connection passes each through the peer check and the installation check
 * before run_session. A session starts the collector and hands its output to a relay thread. That
 * thread shares the SessionWriter lock and the SessionFlags with the session, which reads client
 * requests, answers pings and forwards voice changes as single bytes. The session ends in a fixed
 * order: stop flag, "X", reap or kill, close the reaped pipe, join the relay.
 * last_session_start_ms_ is the only state kept between sessions.
 */
#include "mac_helper/helper_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "helper/helper_protocol.hpp"
#include "mac_helper/collector_relay.hpp"
#include "mac_helper/install_check.hpp"
#include "mac_helper/line_reader.hpp"
#include "process/spawn.hpp"
#include "util/utf8.hpp"

namespace zx {

namespace {

// Splits milliseconds into timeval seconds and microseconds: 1500 ms becomes 1 s and 500000 µs.
void set_timeout(int fd, int option, std::uint64_t ms) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(ms / 1000);
  value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

// F_DUPFD_CLOEXEC gives a second descriptor on the same socket that a spawned child does not
// inherit; when fcntl fails the UniqueFd holds -1 and is invalid.
UniqueFd duplicate(int fd) {
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// The collector's standard input is non-blocking: a collector that takes no byte within `wait_ms` fails
// the write, so the session ends through its normal end (and the kill path) instead of sticking here.
bool write_byte(UniqueFd& input, char byte, std::uint64_t wait_ms) {
  // The deadline is on the steady clock, so a wall-clock change cannot stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    const ssize_t n = ::write(input.get(), &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Example: with 500 ms allowed and 480 ms spent, poll waits at most 20 ms; at zero or less
      // left the write fails.
      if (left.count() <= 0) return false;
      pollfd writable{input.get(), POLLOUT, 0};
      // EINTR from poll just loops back to try the write again; any other poll error fails.
      if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) return false;
      continue;
    }
    // Any other write error, or a write of zero bytes, fails at once.
    return false;
  }
}

bool make_non_blocking(int fd) {
  const int mode = ::fcntl(fd, F_GETFL);
  return mode >= 0 && ::fcntl(fd, F_SETFL, mode | O_NONBLOCK) == 0;
}

}  // namespace

// Removing an old socket file first lets bind reuse the path; ignoring SIGPIPE makes a write to a
// departed client return an error instead of ending the daemon.
bool HelperServer::set_up() {
  ::unlink(config_.socket_path.c_str());
  ::signal(SIGPIPE, SIG_IGN);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL, so a path exactly as long as sun_path is
  // refused.
  if (config_.socket_path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, config_.socket_path.c_str(), config_.socket_path.size() + 1);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  if (::listen(fd.get(), SOMAXCONN) != 0) return false;
  // Who may use a connection is the peer check's decision, not the file mode's.
  while (::chmod(config_.socket_path.c_str(), 0666) != 0 && errno == EINTR) {
  }
  // listener_ is set only after bind and listen succeed.
  listener_ = std::move(fd);
  log_.append_capture_log("helper started");
  return true;
}

void HelperServer::serve(const std::atomic<bool>* stop) {
  while (stop == nullptr || !*stop) {
    // Connections are served inline, so a second client waits in the listen backlog until the
    // current session ends, and stop is checked only after that.
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // interrupted or a failed accept: accept again
    serve_connection(UniqueFd(fd));
  }
}

bool HelperServer::peer_allowed(int fd) const {
  // SO_PEERCRED stands in for getpeereid.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  // Root peers are refused even when root is the console user.
  if (peer.uid == 0) return false;
  // The peer must match the console user's uid; with no console user every peer is refused.
  const auto console = console_.console_user_uid();
  return console && *console == peer.uid;
}

bool HelperServer::installation_safe() const {
  // All three must pass: the folder as a directory, the collector and the library as regular
  // files, each owned by owner_uid with no group or other write bit.
  return check_root_owned(config_.install_dir, true, config_.owner_uid) &&
         check_root_owned(config_.collector_path(), false, config_.owner_uid) &&
         check_root_owned(config_.libusb_path(), false, config_.owner_uid);
}

void HelperServer::serve_connection(UniqueFd connection) {
  if (!peer_allowed(connection.get())) return;
  if (!installation_safe()) {
    // No session writer exists yet, so the single "verify" error event goes out through a
    // duplicate under a throwaway lock, and no session starts.
    UniqueFd writer = duplicate(connection.get());
    if (!writer.valid()) return;
    std::mutex lock;
    SessionWriter(lock).write_line(writer.get(),
                                   write_helper_event({HelperEvent::Error{"verify", kVerifyFailedDetail}}));
    return;
  }
  run_session(std::move(connection));
}

void HelperServer::run_session(UniqueFd connection) {
  Clock& clock = *config_.clock;
  // The receive time-out bounds each read_line call, so the loop returns to its idle and running
  // checks about every 200 ms with the defaults.
  set_timeout(connection.get(), SO_RCVTIMEO, config_.receive_timeout_ms);
  set_timeout(connection.get(), SO_SNDTIMEO, config_.send_timeout_ms);
  // The relay thread gets event_writer, the session keeps reply_writer for pongs, and connection
  // itself stays for reading.
  UniqueFd event_writer = duplicate(connection.get());
  UniqueFd reply_writer = duplicate(connection.get());
  if (!event_writer.valid() || !reply_writer.valid()) return;

  if (last_session_start_ms_) {
    // Example: spacing 5000 ms, previous start at 10000, now 12000: elapsed is 2000, so the
    // session sleeps 3000 ms; the first session skips this because the optional is empty.
    const std::uint64_t elapsed = clock.now_ms() - *last_session_start_ms_;
    if (elapsed < config_.session_spacing_ms) {
      const std::uint64_t remaining = config_.session_spacing_ms - elapsed;
      log_.append_capture_log("session throttled: waiting " + std::to_string(remaining) +
                              " ms before next capture");
      clock.sleep_ms(remaining);
    }
  }
  // Stamped after any wait, so spacing is measured between actual starts.
  last_session_start_ms_ = clock.now_ms();
  log_.append_capture_log("session start");

  // Closed once the collector has exited; that bounds the relay like the rest of the session end.
  int reaped[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of the collector, so the child does not hold the write end open
  // and reaped_writer's reset alone closes it.
  if (::pipe2(reaped, O_CLOEXEC) != 0) return;
  UniqueFd reaped_reader(reaped[0]);
  UniqueFd reaped_writer(reaped[1]);
  // The collector gets no arguments and the PATH and LANG entries; if it cannot start, the session
  // returns with nothing sent to the client.
  auto child = ChildProcess::start(config_.collector_path(), {}, {"PATH=/usr/bin:/bin", "LANG=en_US.UTF-8"});
  if (!child) return;
  // Without it a write could wait for the collector for ever; the collector then never gets "X".
  if (child->input().valid() && !make_non_blocking(child->input().get())) child->input().reset();

  std::mutex write_lock;
  SessionWriter writer(write_lock);
  SessionFlags flags;
  // The collector's output moves to the relay thread; writer, flags and the log are passed by
  // reference and outlive the thread because join comes before this function returns.
  std::thread relay(relay_collector_output, child->take_output(), std::move(reaped_reader),
                    std::move(event_writer), std::ref(writer), std::ref(flags), std::ref(log_),
                    std::cref(config_));

  std::uint64_t last_activity = clock.now_ms();
  LineReader reader(connection.get());
  while (flags.running) {
    // Example with the 6000 ms limit: last activity at 1000 ends the session once now passes 7000.
    if (clock.now_ms() - last_activity > config_.idle_limit_ms) break;
    const auto read = reader.read_line();
    // A time-out only loops back, so a cleared running flag ends the loop within about one receive
    // time-out.
    if (read.status == LineReader::Status::kTimeout) continue;
    // End of stream, a read error, an over-long line or invalid UTF-8 ends the session.
    if (read.status != LineReader::Status::kLine || !is_valid_utf8(read.line)) break;
    const std::string_view line = trim_white_space(read.line);
    if (line.empty()) continue;
    const auto request = read_helper_request(line);
    if (!request) continue;  // dropped: no answer, no activity
    // Shutdown leaves before the activity stamp and ends through the normal session end below.
    if (std::holds_alternative<HelperRequest::Shutdown>(request->value)) break;
    last_activity = clock.now_ms();
    if (std::holds_alternative<HelperRequest::Ping>(request->value)) {
      // The pong reports the readiness flags as the relay last set them.
      const HelperEvent pong{HelperEvent::Pong{kHelperProtocolVersion, flags.keys_ready, flags.voice_ready}};
      if (!writer.write_line(reply_writer.get(), write_helper_event(pong))) break;
      continue;
    }
    // Only SetVoice remains here: active sends 'S' to the collector, inactive 'T'.
    const bool active = std::get<HelperRequest::SetVoice>(request->value).active;
    if (child->input().valid() &&
        !write_byte(child->input(), active ? 'S' : 'T', config_.collector_write_wait_ms)) {
      // A collector that takes no byte within collector_write_wait_ms ends the session.
      flags.running = false;
      break;
    }
  }

  // Session end, in order: stop flag, "X", wait (then SIGKILL), join, log, close.
  flags.running = false;
  if (child->input().valid()) {
    // 'X' is tried even after earlier failures; its result is not needed because the wait below
    // kills a collector that does not exit.
    write_byte(child->input(), 'X', config_.collector_write_wait_ms);
    child->input().reset();
  }
  const std::uint64_t stop_start = clock.now_ms();
  // With the defaults this polls every 50 ms for up to 8000 ms, about 160 polls, before the kill.
  while (!child->try_reap()) {
    if (clock.now_ms() - stop_start >= config_.collector_stop_wait_ms) {
      child->kill_and_reap();
      break;
    }
    clock.sleep_ms(config_.collector_poll_ms);
  }
  // The write end closes only after the collector is reaped and before join, so join cannot wait
  // on output held open by something the collector left behind.
  reaped_writer.reset();
  relay.join();
  log_.append_capture_log("session end");
}

void run_helper_server(const HelperConfig& config, const ConsoleUser& console) {
  // HelperServer keeps references to config, console and log, so all three live in this frame for
  // as long as the server runs.
  CaptureLog log(config);
  HelperServer server(config, console, log);
  if (!server.set_up()) return;
  server.serve();
}

}  // namespace zx
