#include "websocket/ws_handshake.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zx {
namespace {

std::string head(const std::string& lines) {
  return "GET /ws HTTP/1.1\r\nHost: 192.168.1.20:8765\r\n" + lines + "\r\n";
}

TEST(WsHandshakeTest, AcceptValueOfTheProtocolExample) {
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
  const std::string key = "Sec-WebSocket-Key:   k1  \r\n";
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

}  // namespace
}  // namespace zx
