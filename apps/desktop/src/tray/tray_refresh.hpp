#pragma once

// Rebuilding the tray: the whole menu, the tooltip and the main window's title are set again from the
// current state after anything that changes them. Refreshes run on threads of their own and may finish in
// any order, so each numbers the state it copied, and one older than what the tray already shows is
// dropped (a stale menu never lands last).

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"

namespace zx {

// The refresh bookkeeping, kept in the shell's managed state.
struct TrayRefreshState {
  std::mutex mutex;
  std::condition_variable idle;
  std::uint64_t next_generation = 1;  // taken under the engine lock, with the copy it numbers
  std::uint64_t applied_generation = 0;
  std::size_t running = 0;
};

TrayRefreshState& tray_refresh_state(Shell& shell);

// The menu from the library, the pause flag and the phone status.
std::expected<Menu, std::string> build_tray_menu(Shell& shell, LiveRuntime& runtime);
// The tooltip in the interface language.
std::string tray_tooltip_text(LiveRuntime& runtime);

// Sets tooltip, main window title and menu of the tray icon "zentravox-tray"; without the icon nothing.
void refresh_tray(Shell& shell);
// `refresh_tray` on a new short-lived thread; returns at once.
void request_tray_refresh(Shell& shell);
// Waits until no refresh thread runs (tests and the end of a run).
void wait_for_tray_refreshes(Shell& shell);

}  // namespace zx
