/*
 * The file covers where the data directory goes for each state of HOME, and the panic log's entry
 * format, rotation and silent failure. It also covers the panic hook and task-edge catching of
 * fatal errors and exceptions, and the phone-remote log filter. Tests that touch HOME restore it
 * through EnvVar. The hook and log-sink tests put back the global state they change.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/data_dir.hpp"
#include "store/store_test_support.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Sets an environment variable for one test, or removes it, and puts it back.
class EnvVar {
 public:
  // The old value is copied before setenv, because a later setenv may invalidate the pointer
  // getenv returned.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A variable that was unset before the test is unset again rather than left empty.
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The name is not copied, so it must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// An empty HOME still takes the Library path, only relative, whereas an unset HOME takes
// ".zentravox" in the current folder.
TEST(DataDir, FollowsHomeOrFallsBackToAHiddenFolderHere) {
  {
    EnvVar home("HOME", "/Users/a");
    EXPECT_EQ(default_data_dir(), std::filesystem::path("/Users/a/Library/Application Support/Zentravox"));
  }
  {
    EnvVar home("HOME", "");
    EXPECT_EQ(default_data_dir(), std::filesystem::path("Library/Application Support/Zentravox"));
  }
  {
    EnvVar home("HOME", nullptr);
    EXPECT_EQ(default_data_dir(), std::filesystem::path(".zentravox"));
  }
}

PanicInfo panic_at(std::optional<std::string> message) {
  return PanicInfo{"src/app/x.cpp", 12, 7, std::move(message), "zentravox-tick"};
}

TEST(PanicLog, WritesOneEntryPerPanicWithTheLocationAndTheTextPayload) {
  test::ScratchDir dir;
  // An entry holds the seconds, the version, the thread and file:line:column. With a message a
  // colon is added and the text follows on its own line; without one the entry ends there.
  append_panic_log(dir / "logs", panic_at(std::string("boom")), 1718000000);
  append_panic_log(dir / "logs", panic_at(std::nullopt), 1718000001);
  EXPECT_EQ(test::read_bytes(dir / "logs" / "panic.log"),
            "1718000000 v1.0.0 thread=zentravox-tick panicked at src/app/x.cpp:12:7:\nboom\n"
            "1718000001 v1.0.0 thread=zentravox-tick panicked at src/app/x.cpp:12:7\n");
}

TEST(PanicLog, RotatesAtItsLimitOfHalfTheUsualSize) {
  test::ScratchDir dir;
  std::filesystem::create_directories(dir / "logs");
  const auto log = dir / "logs" / "panic.log";
  test::write_bytes(log, std::string(262'143, 'x'));
  append_panic_log(dir / "logs", panic_at(std::nullopt), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "logs" / "panic.log.1"));
  EXPECT_GT(std::filesystem::file_size(log), 262'143u);

  test::write_bytes(log, std::string(262'144, 'y'));
  append_panic_log(dir / "logs", panic_at(std::nullopt), 2);
  EXPECT_EQ(std::filesystem::file_size(dir / "logs" / "panic.log.1"), 262'144u);
  EXPECT_EQ(test::read_bytes(log), "2 v1.0.0 thread=zentravox-tick panicked at src/app/x.cpp:12:7\n");
}

// "logs" cannot be created under a regular file, so the entry is dropped without touching that
// file.
TEST(PanicLog, AnUnwritableFolderOnlyDropsTheEntry) {
  test::ScratchDir dir;
  test::write_bytes(dir / "file", "not a folder");
  append_panic_log(dir / "file" / "logs", panic_at(std::string("lost")), 1);
  EXPECT_EQ(test::read_bytes(dir / "file"), "not a folder");
}

// fatal_error stops the task at once (after stays false), and a thrown exception is caught too;
// run_at_task_edge returns false for both. The previous hook is restored before the assertions so
// a failure cannot leave the test hook installed.
TEST(PanicHook, FatalErrorIsRecordedAndEndsOnlyTheTask) {
  test::ScratchDir dir;
  const PanicHook previous = take_panic_hook();
  std::vector<PanicInfo> reported;
  set_panic_hook([&](const PanicInfo& info) { reported.push_back(info); });
  install_panic_log_hook(dir / "logs");
  bool after = false;
  const bool completed = run_at_task_edge("test", [&] {
    fatal_error("engine lock poisoned");
    after = true;
  });
  const bool thrown = run_at_task_edge("test", [] { throw std::runtime_error("escaped"); });
  set_panic_hook(previous);

  EXPECT_FALSE(completed);
  EXPECT_FALSE(thrown);
  EXPECT_FALSE(after);
  ASSERT_EQ(reported.size(), 2u);  // the previous hook still runs after the log
  EXPECT_EQ(reported[0].message, "engine lock poisoned");
  // The location recorded is where fatal_error was called, not inside the library.
  EXPECT_THAT(reported[0].file, HasSubstr("logs_test.cpp"));
  EXPECT_EQ(reported[1].message, "escaped");
  const auto log = test::read_bytes(dir / "logs" / "panic.log").value_or("");
  // The thread is named "main" here. For the thrown exception any location is accepted.
  EXPECT_THAT(log,
              MatchesRegex("[0-9]+ v1\\.0\\.0 thread=main panicked at .*logs_test\\.cpp:[0-9]+:[0-9]+:\n"
                           "engine lock poisoned\n[0-9]+ v1\\.0\\.0 thread=main panicked at .*:\nescaped\n"));
}

// Only targets under "zentravox_phone_remote" at Info or above are written, each with a
// millisecond timestamp. The reset at the start keeps a sink installed earlier from making the
// first install fail.
TEST(PhoneRemoteLog, KeepsInfoAndAboveOfThePhoneServerOnly) {
  test::ScratchDir dir;
  reset_log_sink_for_tests();
  ASSERT_TRUE(install_phone_remote_logger(dir.path()));
  EXPECT_FALSE(install_phone_remote_logger(dir / "other"));  // the first sink stays
  log(LogLevel::Info, "zentravox_phone_remote::server", "listening");
  log(LogLevel::Debug, "zentravox_phone_remote::server", "frame");
  log(LogLevel::Trace, "zentravox_phone_remote", "bytes");
  log(LogLevel::Error, "zentravox_engine", "elsewhere");
  log(LogLevel::Warn, "zentravox_phone_remote", "slow");
  reset_log_sink_for_tests();
  const auto text = test::read_bytes(dir / "logs" / "phone-remote.log").value_or("");
  EXPECT_THAT(text, MatchesRegex("[0-9]+\\.[0-9]{3} INFO listening\n[0-9]+\\.[0-9]{3} WARN slow\n"));
}

}  // namespace
}  // namespace zx
