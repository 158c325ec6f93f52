#pragma once

// The daemon's socket, its accept loop and one capture session at a time: the peer must be the console
// user (never root), the installation must be root's and unwritable by others, sessions start at least
// 5 s apart, the collector is started per session and stopped at its end, requests are answered and
// forwarded, and a session without a valid request for 6 s is ended.

#include <atomic>
#include <optional>

#include "base/unique_fd.hpp"
#include "console_user/console_user.hpp"
#include "mac_helper/capture_log.hpp"
#include "mac_helper/helper_config.hpp"

namespace zx {

inline constexpr char kVerifyFailedDetail[] = "采集组件校验失败，请重新安装 Zentravox 安装包";

class HelperServer {
 public:
  HelperServer(const HelperConfig& config, const ConsoleUser& console, CaptureLog& log)
      : config_(config), console_(console), log_(log) {}

  // Binds and listens on the socket; false when that fails.
  bool set_up();
  // Accepts and serves connections one after another until `stop` is set (checked between connections)
  // or forever.
  void serve(const std::atomic<bool>* stop = nullptr);

  // One accepted connection: peer check, installation check, session.
  void serve_connection(UniqueFd connection);
  // The session itself, for a connection that passed both checks.
  void run_session(UniqueFd connection);

  bool installation_safe() const;

 private:
  bool peer_allowed(int fd) const;

  const HelperConfig& config_;
  const ConsoleUser& console_;
  CaptureLog& log_;
  UniqueFd listener_;
  std::optional<std::uint64_t> last_session_start_ms_;
};

// Set-up, then serving for ever; returns only when the socket cannot be set up.
void run_helper_server(const HelperConfig& config, const ConsoleUser& console);

}  // namespace zx
