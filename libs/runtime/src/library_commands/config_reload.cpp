#include "library_commands/config_reload.hpp"

#include <algorithm>
#include <utility>

#include "chat_focus/chat_focus_config.hpp"
#include "chat_focus/chat_focus_messages.hpp"
#include "engine/engine_messages.hpp"
#include "engine/library_change.hpp"
#include "library_commands/library_command_messages.hpp"
#include "store/config_load.hpp"
#include "store/revision.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

struct ChatFocusRead {
  std::optional<ChatFocusConfig> config;  // none: the running settings stay
  std::optional<std::string> error;
};

ChatFocusRead read_chat_focus(const LoadedConfig& loaded) {
  if (!loaded.chat_focus_text) return {std::nullopt, loaded.chat_focus_text.error().display()};
  if (!loaded.chat_focus_text->has_value()) return {ChatFocusConfig{}, std::nullopt};  // no file: all off
  auto parsed = parse_chat_focus_json(**loaded.chat_focus_text);
  if (!parsed) return {std::nullopt, parsed.error()};
  return {std::move(*parsed), std::nullopt};
}

// Whether the file is still what the engine holds. Hashing costs about what reading does, but spares
// parsing and applying. A file whose revision could not be taken at the last read and still cannot counts
// as unchanged, or every look would read it again and announce a change nobody made.
bool same_as_on_disk(const std::optional<std::string>& held,
                     const std::expected<std::string, ConfigStoreError>& on_disk) {
  if (!held || !on_disk) return !held && !on_disk;
  return *on_disk == *held;
}

}  // namespace

UiNotifications take_over_library_locked(EngineState& engine, LibraryCommandRuntime& runtime,
                                         RemoteLibrary library, std::optional<ChatFocusConfig> chat_focus,
                                         std::optional<std::string> library_revision,
                                         std::optional<std::string> chat_revision) {
  UiNotifications notifications =
      apply_library_change(engine, std::move(library), std::move(chat_focus), std::move(library_revision),
                           std::move(chat_revision), runtime.backend);
  const bool stop_flag = std::exchange(engine.voice_stopped, false);
  runtime.sources.stop_source_voice_capture(notifications, stop_flag, engine.voice_stop_revision);
  if (runtime.sync_sources_with_active_remote) runtime.sync_sources_with_active_remote(engine.library);
  return notifications;
}

ConfigReload reload_config_locked(EngineState& engine, LibraryCommandRuntime& runtime) {
  ConfigReload reload;
  if (engine.start_failed) {
    reload.library_error = engine.library_load_error;
    reload.error = engine.library_load_error;
    return reload;
  }
  auto loaded = load_config_state(engine.config_dir);
  if (!loaded.library) {
    const auto cause = loaded.library.error().display();
    const auto message = engine_msg::fill_message(engine_msg::kLibraryReadFailed, {cause});
    // Nothing is latched: with a good library running, its revision keeps the store from writing over
    // the unreadable file, and the next good read simply takes the file over.
    if (engine.library_load_error) engine.library_load_error = message;
    reload.library_error = message;
    reload.error = cause;
    return reload;
  }
  ChatFocusRead chat = read_chat_focus(loaded);
  const auto chat_revision = chat.config ? loaded.chat_revision : std::nullopt;
  reload.notifications =
      take_over_library_locked(engine, runtime, std::move(*loaded.library), std::move(chat.config),
                               loaded.library_revision, chat_revision);
  if (chat.error) {
    // The settings in force stay, but the file's revision is taken as read: its load error keeps saves of
    // it refused, and the next look reads it again only once it changed.
    engine.revisions.chat_focus = loaded.chat_revision;
    engine.chat_focus_load_error = fill_message(chat_focus_msg::kFileParseFailed, *chat.error);
    reload.error = fill_message(library_msg::kReloadChatFocusFailed, *chat.error);
  }
  return reload;
}

ConfigReload reload_changed_config_locked(EngineState& engine, LibraryCommandRuntime& runtime) {
  if (!engine.library_load_error &&
      same_as_on_disk(engine.revisions.remotes, remotes_revision(engine.config_dir)) &&
      same_as_on_disk(engine.revisions.chat_focus, chat_focus_revision(engine.config_dir))) {
    return {};
  }
  return reload_config_locked(engine, runtime);
}

ConfigReload take_over_after_refusal_locked(EngineState& engine, LibraryCommandRuntime& runtime,
                                            const WriteRefusal& refusal) {
  // A file unreadable since start-up may have been mended meanwhile: then it is taken over too.
  if (!refusal.unseen() && refusal.kind != WriteRefusal::Kind::LibraryUnreadable) return {};
  ConfigReload reload = reload_changed_config_locked(engine, runtime);
  if (!refusal.unseen()) return reload;
  // The refused writer's window may not have seen even what the engine holds (a page that could not read
  // the file, one behind a newer save): it reloads in every case where there is a library to show.
  const bool announced = std::ranges::any_of(reload.notifications, [](const UiNotification& note) {
    return std::holds_alternative<LibraryChanged>(note);
  });
  if (!reload.library_error && !announced) reload.notifications.push_back(LibraryChanged{});
  return reload;
}

std::optional<std::string> reload_config_from_disk(LibraryCommandRuntime& runtime) {
  ConfigReload reload;
  {
    auto engine = runtime.engine.lock();
    // The lock stays held across reading the files, so no command or input sees a half-taken reload.
    reload = reload_config_locked(*engine, runtime);
  }
  runtime.publisher.publish_ui_events(reload.notifications);
  return reload.error;
}

void take_over_changed_files(LibraryCommandRuntime& runtime) {
  ConfigReload reload;
  {
    auto engine = runtime.engine.lock();
    reload = reload_changed_config_locked(*engine, runtime);
  }
  runtime.publisher.publish_ui_events(reload.notifications);
}

}  // namespace zx
