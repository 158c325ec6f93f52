#include "channel/control_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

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
    dir_ = fs::temp_directory_path() / ("zx-channel-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_channel_file(const std::string& text) { std::ofstream(dir_ / ".cli-channel.json") << text; }

  std::expected<ControlReply, std::string> send(std::string_view command = "reload",
                                                std::chrono::milliseconds timeout = kControlRequestTimeout) {
    return send_control_request(dir_, command, nlohmann::json::object(), timeout);
  }

  fs::path dir_;
};

// A port on which nothing listens: bound once, then released.
std::uint16_t closed_port() {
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
    EXPECT_EQ(outcome.error().rfind(c.expected_prefix, 0), 0u) << outcome.error();
  }
}

TEST_F(ControlClient, AProgramThatNeverAnswersRunsIntoTheDeadline) {
  FakeControlServer server(dir_, FakeControlServer::Mode::Hang);
  auto outcome = send("reload", 100ms);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error().rfind("读取在线桌面端响应失败：", 0), 0u) << outcome.error();
}

TEST_F(ControlClient, AChannelFileThatCannotBeUsedIsAFailure) {
  write_channel_file("{junk");
  auto junk = send();
  ASSERT_FALSE(junk.has_value());
  EXPECT_EQ(junk.error().rfind("解析本地桌面端通信信息失败：", 0), 0u) << junk.error();

  write_channel_file(R"({"port":1,"token":"t"})");
  EXPECT_EQ(send().error(), "解析本地桌面端通信信息失败：missing field `pid`");

  write_channel_file("{\"port\":1,\"token\":\"\xff\",\"pid\":1}");
  EXPECT_EQ(send().error(), "读取本地桌面端通信信息失败：stream did not contain valid UTF-8");

  fs::remove(dir_ / ".cli-channel.json");
  fs::create_directory(dir_ / ".cli-channel.json");
  auto directory = send();
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().rfind("读取本地桌面端通信信息失败：", 0), 0u) << directory.error();
}

}  // namespace
}  // namespace zx
