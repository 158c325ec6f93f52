/*
 * Runs the phone server. start binds a listener, first on the preferred port and then on the fixed
 * range, marks the shared PhoneServerState running, and starts an input worker thread and an
 * accept thread that share one PhoneInputQueue. The accept loop polls a non-blocking listener and
 * takes one of kMaxOpenConnections slots with a compare-exchange. It hands each socket to a
 * detached thread running serve_phone_connection, which upgrades the connection to WebSocket,
 * registers it in the registry and writer map, runs the session and then unregisters it. stop
 * undoes this in a fixed order: set stopping, close every writer, join the accept thread, wait for
 * live sessions, then stop and join the input worker.
 */
#include "server/phone_server.hpp"

#include "input/input_handlers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "base/errno_text.hpp"
#include "base/log.hpp"
#include "json/json_writer.hpp"
#include "session/phone_messages.hpp"
#include "util/message_template.hpp"
#include "websocket/ws_handshake.hpp"

namespace zx {
namespace {

// Linux thread names hold at most 15 characters before the terminator, so longer names are cut
// here; for example "quobble-conn-8765" (17 characters) becomes "quobble-conn-87".
void name_this_thread(std::string name) {
  if (name.size() > 15) name.resize(15);
  ::pthread_setname_np(::pthread_self(), name.c_str());
}

struct BindAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  bool unspecified = false;
};

// Tries IPv4 text first, then IPv6. Text that is neither gives nothing, which bind_listener
// reports as an invalid address; names are never resolved.
std::optional<BindAddress> parse_bind_address(const std::string& text, std::uint16_t port) {
  BindAddress out;
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    auto* a = reinterpret_cast<sockaddr_in*>(&out.storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr = v4;
    out.length = sizeof(sockaddr_in);
    out.unspecified = v4.s_addr == htonl(INADDR_ANY);
    return out;
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&out.storage);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = v6;
    out.length = sizeof(sockaddr_in6);
    out.unspecified = IN6_IS_ADDR_UNSPECIFIED(&v6);
    return out;
  }
  return std::nullopt;
}

std::expected<UniqueFd, std::string> bind_listener(const std::string& address, std::uint16_t port) {
  auto parsed = parse_bind_address(address, port);
  if (!parsed) return std::unexpected(fill_message("invalid address: {}", address));
  // The socket family follows the parsed address, so IPv6 text gives an IPv6 listener.
  UniqueFd fd(::socket(parsed->storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::unexpected(errno_text(errno));
  const int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&parsed->storage), parsed->length) != 0) {
    return std::unexpected(errno_text(errno));
  }
  // Port 0 asks the kernel for any free port; local_port reads the chosen one back afterwards.
  if (::listen(fd.get(), 128) != 0) return std::unexpected(errno_text(errno));
  return fd;
}

// The port is 0 only because parsing needs one; the answer says whether the address is a wildcard.
bool bind_is_unspecified(const std::string& address) {
  auto parsed = parse_bind_address(address, 0);
  return parsed && parsed->unspecified;
}

// Reads the bound port back, which matters when port 0 was requested. Any family other than IPv4
// is read as IPv6.
std::optional<std::uint16_t> local_port(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return std::nullopt;
  if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
}

// Returns the printable peer and writes its port through `port`. IPv6 text is bracketed, as in
// [::1]:50000, so the colon before the port stays unambiguous.
PhonePeer describe_peer(const sockaddr_storage& storage, std::uint16_t& port) {
  PhonePeer peer;
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
    peer.loopback = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    peer.text = std::string(text) + ":" + std::to_string(port);
  } else if (storage.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
    const bool mapped_loopback = IN6_IS_ADDR_V4MAPPED(&a->sin6_addr) && a->sin6_addr.s6_addr[12] == 127;
    peer.loopback = IN6_IS_ADDR_LOOPBACK(&a->sin6_addr) || mapped_loopback;
    peer.text = "[" + std::string(text) + "]:" + std::to_string(port);
  } else {
    peer.text = "unknown";
  }
  return peer;
}

// These accept4 errors concern a single pending connection or an interrupted call. The accept loop
// logs them and keeps listening instead of ending.
bool is_single_connection_error(int err) {
  return err == ECONNRESET || err == ECONNABORTED || err == ETIMEDOUT || err == EINTR || err == EPROTO;
}

