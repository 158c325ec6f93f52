#include "app/quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include "shell/task_edge.hpp"

namespace zx {

namespace {

// The pipe's ends; -1 until installed. The write end is non-blocking: a handler never waits, and a full
// pipe already holds a quit request.
std::atomic<int> g_read_end{-1};
std::atomic<int> g_write_end{-1};

void on_quit_signal(int signal_number) {
  const int saved_errno = errno;
  const int fd = g_write_end.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    (void)!::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void set_quit_disposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

void unblock_quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void install_quit_signal_handlers() {
  if (g_write_end.load() >= 0) return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  (void)::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  g_read_end.store(ends[0]);
  g_write_end.store(ends[1]);
  set_quit_disposition(on_quit_signal);
  // A parent may have left them blocked; the handler must be reachable from every thread.
  unblock_quit_signals();
}

void start_quit_signal_thread(std::function<void()> on_quit) {
  install_quit_signal_handlers();
  const int fd = g_read_end.load();
  if (fd < 0) return;
  try {
    std::thread([fd, on_quit = std::move(on_quit)] {
      set_current_thread_name("zentravox-signals");
      unsigned char byte = 0;
      for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;  // the pipe is gone: nothing can ask for a quit any more
      }
      run_at_task_edge("zentravox-signals", on_quit);
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread a signal only fills the pipe; the program still quits from its tray.
  }
}

void restore_default_quit_signals() {
  set_quit_disposition(SIG_DFL);
  const int fd = g_read_end.load();
  if (fd < 0) return;
  (void)::fcntl(fd, F_SETFL, O_NONBLOCK);
  unsigned char byte = 0;
  if (::read(fd, &byte, 1) == 1) ::raise(byte);
}

}  // namespace zx
