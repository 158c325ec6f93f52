#include "library_commands/config_reload.hpp"

#include <utility>

#include "chat_focus/chat_focus_config.hpp"
#include "chat_focus/chat_focus_messages.hpp"
#include "engine/engine_messages.hpp"
#include "engine/library_change.hpp"
#include "library_commands/library_command_messages.hpp"
#include "store/config_load.hpp"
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

ConfigReload reload_config_locked(EngineState& engine, LibraryCommandRuntime& runtime) {
  ConfigReload reload;
  auto loaded = load_config_state(engine.config_dir);
  if (!loaded.library) {
    const auto cause = loaded.library.error().display();
    engine.library_load_error = engine_msg::fill_message(engine_msg::kLibraryReadFailed, {cause});
    reload.notifications.push_back(LibraryChanged{});
    reload.error = cause;
    return reload;
  }
  ChatFocusRead chat = read_chat_focus(loaded);
  const auto chat_revision = chat.config ? loaded.chat_revision : std::nullopt;
  reload.notifications = apply_library_change(engine, std::move(*loaded.library), std::move(chat.config),
                                              loaded.library_revision, chat_revision, runtime.backend);
  const bool stop_flag = std::exchange(engine.voice_stopped, false);
  runtime.sources.stop_source_voice_capture(reload.notifications, stop_flag, engine.voice_stop_revision);
  if (runtime.sync_sources_with_active_remote) runtime.sync_sources_with_active_remote(engine.library);
  if (chat.error) {
    engine.chat_focus_load_error = fill_message(chat_focus_msg::kFileParseFailed, *chat.error);
    reload.error = fill_message(library_msg::kReloadChatFocusFailed, *chat.error);
  }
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

}  // namespace zx
