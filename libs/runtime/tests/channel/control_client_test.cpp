/*
 * Tests send_control_request against a fresh temporary directory, with a FakeControlServer or a
 * raw socket. A missing channel file, a missing directory or a stale port each give a successful
 * outcome holding no reply. A reply is returned even when ok is false. Failures must carry the
 * expected error texts, including deadlines hit while reading and while connecting, and refusal of
 * channel files that are not small regular files.
 */
#include "channel/control_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <vector>

#include "channel/fake_control_server.hpp"
#include "channel/ipc_line.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using testing::FakeControlServer;
using namespace std::chrono_literals;

class ControlClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix gives each test its own directory, which TearDown removes.
    dir_ = fs::temp_directory_path() / ("zx-channel-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // This is the file name send_control_request reads inside the directory it is given.
  void write_channel_file(const std::string& text) { std::ofstream(dir_ / ".cli-channel.json") << text; }

  std::expected<ControlReply, std::string> send(std::string_view command = "reload",
                                                std::chrono::milliseconds timeout = kControlRequestTimeout) {
    return send_control_request(dir_, command, nlohmann::json::object(), timeout);
  }

  fs::path dir_;
};

// A port on which nothing listens: bound once, then released.
std::uint16_t closed_port() {
  // Binding port 0 lets the kernel choose a free port; after close nothing listens on it, so
  // connecting is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST_F(ControlClient, NoChannelFileMeansNoRunningProgram) {
  // The outer result succeeds but holds no reply: with no program running, this is not an error.
  auto outcome = send();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

TEST_F(ControlClient, MissingDirectoryMeansNoRunningProgram) {
  auto outcome = send_control_request(dir_ / "absent", "status", nlohmann::json::object());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

TEST_F(ControlClient, StalePortMeansNoRunningProgram) {
  write_channel_file(R"({"port":)" + std::to_string(closed_port()) + R"(,"token":"t","pid":1})");
  auto outcome = send();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_FALSE(outcome->has_value());
}

TEST_F(ControlClient, SendsOneCompactRequestLineAndReadsTheReply) {
  // The test writes no channel file, so the client must take the port and token from what the fake
  // server set up. The reply's keys come in the other order.
  FakeControlServer server(dir_, FakeControlServer::Mode::Reply,
                           "{\"payload\":{\"reloaded\":true},\"ok\":true}\n");
  auto outcome = send("reload");
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(outcome->has_value());
  EXPECT_TRUE((*outcome)->ok);
  EXPECT_EQ((*outcome)->payload, nlohmann::json({{"reloaded", true}}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], R"({"token":")" + server.token() + R"(","command":"reload","payload":{}})");
}

TEST_F(ControlClient, AReplyWithOkFalseIsAReply) {
  // A reply without a trailing newline is still read.
  FakeControlServer server(dir_, FakeControlServer::Mode::Reply,
                           "{\"ok\":false,\"payload\":{\"error\":\"unauthorized\"}}");
  auto outcome = send("status");
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  ASSERT_TRUE(outcome->has_value());
  EXPECT_FALSE((*outcome)->ok);
  EXPECT_EQ((*outcome)->payload["error"], "unauthorized");
}

TEST_F(ControlClient, FailuresCarryTheirTexts) {
  struct Case {
    FakeControlServer::Mode mode;
    std::string reply;
    std::string expected_prefix;
  };
  // A reply of only whitespace, including U+3000 and U+00A0, counts as no reply. A reply lacking
  // payload is unparseable, an invalid UTF-8 byte is a read failure, and a reply longer than
  // kIpcLineLimit is refused.
  const Case cases[] = {
      {FakeControlServer::Mode::CloseSilently, "", "在线桌面端已关闭连接，未返回重载确认"},
      {FakeControlServer::Mode::Reply, "  \n", "在线桌面端已关闭连接，未返回重载确认"},
      {FakeControlServer::Mode::Reply, "\u3000\u00a0 \n", "在线桌面端已关闭连接，未返回重载确认"},
      {FakeControlServer::Mode::Reply, "not json\n", "在线桌面端返回了无法解析的响应："},
      {FakeControlServer::Mode::Reply, "{\"ok\":true}\n", "在线桌面端返回了无法解析的响应："},
      {FakeControlServer::Mode::Reply, "{\"ok\":\"\xff\"}\n", "读取在线桌面端响应失败："},
      {FakeControlServer::Mode::Reply, std::string(kIpcLineLimit + 10, ' '),
       "在线桌面端返回的响应体积超出安全限制"},
  };
  for (const Case& c : cases) {
    FakeControlServer server(dir_, c.mode, c.reply);
    auto outcome = send();
    ASSERT_FALSE(outcome.has_value()) << c.expected_prefix;
    // rfind(prefix, 0) returns 0 only when the error starts with the prefix.
    EXPECT_EQ(outcome.error().rfind(c.expected_prefix, 0), 0u) << outcome.error();
  }
}

TEST_F(ControlClient, AProgramThatNeverAnswersRunsIntoTheDeadline) {
  // Hang mode accepts the connection but never answers, so the 100 ms deadline ends the read.
  FakeControlServer server(dir_, FakeControlServer::Mode::Hang);
  auto outcome = send("reload", 100ms);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "读取在线桌面端响应失败：IPC deadline exceeded");
}

// A listener whose backlog is full: further connects get no answer at all. The connect itself runs into
// the request's deadline and says it is a time-out (not the kernel's own minutes-long wait).
TEST_F(ControlClient, AFullBacklogRunsIntoTheDeadlineWhileConnecting) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Backlog 0 makes the queue fill after very few connects.
  ASSERT_EQ(listen(listener, 0), 0);
  // Fill the queue: non-blocking connects until one stays in progress.
  std::vector<int> fillers;
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    fillers.push_back(fd);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == EINPROGRESS) {
      pollfd entry{fd, POLLOUT, 0};
      // A poll that times out after 200 ms means the connect is still pending and the queue is
      // full; otherwise the loop tries again, up to 64 sockets.
      if (poll(&entry, 1, 200) == 0) break;  // this one is not answered: the backlog is full
    }
  }
  write_channel_file(R"({"port":)" + std::to_string(ntohs(address.sin_port)) + R"(,"token":"t","pid":1})");
  auto outcome = send("reload", 300ms);
  // Sockets are closed before the assertions, which could return early and leak them.
  for (int fd : fillers) close(fd);
  close(listener);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), "连接本地桌面端失败：IPC deadline exceeded");
}

