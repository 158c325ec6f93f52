// The built programs as a new user meets them: the desktop program running headless on a directory,
// the command-line client migrating and asking for the live status, SIGTERM ending the run.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop_test_support.hpp"
#include "program_runner.hpp"

// Declared so the constructor can copy the parent's environment entry by entry.
extern char** environ;

namespace zx {
namespace {

using ::testing::HasSubstr;

// zentravox-desktop in its own process, without a display, until it is sent SIGTERM.
class BackgroundDesktop {
 public:
  // Spawns the program with stdin from /dev/null and its working directory set to working_dir. Its
  // environment is this process's, minus any display variables and HOME, with HOME pointing at
  // home. If the spawn fails, pid_ is -1 and terminate does nothing but return -1.
  BackgroundDesktop(const std::filesystem::path& working_dir, std::vector<std::string> args,
                    const std::filesystem::path& home) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The child changes into working_dir before it starts, so a relative "--config-dir d" resolves
    // inside the test's scratch directory.
    posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    std::vector<std::string> env_strings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text(*entry);
      // These entries are dropped so that the child runs without a display and with the test's own
      // HOME.
      if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") || text.starts_with("HOME="))
        continue;
      env_strings.push_back(text);
    }
    env_strings.push_back("HOME=" + home.string());
    std::vector<char*> envp;
    // envp points into the buffers of env_strings, which stays alive until posix_spawn has
    // returned.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // The program path becomes argv[0], ahead of the caller's arguments.
    args.insert(args.begin(), ZX_DESKTOP_PROGRAM);
    std::vector<char*> argv;
    for (auto& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, ZX_DESKTOP_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Ends the child if the test did not. After terminate has run, pid_ is -1 and this returns at
  // once.
  ~BackgroundDesktop() { terminate(); }

  // SIGTERM, then the exit status (-1 when it did not end normally).
  int terminate() {
    // The child was never spawned or has already been reaped.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Retries waitpid until it succeeds for this pid, so the status read below is the child's.
    while (::waitpid(pid_, &status, 0) < 0) {
    }
    // Marks the child as reaped, so a second call, including the destructor's, returns -1 without
    // sending a signal.
    pid_ = -1;
    // A child that was killed rather than exiting reports -1. The tests' expectation of 0
    // therefore requires the program to handle SIGTERM and exit normally with status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
};

testing::ProgramRun cli(const std::vector<std::string>& args) {
  return testing::run_program(ZX_CLI_PROGRAM, args);
}

// The channel file appearing is the sign that the desktop is serving. The test then migrates a
// fixture with the command-line client and expects the live status to show online mode and one
// remote.
TEST(DesktopProgramEndToEnd, RunsOnADirectoryServesTheClientAndEndsOnSigterm) {
  test::ScratchDir scratch;
  const auto dir = scratch / "d";
  BackgroundDesktop desktop(scratch.path(), {"--config-dir", "d"}, scratch / "home");
  // This is an ASSERT because every later step needs the channel to exist.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / ".cli-channel.json"); }));

  std::filesystem::copy_file(
      std::filesystem::path(ZX_SOURCE_DIR) / "apps/cli/tests/fixtures/learned-remotes.json",
      dir / "learned-remotes.json");
  const auto migrated = cli({"--config-dir", dir.string(), "config", "migrate"});
  EXPECT_EQ(migrated.status, 0) << migrated.err;

  const auto status = cli({"--config-dir", dir.string(), "status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("\"mode\": \"online\""));
  EXPECT_THAT(status.out, HasSubstr("\"remotes\": 1"));

  EXPECT_EQ(desktop.terminate(), 0);
}

// "--smoke" after "--config-dir" is taken as a directory name, so the program runs normally and
// publishes its channel file inside scratch/--smoke.
TEST(DesktopProgramEndToEnd, ConfigDirTakesASwitchLikeNameAsTheDirectory) {
  test::ScratchDir scratch;
  BackgroundDesktop desktop(scratch.path(), {"--config-dir", "--smoke"}, scratch / "home");
  EXPECT_TRUE(
      test::eventually([&] { return std::filesystem::exists(scratch / "--smoke" / ".cli-channel.json"); }));
  EXPECT_EQ(desktop.terminate(), 0);
}

// A second start on the same directory exits 0 with no output at all. The first instance keeps
// running and still ends with status 0.
TEST(DesktopProgramEndToEnd, ASecondStartHandsOffAndExitsZero) {
  test::ScratchDir scratch;
  const auto dir = scratch / "d";
  BackgroundDesktop desktop(scratch.path(), {"--config-dir", "d"}, scratch / "home");
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(dir / ".cli-channel.json"); }));
  const auto second = testing::run_program(ZX_DESKTOP_PROGRAM, {"--config-dir", dir.string()}, {},
                                           {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(desktop.terminate(), 0);
}

}  // namespace
}  // namespace zx
