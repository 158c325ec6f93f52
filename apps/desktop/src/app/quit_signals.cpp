#include "app/quit_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "shell/task_edge.hpp"

namespace zx {

namespace {

sigset_t quit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void block_quit_signals() {
  const sigset_t set = quit_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void start_quit_signal_thread(std::function<void()> on_quit) {
  try {
    std::thread([on_quit = std::move(on_quit)] {
      set_current_thread_name("zentravox-signals");
      const sigset_t set = quit_signal_set();
      int signal_number = 0;
      while (::sigwait(&set, &signal_number) != 0) {
      }
      run_at_task_edge("zentravox-signals", on_quit);
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread the signals stay blocked; the program still quits from its tray.
  }
}

}  // namespace zx
