/*
 * Rebuilds the tray on short-lived detached threads and keeps a late-finishing older rebuild from
 * replacing a newer one. Each refresh copies the library and takes a generation number in the same
 * engine-lock scope, then builds the menu outside that lock. Under the refresh mutex it applies
 * tooltip, window title and menu only if its number is not older than the last one applied. A
 * running count and a condition variable let wait_for_tray_refreshes block until every started
 * thread has finished.
 */
#include "tray/tray_refresh.hpp"

#include <thread>

#include "pairing/pairing_info.hpp"
#include "shell/main_window.hpp"
#include "tray/tray_menu.hpp"
#include "ui_language/ui_language.hpp"

namespace zx {
namespace {

struct TrayInputs {
  RemoteLibrary library;
  std::uint64_t generation = 0;
};

// The refresh mutex is taken inside the engine lock, so numbers follow the order of library
// states: a copy taken later always gets a larger number.
TrayInputs copy_inputs(Shell& shell, LiveRuntime& runtime) {
  TrayRefreshState& refresh = tray_refresh_state(shell);
  return runtime.engine->with_lock([&](EngineState& engine) {
    TrayInputs inputs;
    inputs.library = engine.library;
    std::lock_guard lock(refresh.mutex);
    inputs.generation = refresh.next_generation++;
    return inputs;
  });
}

bool english_for(const LiveRuntime& runtime, const RemoteLibrary& library) {
  return resolve_ui_language(runtime.ui_locale.load(), library.settings);
}

Menu menu_for(LiveRuntime& runtime, const RemoteLibrary& library) {
  return build_tray_menu_model(library, runtime.paused->load(), english_for(runtime, library),
                               lan_pairing_info(*runtime.phone->state()));
}

}  // namespace

// Created on first use and kept in the shell's managed state.
TrayRefreshState& tray_refresh_state(Shell& shell) {
  if (auto state = shell.state<TrayRefreshState>()) return *state;
  shell.manage(std::make_shared<TrayRefreshState>());
  return *shell.state<TrayRefreshState>();
}

std::expected<Menu, std::string> build_tray_menu(Shell& shell, LiveRuntime& runtime) {
  (void)shell;
  // Copies the library so the engine lock is released before the menu is built.
  const RemoteLibrary library = runtime.engine->with_lock([](EngineState& engine) { return engine.library; });
  return menu_for(runtime, library);
}

std::string tray_tooltip_text(LiveRuntime& runtime) {
  const auto settings =
      runtime.engine->with_lock([](EngineState& engine) { return engine.library.settings; });
  return std::string(tray_tooltip(resolve_ui_language(runtime.ui_locale.load(), settings)));
}

void refresh_tray(Shell& shell) {
  if (!shell.has_tray(kTrayIconId)) return;
  const auto runtime = shell.state<LiveRuntime>();
  if (!runtime) return;
  TrayInputs inputs = copy_inputs(shell, *runtime);
  const bool english = english_for(*runtime, inputs.library);
  Menu menu = menu_for(*runtime, inputs.library);

  TrayRefreshState& refresh = tray_refresh_state(shell);
  // Checked and set under one lock: the shell carries the calls out in this order, so a newer state set
  // before can never be overwritten by this older one.
  std::lock_guard lock(refresh.mutex);
  // Example: refreshes 4 and 5 race; if 5 is applied first, applied_generation becomes 5 and
  // refresh 4 returns here without touching the tray.
  if (inputs.generation < refresh.applied_generation) return;
  refresh.applied_generation = inputs.generation;
  (void)shell.set_tray_tooltip(kTrayIconId, tray_tooltip(english));
  // The title is set only while the main window exists.
  if (shell.has_window(kMainWindow)) (void)shell.set_window_title(kMainWindow, main_window_title(english));
  (void)shell.set_tray_menu(kTrayIconId, std::move(menu));
}

void request_tray_refresh(Shell& shell) {
  TrayRefreshState& refresh = tray_refresh_state(shell);
  {
    std::lock_guard lock(refresh.mutex);
    ++refresh.running;
  }
  // Decrements the running count and wakes any waiter; it runs once for each increment, either on
  // the thread or when the thread cannot start.
  auto done = [&shell, &refresh] {
    std::lock_guard lock(refresh.mutex);
    --refresh.running;
    refresh.idle.notify_all();
  };
  try {
    std::thread([&shell, done] {
      refresh_tray(shell);
      done();
    }).detach();
  } catch (const std::system_error&) {
    done();  // no thread: this refresh is skipped, the next one sets the whole menu
  }
}

void wait_for_tray_refreshes(Shell& shell) {
  TrayRefreshState& refresh = tray_refresh_state(shell);
  std::unique_lock lock(refresh.mutex);
  // Returns at once when no refresh is running.
  refresh.idle.wait(lock, [&] { return refresh.running == 0; });
}

}  // namespace zx
