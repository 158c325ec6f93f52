/*
 * Checks the CLI control channel at two levels. The first is handle_control_line, fed prepared
 * lines and a recording command set. The second is the server thread on a loopback socket over a
 * live runtime in a scratch directory, reached through socat or send_control_request. The cases
 * cover replies, closes without a reply, the token check, the one-mebibyte line limit, reloads of
 * good and damaged library files, and the channel file's permissions and removal.
 */
#include "app/control_channel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/desktop_setup.hpp"
#include "channel/channel_info.hpp"
#include "channel/control_client.hpp"
#include "engine/engine_state.hpp"
#include "program_runner.hpp"
#include "shell/headless_shell.hpp"
#include "shell/library_runtime.hpp"
#include "shell/main_window.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"
#include "support/test_phone_server.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Records each command's name and answers ok with {"ran": name}, so a reply shows which command
// ran.
class RecordingCommands final : public ControlCommands {
 public:
  CliIpcResponse show() override { return record("show"); }
  CliIpcResponse status() override { return record("status"); }
  CliIpcResponse reload() override { return record("reload"); }
  std::vector<std::string> calls;

 private:
  CliIpcResponse record(std::string name) {
    calls.push_back(name);
    return CliIpcResponse{true, nlohmann::json{{"ran", name}}};
  }
};

// Builds the request object as text. Passing "" as payload leaves the payload key out entirely,
// which the "no payload" cases rely on.
std::string request(std::string_view token, std::string_view command,
                    std::string_view payload = ",\"payload\":{}") {
  return "{\"token\":\"" + std::string(token) + "\",\"command\":\"" + std::string(command) + "\"" +
         std::string(payload) + "}";
}

TEST(ControlLine, AnswersOrClosesAsTheRequestDeserves) {
  const std::string token(64, 'a');
  struct Case {
    std::string name;
    std::expected<std::string, IpcLineError> line;
    std::optional<std::string> reply;
  };
  // A reply of nullopt means the line must be closed without an answer. Unreadable, non-JSON,
  // mistyped and trailing-junk lines get none. An oversized line gets an error reply, a wrong or
  // one-character-short token gets "unauthorized", and "Show" shows that command names are
  // case-sensitive.
  const std::vector<Case> cases = {
      {"status", request(token, "status") + "\n", R"({"ok":true,"payload":{"ran":"status"}})"},
      {"array form", "[\"" + token + "\",\"show\",{}]", R"({"ok":true,"payload":{"ran":"show"}})"},
      {"too large", std::unexpected(IpcLineError{IpcLineError::Kind::TooLarge, "request_too_large"}),
       R"({"ok":false,"payload":{"error":"request_too_large"}})"},
      {"timed out", std::unexpected(IpcLineError{IpcLineError::Kind::Io, "IPC deadline exceeded"}),
       std::nullopt},
      {"not json", "status\n", std::nullopt},
      {"no payload", request(token, "status", ""), std::nullopt},
      {"token mistyped", "{\"token\":5,\"command\":\"status\",\"payload\":{}}", std::nullopt},
      {"trailing junk", request(token, "status") + " x", std::nullopt},
      {"wrong token", request(std::string(64, 'b'), "show"),
       R"({"ok":false,"payload":{"error":"unauthorized"}})"},
      {"short token", request(token.substr(1), "show"), R"({"ok":false,"payload":{"error":"unauthorized"}})"},
      {"letter case", request(token, "Show"), R"({"ok":false,"payload":{"error":"unknown_command"}})"},
  };
  // A fresh recorder for each case, so its calls reflect only that case.
  for (const auto& c : cases) {
    RecordingCommands commands;
    const auto reply = handle_control_line(c.line, token, commands);
    if (!c.reply) {
      EXPECT_FALSE(reply.has_value()) << c.name;
    } else {
      ASSERT_TRUE(reply.has_value()) << c.name;
      EXPECT_EQ(write_cli_ipc_response(*reply), *c.reply) << c.name;
    }
    // For these two cases no command may have run at all.
    if (c.name == "wrong token" || c.name == "letter case") {
      EXPECT_TRUE(commands.calls.empty()) << c.name;
    }
  }
}

// A token is 64 lower-case hex characters, two calls differ, and tokens_equal is false for equal
// prefixes of different length.
TEST(ControlToken, IsTwoUuidsOfLowerCaseHex) {
  const auto token = make_channel_token();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(token, make_channel_token());
  EXPECT_TRUE(tokens_equal("abc", "abc"));
  EXPECT_FALSE(tokens_equal("abc", "abd"));
  EXPECT_FALSE(tokens_equal("abc", "abcd"));
}

