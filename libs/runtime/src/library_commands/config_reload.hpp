#pragma once

// Taking over the configuration files as they are on disk, without writing anything: what the running
// program does when another program (the command-line client, a text editor, a sync tool) has changed
// them, whether it was told so over the control channel or found out when its own save was refused.

#include <optional>
#include <string>

#include "engine/engine_state.hpp"
#include "library_commands/library_commands.hpp"

namespace zx {

struct ConfigReload {
  // To publish once the engine lock is released; "library_changed" among them whenever anything was read.
  UiNotifications notifications;
  // What went wrong, for the one who asked: the library's load error, or the chat-focus file's.
  std::optional<std::string> error;
};

// Under the engine lock (`engine` is the locked state of `runtime`): reads "remotes.json" and
// "chat-focus.json" and makes them the running state, the input sources following the active remote. An
// unreadable library is kept out (the running one stays, saves are refused until it is mended or
// recovered); an unreadable chat-focus file keeps the running settings.
ConfigReload reload_config_locked(EngineState& engine, LibraryCommandRuntime& runtime);

// Takes the engine lock, reloads, and publishes after releasing it; answers the error, if any.
std::optional<std::string> reload_config_from_disk(LibraryCommandRuntime& runtime);

}  // namespace zx
