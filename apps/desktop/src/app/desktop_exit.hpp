#pragma once

// Closing the main window hides it (the program lives in the menu bar); the run's Exit event stops
// everything setup started, in order.

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

void on_main_window_event(Shell& shell, WindowEvent& event);
void on_run_event(Shell& shell, const RunEvent& event);

// The stop sequence: shutting down, a playing WAV test ended, phone server, engine shutdown, then the five
// slots in the order USB helper client, dongle, voice, log, HID, each released outside every lock.
void stop_runtime(LiveRuntime& runtime);

}  // namespace zx
