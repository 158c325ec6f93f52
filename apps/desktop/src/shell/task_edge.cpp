/*
 * Reports panics through a replaceable process-wide hook and catches them at thread edges.
 * fatal_error reports and then throws ReportedPanic. run_at_task_edge and the terminate handler
 * swallow ReportedPanic without reporting it again, while other exceptions are reported where they
 * are caught. Each thread keeps its full name in a thread-local variable for the report.
 */
#include "shell/task_edge.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace zx {

namespace {

// Thrown by fatal_error after the report: it carries nothing and is never reported again.
struct ReportedPanic {};

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

PanicHook& hook_slot() {
  static PanicHook hook = write_standard_panic_report;
  return hook;
}

thread_local std::string t_thread_name;

// On Linux, the main thread's thread id equals the process id.
bool on_main_thread() {
  return ::syscall(SYS_gettid) == ::getpid();
}

void report_panic(PanicInfo info) {
  info.thread_name = current_thread_name();
  PanicHook hook;
  {
    std::lock_guard lock(hook_mutex());
    // The hook is copied and then called after the lock drops, so a hook that calls set_panic_hook
    // does not deadlock.
    hook = hook_slot();
  }
  if (hook) hook(info);
}

PanicInfo info_at(const std::source_location& location, std::optional<std::string> message) {
  PanicInfo info;
  info.file = location.file_name();
  info.line = location.line();
  info.column = location.column();
  info.message = std::move(message);
  return info;
}

}  // namespace

PanicHook take_panic_hook() {
  std::lock_guard lock(hook_mutex());
  return hook_slot();
}

void set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(hook);
}

void write_standard_panic_report(const PanicInfo& info) {
  std::string text = "thread '" + info.thread_name + "' panicked at " + info.file + ":" +
                     std::to_string(info.line) + ":" + std::to_string(info.column) + ":\n";
  // With no message, this fixed placeholder text is printed instead, as for a payload that is not
  // a std::exception.
  text += info.message.value_or("Box<dyn Any>");
  text += "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void fatal_error(std::string_view message, std::source_location location) {
  report_panic(info_at(location, std::string(message)));
  throw ReportedPanic{};
}

bool run_at_task_edge(std::string_view /*edge_name*/, const std::function<void()>& body,
                      std::source_location location) {
  try {
    body();
    return true;
  } catch (const ReportedPanic&) {
  } catch (const std::exception& error) {
    report_panic(info_at(location, std::string(error.what())));
  } catch (...) {
    report_panic(info_at(location, std::nullopt));
  }
  return false;
}

void set_current_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  // Linux limits thread names to 16 bytes including the terminator, so only 15 are shown:
  // "source-dongle-host" shows as "source-dongle-h".
  const std::string shown(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), shown.c_str());
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  return on_main_thread() ? "main" : "unnamed";
}

void install_terminate_handler() {
  std::set_terminate([] {
    if (const auto current = std::current_exception()) {
      try {
        std::rethrow_exception(current);
      } catch (const ReportedPanic&) {
      } catch (const std::exception& error) {
        report_panic(info_at(std::source_location::current(), std::string(error.what())));
      } catch (...) {
        report_panic(info_at(std::source_location::current(), std::nullopt));
      }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit skips atexit handlers and destructors, hence the explicit flushes just before it.
    std::_Exit(101);
  });
}

}  // namespace zx
