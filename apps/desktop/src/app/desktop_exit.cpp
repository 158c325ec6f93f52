/*
 * Handles the shell's window and run events. Closing the main window hides it unless a quit was
 * requested, Reopen shows it, and Exit stops the runtime and withdraws the channel file.
 * stop_runtime sets the shutting-down flag first, so the control-channel thread stops between
 * connections.
 */
#include "app/desktop_exit.hpp"

#include "app/control_channel.hpp"
#include "commands/voice_test.hpp"
#include "engine/release.hpp"
#include "shell/main_window.hpp"

namespace zx {

void on_main_window_event(Shell& shell, WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested || event.label != kMainWindow) return;
  const auto runtime = shell.state<LiveRuntime>();
  // While a requested quit is under way, the close goes through.
  if (runtime && runtime->quit_requested->load()) return;
  event.prevent_close = true;
  (void)shell.hide_window(kMainWindow);
  set_activation_policy_logged(shell, false);
}

void on_run_event(Shell& shell, const RunEvent& event) {
  switch (event.kind) {
    case RunEvent::Kind::Reopen:
      show_main_window(shell);
      return;
    case RunEvent::Kind::Exit:
      if (const auto runtime = shell.state<LiveRuntime>()) stop_runtime(*runtime);
      // Gone on every clean exit, whatever the control channel's thread is doing at this moment.
      if (const auto published = shell.state<PublishedChannelFile>()) published->withdraw();
      return;
    case RunEvent::Kind::Ready:
      return;
  }
}

void stop_runtime(LiveRuntime& runtime) {
  runtime.shutting_down->store(true);
  end_wav_test_playback();
  stop_phone_server(*runtime.phone);
  {
    // The engine is shut down under its lock, and that lock is released before the source slots
    // are dropped.
    auto engine = runtime.engine->lock();
    (void)shutdown_engine(*engine, *runtime.backend);
  }
  drop_source_slots(runtime);
}

}  // namespace zx
