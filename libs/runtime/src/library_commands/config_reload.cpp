#include "library_commands/config_reload.hpp"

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
    engine.chat_focus_load_error = fill_message(chat_focus_msg::kFileParseFailed, *chat.error);
    reload.error = fill_message(library_msg::kReloadChatFocusFailed, *chat.error);
  }
  return reload;
}

ConfigReload reload_changed_config_locked(EngineState& engine, LibraryCommandRuntime& runtime) {
  if (!engine.library_load_error && engine.revisions.remotes) {
    // Hashing the file costs about what reading it does, but spares parsing and applying it.
    const auto on_disk = remotes_revision(engine.config_dir);
    if (on_disk && *on_disk == *engine.revisions.remotes) return {};
  }
  return reload_config_locked(engine, runtime);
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

}  // namespace zx