// A zero duration leaves that timeout as it was rather than disabling it. For example, 5000 ms
// becomes 5 s and 0 µs, and 1250 ms becomes 1 s and 250000 µs.
void set_timeouts(int fd, std::uint64_t read_ms, std::uint64_t write_ms) {
  const auto set = [&](int option, std::uint64_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
  };
  if (read_ms) set(SO_RCVTIMEO, read_ms);
  if (write_ms) set(SO_SNDTIMEO, write_ms);
}

// Releases the accept loop's slot however the connection ends.
struct SlotRelease {
  // serve_phone_connection builds this first, so the slot taken by the accept loop's
  // compare-exchange is returned on every return path.
  PhoneServerState& state;
  ~SlotRelease() { state.open_connections.fetch_sub(1); }
};

// Counts a session from its upgrade until its last status call.
struct LiveSession {
  // live_sessions is raised by hand just before this is built; the destructor lowers it again,
  // which is the count wait_for_sessions_to_end polls.
  PhoneServerState& state;
  ~LiveSession() { state.live_sessions.fetch_sub(1); }
};

// Sessions see the stop on their next read (every 250 ms); this bounds a stop that one cannot end.
constexpr auto kSessionsEndWait = std::chrono::seconds(3);

// Polls every 10 ms for up to kSessionsEndWait. On timeout it logs how many sessions are still
// live and returns, so stop goes on to stop the input worker anyway.
void wait_for_sessions_to_end(PhoneServerState& state) {
  const auto deadline = std::chrono::steady_clock::now() + kSessionsEndWait;
  while (state.live_sessions.load() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      log(LogLevel::Warn, kPhoneServerTarget,
          fill_message("停止时仍有 {} 个连接未结束", {std::to_string(state.live_sessions.load())}));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Copies the shared pointers under the mutex so that sends and closes run without holding it. A
// writer erased meanwhile stays alive through the copy.
std::vector<std::shared_ptr<ConnectionWriter>> all_writers(PhoneServerState& state) {
  std::lock_guard lock(state.writers_mutex);
  std::vector<std::shared_ptr<ConnectionWriter>> out;
  out.reserve(state.writers.size());
  for (const auto& [id, writer] : state.writers) out.push_back(writer);
  return out;
}

// Raises the disconnect generation, then closes every writer without waiting on its peer, `farewell`
// first where it fits. Writers that are free go first, so that a phone that reads never waits behind
// peers that do not.
void close_every_connection(PhoneServerState& state, std::string_view farewell) {
  // The generation rises before any close, so a session ended by this close finds a changed
  // generation when serve_phone_connection compares it.
  state.disconnect_generation.fetch_add(1);
  std::vector<std::shared_ptr<ConnectionWriter>> busy;
  for (const auto& writer : all_writers(state)) {
    // Writers whose close_if_idle returns false are collected and closed in a second pass.
    if (!writer->close_if_idle(farewell)) busy.push_back(writer);
  }
  for (const auto& writer : busy) writer->close_without_waiting(farewell);
}

// The compact JSON of a "server_closing" event with an empty object payload.
std::string server_closing_text() {
  return json_to_compact(build_event("server_closing", nlohmann::json::object()));
}

}  // namespace

PhoneServer::PhoneServer(std::shared_ptr<PhoneServerState> state) : state_(std::move(state)) {}

// Destruction stops the server, so its threads are joined while state_ is still held; stop returns
// at once when the server is not running.
PhoneServer::~PhoneServer() {
  stop();
}

// handles_mutex_ is held for the whole start, so a concurrent start or stop waits. A start on a
// running server returns the current pairing information without binding again.
std::expected<PhoneRemoteStatus, std::string> PhoneServer::start() {
  std::lock_guard handles_lock(handles_mutex_);
  PhoneServerState& state = *state_;
  if (handles_) return lan_pairing_info(state);
  std::uint16_t preferred = 0;
  {
    std::lock_guard lock(state.config_mutex);
    // preferred_port is copied under config_mutex; 0 lets the kernel pick the port.
    preferred = state.config.preferred_port;
  }
  // Records the message as the last error and notifies the listener before returning it, so the
  // status shows why the server is not running.
  const auto fail_bind = [&](std::string message) -> std::expected<PhoneRemoteStatus, std::string> {
    state.set_last_error(message);
    state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
    return std::unexpected(std::move(message));
  };
  UniqueFd listener;
  if (preferred == 0) {
    auto bound = bind_listener(state.bind_addr, 0);
    if (!bound) return fail_bind(fill_message("绑定端口失败：{}", bound.error()));
    listener = std::move(*bound);
  } else {
    // Candidate order is the preferred port, then kFirstPhonePort to kLastPhonePort without it.
    // For example, 8770 gives 8770, 8765–8769, 8771–8785: 21 tries in all. A preferred port of
    // 9000 gives 22.
    std::vector<std::uint16_t> candidates{preferred};
    for (std::uint16_t p = kFirstPhonePort; p <= kLastPhonePort; ++p) {
      if (p != preferred) candidates.push_back(p);
    }
    const bool probe = bind_is_unspecified(state.bind_addr);
    // Only the failure of the last candidate tried reaches the final message.
    std::string last_failure;
    for (std::uint16_t candidate : candidates) {
      if (probe) {
        auto probe_listener = bind_listener("127.0.0.1", candidate);
        if (!probe_listener) {
          last_failure = fill_message("{}: 本机地址 127.0.0.1 已被其他程序占用", std::to_string(candidate));
          continue;
        }
      }
      auto bound = bind_listener(state.bind_addr, candidate);
      if (!bound) {
        last_failure = fill_message("{}: {}", {std::to_string(candidate), bound.error()});
        continue;
      }
      listener = std::move(*bound);
      break;
    }
    // The listener is still invalid only when every candidate failed.
    if (!listener.valid()) {
      return fail_bind(fill_message("端口 {} 和 {}–{} 都被占用（{}）",
                                    {std::to_string(preferred), std::to_string(kFirstPhonePort),
                                     std::to_string(kLastPhonePort), last_failure}));
    }
  }
  // Past the bind, a failure still leaves the server stopped with its message as the last error.
  const auto fail_after_bind = [&](std::string message) -> std::expected<PhoneRemoteStatus, std::string> {
    // The thread-start failures below come after running and port are set, so both are cleared
    // here.
    state.running.store(false);
    state.port.store(0);
    return fail_bind(std::move(message));
  };
  const auto port = local_port(listener.get());
  if (!port) return fail_after_bind(fill_message("无法获取监听端口：{}", errno_text(errno)));
  // A non-blocking listener lets the accept loop check stopping between accept4 calls instead of
  // sitting inside accept.
  const int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail_after_bind(fill_message("设置监听失败：{}", errno_text(errno)));
  }
  // Landing on a port other than the preferred one is only logged, not treated as a failure.
  if (preferred != 0 && *port != preferred) {
    log(LogLevel::Warn, kPhoneServerTarget,
        fill_message("端口 {} 已被占用，改用 {}", {std::to_string(preferred), std::to_string(*port)}));
  }
  // stopping is cleared before running is set and the threads start; otherwise the accept loop
  // would exit at once on the flag left by the last stop.
  state.stopping.store(false);
  state.port.store(*port);
  state.running.store(true);
  state.clear_last_error();
  // One queue serves the input worker, the accept thread and every connection thread. Each thread
  // also holds state_ by shared pointer, so the state lives as long as any of them runs.
  auto queue = std::make_shared<PhoneInputQueue>(kPhoneInputQueueSlots);
  Handles handles;
  handles.queue = queue;
  try {
    handles.input_thread = std::thread([state = state_, queue] {
      name_this_thread("quobble-input");
      run_input_worker(*queue, *state);
    });
  } catch (const std::system_error& e) {
    return fail_after_bind(fill_message("启动输入线程失败：{}", e.what()));
  }
  try {
    // The listener moves into the accept thread, which owns it from here on; the lambda is mutable
    // so it can move its captures on into accept_phone_connections.
    handles.accept_thread = std::thread([listener = std::move(listener), state = state_, queue]() mutable {
      name_this_thread("quobble-accept");
      accept_phone_connections(std::move(listener), std::move(state), std::move(queue));
    });
  } catch (const std::system_error& e) {
    // The input worker is already running when the accept thread fails to start, so it is told to
    // stop and joined before the failure is returned.
    queue->send(PhoneInputCommand{PhoneInputCommand::Kind::Stop, {}, nullptr, 0});
    handles.input_thread.join();
    return fail_after_bind(fill_message("启动监听线程失败：{}", e.what()));
  }
  // handles_ is set only once both threads run; start and stop both decide by whether it is
  // present.
  handles_ = std::move(handles);
  log(LogLevel::Info, kPhoneServerTarget, fill_message("服务已启动，端口 {}", std::to_string(*port)));
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
  return lan_pairing_info(state);
}

