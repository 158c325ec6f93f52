#pragma once

// The one gate every write of "remotes.json" and "chat-focus.json" by the running program passes: a write
// replaces only bytes its writer has seen. Other programs (the command-line client, a sync tool, an editor)
// change the same files at any moment, so each writer names the revision of every file its change was
// built on: the page the revision it last read, the engine's own writers the one the engine holds. The
// write is refused when that is not what the engine holds, or when the file on disk has moved on since,
// which the store checks under its commit lock so that no other program comes in between. A writer that
// has seen no file names none, and may then only create the file, never replace one.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_state.hpp"
#include "engine/ui_notification.hpp"
#include "model/library.hpp"

namespace zx {

// What a writer has seen of the two files: the revision of each that its change was built on.
struct SeenRevisions {
  std::optional<std::string> remotes;
  std::optional<std::string> chat_focus;
};

// What the engine has seen: the revisions it holds.
SeenRevisions engine_seen(const EngineState& engine);

struct ConfigWrite {
  const RemoteLibrary* library = nullptr;           // the new "remotes.json", or none
  std::optional<std::string_view> chat_focus_text;  // the new "chat-focus.json", or none
  SeenRevisions seen;
  std::string_view platform;
};

struct WriteRefusal {
  enum class Kind {
    LibraryUnreadable,    // no good library was read in this session: only recovery lifts it
    ChatFocusUnreadable,  // "chat-focus.json" failed to load and would be written
    Stale,                // the writer built on another revision than the engine holds
    Changed,              // the file is no longer what the writer has seen
    Failed,               // the library checks, or the disk
  };
  Kind kind = Kind::Failed;
  // The load error for the unreadable kinds, the stale text, or the store's error as displayed; writers
  // that word their refusals themselves replace it.
  std::string text;

  // The writer had not seen what the files hold: the program takes them over and the windows reload, so
  // that the next try is made on what is there.
  bool unseen() const { return kind == Kind::Stale || kind == Kind::Changed; }
};

// The guard's checks against the engine alone, which a writer may make before it builds its change: a
// damaged configuration, a writer behind the engine. The file on disk is checked only when writing.
std::optional<WriteRefusal> refuse_before_writing(const EngineState& engine, const ConfigWrite& write);

// Checks the write against the engine and writes it through the store (both files in one commit when
// both are given). Gives the new revisions of the files written; changes nothing in the engine.
std::expected<ConfigRevisions, WriteRefusal> write_config_guarded(const EngineState& engine,
                                                                  const ConfigWrite& write);

// For the engine's own writers, which cannot read the files while they handle an event: after an unseen
// refusal the program is asked to take the files over once the engine lock is released (TakeOverFiles).
void ask_to_take_over(const WriteRefusal& refusal, UiNotifications& notifications);

}  // namespace zx
