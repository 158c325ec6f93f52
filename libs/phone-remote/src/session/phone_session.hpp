#pragma once

// One phone connection after its upgrade: the pairing by token, the protocol-level requests, the hand-off
// of input to the worker, keep-alive, and the end on stop, disconnect, time-outs or errors.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input/input_queue.hpp"
#include "input/phone_hosts.hpp"
#include "websocket/connection_writer.hpp"

namespace zx {

class PhoneServerState;

inline constexpr std::uint64_t kPairingDeadlineMs = 10'000;
inline constexpr std::uint64_t kWrongTokenDelayMs = 350;
inline constexpr std::uint64_t kKeepAliveIdleMs = 25'000;
inline constexpr std::uint64_t kKeepAliveTimeoutMs = 10'000;
inline constexpr std::uint64_t kStopGraceMs = 1'000;
inline constexpr std::uint64_t kReplyWaitMs = 8'000;
inline constexpr std::uint64_t kSessionReadTimeoutMs = 250;

struct PhonePeer {
  std::string text;  // "address:port"
  bool loopback = false;
};

// What a session remembers of the input permission.
struct InputPermissionState {
  std::optional<std::uint64_t> checked_at_ms;
  bool granted = false;
  bool blocked = false;
  std::optional<std::uint64_t> blocked_event_at_ms;
};

// The "input_blocked" or "input_allowed" event to send before an input message of `type`, if any.
std::optional<nlohmann::json> check_input_permission(InputPermissionState& permission, PhoneInputHost& host,
                                                     std::string_view type, std::uint64_t now_ms);

// The first message of every registered connection: only what pairing needs.
nlohmann::json build_pairing_hello();
// The message a phone gets once it paired: everything it may use.
nlohmann::json build_full_hello(PhoneServerState& state);

// Phone texts in the log: at most 64 characters, quoted and escaped.
std::string log_quote(std::string_view text);

// Runs until the session ends; the client kind of a paired phone, nothing otherwise. The socket's read
// time-out is 250 ms. `generation_at_start` is the disconnect generation seen before the connection's
// writer became reachable, so that a disconnect during the hello is not missed (default: read now).
std::optional<std::string> run_phone_session(PhoneServerState& state, int fd, ConnectionWriter& writer,
                                             const PhonePeer& peer, std::uint64_t conn_id,
                                             const std::shared_ptr<PhoneInputQueue>& queue,
                                             std::optional<std::uint64_t> generation_at_start = std::nullopt);

}  // namespace zx
