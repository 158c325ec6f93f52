/*
 * Tests the server side of the WebSocket opening handshake. websocket_accept_value and
 * switching_protocols_reply are checked against a fixed key. decide_upgrade takes a raw request
 * head and returns either the client key or an error whose reply is one of two fixed responses.
 * head() builds requests with one fixed Host header, so Origin checks in the table run against it.
 * The last test varies Host and Origin together to pin which own-origin pairs are accepted.
 */
#include "websocket/ws_handshake.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

// Each entry in lines must end in CRLF; the extra CRLF ends the request head.
std::string head(const std::string& lines) {
  return "GET /ws HTTP/1.1\r\nHost: 192.168.1.20:8765\r\n" + lines + "\r\n";
}

TEST(WsHandshakeTest, AcceptValueOfTheProtocolExample) {
  // The reply carries the accept value for this key in Sec-WebSocket-Accept and ends with an empty
  // line.
  EXPECT_EQ(websocket_accept_value("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(switching_protocols_reply("dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
            "Upgrade\r\nSec-WebSocket-Accept: "
            "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

TEST(WsHandshakeTest, UpgradeDecisions) {
  struct Case {
    std::string lines;
    std::string reply;  // empty: accepted
  };
  // The spaces around k1 are there on purpose; every accepted case expects plain "k1", so the
  // value is trimmed.
  const std::string key = "Sec-WebSocket-Key:   k1  \r\n";
  // Header names and the Upgrade value match without regard to case, and a repeated key keeps the
  // last one. Origin scheme case and the custom scheme's host case are ignored. A missing or empty
  // key, or a missing or other Upgrade, gets upgrade-required. A foreign, "null", empty,
  // other-port, or https Origin, a repeated Origin, or a second Host naming the foreign origin is
  // forbidden.
  const std::vector<Case> cases = {
      {"upgrade: WEBSOCKET\r\n" + key, ""},
      {"Upgrade: websocket\r\nSec-WebSocket-Key: old\r\n" + key, ""},
      {"Upgrade: websocket\r\n" + key + "Origin: http://192.168.1.20:8765\r\n", ""},
      {"Upgrade: websocket\r\n" + key + "Origin: HTTP://192.168.1.20:8765\r\n", ""},
      {"Upgrade: websocket\r\n" + key + "Origin: zentravox://LOCALHOST\r\n", ""},
      {"Upgrade: websocket\r\n", std::string(kReplyUpgradeRequired)},
      {"Upgrade: websocket\r\nSec-WebSocket-Key:\r\n", std::string(kReplyUpgradeRequired)},
      {key, std::string(kReplyUpgradeRequired)},
      {"Upgrade: h2c\r\n" + key, std::string(kReplyUpgradeRequired)},
      {"Upgrade: websocket\r\n" + key + "Origin: http://evil.example\r\n",
       std::string(kReplyOriginForbidden)},
      {"Upgrade: websocket\r\n" + key + "Origin: null\r\n", std::string(kReplyOriginForbidden)},
      {"Upgrade: websocket\r\n" + key + "Origin:\r\n", std::string(kReplyOriginForbidden)},
      {"Upgrade: websocket\r\n" + key + "Origin: http://192.168.1.20:8766\r\n",
       std::string(kReplyOriginForbidden)},
      {"Upgrade: websocket\r\n" + key + "Origin: https://192.168.1.20:8765\r\n",
       std::string(kReplyOriginForbidden)},
      {"Upgrade: websocket\r\n" + key + "Origin: zentravox://localhost\r\nOrigin: zentravox://localhost\r\n",
       std::string(kReplyOriginForbidden)},
      {"Upgrade: websocket\r\n" + key + "Host: evil.example\r\nOrigin: http://evil.example\r\n",
       std::string(kReplyOriginForbidden)},
  };
  // ASSERT stops the test at the first wrong decision, and the streamed lines name that case.
  for (const auto& c : cases) {
    const auto decided = decide_upgrade(head(c.lines));
    if (c.reply.empty()) {
      ASSERT_TRUE(decided) << c.lines;
      EXPECT_EQ(*decided, "k1");
    } else {
      ASSERT_FALSE(decided) << c.lines;
      EXPECT_EQ(decided.error().reply, c.reply) << c.lines;
    }
  }
}

// A page's own origin counts only where the Host header names this computer by address or as localhost: a
// DNS name may have been re-pointed here by the page's author.
TEST(WsHandshakeTest, OwnOriginNeedsAnAddressInTheHostHeader) {
  struct Case {
    std::string host;
    std::string origin;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8765", "http://127.0.0.1:8765", true},
      {"localhost:8765", "http://LOCALHOST:8765", true},
      {"[::1]:8765", "http://[::1]:8765", true},
      {"192.168.1.20", "http://192.168.1.20", true},
      {"127.0.0.1:8765", "zentravox://localhost", true},
      {"rebound.example:8765", "zentravox://localhost", true},
      {"rebound.example:8765", "http://rebound.example:8765", false},
      {"mac-mini.local:8765", "http://mac-mini.local:8765", false},
      {"127.0.0.1:87x5", "http://127.0.0.1:87x5", false},
      {"[::1:8765", "http://[::1:8765", false},
      {"[nope]:8765", "http://[nope]:8765", false},
      {"127.0.0.1:8765", "http://127.0.0.1:8765/", false},
      {"127.0.0.1:8765", "http://localhost:8765", false},
  };
  for (const auto& c : cases) {
    const std::string request = "GET / HTTP/1.1\r\nHost: " + c.host +
                                "\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k1\r\nOrigin: " + c.origin +
                                "\r\n\r\n";
    const auto decided = decide_upgrade(request);
    EXPECT_EQ(decided.has_value(), c.accepted) << c.host << " " << c.origin;
    if (!decided) {
      // Every refusal here is the forbidden reply, never upgrade-required, because Upgrade and the
      // key are always present.
      EXPECT_EQ(decided.error().reply, kReplyOriginForbidden);
    }
  }
}

}  // namespace
}  // namespace zx
