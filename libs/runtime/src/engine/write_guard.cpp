#include "engine/write_guard.hpp"

#include <utility>

#include "engine/engine_messages.hpp"
#include "store/checked_save.hpp"
#include "store/config_store.hpp"
#include "store/revision.hpp"

namespace zx {
namespace {

// The revision a write expects the file to have: what its writer has seen, and a writer that has seen no
// file expects none to be there.
std::string expected_on_disk(const std::optional<std::string>& seen) {
  return seen.value_or(std::string(kMissingRevision));
}

// A writer that names a revision built on that one; the engine's own is what it may replace.
bool stale(const std::optional<std::string>& seen, const std::optional<std::string>& held) {
  return seen && seen != held;
}

WriteRefusal refused(WriteRefusal::Kind kind, std::string text) {
  return WriteRefusal{kind, std::move(text)};
}

WriteRefusal store_refusal(const ConfigStoreError& error) {
  return refused(error.is_conflict() ? WriteRefusal::Kind::Changed : WriteRefusal::Kind::Failed,
                 error.display());
}

}  // namespace

SeenRevisions engine_seen(const EngineState& engine) {
  return SeenRevisions{engine.revisions.remotes, engine.revisions.chat_focus};
}

std::optional<WriteRefusal> refuse_before_writing(const EngineState& engine, const ConfigWrite& write) {
  using Kind = WriteRefusal::Kind;
  const bool writes_library = write.library != nullptr;
  const bool writes_chat_focus = write.chat_focus_text.has_value();
  if (writes_library && engine.library_load_error)
    return refused(Kind::LibraryUnreadable, *engine.library_load_error);
  if (writes_chat_focus && engine.chat_focus_load_error)
    return refused(Kind::ChatFocusUnreadable, *engine.chat_focus_load_error);
  if ((writes_library && stale(write.seen.remotes, engine.revisions.remotes)) ||
      (writes_chat_focus && stale(write.seen.chat_focus, engine.revisions.chat_focus))) {
    return refused(Kind::Stale, std::string(engine_msg::kStaleRevision));
  }
  return std::nullopt;
}

std::expected<ConfigRevisions, WriteRefusal> write_config_guarded(const EngineState& engine,
                                                                  const ConfigWrite& write) {
  if (auto refusal = refuse_before_writing(engine, write)) return std::unexpected(std::move(*refusal));
  const bool writes_library = write.library != nullptr;
  const bool writes_chat_focus = write.chat_focus_text.has_value();
  ConfigRevisions written;
  if (writes_library) {
    std::optional<std::string> expected_chat;
    if (writes_chat_focus) expected_chat = expected_on_disk(write.seen.chat_focus);
    auto saved = save_library_and_chat_focus_checked(engine.config_dir, *write.library, write.platform,
                                                     write.chat_focus_text,
                                                     expected_on_disk(write.seen.remotes), expected_chat);
    if (!saved) return std::unexpected(store_refusal(saved.error()));
    written.remotes = std::move(saved->library_revision);
    written.chat_focus = std::move(saved->chat_revision);
    return written;
  }
  if (writes_chat_focus) {
    // Settings of the library's remotes depend on these: a library another program changed is read first.
    // With no good library read there is none to compare with.
    const std::optional<std::string> expected_library =
        engine.library_load_error ? std::nullopt : write.seen.remotes;
    auto saved = save_chat_focus_checked(engine.config_dir, *write.chat_focus_text,
                                         expected_on_disk(write.seen.chat_focus), expected_library);
    if (!saved) return std::unexpected(store_refusal(saved.error()));
    written.chat_focus = std::move(*saved);
  }
  return written;
}

void ask_to_take_over(const WriteRefusal& refusal, UiNotifications& notifications) {
  if (refusal.unseen()) notifications.push_back(TakeOverFiles{});
}

}  // namespace zx
