/*
 * Tests overwrite_regular_file, which replaces a file's whole content and reports success as a
 * bool. The fixture gives each test a fresh temporary folder, and content reads a file back byte
 * for byte. The FIFO test runs the write on another thread with a ten-second deadline, so a writer
 * that blocks in open becomes a test failure instead of a hung run.
 */
#include "base/file_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

namespace zx {
namespace {

class FileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("zx-file-write-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string content(const std::filesystem::path& path) {
    std::ostringstream out;
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
  }

  std::filesystem::path dir_;
};

TEST_F(FileWriteTest, CreatesAndReplacesTheWholeContent) {
  const auto file = dir_ / "streams";
  ASSERT_TRUE(overwrite_regular_file(file, "1f 03 41 07"));
  // The second write is shorter, and reading back only "07" shows the old bytes were truncated,
  // not overwritten in place.
  ASSERT_TRUE(overwrite_regular_file(file, "07"));
  EXPECT_EQ(content(file), "07");
}

TEST_F(FileWriteTest, AFolderOrAFifoInItsPlaceIsLeftAloneAtOnce) {
  EXPECT_FALSE(overwrite_regular_file(dir_, "x"));
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto written = std::async(std::launch::async, [&] { return overwrite_regular_file(fifo, "x"); });
  // The future is ready only if overwrite_regular_file returned while the FIFO had no reader.
  const bool returned = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    // Lets a writer blocked in open go, so the test ends with a failure rather than hanging.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    written.wait();
    if (reader >= 0) ::close(reader);
  }
  ASSERT_TRUE(returned) << "the write blocked on the FIFO";
  EXPECT_FALSE(written.get());
  // The FIFO must still exist afterwards, so the failed write neither replaced nor removed it.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
}  // namespace zx