void PhoneServer::stop() {
  std::optional<Handles> handles;
  {
    std::lock_guard lock(handles_mutex_);
    // Swapping handles_ out under the lock means only one caller carries out the stop; any later
    // call finds nothing and returns.
    handles.swap(handles_);
  }
  if (!handles) return;
  PhoneServerState& state = *state_;
  // stopping is set first. The accept loop checks it on each pass, and a session registering after
  // this sees it and ends.
  state.stopping.store(true);
  // "server_closing" and the close frame in one step per phone, neither waiting on a peer that does not
  // read: the stop (quit, switching off, a port change, a restart) is never held up by one.
  close_every_connection(state, server_closing_text());
  // The accept thread is joined before the wait for sessions, so no new connection thread is
  // spawned while waiting.
  if (handles->accept_thread.joinable()) handles->accept_thread.join();
  // Before the input worker stops, so that it still hears each connection close and lets go of its keys.
  wait_for_sessions_to_end(state);
  (void)handles->queue->send(PhoneInputCommand{PhoneInputCommand::Kind::Stop, {}, nullptr, 0});
  // running and port are cleared only after the input worker has been joined.
  if (handles->input_thread.joinable()) handles->input_thread.join();
  state.running.store(false);
  state.port.store(0);
  log(LogLevel::Info, kPhoneServerTarget, "服务已停止");
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
}

