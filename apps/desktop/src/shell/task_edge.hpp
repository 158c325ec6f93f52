#pragma once

// Panics: a fatal error raised on one thread. `fatal_error` reports it through the installed panic hook
// and ends the thread's work by unwinding to the thread's edge (`run_at_task_edge`), where it is caught.
// An exception of any other kind that escapes a task is caught at the same edge and reported alike. On a
// thread without an edge (the main thread) the terminate handler reports it and the process ends with
// status 101.

#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace zx {

struct PanicInfo {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::optional<std::string> message;  // present when the payload is text
  std::string thread_name;             // "main" or "unnamed" for a thread without a name
};

using PanicHook = std::function<void(const PanicInfo&)>;

// Installs `hook` and gives back the one it replaces (the first is the standard report on stderr).
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);
// The standard report: "thread '<name>' panicked at <file>:<line>:<column>:\n<message>" on stderr.
void write_standard_panic_report(const PanicInfo& info);

// Reports the panic and unwinds to the thread's edge.
[[noreturn]] void fatal_error(std::string_view message,
                              std::source_location location = std::source_location::current());

// Runs `body`; a panic or an escaping exception ends it there (reported once). Gives false when it did.
bool run_at_task_edge(std::string_view edge_name, const std::function<void()>& body,
                      std::source_location location = std::source_location::current());

// The name the system shows for this thread is cut to 15 bytes; the whole name is kept for reports.
void set_current_thread_name(std::string_view name);
std::string current_thread_name();

// The terminate handler: an uncaught exception is reported as a panic, then the process ends with 101.
void install_terminate_handler();

}  // namespace zx
