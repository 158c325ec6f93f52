/*
 * Tests the process helpers. run_process runs a program given by absolute path, passes arguments
 * directly with no shell, and collects both output streams and the exit status. It can also feed
 * standard input and extra environment entries. start_process returns without waiting, and its
 * child is reaped. start_process_with_stderr gives a handle for polling or blocking waits and for
 * reading the error stream. ChildProcess::start_streaming hands over an output pipe.
 * exit_description formats an exit or a signal.
 */
#include "process/process_runner.hpp"
#include "process/spawn.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

TEST(RunProcess, CapturesBothStreamsAndTheExitStatus) {
  // The C++ string gives the shell 'a\nb', and printf turns that into "a\nb" with no trailing
  // newline, so the bytes are compared exactly.
  auto out = zx::run_process("/bin/sh", {"-c", "printf 'a\\nb'; printf 'oops' >&2; exit 3"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->exited);
  // When exited is true, status holds the exit code, and succeeded() is false for any code other
  // than 0.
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
  // Both amounts exceed what a pipe usually buffers. Reading one stream to its end before the
  // other would leave the child blocked writing the second.
  auto out = zx::run_process("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->stdout_bytes.size(), 300000u);
  EXPECT_EQ(out->stderr_bytes.size(), 200000u);
}

TEST(RunProcess, StandardInputIsEmpty) {
  // cat with no arguments reads standard input. It ends at once with empty output, so the runner's
  // input is at end-of-file rather than the test's own.
  auto out = zx::run_process("/bin/cat", {});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->succeeded());
  EXPECT_EQ(out->stdout_bytes, "");
}

TEST(RunProcess, ReportsASignal) {
  // The shell kills itself, so exited is false and status carries the signal number instead of an
  // exit code.
  auto out = zx::run_process("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_FALSE(out->exited);
  EXPECT_EQ(out->status, 9);
}

TEST(RunProcess, RefusesRelativeAndMissingPrograms) {
  // A bare name such as "sh" is refused rather than looked up, and so are an empty path and a
  // missing file.
  EXPECT_FALSE(zx::run_process("sh", {"-c", "true"}).has_value());
  EXPECT_FALSE(zx::run_process("", {}).has_value());
  EXPECT_FALSE(zx::run_process("/nonexistent/tool", {"list"}).has_value());
}

}  // namespace

namespace {

using zx::ProcessOptions;

TEST(RunProcessInput, FeedsStandardInputWhileTheOutputDrains) {
  // More than a pipe holds in both directions: feeding and draining must interleave.
  std::string input(500000, 'x');
  input += "\nend";
  auto out = zx::run_process("/bin/sh", {"-c", "cat; head -c 200000 /dev/zero >&2"},
                             ProcessOptions{.stdin_bytes = input, .extra_env = {}});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_TRUE(out->succeeded());
  // cat echoes all 500003 input bytes back unchanged.
  EXPECT_EQ(out->stdout_bytes, input);
  EXPECT_EQ(out->stderr_bytes.size(), 200000u);
}

TEST(RunProcessInput, EmptyInputIsEndOfFileAtOnce) {
  auto out = zx::run_process("/bin/sh", {"-c", "wc -c"}, ProcessOptions{.stdin_bytes = "", .extra_env = {}});
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(out->stdout_bytes, "0\n");
}

TEST(RunProcessInput, AChildThatNeverReadsGivesTheWriteErrorNotSigpipe) {
  // The child closes its input and exits; the remaining bytes cannot be written. This test process would
  // die of SIGPIPE if the runner let the signal through.
  auto out = zx::run_process("/bin/sh", {"-c", "exec 0<&-; exit 0"},
                             ProcessOptions{.stdin_bytes = std::string(1 << 20, 'y'), .extra_env = {}});
  ASSERT_FALSE(out.has_value());
  // The error is the failing call's name followed by the system's text for the broken pipe.
  EXPECT_EQ(out.error(), "write: Broken pipe");
  // The next run in the same thread still works and sees no stray signal.
  auto again =
      zx::run_process("/bin/sh", {"-c", "cat"}, ProcessOptions{.stdin_bytes = "ok", .extra_env = {}});
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->stdout_bytes, "ok");
}

TEST(RunProcessEnvironment, ExtraEntriesAreAddedToTheInheritedOnesAndReplaceTheirNames) {
  ::setenv("ZX_INHERITED_PROBE", "kept", 1);
  ::setenv("LC_CTYPE", "C", 1);
  // env prints its environment. Inherited entries stay, an extra entry replaces an inherited one
  // of the same name, and only the first "=" separates the name, so "a b=c" arrives whole.
  auto out = zx::run_process("/usr/bin/env", {},
                             ProcessOptions{.stdin_bytes = std::nullopt,
                                            .extra_env = {{"LC_CTYPE", "UTF-8"}, {"ZX_EXTRA", "a b=c"}}});
  ASSERT_TRUE(out.has_value()) << out.error();
  const std::string& env = out->stdout_bytes;
  EXPECT_NE(env.find("ZX_INHERITED_PROBE=kept\n"), std::string::npos);
  EXPECT_NE(env.find("LC_CTYPE=UTF-8\n"), std::string::npos);
  EXPECT_EQ(env.find("LC_CTYPE=C\n"), std::string::npos);
  EXPECT_NE(env.find("ZX_EXTRA=a b=c\n"), std::string::npos);
}

TEST(StartProcess, ReturnsAtOnceAndTheChildIsReaped) {
  // Both files are removed first, so leftovers from a previous run cannot satisfy the checks.
  const std::string marker = ::testing::TempDir() + "/zx_start_process_marker";
  ::unlink(marker.c_str());
  // The child waits for a file the test creates, so the start provably did not wait for it.
  const std::string gate = ::testing::TempDir() + "/zx_start_process_gate";
  ::unlink(gate.c_str());
  auto started = zx::start_process(
      "/bin/sh", {"-c", "while [ ! -e \"$1\" ]; do sleep 0.01; done; echo $$ > \"$2\"", "sh", gate, marker});
  ASSERT_TRUE(started.has_value()) << started.error();
  // The marker is still missing, so start_process returned before the child got past the gate.
  EXPECT_FALSE(std::filesystem::exists(marker));
  std::ofstream(gate).put('x');
  // Wait (bounded) for the child's own output, then for its process entry to disappear.
  pid_t child = 0;
  for (int i = 0; i < 1000 && child == 0; ++i) {
    std::ifstream in(marker);
    if (!(in >> child)) {
      child = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_GT(child, 0);
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    // Signal 0 sends nothing and only tests whether the pid exists. ESRCH therefore shows the
    // entry is gone, which means the child was reaped.
    gone = ::kill(child, 0) != 0 && errno == ESRCH;  // a zombie would still answer
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(StartProcess, RefusesMissingPrograms) {
  EXPECT_FALSE(zx::start_process("/nonexistent/open", {}).has_value());
  // A relative name is refused just like a missing absolute path.
  EXPECT_FALSE(zx::start_process("open", {}).has_value());
}

}  // namespace

namespace {

TEST(ExitDescription, DescribesExitsAndSignals) {
  EXPECT_EQ(zx::exit_description(true, 1), "exit status: 1");
  EXPECT_EQ(zx::exit_description(true, 0), "exit status: 0");
  EXPECT_EQ(zx::exit_description(false, 9), "signal: 9 (SIGKILL)");
  EXPECT_EQ(zx::exit_description(false, 15), "signal: 15 (SIGTERM)");
  // A signal without a known name prints only its number.
  EXPECT_EQ(zx::exit_description(false, 200), "signal: 200");
}

TEST(ObservedChild, CheckWithoutBlockingThenReadTheErrorStream) {
  auto child = zx::start_process_with_stderr("/bin/sh", {"-c", "read x; printf oops >&2; exit 3"});
  ASSERT_TRUE(child.has_value()) << child.error();
  // Standard input is /dev/null, so `read` ends at once; the end is seen once it happened.
  child->wait_until_ended();
  // After wait_until_ended, try_wait must report the end rather than "still running".
  auto end = child->try_wait();
  ASSERT_TRUE(end.has_value()) << end.error();
  ASSERT_TRUE(end->has_value());
  EXPECT_TRUE((*end)->exited);
  EXPECT_EQ((*end)->status, 3);
  std::string err;
  char buffer[64];
  ssize_t n = 0;
  // After the child ends, reading gives the buffered bytes, then 0 once its write end has closed.
  while ((n = ::read(child->stderr_fd(), buffer, sizeof buffer)) > 0)
    err.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(err, "oops");
  // A second try_wait after the child was reaped returns an error, not "still running".
  EXPECT_FALSE(child->try_wait().has_value());  // already reaped
}

TEST(ObservedChild, RunningChildIsReportedAsRunningAndCanBeWaitedFor) {
  auto child = zx::start_process_with_stderr("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(child.has_value());
  auto killed = child->wait();
  ASSERT_TRUE(killed.has_value());
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(zx::exit_description(killed->exited, killed->status), "signal: 9 (SIGKILL)");

  auto sleeper = zx::start_process_with_stderr("/bin/sleep", {"5"});
  ASSERT_TRUE(sleeper.has_value());
  auto state = sleeper->try_wait();
  ASSERT_TRUE(state.has_value());
  // A successful result holding an empty optional means the child is still running.
  EXPECT_FALSE(state->has_value());
  ::kill(sleeper->pid(), SIGTERM);
  auto end = sleeper->wait();
  ASSERT_TRUE(end.has_value());
  // After SIGTERM, status holds the signal number 15.
  EXPECT_EQ(end->status, SIGTERM);
}

}  // namespace

TEST(StreamingChild, OutputArrivesOnThePipeUntilTheChildIsKilled) {
  auto child = zx::ChildProcess::start_streaming("/bin/sh", {"-c", "printf 'one\\n'; read x; exec sleep 30"});
  ASSERT_TRUE(child.has_value()) << child.error();
  // The streaming child gets no input pipe, so input() is not a valid fd.
  EXPECT_FALSE(child->input().valid());
  zx::UniqueFd out = child->take_output();
  char buffer[16] = {};
  ASSERT_EQ(::read(out.get(), buffer, 4), 4);  // "read" meets the null device's end at once
  EXPECT_EQ(std::string(buffer, 4), "one\n");
  // try_reap is false while the child still runs. kill_and_reap ends and reaps it, after which
  // try_reap is true.
  EXPECT_FALSE(child->try_reap());
  child->kill_and_reap();
  EXPECT_TRUE(child->try_reap());
  // The taken output fd stays open in the test, and it reads 0 because the child was the pipe's
  // only writer.
  EXPECT_EQ(::read(out.get(), buffer, sizeof buffer), 0);  // the pipe's writer is gone
  EXPECT_FALSE(zx::ChildProcess::start_streaming("/nonexistent/log", {}).has_value());
}
