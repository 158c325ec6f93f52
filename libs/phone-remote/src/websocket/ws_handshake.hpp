#pragma once

// The HTTP upgrade that opens a phone connection: reading the request head, deciding on it (upgrade
// headers, key, and the browser Origin rule) and the exact replies.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.hpp"

namespace zx {

inline constexpr std::size_t kMaxRequestHeadBytes = 16384;
// The whole head must be in by then, so that slow peers cannot hold the connection slots.
inline constexpr std::uint64_t kRequestHeadDeadlineMs = 10'000;

inline constexpr std::string_view kReplyHeadTooLarge =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
inline constexpr std::string_view kReplyUpgradeRequired =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nWebSocket upgrade "
    "required";
inline constexpr std::string_view kReplyOriginForbidden =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nWebSocket origin not "
    "allowed";
// The panel editor's page inside the program frames the editor from this origin.
inline constexpr std::string_view kDesktopPageOrigin = "zentravox://localhost";

// Why a connection ended before its upgrade; `reply` is what the peer is told first (may be empty).
struct HandshakeRefusal {
  std::string reply;
  std::string error;
};

// The Sec-WebSocket-Accept value: Base64 of SHA-1 of the key and the protocol's fixed GUID.
std::string websocket_accept_value(std::string_view key);

// The 101 reply for a key.
std::string switching_protocols_reply(std::string_view key);

// Decides on a complete request head (ending in CR LF CR LF): the key to answer, or the refusal. A
// present Origin must be the server's own: "http://" followed by the Host header when that names this
// computer by address or as "localhost", or the program's own page origin (ASCII case ignored); a second
// Origin header, or an empty or "null" one, is refused. Phones send no Origin and are let through.
std::expected<std::string, HandshakeRefusal> decide_upgrade(std::string_view head);

// Reads the head one byte at a time from a blocking socket until CR LF CR LF, at most 16384 bytes, and
// only until `deadline_ms` on `clock`. Errors: a read error or time-out (no reply), the end of the stream
// ("EOF during WebSocket handshake"), a head too large ("HTTP headers too large or malformed", with the
// 400 reply).
std::expected<std::string, HandshakeRefusal> read_request_head(int fd, Clock& clock,
                                                               std::uint64_t deadline_ms);

}  // namespace zx
