#include "server/phone_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "server/test_client.hpp"
#include "store/store_test_support.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_clock.hpp"
#include "support/recording_hosts.hpp"

namespace zx {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::TestClient;
using zx::testing::IsOk;

// The pairing token given to every server and client here; the wrong-token test differs from it
// only in the case of its last letter.
constexpr char kToken[] = "0123456789abcdef";

// Polls every 20 ms until the deadline (10 s by default), then checks once more, so a condition
// reached during the last sleep still counts.
template <typename Predicate>
bool eventually(Predicate predicate, int timeout_ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return predicate();
}

class PhoneServerTest : public ::testing::Test {
 protected:
  // The token and port are set here whatever the caller's config says. host_ is a non-owning
  // pointer taken before the shared_ptr is handed to the state.
  void make_server(DesktopConfig config) {
    config.token = kToken;
    config.preferred_port = 0;  // repaired to the first port of the range
    auto host = std::make_shared<testing::RecordingInputHost>(calls_);
    host_ = host.get();
    auto state = std::make_shared<PhoneServerState>(config, dir_ / "phone-remote.json", host,
                                                    std::make_shared<testing::RecordingVoiceHost>(calls_),
                                                    system_clock(), "test-host");
    // Loopback, because TestClient always connects to INADDR_LOOPBACK.
    state->bind_addr = "127.0.0.1";
    state->lan_sources = LanSources{};  // the status needs no discovery here
    // The listener is called from server threads, so every access to changes_ takes
    // changes_mutex_.
    state->set_status_listener([this](const PhoneStatusChange& change) {
      std::lock_guard lock(changes_mutex_);
      changes_.push_back(change);
    });
    server_ = std::make_unique<PhoneServer>(std::move(state));
  }

  // Returns the bound port, or 0 on failure; the failure is recorded by EXPECT_THAT and does not
  // abort the test.
  std::uint16_t start() {
    auto started = server_->start();
    EXPECT_THAT(started, IsOk());
    return started ? started->port : 0;
  }

  // TestClient::pair reads the pairing hello before the ack and the full hello after it, so the
  // client returned here reads next whatever the server sends after pairing.
  TestClient paired(std::uint16_t port, const std::string& client = "ios", json features = json::array()) {
    auto c = TestClient::connect_to(port);
    EXPECT_TRUE(c.upgrade());
    EXPECT_EQ(c.pair(kToken, client, std::move(features))["type"], "ack");
    return c;
  }

  PhoneServerState& state() { return *server_->state(); }

  void TearDown() override {
    if (!server_) return;
    server_->stop();
    // Threads of connections that never upgraded may end later; they do not call the listener.
    state().set_status_listener(nullptr);
    // The test ends only once the server counts no open connections.
    EXPECT_TRUE(eventually([&] { return state().open_connections.load() == 0; }));
  }

  // Scratch directory holding phone-remote.json, which the tests reload to see what was saved.
  zx::test::ScratchDir dir_;
  // One log for both hosts, so tests can count host calls of any kind by name.
  std::shared_ptr<testing::HostCallLog> calls_ = std::make_shared<testing::HostCallLog>();
  testing::RecordingInputHost* host_ = nullptr;
  std::unique_ptr<PhoneServer> server_;
  std::mutex changes_mutex_;
  std::vector<PhoneStatusChange> changes_;
};

// A second start returns the same port without starting again. The stop is made with a paired
// phone and an idle connection that never upgraded.
TEST_F(PhoneServerTest, StartsOnceStopsAndAnnouncesIt) {
  make_server({});
  const auto port = start();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(state().running);
  auto again = server_->start();
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(again->port, port);
  auto phone = paired(port);
  auto idle = TestClient::connect_to(port);  // connected, never upgraded
  server_->stop();
  // The session has ended and told the listener: nothing reaches it after the stop.
  EXPECT_EQ(state().live_sessions.load(), 0u);
  std::size_t changes_at_stop = 0;
  {
    std::lock_guard lock(changes_mutex_);
    changes_at_stop = changes_.size();
  }
  // At least three status changes must have arrived by the time stop returned.
  EXPECT_GE(changes_at_stop, 3u);
  EXPECT_EQ(phone.message()["data"], (json{{"name", "server_closing"}}));
  EXPECT_TRUE(phone.ends());
  EXPECT_FALSE(state().running);
  EXPECT_EQ(state().port, 0);
  // After 600 ms the count must not have grown: nothing reaches the listener once stop has
  // returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  std::lock_guard lock(changes_mutex_);
  EXPECT_EQ(changes_.size(), changes_at_stop);
}

// An unparsable bind address makes every bind fail; the message names the preferred port and the
// range 8765–8785, and ends with the reason for the last port tried.
TEST_F(PhoneServerTest, FailedStartKeepsItsMessage) {
  make_server({});
  state().bind_addr = "not-an-address";
  auto started = server_->start();
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error(), HasSubstr("端口 8765 和 8765–8785 都被占用（8785: invalid address"));
  // The same message is kept in the state and shown in the pairing info.
  EXPECT_EQ(state().last_error_copy(), started.error());
  EXPECT_FALSE(state().running);
  EXPECT_EQ(lan_pairing_info(state()).last_error, started.error());
}