// The queue pointer is copied under the lock and used outside it; a stopped server drops the
// notice.
void PhoneServer::notify_voice_switched_off() {
  std::shared_ptr<PhoneInputQueue> queue;
  {
    std::lock_guard lock(handles_mutex_);
    if (handles_) queue = handles_->queue;
  }
  if (queue) (void)queue->send(PhoneInputCommand{PhoneInputCommand::Kind::VoiceSwitchedOff, {}, nullptr, 0});
}

// Builds the state with the resolved host name, installs the input handlers, and returns a server
// that is not yet started.
std::unique_ptr<PhoneServer> new_phone_server_state(DesktopConfig config, std::filesystem::path config_path,
                                                    std::shared_ptr<PhoneInputHost> input_host,
                                                    std::shared_ptr<PhoneVoiceHost> voice_host,
                                                    Clock& clock) {
  auto state =
      std::make_shared<PhoneServerState>(std::move(config), std::move(config_path), std::move(input_host),
                                         std::move(voice_host), clock, phone_host_name());
  state->input_handlers = phone_input_handlers();
  return std::make_unique<PhoneServer>(std::move(state));
}

std::expected<PhoneRemoteStatus, std::string> start_phone_server(PhoneServer& server) {
  return server.start();
}

void stop_phone_server(PhoneServer& server) {
  server.stop();
}

void notify_voice_switched_off(PhoneServer& server) {
  server.notify_voice_switched_off();
}

// An empty farewell closes every connection without a server_closing message. The generation rise
// still tells each ending session it was closed from here.
void disconnect_all_phones(PhoneServerState& state) {
  close_every_connection(state, {});
}

// The message is serialised once and sent to every writer. Send results are ignored, so one
// failing phone does not keep the others from receiving it.
void broadcast_event(PhoneServerState& state, const nlohmann::json& message) {
  const std::string text = json_to_compact(message);
  for (const auto& writer : all_writers(state)) (void)writer->send_text(text);
}

