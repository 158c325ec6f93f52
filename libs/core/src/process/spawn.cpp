/*
 * Starts programs with posix_spawn and wraps their pipes. spawn_program binds each of the child's
 * three standard streams either to a given descriptor or to /dev/null, builds argv and an optional
 * environment, and spawns. ChildProcess::start and start_streaming create close-on-exec pipes,
 * pass the child's ends to spawn_program and keep the other ends. try_reap and kill_and_reap share
 * the reaped_ flag, so once either has reaped the child neither waits on that pid again.
 */
#include "process/spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace zx {

std::expected<pid_t, std::string> spawn_program(const std::string& path, const std::vector<std::string>& args,
                                                const std::array<int, 3>& child_streams,
                                                const std::optional<std::vector<std::string>>& environment) {
  // posix_spawn does no PATH search, so a relative path would be resolved against the current
  // directory; such paths are refused instead.
  if (path.empty() || path.front() != '/') return std::unexpected("program path must be absolute: " + path);
  posix_spawn_file_actions_t actions;
  if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
    return std::unexpected(std::string("posix_spawn_file_actions_init: ") + std::strerror(rc));
  }
  struct ActionsGuard {
    posix_spawn_file_actions_t* a;
    ~ActionsGuard() { posix_spawn_file_actions_destroy(a); }
  } guard{&actions};
  int rc = 0;
  // The loop stops at the first failing action. For example, {5, -1, -1} dup2s descriptor 5 onto 0
  // and opens /dev/null write-only on 1 and 2.
  for (int stream = 0; stream < 3 && rc == 0; ++stream) {
    const int fd = child_streams[static_cast<std::size_t>(stream)];
    rc = fd < 0 ? posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                                   stream == 0 ? O_RDONLY : O_WRONLY, 0)
                : posix_spawn_file_actions_adddup2(&actions, fd, stream);
  }
  if (rc != 0) return std::unexpected(std::string("posix_spawn_file_actions: ") + std::strerror(rc));

  std::vector<char*> argv;
  // argv is the path as argv[0], then args, then the null terminator, hence size + 2.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // An empty vector still yields an empty environment; only nullopt makes the child inherit
  // environ.
  if (environment) {
    for (const std::string& e : *environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environment ? envp.data() : environ);
  if (rc != 0) return std::unexpected(path + ": " + std::strerror(rc));
  return pid;
}

std::expected<ChildProcess, std::string> ChildProcess::start(const std::string& path,
                                                             const std::vector<std::string>& args,
                                                             const std::vector<std::string>& environment) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  UniqueFd in_read(in[0]);
  UniqueFd in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  UniqueFd out_read(out[0]);
  UniqueFd out_write(out[1]);
  // Our copies of the child's ends (in_read, out_write) close when this returns. Only the child
  // then holds them, so reading out_read sees end of stream once the child closes its output.
  auto pid = spawn_program(path, args, {in_read.get(), out_write.get(), -1}, environment);
  if (!pid) return std::unexpected(pid.error());
  return ChildProcess(*pid, std::move(in_write), std::move(out_read));
}

std::expected<ChildProcess, std::string> ChildProcess::start_streaming(const std::string& path,
                                                                       const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  UniqueFd out_read(out[0]);
  UniqueFd out_write(out[1]);
  auto pid = spawn_program(path, args, {-1, out_write.get(), -1}, std::nullopt);
  if (!pid) return std::unexpected(pid.error());
  return ChildProcess(*pid, UniqueFd(), std::move(out_read));
}

bool ChildProcess::try_reap() {
  if (reaped_) return true;
  int status = 0;
  pid_t done = 0;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  // ECHILD means no such child is left to wait for, so it also counts as reaped and ends further
  // waits.
  if (done == pid_ || (done < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

void ChildProcess::kill_and_reap() {
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Only EINTR is retried; any other waitpid failure still leaves the child marked reaped.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace zx
