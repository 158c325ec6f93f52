#include "app/desktop_extensions.hpp"

#include "base/clock.hpp"
#include "engine_tick/engine_tick.hpp"
#include "tray/tray_actions.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_events/desktop_publish_steps.hpp"

namespace zx {

namespace {

// The body of "zentravox-tick": the engine's timers until the program shuts down.
void run_engine_tick(Shell& shell, std::shared_ptr<LiveRuntime> runtime) {
  ShellUiPublisher publisher(shell);
  EngineTickHandles handles{
      *runtime->engine, *runtime->backend, publisher, *runtime->voice_capture_revision, system_clock(), {}};
  run_engine_tick_loop(std::move(handles), *runtime->shutting_down);
}

}  // namespace

DesktopExtensions default_desktop_extensions() {
  DesktopExtensions extensions;
  extensions.tick = run_engine_tick;
  // The input sources are added here as they land.
  extensions.ui_steps = desktop_publish_steps();
  extensions.tray.build_tray_menu = [](Shell& shell, LiveRuntime& runtime) {
    return build_tray_menu(shell, runtime);
  };
  extensions.tray.tooltip = [](Shell&, LiveRuntime& runtime) { return tray_tooltip_text(runtime); };
  extensions.tray.on_tray_event = [](Shell& shell, std::string_view id) { on_tray_event(shell, id); };
  extensions.tray.request_tray_refresh = [](Shell& shell) { request_tray_refresh(shell); };
  return extensions;
}

}  // namespace zx
