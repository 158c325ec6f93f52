#include "app/desktop_extensions.hpp"

#include "base/clock.hpp"
#include "engine_tick/engine_tick.hpp"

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
  // The tray, the HUD step and the input sources are added here as they land.
  return extensions;
}

}  // namespace zx
