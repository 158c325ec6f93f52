/*
 * Carries out the server side of the HTTP upgrade. read_request_head gathers the request head byte
 * by byte under an overall deadline. decide_upgrade scans the head's header lines for the upgrade,
 * key, Origin and Host values and returns either the key or a refusal with its reply.
 * switching_protocols_reply turns that key into the 101 reply through websocket_accept_value. Data
 * flows one way: the head read by the first feeds the second, and its key feeds the reply.
 */
#include "websocket/ws_handshake.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/errno_text.hpp"
#include "util/base64.hpp"
#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// The fixed GUID the WebSocket protocol appends to the client key before hashing.
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The longest single poll wait; a wait is cut shorter when the overall deadline is nearer.
constexpr std::uint64_t kHeadReadTimeoutMs = 5000;

std::string_view trim_ascii(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// One to five ASCII digits; only the form is checked, not the numeric value.
bool is_port_text(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A Host header naming this computer by address ("192.168.1.20:8765", "[::1]:8765") or as "localhost".
// A page served under a DNS name could have that name re-pointed at this computer, so a name never counts
// as the server's own.
bool host_is_address_literal(std::string_view host) {
  std::string name;
  // Bracketed IPv6 form: after the closing bracket only nothing, or a colon and a port, may
  // follow, and the inside must parse as an IPv6 address.
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && is_port_text(rest.substr(1)))) return false;
    name = std::string(host.substr(1, close - 1));
    in6_addr v6{};
    return ::inet_pton(AF_INET6, name.c_str(), &v6) == 1;
  }
  // Otherwise the name is everything before the first colon. It must be "localhost" in any case or
  // parse as a dotted IPv4 address, so "example:8765" fails.
  const auto colon = host.find(':');
  name = std::string(host.substr(0, colon));
  if (colon != std::string_view::npos && !is_port_text(host.substr(colon + 1))) return false;
  in_addr v4{};
  return ascii_iequals(name, "localhost") || ::inet_pton(AF_INET, name.c_str(), &v4) == 1;
}

}  // namespace

// Uses the key exactly as passed, appends the GUID, and Base64-encodes the 20-byte SHA-1 digest.
std::string websocket_accept_value(std::string_view key) {
  std::string input(key);
  input += kWebSocketGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  return encode_base64(std::span<const unsigned char>(digest, SHA_DIGEST_LENGTH));
}

std::string switching_protocols_reply(std::string_view key) {
  return fill_message(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
      "Upgrade\r\nSec-WebSocket-Accept: "
      "{}\r\n\r\n",
      websocket_accept_value(key));
}

std::expected<std::string, HandshakeRefusal> decide_upgrade(std::string_view head) {
  const std::string text = decode_utf8_lossy(head);
  bool upgrade = false;
  std::string key;
  int origins = 0;
  std::string origin;
  int hosts = 0;
  std::string host;
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // Lines are split on LF with a trailing CR dropped, so bare-LF heads parse too; the blank
    // final line has no colon and is skipped.
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;  // the request line is not examined
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Names are matched lower-cased and values trimmed, so "Sec-WebSocket-Key:  abc " gives the
    // key "abc".
    const std::string name = ascii_lower(trim_ascii(line.substr(0, colon)));
    const std::string_view value = trim_ascii(line.substr(colon + 1));
    if (name == "upgrade") {
      if (ascii_iequals(value, "websocket")) upgrade = true;
    } else if (name == "sec-websocket-key") {
      // A later non-empty key replaces an earlier one; an empty value leaves any earlier key in
      // place.
      if (!value.empty()) key = std::string(value);
    } else if (name == "origin") {
      // Origin and Host are counted so duplicates can be refused below; only the last value of
      // each is kept.
      ++origins;
      origin = std::string(value);
    } else if (name == "host") {
      ++hosts;
      host = std::string(value);
    }
  }
  if (!upgrade || key.empty()) {
    return std::unexpected(
        HandshakeRefusal{std::string(kReplyUpgradeRequired), "Missing WebSocket upgrade headers"});
  }
  if (origins > 0) {
    const bool own =
        origins == 1 && !origin.empty() &&
        (ascii_iequals(origin, kDesktopPageOrigin) ||
         (hosts == 1 && host_is_address_literal(host) && ascii_iequals(origin, "http://" + host)));
    if (!own) {
      return std::unexpected(
          HandshakeRefusal{std::string(kReplyOriginForbidden), "WebSocket origin not allowed"});
    }
  }
  return key;
}

std::expected<std::string, HandshakeRefusal> read_request_head(int fd, Clock& clock,
                                                               std::uint64_t deadline_ms) {
  std::string head;
  head.reserve(1024);
  while (true) {
    // The head ends at the first blank line. Since bytes are read one at a time, nothing after it
    // is taken from the socket.
    if (head.size() >= 4 && std::string_view(head).substr(head.size() - 4) == "\r\n\r\n") return head;
    if (head.size() >= kMaxRequestHeadBytes) {
      return std::unexpected(
          HandshakeRefusal{std::string(kReplyHeadTooLarge), "HTTP headers too large or malformed"});
    }
    // Checked before every wait, so a peer sending one byte per poll still runs into the overall
    // deadline.
    const std::uint64_t now = clock.now_ms();
    if (now >= deadline_ms) return std::unexpected(HandshakeRefusal{"", "WebSocket handshake timed out"});
    // Waits at most five seconds, or less when the deadline is nearer: with 1200 ms left, the poll
    // waits 1200 ms.
    const auto wait_ms = std::min<std::uint64_t>(kHeadReadTimeoutMs, deadline_ms - now);
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait_ms));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(HandshakeRefusal{"", errno_text(errno)});
    }
    if (ready == 0) {
      // A full-length poll with no data ends the handshake at once. A shortened one loops back,
      // and the deadline check then reports the time-out.
      if (wait_ms >= kHeadReadTimeoutMs)
        return std::unexpected(HandshakeRefusal{"", "WebSocket handshake timed out"});
      continue;  // the deadline check above ends it
    }
    char byte = 0;
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    if (got == 1) {
      head.push_back(byte);
    } else if (got == 0) {
      return std::unexpected(HandshakeRefusal{"", "EOF during WebSocket handshake"});
    } else if (errno != EINTR) {
      return std::unexpected(HandshakeRefusal{"", errno_text(errno)});
    }
  }
}

}  // namespace zx
