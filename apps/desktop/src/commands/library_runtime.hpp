#pragma once

// The library commands' view of the running program: its engine, the shell as the publisher of their
// notifications, the sources' voice switches, the platform backend, and the sources following the active
// remote. Built for one call and handed to `body`.

#include <utility>

#include "library_commands/library_commands.hpp"
#include "shell/live_runtime.hpp"
#include "shell/shell.hpp"
#include "shell/ui_events.hpp"

namespace zx {

template <class Body>
auto with_library_runtime(Shell& shell, LiveRuntime& runtime, Body&& body) {
  ShellUiPublisher publisher(shell);
  LibraryCommandRuntime library_runtime{
      *runtime.engine, publisher, *runtime.voice_capture_revision, *runtime.backend,
      [&runtime](const RemoteLibrary& library) { sync_sources_with_active_remote(library, runtime); }};
  return std::forward<Body>(body)(library_runtime);
}

}  // namespace zx
