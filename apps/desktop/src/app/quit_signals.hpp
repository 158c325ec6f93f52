#pragma once

// SIGTERM and SIGINT end the run through the quit path: a thread waits for them with sigwait and asks
// the event loop to exit with status 0.

#include <functional>

namespace zx {

// Blocks SIGTERM and SIGINT in the calling thread (and every thread it makes afterwards).
void block_quit_signals();
// Starts the detached thread "zentravox-signals" that runs `on_quit` for the first quit signal.
void start_quit_signal_thread(std::function<void()> on_quit);

}  // namespace zx
