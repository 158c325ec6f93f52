#pragma once

// The library commands' view of the running program: its engine, the shell as the publisher of their
// notifications, the sources' voice switches, the platform backend, and the sources following the active
// remote. Built for one call and handed to `body`.

#include <utility>

#include "library_commands/config_reload.hpp"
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

// Under the engine lock, after the write guard refused one of the program's own writes, once the writer
// has put back what it changed in the engine: the files are taken over when the writer had not seen them
// (take_over_after_refusal_locked). Gives what to publish after the lock is released, and whether
// "remotes.json" read, for the refusal's wording.
inline ConfigReload take_over_after_refusal(Shell& shell, LiveRuntime& runtime, EngineState& engine,
                                            const WriteRefusal& refusal) {
  return with_library_runtime(shell, runtime, [&](LibraryCommandRuntime& library) {
    return take_over_after_refusal_locked(engine, library, refusal);
  });
}

}  // namespace zx