void broadcast_apps_changed(PhoneServerState& state) {
  nlohmann::json apps;
  {
    std::lock_guard lock(state.config_mutex);
    apps = apps_list(state.config.apps);
  }
  // Only paired phones learn what the computer offers.
  const std::string text =
      json_to_compact(build_event("apps_changed", nlohmann::json{{"apps", std::move(apps)}}));
  // Paired ids are gathered under registry_mutex and writers under writers_mutex, one lock at a
  // time and never nested.
  std::vector<std::uint64_t> paired;
  {
    std::lock_guard lock(state.registry_mutex);
    for (const auto& [id, entry] : state.registry) {
      if (entry.authed) paired.push_back(id);
    }
  }
  std::vector<std::shared_ptr<ConnectionWriter>> writers;
  {
    std::lock_guard lock(state.writers_mutex);
    for (auto id : paired) {
      // A paired connection may already be gone from writers; find skips it.
      if (const auto w = state.writers.find(id); w != state.writers.end()) writers.push_back(w->second);
    }
  }
  for (const auto& writer : writers) (void)writer->send_text(text);
}

void accept_phone_connections(UniqueFd listener, std::shared_ptr<PhoneServerState> state,
                              std::shared_ptr<PhoneInputQueue> queue) {
  // Each pass checks stopping, so the thread ends within about kAcceptPollMs (30 ms) of a stop
  // while no connection is pending.
  while (true) {
    if (state->stopping.load()) return;
    sockaddr_storage peer_address{};
    socklen_t length = sizeof peer_address;
    UniqueFd socket(
        ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer_address), &length, SOCK_CLOEXEC));
    if (!socket.valid()) {
      const int err = errno;
      // Nothing is pending on the non-blocking listener, so the loop sleeps kAcceptPollMs and
      // tries again.
      if (err == EAGAIN || err == EWOULDBLOCK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPollMs));
        continue;
      }
      if (is_single_connection_error(err)) {
        log(LogLevel::Warn, kPhoneServerTarget,
            fill_message("单个连接握手前断开，继续监听: {}", errno_text(err)));
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptPollMs));
        continue;
      }
      // Any other error ends the loop and marks the server not running with the error. handles_ is
      // left as it is, so a later stop still joins the threads.
      log(LogLevel::Error, kPhoneServerTarget, fill_message("监听中断: {}", errno_text(err)));
      state->set_last_error(fill_message("监听中断：{}", errno_text(err)));
      state->running.store(false);
      state->notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
      return;
    }
    std::uint16_t peer_port = 0;
    PhonePeer peer = describe_peer(peer_address, peer_port);
    // Takes a slot with a compare-exchange loop. On failure `open` is reloaded with the current
    // count, and the loop gives up once it reaches kMaxOpenConnections (8). For example, with 7
    // open one thread moves the count to 8, and the next sees 8 and refuses.
    std::uint32_t open = state->open_connections.load();
    bool taken = false;
    while (open < kMaxOpenConnections) {
      if (state->open_connections.compare_exchange_weak(open, open + 1)) {
        taken = true;
        break;
      }
    }
    if (!taken) {
      log(LogLevel::Warn, kPhoneServerTarget,
          fill_message("握手前并发连接数已满（{}），拒绝 {}",
                       {std::to_string(kMaxOpenConnections), peer.text}));
      ::shutdown(socket.get(), SHUT_RDWR);
      // The refused socket was shut down above and is closed by UniqueFd when the loop goes on.
      continue;
    }
    try {
      // The connection thread is detached. The slot taken above goes with it and is released by
      // SlotRelease in serve_phone_connection.
      std::thread([state, socket = std::move(socket), peer = std::move(peer), queue, peer_port]() mutable {
        name_this_thread("quobble-conn-" + std::to_string(peer_port));
        serve_phone_connection(std::move(state), std::move(socket), std::move(peer), std::move(queue));
      }).detach();
    } catch (const std::system_error& e) {
      log(LogLevel::Warn, kPhoneServerTarget, fill_message("创建连接线程失败：{}", e.what()));
      // No thread started, so the slot is returned here.
      state->open_connections.fetch_sub(1);
    }
  }
}

