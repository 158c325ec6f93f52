#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zx {

// What a finished child process left behind.
struct ProcessOutput {
  // True when the child ended through exit(); false when a signal ended it.
  bool exited = false;
  // The exit status when `exited`, else the number of the signal that ended it.
  int status = 0;
  std::string stdout_bytes;
  std::string stderr_bytes;

  bool succeeded() const { return exited && status == 0; }
};

// Environment entries added to the inherited environment; an entry replaces an inherited one of the same
// name.
using EnvironmentEntries = std::vector<std::pair<std::string, std::string>>;

struct ProcessOptions {
  // Bytes fed to the child's standard input, which is then closed; nothing: standard input is /dev/null.
  std::optional<std::string> stdin_bytes;
  EnvironmentEntries extra_env;
};

// Runs the program at `path` (an absolute path; no search through PATH, no shell) with `args` as
// argv[1..] and waits for it. Both output streams are captured in full while the input is fed, so a child
// that writes before it reads never blocks either side. Fails with a message when the program cannot be
// started, or when its input cannot be written in full (a child that exits or closes its input early
// gives "write: Broken pipe"; the child is reaped all the same, and this process never gets SIGPIPE).
std::expected<ProcessOutput, std::string> run_process(const std::string& path,
                                                      const std::vector<std::string>& args,
                                                      const ProcessOptions& options = {});

// Starts the program with all three standard streams on /dev/null and returns without waiting. The child
// is still reaped when it ends (a small waiter thread owns its process id), so it never lingers as a
// zombie. Fails with a message when the program cannot be started.
std::expected<void, std::string> start_process(const std::string& path, const std::vector<std::string>& args,
                                               const EnvironmentEntries& extra_env = {});

}  // namespace zx
