/*
 * Tests the input worker's handling of phone messages against a recording host and a fake clock.
 * Each message is wrapped in a version-2 envelope and passed through the worker's handler table,
 * followed by the table's check when it has one, so idle-release logic runs as it would between
 * messages. Assertions read the ordered log of host calls, filtered by operation name, to check
 * modifier order, settle waits, click counts, drag buttons, and the release of held input when a
 * phone leaves or the worker stops.
 */
#include "input/held_input.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "input/input_handlers.hpp"
#include "server/phone_server_state.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_hosts.hpp"

namespace zx {
namespace {

using nlohmann::json;

// The worker's handler table over a recording host and a fake clock; every message comes from a phone.
class PhoneInputTest : public ::testing::Test {
 protected:
  // clock_ is declared first, so it exists before state_ takes it. Both hosts share calls_, so
  // their calls interleave in one ordered log.
  PhoneInputTest()
      : calls_(std::make_shared<testing::HostCallLog>()),
        host_(std::make_shared<testing::RecordingInputHost>(calls_)),
        voice_(std::make_shared<testing::RecordingVoiceHost>(calls_)),
        state_(DesktopConfig{}, {}, host_, voice_, clock_, "host"),
        worker_{state_, *host_, true, nullptr},
        handlers_(phone_input_handlers()) {}

  PhoneReply send(std::uint64_t conn, const std::string& type, json data,
                  std::optional<std::string> id = {}) {
    json message{{"v", 2}, {"type", type}, {"data", std::move(data)}};
    if (id) message["id"] = *id;
    auto reply = handle_input_message(worker_, handlers_, message, conn);
    // Runs the check after every message, as the worker would between messages.
    if (handlers_.check) handlers_.check(worker_);
    return reply;
  }

  // The calls of these operations, in order.
  std::vector<json> events(std::initializer_list<std::string> ops) {
    std::vector<json> out;
    for (const auto& call : calls_->calls())
      if (std::ranges::find(ops, call[0].get<std::string>()) != ops.end()) out.push_back(call);
    return out;
  }
  std::vector<json> keys() { return events({"key_event"}); }

  testing::FakeClock clock_;
  std::shared_ptr<testing::HostCallLog> calls_;
  std::shared_ptr<testing::RecordingInputHost> host_;
  std::shared_ptr<testing::RecordingVoiceHost> voice_;
  PhoneServerState state_;
  InputWorkerState worker_;
  PhoneInputHandlers handlers_;
};

// A recorded key event: name, down flag, then the modifiers held at that moment.
json key(std::string name, bool down, std::vector<std::string> mods) {
  return json::array({"key_event", std::move(name), down, std::move(mods)});
}

using Mods = std::vector<std::string>;

TEST_F(PhoneInputTest, ShortcutFoldsRepeatsAndTapsTheKeyUnderItsModifier) {
  // "cmd" and "Cmd" fold into one modifier. It goes down first, c is tapped under it, and it comes
  // up last with no modifiers left.
  EXPECT_EQ(send(1, "shortcut", {{"keys", {"cmd", "Cmd", "c"}}}, "s")->at("type"), "ack");
  EXPECT_EQ(keys(), (std::vector<json>{key("cmd", true, {"cmd"}), key("c", true, {"cmd"}),
                                       key("c", false, {"cmd"}), key("cmd", false, {})}));
}

TEST_F(PhoneInputTest, ShortcutUsesAModifierAnotherPhoneHoldsWithoutPressingIt) {
  send(2, "keyboard", {{"key", "cmd"}, {"action", "down"}});
  clock_.advance(1000);
  // Phone 2 already holds cmd, so phone 1's shortcut taps c under it and leaves cmd down.
  send(1, "shortcut", {{"keys", {"cmd", "c"}}});
  EXPECT_EQ(keys(), (std::vector<json>{key("cmd", true, {"cmd"}), key("c", true, {"cmd"}),
                                       key("c", false, {"cmd"})}));
}

TEST_F(PhoneInputTest, ShortcutTakesEightNamesSkipsUnknownOnesAndPressesAModifierAlone) {
  send(1, "shortcut", {{"keys", {"shift", "bogus", 5, "a", "b", "c", "d", "e", "f", "g", "h"}}});
  // shift, bogus (skipped), a..f: the eight first string names; 5 is no string.
  const auto k = keys();
  // Shift's down and up, plus a down and up for each of a through f.
  ASSERT_EQ(k.size(), 2u + 2u * 6u);
  EXPECT_EQ(k.front(), key("shift", true, {"shift"}));
  EXPECT_EQ(k[k.size() - 2], key("f", false, {"shift"}));
  EXPECT_EQ(k.back(), key("shift", false, {}));
}

TEST_F(PhoneInputTest, AKeyDownRightAfterAModifierWaitsOutTheSettleTime) {
  const std::uint64_t start = clock_.now_ms();
  send(1, "keyboard", {{"key", "cmd"}, {"action", "down"}});
  clock_.advance(10);
  send(1, "keyboard", {{"key", "c"}, {"action", "down"}});
  // The modifier went down at 0 and the key came at 10, so the worker slept 55 ms to make the key
  // wait 65 ms after the modifier.
  EXPECT_EQ(clock_.now_ms() - start, 65u);
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::uint64_t>{55}));
  EXPECT_EQ(keys().back(), key("c", true, {"cmd"}));
  // Held: a repeat posts nothing, the up posts once.
  send(1, "keyboard", {{"key", "c"}, {"action", "down"}});
  send(1, "keyboard", {{"key", "c"}, {"action", "up"}});
  EXPECT_EQ(keys().size(), 3u);
  EXPECT_EQ(keys().back(), key("c", false, {"cmd"}));
}

