/*
 * Tests the message envelope builders, the rate-limited input-permission events, the full hello
 * and the quoting used in logs, with recording hosts standing in for the desktop.
 */
#include "session/phone_session.hpp"

#include <gtest/gtest.h>

#include "server/phone_server_state.hpp"
#include "session/phone_messages.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_hosts.hpp"

namespace zx {
namespace {

using nlohmann::json;

TEST(PhoneMessagesTest, Envelopes) {
  // An empty id leaves out the id field, and an empty array as data comes out as an empty object.
  EXPECT_EQ(build_message("x", json::array(), std::string("")),
            (json{{"v", 2}, {"type", "x"}, {"data", json::object()}}));
  EXPECT_EQ(build_error("E", "m", std::string("i")),
            (json{{"v", 2}, {"type", "error"}, {"id", "i"}, {"data", {{"code", "E"}, {"msg", "m"}}}}));
  const json t = json::array({1, "a"});
  EXPECT_EQ(build_pong(&t)["data"], (json{{"t", t}}));
  EXPECT_EQ(build_pong(nullptr)["data"], json::object());
  // Data that is not an object, like the 3 here, is dropped from the event.
  EXPECT_EQ(build_event("server_closing", json(3)),
            (json{{"v", 2}, {"type", "event"}, {"data", {{"name", "server_closing"}}}}));
  // A blank name falls back to the app's id.
  EXPECT_EQ(apps_list({{"a", " ", "/a"}, {"b", "B", "/b"}}),
            (json::array({json{{"id", "a"}, {"name", "a"}}, json{{"id", "b"}, {"name", "B"}}})));
  EXPECT_EQ(build_pairing_hello()["data"],
            (json{{"auth_required", true}, {"protocol", 2}, {"server_app", "zentravox"}}));
}

// Times in ms: denied at 1000 gives input_blocked; 2500 gives nothing; launch_app is not input;
// 4000 repeats the block; the grant at 4500 is hidden by the answer cached at 4000; 5000 gives
// input_allowed; 7000 gives nothing. The host is asked at 1000, 2500, 4000, 5000 and 7000, five
// times in all.
TEST(PhoneSessionTest, InputPermissionEventsAreRateLimited) {
  auto calls = std::make_shared<testing::HostCallLog>();
  testing::RecordingInputHost host(calls);
  host.permission = false;
  InputPermissionState permission;
  const auto blocked = check_input_permission(permission, host, "mouse_move", 1000);
  ASSERT_TRUE(blocked);
  EXPECT_EQ((*blocked)["data"], (json{{"name", "input_blocked"}, {"os", "macos"}}));
  EXPECT_FALSE(check_input_permission(permission, host, "text", 2500));
  EXPECT_FALSE(check_input_permission(permission, host, "launch_app", 9000));  // not an input type
  EXPECT_TRUE(check_input_permission(permission, host, "text", 4000));
  host.permission = true;
  EXPECT_FALSE(check_input_permission(permission, host, "text", 4500));  // the answer is cached for 1 s
  const auto allowed = check_input_permission(permission, host, "text", 5000);
  ASSERT_TRUE(allowed);
  EXPECT_EQ((*allowed)["data"], (json{{"name", "input_allowed"}}));
  EXPECT_FALSE(check_input_permission(permission, host, "text", 7000));
  EXPECT_EQ(calls->calls_of("input_permission_granted").size(), 5u);  // asked at most once a second
}

TEST(PhoneSessionTest, FullHelloCarriesCapabilitiesAndApps) {
  testing::FakeClock clock;
  auto calls = std::make_shared<testing::HostCallLog>();
  DesktopConfig config;
  config.apps = {{"n", "Notes", "/Applications/Notes.app"}};
  PhoneServerState state(config, {}, std::make_shared<testing::RecordingInputHost>(calls),
                         std::make_shared<testing::RecordingVoiceHost>(calls), clock, "mac-mini");
  json hello = build_full_hello(state);
  // Capabilities come in a fixed order with voice last, so turning voice off leaves mac_shortcuts
  // at the end.
  EXPECT_EQ(hello["data"]["caps"],
            json::array({"keyboard", "mouse", "text", "shortcut", "media", "actions", "launch_app",
                         "clipboard", "mode_sync", "app_icons", "common_actions", "act", "window_ops",
                         "mac_shortcuts", "voice"}));
  EXPECT_EQ(hello["data"]["hostname"], "mac-mini");
  EXPECT_EQ(hello["data"]["version"], "1.0.0");
  EXPECT_EQ(hello["data"]["auth_required"], false);
  EXPECT_EQ(hello["data"]["input_allowed"], true);
  EXPECT_EQ(hello["data"]["apps"], json::array({json{{"id", "n"}, {"name", "Notes"}}}));
  state.config.voice_enabled = false;
  EXPECT_EQ(build_full_hello(state)["data"]["caps"].back(), "mac_shortcuts");
}

// Control characters are escaped, and anything past 64 characters is cut, with an ellipsis after
// the closing quote.
TEST(PhoneSessionTest, LogQuotesAreShortAndEscaped) {
  EXPECT_EQ(log_quote("ios"), "\"ios\"");
  EXPECT_EQ(log_quote("a\nb\x1b[31m"), "\"a\\nb\\u001b[31m\"");
  EXPECT_EQ(log_quote(std::string(100, 'x')), "\"" + std::string(64, 'x') + "\"…");
}

}  // namespace
}  // namespace zx
