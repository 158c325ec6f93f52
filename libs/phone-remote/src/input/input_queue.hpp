#pragma once

// The one queue on which connections hand phone input to the worker thread "quobble-input".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/channel.hpp"

namespace zx {

inline constexpr std::size_t kPhoneInputQueueSlots = 512;

// The answer to one request: a message for the phone, or none.
using PhoneReply = std::optional<nlohmann::json>;
using PhoneReplyChannel = Channel<PhoneReply>;

struct PhoneInputCommand {
  enum class Kind : std::uint8_t { Message, ConnectionClosed, VoiceSwitchedOff, Stop };
  Kind kind = Kind::Message;
  // Message: the envelope as received; its reply goes to `reply` when one came with it.
  nlohmann::json message;
  std::shared_ptr<PhoneReplyChannel> reply;
  std::uint64_t conn_id = 0;
};

using PhoneInputQueue = Channel<PhoneInputCommand>;

}  // namespace zx
