/*
 * Starts a program with posix_spawn, with standard input from /dev/null and standard output and
 * error redirected into two files of a fresh scratch directory, then waits for it and reads both
 * files back into a ProgramRun. The child inherits the parent's environment except for the
 * variables named in env_changes, and it may start in another working directory. read_whole_file
 * is shared with tests that inspect files afterward.
 */
#pragma once

// Runs the built zentravox-cli as a user would: its own process, arguments as given, the output of
// both streams and the exit status collected.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace zx::testing {

// status is -1 when the spawn fails; otherwise it is the exit code, or 128 plus the signal number.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `env_changes`: a value sets the variable, no value removes it; everything else is inherited.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::filesystem::path& working_dir = {},
                              const std::map<std::string, std::optional<std::string>>& env_changes = {}) {
  // The process id plus a random number keeps concurrent runs, in one test process or several,
  // from sharing output files.
  const auto scratch =
      std::filesystem::temp_directory_path() /
      ("zx-cli-run-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(scratch);
  const std::string out_path = (scratch / "out").string();
  const std::string err_path = (scratch / "err").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  std::vector<std::string> env_strings;
  // A variable named in env_changes is left out here whether it is set or removed; its name is the
  // text before the first '='.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (env_changes.count(name) == 0) env_strings.push_back(text);
  }
  for (const auto& [name, value] : env_changes) {
    if (value) env_strings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // The pointers stay valid because env_strings is not resized after this.
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  ProgramRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    // A child killed by signal 9 gets 137, as a shell reports it.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_whole_file(out_path);
  run.err = read_whole_file(err_path);
  std::filesystem::remove_all(scratch);
  return run;
}

}  // namespace zx::testing
