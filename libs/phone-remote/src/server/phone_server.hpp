#pragma once

// The phone server the program keeps for its life: start on a free port, the accept loop that gives each
// connection its own thread, stop, and the operations that reach every connected phone.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/clock.hpp"
#include "base/unique_fd.hpp"
#include "input/input_queue.hpp"
#include "pairing/pairing_info.hpp"
#include "server/phone_server_state.hpp"
#include "session/phone_session.hpp"

namespace zx {

inline constexpr std::uint16_t kFirstPhonePort = 8765;
inline constexpr std::uint16_t kLastPhonePort = 8785;
inline constexpr std::uint32_t kMaxOpenConnections = 8;
inline constexpr std::size_t kMaxSessions = 4;
inline constexpr std::uint64_t kAcceptPollMs = 30;

class PhoneServer {
 public:
  explicit PhoneServer(std::shared_ptr<PhoneServerState> state);
  // Stops a running server.
  ~PhoneServer();
  PhoneServer(const PhoneServer&) = delete;
  PhoneServer& operator=(const PhoneServer&) = delete;

  const std::shared_ptr<PhoneServerState>& state() const { return state_; }

  // The pairing information, or the message for the user. A running server is left as it is.
  std::expected<PhoneRemoteStatus, std::string> start();
  // Tells every phone and closes its connection without waiting on any peer, then waits for the accept
  // and input threads; sessions end by themselves within about 1 s.
  void stop();
  // Tells the input worker that phone voice was switched off (nothing when not running).
  void notify_voice_switched_off();

 private:
  struct Handles {
    std::shared_ptr<PhoneInputQueue> queue;
    std::thread accept_thread;
    std::thread input_thread;
  };

  std::shared_ptr<PhoneServerState> state_;
  std::mutex handles_mutex_;
  std::optional<Handles> handles_;
};

// The state and its server, not started: the settings repaired, the host name resolved.
std::unique_ptr<PhoneServer> new_phone_server_state(DesktopConfig config, std::filesystem::path config_path,
                                                    std::shared_ptr<PhoneInputHost> input_host,
                                                    std::shared_ptr<PhoneVoiceHost> voice_host, Clock& clock);

std::expected<PhoneRemoteStatus, std::string> start_phone_server(PhoneServer& server);
void stop_phone_server(PhoneServer& server);
void notify_voice_switched_off(PhoneServer& server);

// A close frame to every connection and its socket shut down for writing (both ways for a peer that does
// not read), never waiting on a peer; sessions end within about 1 s.
void disconnect_all_phones(PhoneServerState& state);
// One server message, serialised once, to every registered connection.
void broadcast_event(PhoneServerState& state, const nlohmann::json& message);
// "apps_changed" with the current apps list, to paired connections only.
void broadcast_apps_changed(PhoneServerState& state);

// The body of the thread "quobble-accept".
void accept_phone_connections(UniqueFd listener, std::shared_ptr<PhoneServerState> state,
                              std::shared_ptr<PhoneInputQueue> queue);
// The body of a connection thread; releases its connection slot on every path.
void serve_phone_connection(std::shared_ptr<PhoneServerState> state, UniqueFd socket, PhonePeer peer,
                            std::shared_ptr<PhoneInputQueue> queue);

}  // namespace zx
