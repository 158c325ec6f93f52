#pragma once

// The page-to-desktop bridge's one message: a page calls `invoke(name, args)`, which posts the JSON text
// {"name": <command>, "args": <object>} to the desktop. Decoding is the only place page input enters the
// native side, so it refuses anything else with a clear text instead of guessing.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zx {

// Photos and recordings travel inside arguments, so the limit is generous but bounded: a 24 MiB recording
// as Base64 (32 MiB of text) fits with room for the rest of the message.
inline constexpr std::size_t kBridgeMessageMaxBytes = 40 * 1024 * 1024;
inline constexpr std::size_t kBridgeCommandNameMaxBytes = 64;

struct BridgeCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  // missing or null "args": {}
  bool operator==(const BridgeCall&) const = default;
};

// The call, or the rejection text ("malformed invocation: ...").
std::expected<BridgeCall, std::string> decode_bridge_message(std::string_view text);

}  // namespace zx
