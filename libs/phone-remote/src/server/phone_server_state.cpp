/*
 * Holds the server state that all threads share, together with its helpers. The constructor
 * normalises its copy of the config and captures the system wall clock and LAN address sources.
 * The status listener and the last error each sit behind their own mutex, and saving normalises
 * the config before writing, recording a write failure as the last error. The host name comes from
 * two environment variables, then the hostname program, then a fixed fallback. The LAN sources run
 * ifconfig or ip, or ask the kernel which local IPv4 address routes to each of a few fixed
 * addresses.
 */
#include "server/phone_server_state.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "process/process_runner.hpp"
#include "util/utf8.hpp"

namespace zx {

PhoneServerState::PhoneServerState(DesktopConfig config_in, std::filesystem::path config_path_in,
                                   std::shared_ptr<PhoneInputHost> input_host_in,
                                   std::shared_ptr<PhoneVoiceHost> voice_host_in, Clock& clock_in,
                                   std::string host_name_in)
    : host_name(std::move(host_name_in)),
      input_host(std::move(input_host_in)),
      voice_host(std::move(voice_host_in)),
      clock(clock_in),
      wall_ms(wall_clock_ms),
      lan_sources(system_lan_sources()),
      config(std::move(config_in)),
      config_path(std::move(config_path_in)) {
  // The config is normalised once here, so every later snapshot starts from repaired settings.
  normalize_phone_config(config);
}

void PhoneServerState::set_status_listener(PhoneStatusListener listener) {
  // An empty function is stored as null. The listener is kept behind a shared pointer so that
  // notify can call it after releasing the mutex.
  auto shared = listener ? std::make_shared<const PhoneStatusListener>(std::move(listener)) : nullptr;
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(shared);
}

// Copies the pointer under the lock and calls it outside, so a listener may call
// set_status_listener without deadlock, and a replaced listener stays alive for a call already
// running.
void PhoneServerState::notify(const PhoneStatusChange& change) {
  std::shared_ptr<const PhoneStatusListener> listener;
  {
    std::lock_guard lock(listener_mutex_);
    listener = listener_;
  }
  if (listener && *listener) (*listener)(change);
}

void PhoneServerState::set_last_error(std::string message) {
  std::lock_guard lock(last_error_mutex);
  last_error = std::move(message);
}

void PhoneServerState::clear_last_error() {
  std::lock_guard lock(last_error_mutex);
  last_error.reset();
}

// Returns a copy so the caller reads the message without holding the lock.
std::optional<std::string> PhoneServerState::last_error_copy() {
  std::lock_guard lock(last_error_mutex);
  return last_error;
}

DesktopConfig PhoneServerState::snapshot_config() {
  std::lock_guard lock(config_mutex);
  return config;
}

// Normalises the caller's config in place even when nothing is written; an empty config_path means
// no file is written.
void save_phone_config(PhoneServerState& state, DesktopConfig& config) {
  normalize_phone_config(config);
  if (state.config_path.empty()) return;
  if (auto written = write_phone_config(state.config_path, config); !written) {
    log(LogLevel::Error, kPhoneServerTarget, written.error());
    state.set_last_error(written.error());
  }
}

DesktopConfig snapshot_phone_config(PhoneServerState& state) {
  return state.snapshot_config();
}

void notify_status_listener(PhoneServerState& state, const PhoneStatusChange& change) {
  state.notify(change);
}

// COMPUTERNAME wins when set and not blank. HOSTNAME has every trailing ".local" removed, so
// "desk.local.local" becomes "desk", and a value of just ".local" falls through to the next
// source.
std::string phone_host_name() {
  if (const char* name = std::getenv("COMPUTERNAME")) {
    const auto trimmed = trim_white_space(name);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (const char* name = std::getenv("HOSTNAME")) {
    std::string_view trimmed = trim_white_space(name);
    while (trimmed.ends_with(".local")) trimmed.remove_suffix(6);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  // hostname -s is used only when it succeeds with non-blank output; "Computer" is the last
  // resort.
  if (auto output = run_process("/bin/hostname", {"-s"}); output && output->succeeded()) {
    const std::string text = decode_utf8_lossy(output->stdout_bytes);
    const auto trimmed = trim_white_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Computer";
}

namespace {

std::optional<std::string> program_output(const std::string& path, const std::vector<std::string>& args) {
  auto output = run_process(path, args);
  if (!output || !output->succeeded()) return std::nullopt;
  return decode_utf8_lossy(output->stdout_bytes);
}

// Connecting a UDP socket sends no packet, but it makes the kernel choose a route and a local
// address, which getsockname then reads. Port 80 is there only to complete the target address.
std::optional<std::string> probe_route(const char* address) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::nullopt;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return std::nullopt;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(80);
  if (::inet_pton(AF_INET, address, &target.sin_addr) != 1) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) return std::nullopt;
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

}  // namespace

LanSources system_lan_sources() {
  LanSources sources;
  // The sources are lambdas that run when called, not at construction, so each call sees the
  // current interfaces.
  sources.ifconfig_output = [] { return program_output("/sbin/ifconfig", {}); };
  sources.ip_output = [] { return program_output("/sbin/ip", {"-o", "-4", "addr", "show"}); };
  sources.route_probe_addresses = [] {
    std::vector<std::string> found;
    // Each probe address with a route adds its local address, so the list may hold duplicates or
    // be empty.
    for (const char* probe : {"192.168.1.1", "10.0.0.1", "8.8.8.8", "192.0.2.1"}) {
      if (auto address = probe_route(probe)) found.push_back(std::move(*address));
    }
    return found;
  };
  return sources;
}

}  // namespace zx