// From loopback, a "desktop" client is neither listed nor saved, while the Android phone is both.
TEST_F(PhoneServerTest, PairingIsRememberedButNotForTheDesktopEditor) {
  make_server({});
  const auto port = start();
  {
    auto editor = paired(port, "desktop");
    auto phone = paired(port, "Android");
    auto status = lan_pairing_info(state());
    ASSERT_EQ(status.clients.size(), 1u);
    EXPECT_EQ(status.clients[0].client_kind, "Android");
    EXPECT_TRUE(status.clients[0].authed);
  }
  const auto saved = load_phone_config(dir_ / "phone-remote.json");
  ASSERT_EQ(saved.paired.size(), 1u);
  // The saved kind is lowercased, while the label keeps the case the client sent.
  EXPECT_EQ(saved.paired[0].client_kind, "android");
  EXPECT_EQ(saved.paired[0].label, "Android");
  // Both clients close when the block ends, so the listed clients empty out in time.
  EXPECT_TRUE(eventually([&] { return lan_pairing_info(state()).clients.empty(); }));
}

// Browsers name their page's origin: only the program's own pages and a page of the server's own address
// are let in; phones send none. Before pairing the hello tells nothing about this computer; the full hello
// follows the pairing's ack.
TEST_F(PhoneServerTest, UpgradesFromOwnOriginsOnlyAndTheFullHelloFollowsTheAck) {
  DesktopConfig config;
  config.apps = {{"notes", "Notes", "/Applications/Notes.app"}};
  make_server(config);
  const auto port = start();
  const std::string own_host = "127.0.0.1:" + std::to_string(port);
  // Rejected: a foreign host, the server's own address on another port, and the literal "null"
  // origin.
  for (const std::string origin : {"http://evil.example", "http://127.0.0.1:1", "null"}) {
    auto page = TestClient::connect_to(port);
    // A refusal is a 403 with a plain-text body, after which the server closes the stream.
    EXPECT_EQ(page.upgrade_reply(own_host, "Origin: " + origin + "\r\n"),
              "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
        << origin;
    EXPECT_EQ(page.read_to_end(), "WebSocket origin not allowed") << origin;
  }
  EXPECT_TRUE(lan_pairing_info(state()).clients.empty());

  // Allowed: no Origin header, the program's own scheme, and the server's own host and port.
  const std::vector<std::string> allowed = {"", "Origin: zentravox://localhost\r\n",
                                            "Origin: http://" + own_host + "\r\n"};
  for (const auto& origin : allowed) {
    auto client = TestClient::connect_to(port);
    ASSERT_TRUE(client.upgrade_reply(own_host, origin).starts_with("HTTP/1.1 101 ")) << origin;
    // The hello sent before pairing has only these three fields.
    EXPECT_EQ(client.message()["data"],
              (json{{"auth_required", true}, {"protocol", 2}, {"server_app", "zentravox"}}));
    client.send_json({{"type", "ping"}, {"data", {{"t", 7}}}});
    EXPECT_EQ(client.message()["type"], "pong");  // nothing came between the hello and the pong
    client.send_json(
        {{"type", "client_hello"}, {"id", "h"}, {"data", {{"token", kToken}, {"client", "desktop"}}}});
    EXPECT_EQ(client.message(), (json{{"v", 2}, {"type", "ack"}, {"id", "h"}, {"data", {{"ok", true}}}}));
    // The full hello takes its hostname from the state's constructor and lists apps by id and
    // name, without their paths.
    const json hello = client.message();
    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["data"]["auth_required"], false);
    EXPECT_EQ(hello["data"]["hostname"], "test-host");
    EXPECT_EQ(hello["data"]["caps"].front(), "keyboard");
    EXPECT_EQ(hello["data"]["apps"], json::array({json{{"id", "notes"}, {"name", "Notes"}}}));
  }
}

