/*
 * Tests the reply rules of handle_input_message with hand-written handlers, and the queue loop of
 * run_input_worker. A handler returns an empty optional (answered as an ack), a PhoneError
 * (answered as an error when the message has an id), or a full reply object that gets the version
 * and id added. The loop test runs run_input_worker on its own thread, queues messages and
 * lifecycle commands, and checks the replies and the order of the callbacks after Stop ends the
 * loop.
 */
#include "input/input_worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "server/phone_server_state.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_hosts.hpp"

namespace zx {
namespace {

using nlohmann::json;

class InputWorkerTest : public ::testing::Test {
 protected:
  InputWorkerTest()
      : calls_(std::make_shared<testing::HostCallLog>()),
        state_(DesktopConfig{}, {}, std::make_shared<testing::RecordingInputHost>(calls_),
               std::make_shared<testing::RecordingVoiceHost>(calls_), clock_, "host"),
        worker_{state_, *state_.input_host, true, nullptr} {}

  // Every message is handled as if it came from connection 7.
  PhoneReply handle(const json& message) { return handle_input_message(worker_, handlers_, message, 7); }

  testing::FakeClock clock_;
  std::shared_ptr<testing::HostCallLog> calls_;
  PhoneServerState state_;
  InputWorkerState worker_;
  PhoneInputHandlers handlers_;
};

TEST_F(InputWorkerTest, RepliesFollowTheOutcomeAndTheId) {
  // Checks that the connection id arrives unchanged and that non-object data, such as 5 below,
  // reaches the handler as an object.
  handlers_.messages["text"] = [](InputWorkerState&, const PhoneInputRequest& r) -> PhoneHandlerResult {
    EXPECT_EQ(r.conn_id, 7u);
    EXPECT_TRUE(r.data.is_object());
    return std::optional<json>();
  };
  handlers_.messages["window"] = [](InputWorkerState&, const PhoneInputRequest&) -> PhoneHandlerResult {
    return std::unexpected(PhoneError{"BAD_REQUEST", "未知的窗口操作"});
  };
  handlers_.messages["clipboard_pull"] = [](InputWorkerState&,
                                            const PhoneInputRequest&) -> PhoneHandlerResult {
    return json{{"type", "clipboard_data"}, {"data", {{"text", "t"}}}};
  };
  handlers_.messages["launch_app"] = [](InputWorkerState&, const PhoneInputRequest&) -> PhoneHandlerResult {
    return std::optional<json>();
  };
  // A successful handler result becomes an ack that echoes the id.
  EXPECT_EQ(handle(json{{"type", "text"}, {"id", "1"}, {"data", 5}}),
            (json{{"v", 2}, {"type", "ack"}, {"id", "1"}, {"data", {{"ok", true}}}}));
  // With no id, an empty result from "text" gets no reply, yet the same result from launch_app
  // below is acknowledged; whether an id-less success is answered depends on the message type.
  EXPECT_EQ(handle(json{{"type", "text"}}), std::nullopt);
  // An empty id still gets an ack, but the reply carries no id field.
  EXPECT_EQ(handle(json{{"type", "text"}, {"id", ""}}),
            (json{{"v", 2}, {"type", "ack"}, {"data", {{"ok", true}}}}));
  EXPECT_EQ(handle(json{{"type", "window"}, {"id", "w"}})->at("data"),
            (json{{"code", "BAD_REQUEST"}, {"msg", "未知的窗口操作"}}));
  EXPECT_EQ(handle(json{{"type", "window"}}), std::nullopt);
  // A full reply object gains the version and the id.
  EXPECT_EQ(handle(json{{"type", "clipboard_pull"}, {"id", "c"}}),
            (json{{"v", 2}, {"type", "clipboard_data"}, {"id", "c"}, {"data", {{"text", "t"}}}}));
  EXPECT_EQ(handle(json{{"type", "launch_app"}})->at("type"), "ack");
  // A type with no handler is refused as UNSUPPORTED, and the type is named in the message.
  EXPECT_EQ(handle(json{{"type", "teleport"}, {"id", "x"}})->at("data"),
            (json{{"code", "UNSUPPORTED"}, {"msg", "不支持: teleport"}}));
  // A non-object message and a non-string type get no reply, even when an id is present.
  EXPECT_EQ(handle(json::array()), std::nullopt);
  EXPECT_EQ(handle(json{{"type", 5}, {"id", "x"}}), std::nullopt);
}

TEST_F(InputWorkerTest, LoopDeliversRepliesAndStops) {
  std::vector<std::string> seen;
  handlers_.connection_closed = [&](InputWorkerState&, std::uint64_t id) {
    seen.push_back("closed " + std::to_string(id));
  };
  handlers_.voice_switched_off = [&](InputWorkerState&) { seen.push_back("voice off"); };
  handlers_.stopping = [&](InputWorkerState&) { seen.push_back("stopping"); };
  // The handlers are copied into state_ before the thread starts, because run_input_worker takes
  // only the queue and the state.
  state_.input_handlers = handlers_;
  PhoneInputQueue queue(kPhoneInputQueueSlots);
  std::thread worker([&] { run_input_worker(queue, state_); });
  auto reply = std::make_shared<PhoneReplyChannel>(1);
  queue.send(
      PhoneInputCommand{PhoneInputCommand::Kind::Message, json{{"type", "nope"}, {"id", "n"}}, reply, 3});
  auto bad = std::make_shared<PhoneReplyChannel>(1);
  // A bare string is not a valid message, so no reply should be put into bad.
  queue.send(PhoneInputCommand{PhoneInputCommand::Kind::Message, json("text"), bad, 3});
  queue.send(PhoneInputCommand{PhoneInputCommand::Kind::ConnectionClosed, {}, nullptr, 3});
  queue.send(PhoneInputCommand{PhoneInputCommand::Kind::VoiceSwitchedOff, {}, nullptr, 0});
  queue.send(PhoneInputCommand{PhoneInputCommand::Kind::Stop, {}, nullptr, 0});
  worker.join();
  EXPECT_EQ(reply->receive()->value()["data"]["code"], "UNSUPPORTED");
  // try_receive returns an engaged result whose inner value is empty, which shows that bad
  // received nothing.
  const auto nothing = bad->try_receive();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  // The callbacks run in the order the commands were queued, and Stop ends the loop, which is what
  // lets join return.
  EXPECT_EQ(seen, (std::vector<std::string>{"closed 3", "voice off", "stopping"}));
  // A gone worker refuses new commands, so senders notice.
  EXPECT_FALSE(queue.send(PhoneInputCommand{}));
}

}  // namespace
}  // namespace zx
