#pragma once

// The one way this code base starts a program: posix_spawn of an absolute path (no PATH search, no
// shell), argv only, the child's standard streams bound to the given descriptors (-1: the null device).
// Descriptors of ours are close-on-exec, so the child gets only these three.

#include <sys/types.h>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace zx {

// `environment`: the whole environment of the child ("NAME=value"); none inherits ours.
std::expected<pid_t, std::string> spawn_program(const std::string& path, const std::vector<std::string>& args,
                                                const std::array<int, 3>& child_streams,
                                                const std::optional<std::vector<std::string>>& environment);

// A started program whose standard input and output are pipes of ours and whose standard error is the null
// device. Not waited for on destruction: the owner ends it (`kill_and_reap`) before letting go.
class ChildProcess {
 public:
  static std::expected<ChildProcess, std::string> start(const std::string& path,
                                                        const std::vector<std::string>& args,
                                                        const std::vector<std::string>& environment);
  // A streaming child: standard input and error on the null device, standard output on a pipe of ours,
  // our environment inherited. `input()` is invalid.
  static std::expected<ChildProcess, std::string> start_streaming(const std::string& path,
                                                                  const std::vector<std::string>& args);

  ChildProcess(ChildProcess&&) = default;
  ChildProcess& operator=(ChildProcess&&) = default;

  pid_t pid() const { return pid_; }
  // Write end of the child's standard input (invalid once closed).
  UniqueFd& input() { return input_; }
  // Read end of the child's standard output, handed over once.
  UniqueFd take_output() { return std::move(output_); }

  // True once the child has exited (reaped without blocking).
  bool try_reap();
  // SIGKILL, then waits for it.
  void kill_and_reap();

 private:
  ChildProcess(pid_t pid, UniqueFd input, UniqueFd output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}
  pid_t pid_ = -1;
  bool reaped_ = false;
  UniqueFd input_;
  UniqueFd output_;
};

}  // namespace zx
