/*
 * Tests the control-channel request and response parsers and writers. Requests are accepted as an
 * object or as a three-element array. Unknown fields are dropped on writing, and payload keys come
 * out sorted. Missing, duplicate or mistyped fields fail with exact error texts.
 */
#include "channel/cli_ipc.hpp"

#include <utility>

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(ControlChannel, Request) {
  auto r =
      parse_cli_ipc_request_text(R"({"token":"t","command":"reload","payload":{"b":1,"a":[1]},"pid":42})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->token, "t");
  EXPECT_EQ(r->command, "reload");
  EXPECT_EQ(write_cli_ipc_request(*r), R"({"token":"t","command":"reload","payload":{"a":[1],"b":1}})");
  auto null_payload = parse_cli_ipc_request_text(R"({"token":"t","command":"show","payload":null})");
  ASSERT_TRUE(null_payload);
  EXPECT_TRUE(null_payload->payload.is_null());

  // Each error text must match exactly, not just contain a fragment.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"token":"t","command":"show"})", "missing field `payload`"},
      {R"({"command":"show","payload":1})", "missing field `token`"},
      {R"({"token":"t","payload":1})", "missing field `command`"},
      {R"({"token":"t","token":"u","command":"c","payload":1})", "duplicate field `token`"},
      {R"({"token":1,"command":"c","payload":1})", "invalid type: integer `1`, expected a string"},
      {R"([])", "invalid length 0, expected struct CliIpcRequest with 3 elements"},
      {R"(["t","show"])", "invalid length 2, expected struct CliIpcRequest with 3 elements"},
      {R"(["t",2,{}])", "invalid type: integer `2`, expected a string"},
      {R"(1)", "invalid type: integer `1`, expected struct CliIpcRequest"},
  };
  // The array form needs exactly token, command and payload; two elements or a non-string command
  // fail.
  for (const auto& [text, error] : bad) {
    auto req = parse_cli_ipc_request_text(text);
    ASSERT_FALSE(req) << text;
    EXPECT_EQ(req.error(), error);
  }
  // The three values as a sequence, in order.
  auto sequence = parse_cli_ipc_request_text(R"(["t","status",{}])");
  ASSERT_TRUE(sequence);
  EXPECT_EQ(write_cli_ipc_request(*sequence), R"({"token":"t","command":"status","payload":{}})");
  // A repeated key inside the payload is not the request's: kept as the last value, unmarked.
  auto nested = parse_cli_ipc_request_text(R"({"token":"t","command":"c","payload":{"x":1,"x":2}})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->payload, (nlohmann::json{{"x", 2}}));
}

TEST(ControlChannel, Response) {
  // Writer order is ok then payload, with a null payload written as null.
  EXPECT_EQ(write_cli_ipc_response({true, nullptr}), R"({"ok":true,"payload":null})");
  EXPECT_EQ(write_cli_ipc_response({false, "已拒绝"}), R"({"ok":false,"payload":"已拒绝"})");
  auto ok = parse_cli_ipc_response_text(R"({"ok":true,"payload":null})");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->ok);
  auto missing = parse_cli_ipc_response_text(R"({"payload":null})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `ok`");
  // The payload field is required in responses too.
  EXPECT_FALSE(parse_cli_ipc_response_text(R"({"ok":true})"));
}

}  // namespace
}  // namespace zx