// The channel file is read bounded and never from a device or FIFO (which would grow memory without end
// or block).
TEST_F(ControlClient, ChannelFileThatIsNotASmallRegularFileIsRefused) {
  const fs::path file = dir_ / ".cli-channel.json";
  // A symlink to /dev/zero would read without end.
  fs::create_symlink("/dev/zero", file);
  EXPECT_EQ(send().error(), "读取本地桌面端通信信息失败：not a regular file");
  fs::remove(file);
  // Opening a FIFO with no writer would block.
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(send().error(), "读取本地桌面端通信信息失败：not a regular file");
  fs::remove(file);
  // One byte over kChannelFileLimit is refused by size.
  write_channel_file(std::string(kChannelFileLimit + 1, ' '));
  EXPECT_EQ(send().error(), "读取本地桌面端通信信息失败：file too large");
}

TEST_F(ControlClient, AChannelFileThatCannotBeUsedIsAFailure) {
  write_channel_file("{junk");
  auto junk = send();
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().rfind("解析本地桌面端通信信息失败：", 0), 0u) << junk.error();

  write_channel_file(R"({"port":1,"token":"t"})");
  // A missing field is a parse failure, with the parser's exact text after the prefix.
  EXPECT_EQ(send().error(), "解析本地桌面端通信信息失败：missing field `pid`");

  write_channel_file("{\"port\":1,\"token\":\"\xff\",\"pid\":1}");
  // Invalid UTF-8 is reported as a read failure, not a parse failure.
  EXPECT_EQ(send().error(), "读取本地桌面端通信信息失败：stream did not contain valid UTF-8");

  fs::remove(dir_ / ".cli-channel.json");
  // A directory at the channel file's path is a read failure.
  fs::create_directory(dir_ / ".cli-channel.json");
  auto directory = send();
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().rfind("读取本地桌面端通信信息失败：", 0), 0u) << directory.error();
}

}  // namespace
}  // namespace zx
