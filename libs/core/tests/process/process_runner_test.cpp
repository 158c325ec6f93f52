#include "process/process_runner.hpp"

#include <gtest/gtest.h>

namespace {

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
  auto out = zx::run_process("/bin/sh", {"-c", "printf 'a\\nb'; printf 'oops' >&2; exit 3"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->exited);
  EXPECT_EQ(out->status, 3);
  EXPECT_FALSE(out->succeeded());
  EXPECT_EQ(out->stdout_bytes, "a\nb");
  EXPECT_EQ(out->stderr_bytes, "oops");
}

TEST(RunProcess, PassesArgumentsVerbatimWithoutAShell) {
  // Shell syntax in an argument stays a plain argument.
  auto out = zx::run_process("/bin/echo", {"$(id)", "a;b", "*"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->succeeded());
  EXPECT_EQ(out->stdout_bytes, "$(id) a;b *\n");
}

TEST(RunProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  auto out = zx::run_process("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->stdout_bytes.size(), 300000u);
  EXPECT_EQ(out->stderr_bytes.size(), 200000u);
}

TEST(RunProcess, StandardInputIsEmpty) {
  auto out = zx::run_process("/bin/cat", {});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->succeeded());
  EXPECT_EQ(out->stdout_bytes, "");
}

TEST(RunProcess, ReportsASignal) {
  auto out = zx::run_process("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_FALSE(out->exited);
  EXPECT_EQ(out->status, 9);
}

TEST(RunProcess, RefusesRelativeAndMissingPrograms) {
  EXPECT_FALSE(zx::run_process("sh", {"-c", "true"}).has_value());
  EXPECT_FALSE(zx::run_process("", {}).has_value());
  EXPECT_FALSE(zx::run_process("/nonexistent/tool", {"list"}).has_value());
}

}  // namespace