TEST_F(PhoneInputTest, PressTapsAndAModifierPressGoesAlone) {
  send(2, "keyboard", {{"key", "cmd"}, {"action", "down"}});
  clock_.advance(1000);
  send(1, "keyboard", {{"key", "c"}});
  // With no action the key is tapped. A modifier press goes down and up alone, alongside the cmd
  // that phone 2 still holds.
  send(1, "keyboard", {{"key", "shift"}, {"action", "press"}});
  EXPECT_EQ(keys(),
            (std::vector<json>{key("cmd", true, {"cmd"}), key("c", true, {"cmd"}), key("c", false, {"cmd"}),
                               key("shift", true, {"shift", "cmd"}), key("shift", false, {"cmd"})}));
}

TEST_F(PhoneInputTest, KeysIdleFifteenSecondsAreReleasedAtTheNextKeyboardMessage) {
  send(1, "keyboard", {{"key", "shift"}, {"action", "down"}});
  send(2, "keyboard", {{"key", "x"}, {"action", "down"}});
  // Idle time alone posts nothing; the release comes with the next keyboard message, before its
  // own key.
  clock_.advance(20'000);
  EXPECT_EQ(keys().size(), 2u);  // nothing in between
  send(3, "keyboard", {{"key", "a"}});
  EXPECT_EQ(keys(), (std::vector<json>{key("shift", true, {"shift"}), key("x", true, {"shift"}),
                                       key("shift", false, {}), key("x", false, {}), key("a", true, {}),
                                       key("a", false, {})}));
}

TEST_F(PhoneInputTest, MediaKeyNamesGoToTheMediaKeyAndTheirUpDoesNothing) {
  // " Volume_Up " still reaches media code 0. A media up and an "rshift" tap post no events at
  // all.
  send(1, "keyboard", {{"key", " Volume_Up "}, {"action", "down"}});
  send(1, "keyboard", {{"key", "prevtrack"}, {"action", "up"}});
  send(1, "keyboard", {{"key", "rshift"}}, "k");
  EXPECT_EQ(events({"media_key", "key_event"}), (std::vector<json>{json::array({"media_key", 0})}));
}

TEST_F(PhoneInputTest, ALeavingPhoneReleasesItsButtonThenItsKeys) {
  send(1, "mouse_down", {{"button", "left"}});
  send(1, "keyboard", {{"key", "shift"}, {"action", "down"}});
  send(1, "keyboard", {{"key", "a"}, {"action", "down"}});
  const auto before = calls_->calls().size();
  // The button is released before any key, and keys come up newest first. A second close finds
  // nothing held and makes no calls.
  handlers_.connection_closed(worker_, 1);
  const auto all = calls_->calls();
  const std::vector<json> after(all.begin() + static_cast<long>(before), all.end());
  EXPECT_EQ(after, (std::vector<json>{json::array({"press_pointer_button", 0, false, 1}),
                                      key("a", false, {"shift"}), key("shift", false, {})}));
  handlers_.connection_closed(worker_, 1);
  EXPECT_EQ(calls_->calls().size(), all.size());
}

TEST_F(PhoneInputTest, ReleaseGoesOnAfterAFailingKey) {
  send(1, "keyboard", {{"key", "shift"}, {"action", "down"}});
  send(1, "keyboard", {{"key", "a"}, {"action", "down"}});
  host_->failing_keys = {"a"};
  // Stopping keeps releasing after the failing "a", so shift still comes up.
  handlers_.stopping(worker_);
  EXPECT_EQ(keys().back(), key("shift", false, {}));
}

TEST_F(PhoneInputTest, ClicksCountUpToThreeNearbyAndWithinHalfASecond) {
  std::vector<std::int64_t> counts;
  const auto click = [&] {
    send(1, "mouse_click", {});
    counts.push_back(events({"press_pointer_button"}).back()[3].get<std::int64_t>());
  };
  click();
  clock_.advance(200);
  click();
  clock_.advance(200);
  click();
  clock_.advance(200);
  click();
  // A 6-unit move breaks the run even 100 ms later, and the 501 ms gap after it starts over too.
  host_->pointer = std::pair<double, double>{6.0, 0.0};
  clock_.advance(100);
  click();
  clock_.advance(501);
  click();
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 3, 3, 1, 1}));
  // An unknown position never counts as the same place.
  host_->pointer.reset();
  click();
  click();
  EXPECT_EQ(counts.back(), 1);
}

TEST_F(PhoneInputTest, DragsWithTheHeldButtonLeftFirst) {
  send(1, "mouse_move", {{"dx", 3}, {"dy", 0}});
  send(2, "mouse_down", {{"button", "RIGHT "}});
  send(2, "mouse_move", {{"dx", 1}, {"dy", 1}});
  send(1, "mouse_down", {{"button", "left"}});
  send(1, "mouse", {{"dx", -1}, {"dy", 0}});
  send(1, "mouse_move", {{"dx", 0}, {"dy", 0}});
  // The first move, with nothing held, posts 255 last. With phone 2 holding right it posts 1, and
  // once left is held too, left wins with 0. The zero move posts nothing.
  EXPECT_EQ(events({"move_pointer"}), (std::vector<json>{json::array({"move_pointer", 3, 0, 255}),
                                                         json::array({"move_pointer", 1, 1, 1}),
                                                         json::array({"move_pointer", -1, 0, 0})}));
  // The middle button's release goes out as button 2 with count 1.
  send(3, "mouse_up", {{"button", "middle"}});
  EXPECT_EQ(events({"press_pointer_button"}).back(), json::array({"press_pointer_button", 2, false, 1}));
}

}  // namespace
}  // namespace zx