// Each connection thread makes its socket blocking with timeouts and reads and checks the upgrade
// request. It then counts itself live, sends 101 and registers a writer on a duplicate descriptor.
// After the pairing hello and the session, it tells the phone why a stop or disconnect-all ended
// it, unregisters, and informs the input worker and the listener.
void serve_phone_connection(std::shared_ptr<PhoneServerState> state_ptr, UniqueFd socket, PhonePeer peer,
                            std::shared_ptr<PhoneInputQueue> queue) {
  PhoneServerState& state = *state_ptr;
  SlotRelease slot{state};
  const int fd = socket.get();
  const int flags = ::fcntl(fd, F_GETFL);
  // Clears O_NONBLOCK so reads and writes block, each bounded by the timeouts set below.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The 5 s read and write timeouts bound each call during the handshake; TCP_NODELAY above sends
  // small frames without waiting to batch them.
  set_timeouts(fd, 5000, 5000);

  auto head = read_request_head(fd, state.clock, state.clock.now_ms() + kRequestHeadDeadlineMs);
  if (!head) {
    // A failed head read may carry an HTTP error reply, which is written only when it is
    // non-empty.
    if (!head.error().reply.empty()) (void)write_all(fd, head.error().reply);
    return;
  }
  auto key = decide_upgrade(*head);
  if (!key) {
    (void)write_all(fd, key.error().reply);
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  // Counted before the stop flag is read: either the stop sees this session and waits for it, or the
  // session sees the stop and ends here.
  state.live_sessions.fetch_add(1);
  LiveSession live{state};
  if (state.stopping.load()) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  // From the 101 reply on, the connection speaks WebSocket.
  if (!write_all(fd, switching_protocols_reply(*key))) return;
  // The writer owns a duplicate descriptor, so closing the writer from another thread leaves fd
  // open for this thread's reads and final shutdown.
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return;
  auto writer = std::make_shared<ConnectionWriter>(UniqueFd(duplicate));
  const std::uint64_t conn_id = state.next_conn_id.fetch_add(1);
  // Read before registering. If close_every_connection runs after this, the changed value tells
  // this thread its session was ended from there.
  const std::uint64_t generation = state.disconnect_generation.load();
  {
    std::unique_lock lock(state.registry_mutex);
    // At kMaxSessions (4) registered sessions, a fifth gets SERVER_BUSY and a close frame. The
    // lock is released before sending so a slow peer does not hold the registry.
    if (state.registry.size() >= kMaxSessions) {
      lock.unlock();
      (void)send_json_message(*writer, build_error("SERVER_BUSY", "连接数已满", std::nullopt));
      (void)writer->send_frame(WsOpcode::Close, {});
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    PhoneClientEntry entry;
    entry.conn_id = conn_id;
    entry.peer = peer.text;
    entry.connected_at_ms = state.wall_ms();
    state.registry.emplace(conn_id, std::move(entry));
  }
  {
    std::lock_guard lock(state.writers_mutex);
    // Once the connection is in the writers map, broadcasts and close_every_connection can reach
    // it.
    state.writers.emplace(conn_id, writer);
  }
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
  std::optional<std::string> kind;
  if (send_json_message(*writer, build_pairing_hello())) {
    // The session runs only if the hello went out. The read timeout becomes kSessionReadTimeoutMs,
    // and 0 leaves the 5 s send timeout in place.
    set_timeouts(fd, kSessionReadTimeoutMs, 0);
    // kind holds the session's end reason; it stays empty when the hello failed, and then no
    // Disconnected notice is sent.
    kind = run_phone_session(state, fd, *writer, peer, conn_id, queue, generation);
  }
  // A session that ended on a stop or a disconnect of every phone before the stopping thread reached its
  // writer still tells its phone why (a writer closes once, so the phone hears it once).
  if (state.stopping.load()) {
    writer->close_without_waiting(server_closing_text());
  } else if (state.disconnect_generation.load() != generation) {
    writer->close_without_waiting();
  }
  {
    std::lock_guard lock(state.registry_mutex);
    // Unregistered from the registry and writers before the input worker hears ConnectionClosed,
    // so no broadcast finds the connection afterwards.
    state.registry.erase(conn_id);
  }
  {
    std::lock_guard lock(state.writers_mutex);
    state.writers.erase(conn_id);
  }
  (void)queue->send(PhoneInputCommand{PhoneInputCommand::Kind::ConnectionClosed, {}, nullptr, conn_id});
  ::shutdown(fd, SHUT_RDWR);
  if (kind) {
    log(LogLevel::Info, kPhoneServerTarget, fill_message("{} 断开（{}）", {peer.text, log_quote(*kind)}));
    state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Disconnected, *kind});
  }
  // Changed is sent on every path that got this far, after any Disconnected notice.
  state.notify(PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
}

}  // namespace zx