// The server thread on a real loopback socket, over a runtime loaded from a scratch directory.
class ControlServer : public ::testing::Test {
 protected:
  // The runtime is built first, then the shell manages it and starts with a hidden main window.
  // The instance lock is taken next and handed to publish_control_channel, and the resulting
  // guard's token and port are kept for the requests.
  void SetUp() override {
    runtime_ = make_live_runtime(load_engine_state(dir_.path()), std::make_shared<testing::FakeBackend>(),
                                 testing::recording_phone_server(dir_ / "phone-remote.json"), system_clock());
    shell_.manage(runtime_);
    AppContext context;
    WindowDeclaration main;
    main.label = "main";
    main.visible = false;
    context.windows.push_back(main);
    shell_.start(context, {});
    auto lock = acquire_instance_lock(dir_.path());
    ASSERT_TRUE(lock.has_value());
    auto guard = publish_control_channel(dir_.path(), std::move(*lock));
    ASSERT_TRUE(guard.has_value()) << guard.error();
    token_ = (*guard)->token();
    port_ = (*guard)->port();
    // The guard moves into the server thread, so the channel stays published while
    // run_control_channel runs.
    server_ = std::thread([this, owned = std::move(*guard)]() mutable {
      LiveControlCommands commands(shell_, runtime_);
      run_control_channel(std::move(owned), commands, runtime_->shutting_down);
    });
  }

  // The shutting-down flag is set before the join, which lets run_control_channel return; only
  // then can the join finish.
  void TearDown() override {
    runtime_->shutting_down->store(true);
    if (server_.joinable()) server_.join();
  }

  // socat as the peer: the bytes in, the reply out.
  std::string exchange(const std::string& bytes) {
    // Writes the request to a file and pipes it through socat with a 5 s timeout. socat's output
    // is the reply, empty when the server closed without answering.
    const auto input = dir_ / "request";
    test::write_bytes(input, bytes);
    const auto run = testing::run_program(
        "/bin/sh",
        {"-c", "socat -t 5 - TCP:127.0.0.1:" + std::to_string(port_) + " < '" + input.string() + "'"});
    return run.out;
  }

  test::ScratchDir dir_;
  HeadlessShell shell_;
  std::shared_ptr<LiveRuntime> runtime_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::thread server_;
};

