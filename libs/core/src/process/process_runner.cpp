#include "process/process_runner.hpp"

#include "process/spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zx {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

std::string errno_text(const char* what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

struct Pipe {
  Fd read;
  Fd write;
};

std::expected<Pipe, std::string> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("pipe", errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

}  // namespace

std::expected<ProcessOutput, std::string> run_process(const std::string& path,
                                                      const std::vector<std::string>& args) {
  if (path.empty() || path.front() != '/') return std::unexpected("program path must be absolute: " + path);

  auto out_pipe = make_pipe();
  if (!out_pipe) return std::unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return std::unexpected(err_pipe.error());

  auto pid = spawn_program(path, args, {-1, out_pipe->write.get(), err_pipe->write.get()}, std::nullopt);
  if (!pid) return std::unexpected(pid.error());
  out_pipe->write.reset();
  err_pipe->write.reset();

  ProcessOutput result;
  // Read both streams together so that a child filling one pipe never blocks on it while we wait on
  // the other.
  std::array<pollfd, 2> fds = {pollfd{out_pipe->read.get(), POLLIN, 0},
                               pollfd{err_pipe->read.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks = {&result.stdout_bytes, &result.stderr_bytes};
  int open_streams = 2;
  char buffer[16384];
  while (open_streams > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;  // the child is still reaped below
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of stream (or a read error): stop polling it
        --open_streams;
      }
    }
  }

  int wstatus = 0;
  while (::waitpid(*pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno_text("waitpid", errno));
  }
  if (WIFEXITED(wstatus)) {
    result.exited = true;
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.status = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace zx
