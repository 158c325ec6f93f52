#pragma once

// The thread "quobble-input": executes phone input in queue order through the host interfaces. Which
// message types it executes, and how, comes from a handler table; a type without a handler is refused as
// unsupported. The worker turns each handler's outcome into the phone's reply.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "input/input_queue.hpp"
#include "input/phone_hosts.hpp"

namespace zx {

class PhoneServerState;

inline constexpr std::string_view kPhoneInputTarget = "zentravox_phone_remote::input";
inline constexpr std::uint64_t kVoiceCheckIntervalMs = 50;

// A refused or failed request: the protocol's error code and the message for the phone.
struct PhoneError {
  std::string code;
  std::string msg;
  bool operator==(const PhoneError&) const = default;
};

// What the worker keeps between commands. Handlers keep their own state (held keys and buttons, the voice
// session) in `extension`.
struct InputWorkerState {
  PhoneServerState& server;
  PhoneInputHost& host;
  bool is_macos_host = false;
  std::shared_ptr<void> extension;
};

// One input message as a handler sees it.
struct PhoneInputRequest {
  std::string type;
  std::optional<std::string> id;  // "id" when it is a string
  const nlohmann::json& data;     // "data" when an object, else an empty object
  std::uint64_t conn_id = 0;
};

// Success, success with a message for the phone (its "type" and "data"; the worker adds the request id),
// or an error.
using PhoneHandlerResult = std::expected<std::optional<nlohmann::json>, PhoneError>;
using PhoneMessageHandler = std::function<PhoneHandlerResult(InputWorkerState&, const PhoneInputRequest&)>;

struct PhoneInputHandlers {
  std::map<std::string, PhoneMessageHandler, std::less<>> messages;
  // A connection left: release what it holds.
  std::function<void(InputWorkerState&, std::uint64_t conn_id)> connection_closed;
  // Phone voice was switched off.
  std::function<void(InputWorkerState&)> voice_switched_off;
  // The server stops: release everything before the worker ends.
  std::function<void(InputWorkerState&)> stopping;
  // True while the worker must wake every 50 ms (a voice session runs); `check` runs on each wake-up
  // and after every command.
  std::function<bool(InputWorkerState&)> wants_periodic_check;
  std::function<void(InputWorkerState&)> check;
};

// Types whose reply is an "ack" even without an id.
bool always_acknowledged(std::string_view type);

// Executes one message envelope and builds its reply (none, "ack", "error" or a data message).
PhoneReply handle_input_message(InputWorkerState& worker, const PhoneInputHandlers& handlers,
                                const nlohmann::json& message, std::uint64_t conn_id);

// The worker's loop; returns after Stop, or when the queue is closed and drained. Closes the queue when
// it returns, so that senders notice a gone worker.
void run_input_worker(PhoneInputQueue& queue, PhoneServerState& server);

}  // namespace zx