// With no icon from the host, both requests are refused, yet the host is asked only once, so the
// absence itself is cached.
TEST_F(PhoneServerTest, AppIconsAreCachedWithTheirAbsence) {
  DesktopConfig config;
  config.apps = {{"notes", "Notes", "/Applications/Notes.app"}};
  make_server(config);
  host_->icon_png = std::nullopt;
  const auto port = start();
  auto phone = paired(port);
  for (int i = 0; i < 2; ++i) {
    phone.send_json({{"type", "app_icon"}, {"id", "i"}, {"data", {{"app_id", "notes"}}}});
    EXPECT_EQ(phone.message()["data"], (json{{"code", "UNSUPPORTED"}, {"msg", "没有可用的图标"}}));
  }
  EXPECT_EQ(calls_->calls_of("app_icon_png").size(), 1u);
  // An app id missing from config.apps is refused by name.
  phone.send_json({{"type", "app_icon"}, {"id", "i"}, {"data", {{"app_id", "mail"}}}});
  EXPECT_EQ(phone.message()["data"], (json{{"code", "APP_NOT_ALLOWED"}, {"msg", "未授权的 app: mail"}}));
  // File transfer is refused with a message.
  phone.send_json({{"type", "file_begin"}, {"id", "f"}});
  EXPECT_EQ(phone.message()["data"]["msg"], "文件互传暂未开放");
}

