#pragma once

#include <expected>
#include <string>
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

// Runs the program at `path` (an absolute path; no search through PATH, no shell) with `args` as
// argv[1..], standard input from /dev/null, and waits for it. Both output streams are captured in full.
// Fails with a message when the program cannot be started.
std::expected<ProcessOutput, std::string> run_process(const std::string& path,
                                                      const std::vector<std::string>& args);

}  // namespace zx
