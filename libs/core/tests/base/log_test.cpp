#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

namespace zx {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zx-log-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    reset_log_sink_for_tests();
  }
  void TearDown() override {
    reset_log_sink_for_tests();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST(LogTime, ThreeDecimals) {
  EXPECT_EQ(format_log_time(1'718'000'000'123), "1718000000.123");
  EXPECT_EQ(format_log_time(5), "0.005");
}

// A file that has reached its limit moves to ".1" (replacing an older one) before the next line; one a
// byte short is appended to. The folder is created on the way.
TEST_F(LogTest, RotatesAtTheLimit) {
  const auto file = dir_ / "logs" / "panic.log";
  constexpr std::uint64_t kLimit = 64;
  append_log_text(file, std::string(kLimit - 1, 'a'), kLimit);
  append_log_text(file, "b", kLimit);
  EXPECT_EQ(read_all(file), std::string(kLimit - 1, 'a') + "b");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "logs" / "panic.log.1"));

  std::ofstream(dir_ / "logs" / "panic.log.1") << "older";
  append_log_text(file, "c\n", kLimit);
  EXPECT_EQ(read_all(file), "c\n");
  EXPECT_EQ(read_all(dir_ / "logs" / "panic.log.1"), std::string(kLimit - 1, 'a') + "b");
}

// A logs folder that cannot be made (a file stands in its place): the line is dropped, nothing fails.
TEST_F(LogTest, UnwritableFolderDropsTheLineSilently) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "logs") << "a file, not a folder";
  append_log_text(dir_ / "logs" / "x.log", "line\n", 100);
  EXPECT_EQ(read_all(dir_ / "logs"), "a file, not a folder");
}

// A FIFO without a reader in the log's place: the line is dropped at once instead of blocking the caller.
TEST_F(LogTest, FifoWithoutAReaderDropsTheLineWithoutBlocking) {
  std::filesystem::create_directories(dir_);
  const auto fifo = dir_ / "voice.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto appended = std::async(std::launch::async, [&] { append_log_text(fifo, "line\n", 100); });
  const bool returned = appended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    // Lets a writer blocked in open go, so the test ends with a failure rather than hanging.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    appended.wait();
    if (reader >= 0) ::close(reader);
  }
  EXPECT_TRUE(returned) << "the append blocked on the FIFO";
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Only the first sink is installed; records above the level or of other targets never reach the file.
TEST_F(LogTest, SinkFiltersByLevelAndTarget) {
  const auto file = dir_ / "phone-remote.log";
  std::uint64_t now = 1'000'000'000'500;
  auto sink =
      std::make_shared<RotatingFileSink>(file, "zentravox_phone_remote", 1 << 20, [&] { return now; });
  EXPECT_TRUE(install_log_sink(sink, LogLevel::Info));
  EXPECT_FALSE(install_log_sink(sink, LogLevel::Trace));

  log(LogLevel::Info, "zentravox_phone_remote::server", "started");
  log(LogLevel::Debug, "zentravox_phone_remote::server", "detail");
  log(LogLevel::Error, "other_module", "not ours");
  now += 250;
  log(LogLevel::Warn, "zentravox_phone_remote", "slow client");
  EXPECT_EQ(read_all(file), "1000000000.500 INFO started\n1000000000.750 WARN slow client\n");
}

// Text from outside cannot forge a line: every control character of every field is escaped (line feed and
// carriage return readably), the line's own final line feed stays, and the rest (tabs included) is kept.
TEST_F(LogTest, ControlCharactersOfEveryFieldAreEscaped) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"id=x\n1718000000.000 result app=a status=restored\n",
       "id=x\\n1718000000.000 result app=a status=restored\n"},
      {"cr\r tab\t nul" + std::string(1, '\0') + " esc\x1b[31m del\x7f\n",
       "cr\\r tab\t nul\\x00 esc\\x1B[31m del\\x7F\n"},
      {"csi \xC2\x9B"
       "2J nel \xC2\x85 kept é 中 \xFF\n",
       "csi \\xC2\\x9B2J nel \\xC2\\x85 kept é 中 \xFF\n"},
      {"no final line feed\n\n", "no final line feed\\n\n"},
      {"unended\r", "unended\\r"},
  };
  for (const Case& c : cases) {
    const auto file = dir_ / "x.log";
    std::filesystem::remove(file);
    append_log_text(file, c.text, 1 << 20);
    EXPECT_EQ(read_all(file), c.written) << c.text;
  }

  // An entry of several lines: each line escaped, each ended by the writer.
  const auto entry = dir_ / "panic.log";
  const std::vector<std::string> lines = {"1 v1.0.0 thread=main panicked at a.cpp:1:2:", "boom\n2 forged"};
  append_log_lines(entry, lines, 1 << 20);
  EXPECT_EQ(read_all(entry), "1 v1.0.0 thread=main panicked at a.cpp:1:2:\nboom\\n2 forged\n");

  // A record's message through the process-wide sink.
  const auto sink_file = dir_ / "phone-remote.log";
  ASSERT_TRUE(install_log_sink(
      std::make_shared<RotatingFileSink>(sink_file, "zentravox_phone_remote", 1 << 20, [] { return 1'000; }),
      LogLevel::Info));
  log(LogLevel::Info, "zentravox_phone_remote::server", "peer \"x\n1.000 INFO 服务已停止\" connected");
  EXPECT_EQ(read_all(sink_file), "1.000 INFO peer \"x\\n1.000 INFO 服务已停止\" connected\n");
}

}  // namespace
}  // namespace zx
