#pragma once

// SIGTERM and SIGINT end the run through the quit path, whichever thread the kernel hands them to: a
// library may start threads of its own before `main` (WebKit does) that keep the signals unblocked, so
// blocking them in our threads is not enough. A handler, installed for every thread of the process,
// writes the signal's number to a pipe; one thread reads the pipe and asks the event loop to exit with
// status 0, so the exit sequence (engine shutdown, key-blocking removal, source threads joined) runs.
// The handler replaces an inherited "ignore" too: a program started as a background job of a
// non-interactive shell still quits on SIGINT.

#include <functional>

namespace zx {

// Makes the pipe and installs the handler for SIGTERM and SIGINT. Only async-signal-safe calls, so that it
// can run before any library's initialisers (the program's pre-init hook); calling it again does nothing.
void install_quit_signal_handlers();

// Starts the detached thread "zentravox-signals" that runs `on_quit` once, for the first quit signal
// (including one that arrived before the thread was started).
void start_quit_signal_thread(std::function<void()> on_quit);

// For the one-shot modes: the default action again for both signals, and a signal that already arrived
// ends the process by that signal, as if the handler had never been installed.
void restore_default_quit_signals();

}  // namespace zx