// Without force, the desktop's stored modes win: the ack is followed by modes_updated carrying the
// desktop's custom_modes, not the phone's.
TEST_F(PhoneServerTest, ModesSyncDesktopCopyWinsUnlessForced) {
  DesktopConfig config;
  PhoneModesBundle stored;
  stored.custom_modes = json::array({json{{"id", "desk"}}});
  config.phone_modes = stored;
  make_server(config);
  const auto port = start();
  auto phone = paired(port);
  auto other = paired(port, "android");

  const json incoming{{"custom_modes", json::array({json{{"id", "phone"}}})}, {"last_mode", "x"}};
  phone.send_json({{"type", "modes_sync"}, {"id", "m"}, {"data", incoming}});
  EXPECT_EQ(phone.message()["type"], "ack");
  const auto updated = phone.message();
  EXPECT_EQ(updated["data"]["name"], "modes_updated");
  EXPECT_EQ(updated["data"]["modes"]["custom_modes"], stored.custom_modes);

  // With force the phone's modes replace the stored ones, reach the other paired phone with a
  // non-zero updated_at_ms, and are saved to the file.
  json forced = incoming;
  forced["force"] = true;
  phone.send_json({{"type", "modes_sync"}, {"id", "m2"}, {"data", forced}});
  EXPECT_EQ(phone.message()["type"], "ack");
  const auto fanned = other.message();
  EXPECT_EQ(fanned["data"]["modes"]["custom_modes"], incoming["custom_modes"]);
  EXPECT_GT(fanned["data"]["modes"]["updated_at_ms"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(load_phone_config(dir_ / "phone-remote.json").phone_modes->custom_modes,
            incoming["custom_modes"]);

  // A duplicate key inside data is refused with BAD_REQUEST.
  phone.send_frame(1, R"({"type":"modes_sync","id":"m3","data":{"v":1,"v":2}})");
  EXPECT_EQ(phone.message()["data"], (json{{"code", "BAD_REQUEST"}, {"msg", "modes_sync.data 格式错误"}}));
  // Bad data with no id gets no reply at all; the ping that follows shows that the next message is
  // its pong.
  phone.send_frame(1, R"({"type":"modes_sync","data":"x"})");
  phone.send_json({{"type", "ping"}});
  EXPECT_EQ(phone.message()["type"], "pong");  // nothing answered the bad one without an id
}

// Both clients announce the modes_import feature; only the first to ask gets the pending import,
// with its two modes counted.
TEST_F(PhoneServerTest, PendingImportGoesToTheFirstPhoneAskingForIt) {
  DesktopConfig config;
  PhoneModesBundle import;
  import.custom_modes = json::array({json{{ "id", "a" }}, json { { "id", "b" } }});
  config.pending_import = import;
  make_server(config);
  const auto port = start();
  auto first = paired(port, "ios", json::array({"modes_import"}));
  auto second = paired(port, "app", json::array({"modes_import"}));
  first.send_json({{"type", "modes_sync"}, {"id", "s"}, {"data", json::object()}});
  EXPECT_EQ(first.message()["type"], "ack");
  const auto delivered = first.message();
  EXPECT_EQ(delivered["data"]["name"], "modes_import");
  EXPECT_EQ(delivered["data"]["count"], 2);
  second.send_json({{"type", "modes_sync"}, {"id", "s"}, {"data", json::object()}});
  // The second gets just the ack; the ping shows nothing else was sent to it.
  EXPECT_EQ(second.message()["type"], "ack");
  second.send_json({{"type", "ping"}});
  EXPECT_EQ(second.message()["type"], "pong");
  // Once delivered, the pending import is removed from the saved file.
  EXPECT_FALSE(load_phone_config(dir_ / "phone-remote.json").pending_import);
}

TEST_F(PhoneServerTest, InputIsQueuedForTheWorker) {
  make_server({});
  // Handlers are replaced in the state's map before start, so the server uses these and not its
  // own.
  state().input_handlers.messages["text"] = [](InputWorkerState& worker,
                                               const PhoneInputRequest& r) -> PhoneHandlerResult {
    (void)worker.host.type_text(r.data.value("text", ""));
    return std::optional<json>();
  };
  state().input_handlers.messages["launch_app"] =
      [](InputWorkerState&, const PhoneInputRequest&) -> PhoneHandlerResult { return std::optional<json>(); };
  const auto port = start();
  auto phone = paired(port);
  phone.send_json({{"type", "text"}, {"id", "t"}, {"data", {{"text", "你好"}}}});
  EXPECT_EQ(phone.message()["type"], "ack");
  // The call log is checked right after the ack, and already holds the single type_text call with
  // the text unchanged.
  EXPECT_EQ(calls_->calls_of("type_text"), (std::vector<json>{json::array({"type_text", "你好"})}));
  phone.send_json({{"type", "launch_app"}, {"data", {{"app_id", "x"}}}});
  EXPECT_EQ(phone.message()["type"], "ack");  // answered although it has no id
  // An unknown type with an id is refused as UNSUPPORTED, naming the type.
  phone.send_json({{"type", "teleport"}, {"id", "u"}});
  EXPECT_EQ(phone.message()["data"], (json{{"code", "UNSUPPORTED"}, {"msg", "不支持: teleport"}}));
}

// Ends one paired and one upgraded but unpaired session; both streams must close within 3 s.
TEST_F(PhoneServerTest, DisconnectAllEndsEverySessionQuickly) {
  make_server({});
  const auto port = start();
  auto a = paired(port);
  auto b = TestClient::connect_to(port);
  ASSERT_TRUE(b.upgrade());
  // Reads b's pairing hello.
  b.message();
  const auto started = std::chrono::steady_clock::now();
  disconnect_all_phones(state());
  EXPECT_TRUE(a.ends());
  EXPECT_TRUE(b.ends());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(eventually([&] { return state().open_connections.load() == 0; }));
}

// A peer anyone on the network could be: upgraded, unpaired, sending large "ping" messages and never
// reading, until the pongs fill the socket buffers and the server's own write of a pong waits on it.
TestClient stalled_peer(std::uint16_t port) {
  // The receive buffer is set before connecting, so the TCP window the server sees stays this
  // small.
  constexpr int kSmallWindow = 4096;
  constexpr int kSendWaitMs = 500;
  constexpr int kMostPings = 400;  // a bound for the test; a few dozen fill loopback's buffers
  auto peer = TestClient::connect_to(port, kSmallWindow);
  EXPECT_TRUE(peer.upgrade());
  // A 500 ms send time-out makes a blocked send return false instead of hanging the test.
  peer.set_timeout_ms(kSendWaitMs, SO_SNDTIMEO);
  // Each ping carries 400,000 bytes in t, which the pong echoes back (see build_pong), so few
  // pings fill the buffers; the loop stops at the first send that fails.
  const json ping = {{"type", "ping"}, {"data", {{"t", std::string(400'000, 'p')}}}};
  bool stalled = false;
  for (int i = 0; i < kMostPings && !stalled; ++i) stalled = !peer.send_json(ping);
  EXPECT_TRUE(stalled) << "the server kept reading";
  return peer;
}

// Quitting, switching the server off, a port change and a restart all stop it; neither a stop nor
// disconnecting every phone waits on peers that do not read (before, each such peer could hold it for
// the 5 s write time-out, and longer), and a phone that reads still hears why its connection ends, also
// when the peers that do not read came first. The phone pairs last: stalling the peers takes long on a
// loaded machine, and a phone idle for that long would get the keep-alive ping first.
TEST_F(PhoneServerTest, EndingEveryConnectionNeverWaitsOnPeersThatDoNotRead) {
  constexpr auto kWell = std::chrono::seconds(4);  // below one write time-out of 5 s
  // Both endings run against the same server, which is started again at the top of each pass.
  const std::vector<std::pair<std::string, std::function<void()>>> endings = {
      {"stop", [&] { server_->stop(); }},
      {"disconnect all", [&] { disconnect_all_phones(state()); }},
  };
  make_server({});
  for (const auto& [name, end] : endings) {
    const auto port = start();
    std::vector<TestClient> stalled;
    // kMaxSessions minus one stalled peers, so that together with the phone there are kMaxSessions
    // sessions.
    for (std::size_t i = 1; i < kMaxSessions; ++i) stalled.push_back(stalled_peer(port));
    auto phone = paired(port);
    const auto began = std::chrono::steady_clock::now();
    end();
    EXPECT_LT(std::chrono::steady_clock::now() - began, kWell) << name;
    // Only a stop announces server_closing; disconnecting every phone is checked just by the
    // streams ending.
    if (name == "stop") {
      EXPECT_EQ(phone.message()["data"], (json{{"name", "server_closing"}}));
    }
    EXPECT_TRUE(phone.ends()) << name;
    for (auto& peer : stalled) EXPECT_TRUE(peer.ends()) << name;
    EXPECT_TRUE(eventually([&] { return state().live_sessions.load() == 0; })) << name;
    // Stopped at the end of each pass so that the next pass's start binds afresh.
    server_->stop();
  }
}

// A session sees a stop on its own within its grace time; when the stopping thread has not reached its
// writer by then (held up on a loaded machine), the phone still hears why, once.
TEST_F(PhoneServerTest, ASessionThatEndsOnTheStopBeforeItsWriterIsClosedStillSaysWhy) {
  make_server({});
  const auto port = start();
  auto phone = paired(port);
  // Setting the flag directly lets the sessions see the stop while stop() itself has not been
  // called yet.
  state().stopping.store(true);  // the stop as its sessions see it, before the stopping thread goes on
  EXPECT_EQ(phone.message()["data"], (json{{"name", "server_closing"}}));
  // The close frame, opcode 8, follows the event.
  const auto close = phone.frame();
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->opcode, 8);
  server_->stop();
  while (const auto more = phone.frame()) EXPECT_NE(more->opcode, 1) << more->payload;
  EXPECT_TRUE(phone.ends());
}

// Sessions over a socket pair, where the peer address and the clock are the test's.
class SessionOverPairTest : public ::testing::Test {
 protected:
  // fds[0] is the server side, read by the session; fds[1] belongs to the test client.
  SessionOverPairTest() {
    DesktopConfig config;
    config.token = kToken;
    state_ = std::make_shared<PhoneServerState>(
        config, std::filesystem::path(), std::make_shared<testing::RecordingInputHost>(calls_),
        std::make_shared<testing::RecordingVoiceHost>(calls_), clock_, "h");
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    server_fd_ = UniqueFd(fds[0]);
    client_.emplace(UniqueFd(fds[1]));
    // Reads on the server side time out after 250 ms, so they return before the deadline test
    // advances its clock at 300 ms.
    timeval tv{0, 250000};
    ::setsockopt(server_fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The writer owns a duplicate descriptor, so it and server_fd_ are closed independently.
    writer_ = std::make_shared<ConnectionWriter>(UniqueFd(::dup(server_fd_.get())));
    // Registry entry id 1 matches the connection id that run passes to the session.
    state_->registry[1] = PhoneClientEntry{1, "connecting", "10.0.0.9:5000", {}, 0, false};
  }

  // In these tests it returns "unknown" when a paired session ends on a close frame, and nothing
  // when pairing fails.
  std::optional<std::string> run(const PhonePeer& peer) {
    return run_phone_session(*state_, server_fd_.get(), *writer_, peer, 1, queue_);
  }

  testing::FakeClock clock_;
  std::shared_ptr<testing::HostCallLog> calls_ = std::make_shared<testing::HostCallLog>();
  std::shared_ptr<PhoneServerState> state_;
  std::shared_ptr<PhoneInputQueue> queue_ = std::make_shared<PhoneInputQueue>(kPhoneInputQueueSlots);
  UniqueFd server_fd_;
  std::optional<TestClient> client_;
  std::shared_ptr<ConnectionWriter> writer_;
};

// A "desktop" client coming from an address that is not loopback is recorded as "unknown" and
// saved under the default label.
TEST_F(SessionOverPairTest, DesktopKindCountsOnlyFromThisComputer) {
  client_->send_json(
      {{"type", "client_hello"}, {"id", "h"}, {"data", {{"token", kToken}, {"client", "desktop"}}}});
  // A close frame, opcode 8, ends the session right after the hello.
  client_->send_frame(8, "");
  EXPECT_EQ(run(PhonePeer{"10.0.0.9:5000", false}), "unknown");
  EXPECT_EQ(state_->registry[1].client_kind, "unknown");
  ASSERT_EQ(state_->config.paired.size(), 1u);
  EXPECT_EQ(state_->config.paired[0].label, "手机");
}

TEST_F(SessionOverPairTest, PairingDeadlineAndWrongTokenDelay) {
  // After 300 ms the fake clock jumps by the whole pairing deadline, while the session is still
  // waiting for a hello.
  std::thread advance([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_.advance(kPairingDeadlineMs);
  });
  EXPECT_EQ(run(PhonePeer{"127.0.0.1:1", true}), std::nullopt);
  advance.join();
  EXPECT_EQ(client_->message()["data"], (json{{"code", "AUTH_FAILED"}, {"msg", "配对超时"}}));
  const auto close = client_->frame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->opcode, 8);
}

// The fake clock records exactly one sleep of kWrongTokenDelayMs before the refusal, and nothing
// is paired.
TEST_F(SessionOverPairTest, WrongTokenWaitsThenRefuses) {
  client_->send_json({{"type", "client_hello"}, {"id", "h"}, {"data", {{"token", "0123456789abcdeF"}}}});
  EXPECT_EQ(run(PhonePeer{"127.0.0.1:1", true}), std::nullopt);
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::uint64_t>{kWrongTokenDelayMs}));
  EXPECT_EQ(client_->message()["data"], (json{{"code", "AUTH_FAILED"}, {"msg", "配对码错误"}}));
  EXPECT_TRUE(state_->config.paired.empty());
}

TEST_F(SessionOverPairTest, PointerMotionIsDroppedWhenTheQueueIsFull) {
  // A queue of two slots: of the five moves only dx 0 and 1 fit, and the other three are dropped,
  // not waited on.
  queue_ = std::make_shared<PhoneInputQueue>(2);
  client_->send_json({{"type", "client_hello"}, {"id", "h"}, {"data", {{"token", kToken}}}});
  for (int i = 0; i < 5; ++i) client_->send_json({{"type", "mouse_move"}, {"data", {{"dx", i}}}});
  client_->send_json({{"type", "ping"}});
  client_->send_frame(8, "");
  EXPECT_EQ(run(PhonePeer{"127.0.0.1:1", true}), "unknown");
  // Items come out in the order they were queued.
  EXPECT_EQ(queue_->try_receive()->message["data"]["dx"], 0);
  EXPECT_EQ(queue_->try_receive()->message["data"]["dx"], 1);
  EXPECT_FALSE(queue_->try_receive());
}

}  // namespace
}  // namespace zx
