#pragma once

// Taking over the configuration files as they are on disk, without writing anything: what the running
// program does when another program (the command-line client, a text editor, a sync tool) has changed
// them, whether it was told so over the control channel, found out when its own save was refused, or
// the page asked for the library.

#include <optional>
#include <string>

#include "engine/engine_state.hpp"
#include "engine/write_guard.hpp"
#include "library_commands/library_commands.hpp"

namespace zx {

struct ConfigReload {
  // To publish once the engine lock is released; "library_changed" among them whenever anything was read.
  UiNotifications notifications;
  // The user's message when no library was taken over: "remotes.json" could not be read, or the program
  // did not finish starting.
  std::optional<std::string> library_error;
  // What went wrong, for the one who asked: the cause of the library's error, or the chat-focus file's.
  std::optional<std::string> error;
};

// Under the engine lock (`engine` is the locked state of `runtime`): reads "remotes.json" and
// "chat-focus.json" and makes them the running state, the input sources following the active remote. A
// failed read of the library changes nothing: the running library and its revision stay, so saves are
// refused until the file reads again or is recovered (a load error from start-up only takes the new
// cause). An unreadable chat-focus file keeps the running settings. After a failed start nothing is read.
ConfigReload reload_config_locked(EngineState& engine, LibraryCommandRuntime& runtime);

// The same, but reading only when a file is not what the engine holds (another program changed it, or no
// good library was read yet); otherwise nothing happens.
ConfigReload reload_changed_config_locked(EngineState& engine, LibraryCommandRuntime& runtime);

// Under the engine lock, after the write guard refused a write whose writer had not seen what the files
// hold: the files are taken over as they are, and the windows reload, so that the next try is made on what
// is there. `library_error` is set when "remotes.json" does not read. After a refusal because no good
// library was read yet, a file mended meanwhile is taken over; other refusals do nothing.
ConfigReload take_over_after_refusal_locked(EngineState& engine, LibraryCommandRuntime& runtime,
                                            const WriteRefusal& refusal);

// Under the engine lock: makes a library read from disk (and the chat-focus settings, when given) the
// running state, the input sources following the active remote. Gives what to publish.
UiNotifications take_over_library_locked(EngineState& engine, LibraryCommandRuntime& runtime,
                                         RemoteLibrary library, std::optional<ChatFocusConfig> chat_focus,
                                         std::optional<std::string> library_revision,
                                         std::optional<std::string> chat_revision);

// Takes the engine lock, reloads, and publishes after releasing it; answers the error, if any.
std::optional<std::string> reload_config_from_disk(LibraryCommandRuntime& runtime);

// What the program does for TakeOverFiles, after one of the engine's own writes was refused for bytes it
// had not seen: takes the engine lock, takes over the files that are not what it holds (nothing when they
// are, or when "remotes.json" does not read) and publishes after releasing it. What it publishes asks for
// no further take-over.
void take_over_changed_files(LibraryCommandRuntime& runtime);

}  // namespace zx
