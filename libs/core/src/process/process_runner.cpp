#include "process/process_runner.hpp"

#include "process/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/unique_fd.hpp"

namespace zx {
namespace {

std::string errno_text(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe", errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The inherited environment with the extra entries added (an extra entry replaces an inherited one of the
// same name); nothing when there are no extras, so the child simply inherits ours.
std::optional<std::vector<std::string>> environment_with(const EnvironmentEntries& extra) {
  if (extra.empty()) return std::nullopt;
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& [extra_name, value] : extra) replaced = replaced || extra_name == name;
    if (!replaced) out.emplace_back(text);
  }
  for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
  return out;
}

// Blocks SIGPIPE in the calling thread while it lives, so a write into a pipe whose reader has gone fails
// with EPIPE instead of ending the process. A SIGPIPE raised meanwhile is taken off the thread before the
// old mask comes back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  void note_raised() { raised_ = true; }

 private:
  sigset_t pipe_set_{};
  sigset_t old_mask_{};
  bool was_pending_ = false;
  bool raised_ = false;
};

// Reaps the child in the background; the waiter owns nothing but the process id, so it may outlive every
// caller.
void reap_in_background(pid_t child) {
  try {
    std::thread([child] {
      int wstatus = 0;
      while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is left to init once this process ends; it was started all the same.
  }
}

ObservedChild::End end_of(int wstatus) {
  ObservedChild::End end;
  if (WIFEXITED(wstatus)) {
    end.exited = true;
    end.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    end.status = WTERMSIG(wstatus);
  }
  return end;
}

std::expected<void, std::string> wait_for(pid_t pid, ProcessOutput& result) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text("waitpid", errno));
  }
  const ObservedChild::End end = end_of(wstatus);
  result.exited = end.exited;
  result.status = end.status;
  return {};
}

}  // namespace

std::expected<ProcessOutput, std::string> run_process(const std::string& path,
                                                      const std::vector<std::string>& args,
                                                      const ProcessOptions& options) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());
  std::optional<Pipe> in_pipe;
  if (options.stdin_bytes) {
    auto made = make_pipe();
    if (!made) return std::unexpected(made.error());
    in_pipe = std::move(*made);
  }

  auto pid = spawn_program(path, args,
                           {in_pipe ? in_pipe->read.get() : -1, out_pipe->write.get(), err_pipe->write.get()},
                           environment_with(options.extra_env));
  if (!pid) return std::unexpected(pid.error());
  // Blocked only after the start, so the child keeps the usual signal mask.
  SigpipeBlock sigpipe_block;
  out_pipe->write.reset();
  err_pipe->write.reset();

  UniqueFd input;
  if (in_pipe) {
    in_pipe->read.reset();
    input = std::move(in_pipe->write);
    ::fcntl(input.get(), F_SETFL, ::fcntl(input.get(), F_GETFL) | O_NONBLOCK);
  }
  const std::string_view to_write = options.stdin_bytes ? std::string_view(*options.stdin_bytes) : "";
  std::size_t written = 0;
  std::optional<std::string> write_error;
  if (input.valid() && to_write.empty()) input.reset();

  ProcessOutput result;
  // Read both streams together and feed the input as the child takes it, so that a child filling one pipe
  // never blocks on it while we wait on another.
  std::array<pollfd, 3> fds = {pollfd{out_pipe->read.get(), POLLIN, 0},
                               pollfd{err_pipe->read.get(), POLLIN, 0},
                               pollfd{input.valid() ? input.get() : -1, POLLOUT, 0}};
  std::array<std::string*, 2> sinks = {&result.stdout_bytes, &result.stderr_bytes};
  int open_streams = 2;
  char buffer[16384];
  while (open_streams > 0 || fds[2].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;  // the child is still reaped below
    }
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream (or a read error): stop polling it
        --open_streams;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(input.get(), to_write.data() + written, to_write.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
        if (errno == EPIPE) sigpipe_block.note_raised();
        write_error = errno_text("write", errno);
      }
      if (written == to_write.size() || write_error) {
        fds[2].fd = -1;
        input.reset();  // end of input for the child
      }
    }
  }
  input.reset();

  auto waited = wait_for(*pid, result);
  if (!waited) return std::unexpected(waited.error());
  if (write_error) return std::unexpected(*write_error);
  return result;
}

std::expected<void, std::string> start_process(const std::string& path, const std::vector<std::string>& args,
                                               const EnvironmentEntries& extra_env) {
  auto pid = spawn_program(path, args, {-1, -1, -1}, environment_with(extra_env));
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);
  return {};
}

std::string exit_description(bool exited, int status) {
  if (exited) return "exit status: " + std::to_string(status);
  std::string text = "signal: " + std::to_string(status);
  if (const char* abbrev = ::sigabbrev_np(status)) text += std::string(" (SIG") + abbrev + ")";
  return text;
}

ObservedChild::ObservedChild(ObservedChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), stderr_fd_(std::exchange(other.stderr_fd_, -1)) {}

ObservedChild::~ObservedChild() {
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
  if (pid_ > 0) reap_in_background(pid_);
}

int ObservedChild::release_stderr() {
  return std::exchange(stderr_fd_, -1);
}

std::expected<std::optional<ObservedChild::End>, std::string> ObservedChild::try_wait() {
  if (pid_ <= 0) return std::unexpected(std::string("the child was already reaped"));
  int wstatus = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid_, &wstatus, WNOHANG)) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text("waitpid", errno));
  }
  if (done == 0) return std::optional<End>();
  pid_ = -1;
  return std::optional<End>(end_of(wstatus));
}

std::expected<ObservedChild::End, std::string> ObservedChild::wait() {
  if (pid_ <= 0) return std::unexpected(std::string("the child was already reaped"));
  int wstatus = 0;
  while (::waitpid(pid_, &wstatus, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text("waitpid", errno));
  }
  pid_ = -1;
  return end_of(wstatus);
}

void ObservedChild::wait_until_ended() const {
  if (pid_ <= 0) return;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

std::expected<ObservedChild, std::string> start_process_with_stderr(const std::string& path,
                                                                    const std::vector<std::string>& args) {
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());
  auto pid = spawn_program(path, args, {-1, -1, err_pipe->write.get()}, std::nullopt);
  if (!pid) return std::unexpected(pid.error());
  return ObservedChild(*pid, err_pipe->read.release());
}

}  // namespace zx
