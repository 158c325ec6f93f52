// The reader loop with a real child: a recording script stands in for the system log tool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "sources/btle_log_reader.hpp"
#include "support/fake_clock.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;

// Fixture files sit beside the test directory that ZX_TEST_DIR names at build time.
const fs::path kFixtures = fs::path(ZX_TEST_DIR) / ".." / "fixtures" / "sources";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class BtleLogChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries the process id, and any leftover from an earlier run is removed
    // first.
    dir_ = fs::temp_directory_path() / ("zx-btle-log-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    tool_ = dir_ / "log";
    // The script is installed as "log". Its environment tells it where to write its argv and runs
    // files and which session file to replay.
    fs::copy_file(kFixtures / "fake_log_tool.sh", tool_);
    ::setenv("ZX_FAKE_LOG_DIR", dir_.c_str(), 1);
    ::setenv("ZX_FAKE_LOG_SESSION", (kFixtures / "btle_log_session.ndjson").c_str(), 1);
    // Events are appended under mutex_, the same lock event_count and the test take before reading
    // events_.
    loop_.emplace(
        channel_,
        [this](BtleLogEvent event) {
          std::lock_guard lock(mutex_);
          events_.push_back(std::move(event));
        },
        BtleLogReaderConfig{tool_.string()}, clock_);
  }
  void TearDown() override {
    loop_.reset();
    fs::remove_all(dir_);
  }

  // Runs passes until `done` holds; at most 10 s of real time, for the child and its output.
  bool pass_until(const std::function<bool()>& done) {
    // The deadline uses real time because the child is a real process, while clock_ only drives
    // restart timing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      EXPECT_TRUE(loop_->pass());
    }
    return true;
  }
  // Waiting means no child generation is running and a restart time is set.
  bool waiting_for_restart() const { return !loop_->state().child_generation && loop_->state().restart_at; }
  std::size_t event_count() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }
  std::string runs() const { return read_file(dir_ / "runs"); }

  fs::path dir_;
  fs::path tool_;
  testing::FakeClock clock_{0};
  std::shared_ptr<BtleLogChannel> channel_ = std::make_shared<BtleLogChannel>();
  std::mutex mutex_;
  std::vector<BtleLogEvent> events_;
  std::optional<BtleLogReaderLoop> loop_;
};

TEST_F(BtleLogChild, KeysReachTheSinkAndTheToolIsRestarted) {
  // Aims the loop at the remote; the replayed session yields exactly one press and one release.
  channel_->send(BtleLogTarget{"AA:BB:CC:DD:EE:FF", 0x18D1, 0x9450});
  ASSERT_TRUE(pass_until([&] { return event_count() == 2; }));
  {
    std::lock_guard lock(mutex_);
    const auto& press = std::get<InputEvent>(std::get<SourceEvent>(events_[0]));
    const auto& release = std::get<InputEvent>(std::get<SourceEvent>(events_[1]));
    EXPECT_EQ(press.key, "btle:1:4100");
    EXPECT_TRUE(press.pressed);
    EXPECT_EQ(press.packet->vendor, 0x18D1);
    EXPECT_EQ(press.packet->report_id, 1);
    EXPECT_EQ(release.key, "btle:1:4100");
    EXPECT_FALSE(release.pressed);
  }
  std::string expected_argv;
  for (const std::string& arg : btle_log_stream_arguments()) expected_argv += arg + "\n";
  // argv.1 holds the first run's arguments, one per line, and must equal
  // btle_log_stream_arguments.
  EXPECT_EQ(read_file(dir_ / "argv.1"), expected_argv);

  // The tool's output ended: it runs again 2 s later.
  ASSERT_TRUE(pass_until([&] { return waiting_for_restart(); }));
  // One ms before the end delay has passed, the loop is still waiting; one more ms starts the
  // second run.
  clock_.advance(kBtleRestartAfterEndMs - 1);
  loop_->pass();
  EXPECT_TRUE(waiting_for_restart());
  clock_.advance(1);
  ASSERT_TRUE(pass_until([&] { return runs() == "2\n"; }));

  // The tool gone: the next start fails and is retried 10 s later.
  fs::rename(tool_, dir_ / "log.away");
  ASSERT_TRUE(pass_until([&] { return waiting_for_restart(); }));
  clock_.advance(kBtleRestartAfterEndMs);
  loop_->pass();
  ASSERT_TRUE(waiting_for_restart());
  // A failed start sets the restart time to now plus the failure delay, not the end delay.
  EXPECT_EQ(*loop_->state().restart_at, clock_.now_ms() + kBtleRestartAfterFailureMs);
  fs::rename(dir_ / "log.away", tool_);
  clock_.advance(kBtleRestartAfterFailureMs - 1);
  loop_->pass();
  // One ms early, no third run has happened.
  EXPECT_EQ(runs(), "2\n");
  clock_.advance(1);
  ASSERT_TRUE(pass_until([&] { return runs() == "3\n"; }));

  channel_->send(BtleLogStop{});
  // After Stop, pass keeps returning true while queued lines are handled; the 1000-pass cap turns
  // a loop that never ends into a failure.
  for (int passes = 0; loop_->pass(); ++passes) ASSERT_LT(passes, 1000);  // lines still queued come first
}

}  // namespace
}  // namespace zx
