#pragma once

#include <sys/types.h>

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

// How a child ended: "exit status: 1" for an exit, "signal: 9 (SIGKILL)" for a signal (the number alone
// when the signal has no name).
std::string exit_description(bool exited, int status);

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

// A child started with standard input and output on /dev/null and its standard error on a pipe, for a caller
// that checks without blocking whether it has ended. A child still unreaped when this is destroyed is
// handed to a waiter thread, so it never lingers as a zombie.
class ObservedChild {
 public:
  struct End {
    bool exited = false;
    int status = 0;  // exit status, or the signal number
  };

  ObservedChild(ObservedChild&& other) noexcept;
  ObservedChild& operator=(ObservedChild&&) = delete;
  ObservedChild(const ObservedChild&) = delete;
  ObservedChild& operator=(const ObservedChild&) = delete;
  ~ObservedChild();

  pid_t pid() const { return pid_; }
  // The read end of the child's standard error; -1 once taken.
  int stderr_fd() const { return stderr_fd_; }
  // Hands the read end over to the caller, who must close it.
  int release_stderr();

  // Nothing while the child runs; its end once it has ended (the child is then reaped).
  std::expected<std::optional<End>, std::string> try_wait();
  // Waits for the end and reaps the child.
  std::expected<End, std::string> wait();
  // Waits until the child has ended but leaves it unreaped, so a later try_wait sees the end.
  void wait_until_ended() const;

 private:
  friend std::expected<ObservedChild, std::string> start_process_with_stderr(const std::string&,
                                                                             const std::vector<std::string>&);
  ObservedChild(pid_t pid, int stderr_fd) : pid_(pid), stderr_fd_(stderr_fd) {}

  pid_t pid_ = -1;  // -1 once reaped or moved from
  int stderr_fd_ = -1;
};

std::expected<ObservedChild, std::string> start_process_with_stderr(const std::string& path,
                                                                    const std::vector<std::string>& args);

}  // namespace zx