TEST_F(ControlServer, PublishesItsChannelFilePrivately) {
  const auto text = test::read_bytes(dir_ / ".cli-channel.json");
  ASSERT_TRUE(text.has_value());
  const auto info = read_channel_info(*text);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->port, port_);
  EXPECT_EQ(info->token, token_);
  // Only owner read and write remain, the 0600 mode.
  EXPECT_EQ(std::filesystem::status(dir_ / ".cli-channel.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ControlServer, AnswersStatusOverTheSocket) {
  const auto reply = exchange(request(token_, "status") + "\n");
  // The scratch directory holds no remotes, so the status reports 0.
  EXPECT_THAT(reply, StartsWith(R"({"ok":true,"payload":{"mode":"online","ok":true,"remotes":0,"status":{)"));
  EXPECT_THAT(reply, HasSubstr(R"("source_id":"waiting","transport":"os_hid")"));
  // Every reply ends with a newline.
  EXPECT_EQ(reply.back(), '\n');
}

// The limit counts the line without its newline.
TEST_F(ControlServer, ServesALineOfExactlyOneMebibyteAndRefusesOneByteMore) {
  const std::string head = request(token_, "status", ",\"payload\":{\"pad\":\"");
  const std::string tail = "\"}}";
  // The padding makes head + padding + tail exactly 1,048,576 bytes, with the newline not counted.
  // One extra 'p' makes 1,048,577, which draws request_too_large.
  const std::string padding(1'048'576 - head.size() - tail.size(), 'p');
  EXPECT_THAT(exchange(head + padding + tail + "\n"), StartsWith(R"({"ok":true,"payload":{"mode":"online")"));
  EXPECT_EQ(exchange(head + padding + "p" + tail + "\n"),
            "{\"ok\":false,\"payload\":{\"error\":\"request_too_large\"}}\n");
}

TEST_F(ControlServer, AWrongTokenIsRefusedAndShowsNothing) {
  EXPECT_EQ(exchange(request(std::string(64, '0'), "show") + "\n"),
            "{\"ok\":false,\"payload\":{\"error\":\"unauthorized\"}}\n");
  // Pumping runs any queued shell work, so a show that had been accepted would now make the window
  // visible.
  shell_.pump();
  EXPECT_FALSE(shell_.window_visible(kMainWindow));
}

TEST_F(ControlServer, ARequestWithoutPayloadIsClosedWithoutAReply) {
  // An empty output means the connection was closed with no reply.
  EXPECT_EQ(exchange(request(token_, "status", "") + "\n"), "");
  // The server goes on serving.
  const auto reply = send_control_request(dir_.path(), "show", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value() && reply->has_value());
  EXPECT_EQ(write_cli_ipc_response(**reply), R"({"ok":true,"payload":{"ok":true,"shown":true}})");
  shell_.pump();
  EXPECT_TRUE(shell_.window_visible(kMainWindow));
}

TEST_F(ControlServer, ReloadTakesOverTheFilesAndEmptiesMissingChatFocusSettings) {
  // The scratch directory has no chat-focus.json, so the reload resets the chat-focus settings to
  // their defaults.
  test::write_bytes(dir_ / "remotes.json", R"({"version":2,"remotes":[],"active":"","settings":{"x":1}})");
  const auto reply = send_control_request(dir_.path(), "reload", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value() && reply->has_value()) << (reply ? "" : reply.error());
  EXPECT_EQ(write_cli_ipc_response(**reply), R"({"ok":true,"payload":{"ok":true,"reloaded":true}})");
  auto engine = runtime_->engine->lock();
  EXPECT_EQ(engine->library.settings, nlohmann::json({{"x", 1}}));
  EXPECT_EQ(engine->chat_focus, ChatFocusConfig{});
  EXPECT_FALSE(engine->library_load_error.has_value());
}

// A damaged file is the caller's error and nothing more: the running library stays, nothing is latched,
// and once the file is mended the page's next look at the library takes it over.
TEST_F(ControlServer, ReloadOfADamagedLibraryKeepsTheRunningOneAndLatchesNothing) {
  // A marker value that must survive the failed reload.
  runtime_->engine->lock()->library.settings = nlohmann::json{{"kept", true}};
  test::write_bytes(dir_ / "remotes.json", "{ damaged");
  const auto reply = send_control_request(dir_.path(), "reload", nlohmann::json::object());
  ASSERT_TRUE(reply.has_value() && reply->has_value());
  const auto& payload = (**reply).payload;
  EXPECT_FALSE((**reply).ok);
  EXPECT_EQ(payload["ok"], false);
  EXPECT_EQ(payload["reloaded"], false);
  const std::string error = payload["error"];
  {
    auto engine = runtime_->engine->lock();
    EXPECT_EQ(engine->library.settings, nlohmann::json({{"kept", true}}));
    EXPECT_EQ(engine->library_load_error, std::nullopt);
  }
  EXPECT_EQ(test::read_bytes(dir_ / "remotes.json"), "{ damaged");
  // Nothing was taken over, so no library_changed event may have been emitted.
  EXPECT_EQ(
      std::ranges::count(shell_.events(), EmittedEvent{"zentravox://event", R"({"type":"library_changed"})"}),
      0);
  // A snapshot over the runtime reports the file's parse error behind the protective prefix. Once
  // the file is mended, the same call takes the file over, and the engine's settings follow.
  const auto snapshot = [this] {
    return with_library_runtime(
        shell_, *runtime_, [](LibraryCommandRuntime& library) { return load_library_snapshot({}, library); });
  };
  const auto damaged = snapshot();
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error(), "读取现有配置文件失败（已保护原文件未被覆盖）：" + error);

  test::write_bytes(dir_ / "remotes.json",
                    R"({"version":2,"remotes":[],"active":"","settings":{"mended":1}})");
  const auto mended = snapshot();
  ASSERT_TRUE(mended.has_value()) << mended.error();
  EXPECT_EQ(nlohmann::json::parse(*mended)["library"]["settings"], nlohmann::json({{"mended", 1}}));
  EXPECT_EQ(runtime_->engine->lock()->library.settings, nlohmann::json({{"mended", 1}}));
}

// A guard built on an empty UniqueFd removes the channel file when destroyed. If the file was
// rewritten with another token before that, the file is left in place.
TEST(ControlGuard, RemovesOnlyAFileThatStillNamesThisRun) {
  test::ScratchDir dir;
  {
    auto guard = publish_control_channel(dir.path(), UniqueFd());
    ASSERT_TRUE(guard.has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / ".cli-channel.json"));
  {
    auto guard = publish_control_channel(dir.path(), UniqueFd());
    ASSERT_TRUE(guard.has_value());
    // Overwrites the file with a record holding a different token, so the file no longer names
    // this run.
    test::write_bytes(dir / ".cli-channel.json", write_channel_info(ChannelInfo{1, std::string(64, 'f'), 1}));
  }
  EXPECT_TRUE(std::filesystem::exists(dir / ".cli-channel.json"));
}

}  // namespace
}  // namespace zx
