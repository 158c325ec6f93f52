#pragma once

// The phone server's shared state: what the program, the server threads and every connection thread
// share for the program's life (settings, connection registry, writers, caches, counters, flags).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "config/phone_config.hpp"
#include "input/input_worker.hpp"
#include "input/phone_hosts.hpp"
#include "websocket/connection_writer.hpp"

namespace zx {

inline constexpr std::string_view kPhoneServerTarget = "zentravox_phone_remote::server";
inline constexpr std::string_view kPhoneServerVersion = "1.0.0";

// One connection as the status lists it.
struct PhoneClientEntry {
  std::uint64_t conn_id = 0;
  std::string client_kind = "connecting";
  std::string peer;
  std::vector<std::string> features;
  std::uint64_t connected_at_ms = 0;
  bool authed = false;
  bool operator==(const PhoneClientEntry&) const = default;
};

struct PhoneStatusChange {
  enum class Kind : std::uint8_t { Changed, Paired, Disconnected, AuthFailed };
  Kind kind = Kind::Changed;
  // Paired, Disconnected: the client kind; AuthFailed: the peer address.
  std::string detail;
};

using PhoneStatusListener = std::function<void(const PhoneStatusChange&)>;

struct PhoneVoiceLimits {
  std::uint64_t max_bytes = 8388608;
  std::uint64_t max_duration_ms = 60'000;
  std::uint64_t idle_timeout_ms = 4'000;
};

// Where address discovery reads from; each gives nothing when its program could not run or failed.
struct LanSources {
  std::function<std::optional<std::string>()> ifconfig_output;
  std::function<std::optional<std::string>()> ip_output;
  // The local addresses the routing probes got, in probe order.
  std::function<std::vector<std::string>()> route_probe_addresses;
};

struct LanCache {
  std::optional<std::uint64_t> discovered_at_ms;
  std::vector<std::string> addresses;
};

class PhoneServerState {
 public:
  // `config` is repaired first; `config_path` is where saves go (empty: never written). The host name is
  // the one phones are shown. Nothing is written and no thread is started.
  PhoneServerState(DesktopConfig config, std::filesystem::path config_path,
                   std::shared_ptr<PhoneInputHost> input_host, std::shared_ptr<PhoneVoiceHost> voice_host,
                   Clock& clock, std::string host_name);

  const std::string version{kPhoneServerVersion};
  const std::string host_name;
  // Set before the first start.
  std::string bind_addr = "0.0.0.0";
  const std::shared_ptr<PhoneInputHost> input_host;
  const std::shared_ptr<PhoneVoiceHost> voice_host;
  Clock& clock;
  // Wall time in ms since the Unix epoch (connection times, pairing times, panel stamps).
  std::function<std::uint64_t()> wall_ms;
  // What the input worker executes; filled before the first start.
  PhoneInputHandlers input_handlers;
  LanSources lan_sources;

  std::mutex config_mutex;
  DesktopConfig config;
  const std::filesystem::path config_path;

  std::mutex last_error_mutex;
  std::optional<std::string> last_error;

  std::atomic<std::uint64_t> next_conn_id{1};
  std::atomic<std::uint64_t> disconnect_generation{0};
  std::atomic<std::uint32_t> open_connections{0};
  // Connections past their upgrade: the ones that register and tell the status listener. A stop waits for
  // them, so that no listener call comes after it (the listener may point into a shell being torn down).
  std::atomic<std::uint32_t> live_sessions{0};

  std::mutex registry_mutex;
  std::map<std::uint64_t, PhoneClientEntry> registry;

  std::mutex writers_mutex;
  std::map<std::uint64_t, std::shared_ptr<ConnectionWriter>> writers;

  std::mutex icon_cache_mutex;
  std::map<std::string, std::optional<std::string>, std::less<>> icon_cache;

  std::mutex lan_cache_mutex;
  LanCache lan_cache;

  std::mutex voice_limits_mutex;
  PhoneVoiceLimits voice_limits;

  std::atomic<std::uint16_t> port{0};
  std::atomic<bool> running{false};
  std::atomic<bool> stopping{false};

  void set_status_listener(PhoneStatusListener listener);
  // The listener runs outside the listener lock, so it may call back into the state.
  void notify(const PhoneStatusChange& change);

  void set_last_error(std::string message);
  void clear_last_error();
  std::optional<std::string> last_error_copy();

  // A copy of the settings under the configuration lock.
  DesktopConfig snapshot_config();

 private:
  std::mutex listener_mutex_;
  std::shared_ptr<const PhoneStatusListener> listener_;
};

// Repairs the record in place and writes it to the state's file. Failures are logged and kept as the last
// error. The caller holds the configuration lock and passes the state's own record.
void save_phone_config(PhoneServerState& state, DesktopConfig& config);

DesktopConfig snapshot_phone_config(PhoneServerState& state);
void notify_status_listener(PhoneServerState& state, const PhoneStatusChange& change);

// The computer's name for phones: COMPUTERNAME, else HOSTNAME without trailing ".local", else the short
// name "/bin/hostname -s" prints, else "Computer".
std::string phone_host_name();

// ifconfig at "/sbin/ifconfig", ip at "/sbin/ip", and UDP routing probes (no datagram is sent).
LanSources system_lan_sources();

}  // namespace zx
