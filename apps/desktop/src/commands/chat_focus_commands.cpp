/*
 * Turns the voice page's chat-focus commands into engine reads and guarded writes. The save path
 * reads the "config" argument field by field with defaults. Under the engine lock it asks the
 * write guard whether the page's revision is still current, then validates and encodes the
 * settings. It writes them in one guarded write, together with a changed copy of the remote
 * library when the active remote's dictation switch must follow, and only then updates the engine.
 * Outside the lock it tells the backend to forget each saved application key and publishes the
 * collected UI notifications.
 */
#include "commands/chat_focus_commands.hpp"

#include "base/try.hpp"
#include "commands/command_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/write_guard.hpp"
#include "engine/write_refusal_text.hpp"
#include "shell/library_runtime.hpp"
#include "shell/ui_events.hpp"
#include "store/checked_save.hpp"
#include "store/config_store.hpp"
#include "store/library_gate.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::string_view kEncodeFailed = "序列化聊天输入框设置失败：{}";

// Absent and null both yield `fallback`; any other non-boolean fails with a text naming the key,
// e.g. {"enabled": 1} gives "enabled must be a boolean".
std::expected<bool, std::string> optional_bool(const nlohmann::json& object, std::string_view key,
                                               bool fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::unexpected(std::string(key) + " must be a boolean");
  return it->get<bool>();
}

// Absent or null means no spec rather than a failure; a spec that does not read fails with the key
// prepended to the spec reader's text.
std::expected<std::optional<UiElementSpec>, std::string> optional_spec(const nlohmann::json& object,
                                                                       std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<UiElementSpec>{};
  auto spec = read_ui_element_spec(*it);
  if (!spec) return std::unexpected(std::string(key) + ": " + spec.error());
  return std::optional<UiElementSpec>(std::move(*spec));
}

std::expected<ChatFocusAppEntry, std::string> read_entry(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::string("entry must be an object"));
  ChatFocusAppEntry entry;
  auto name = value.find("name");
  if (name == value.end() || !name->is_string()) return std::unexpected(std::string("missing field `name`"));
  entry.name = name->get<std::string>();
  // A missing or null mode leaves `mode` as a default-constructed entry has it; only a present
  // non-string value fails.
  if (auto mode = value.find("mode"); mode != value.end() && !mode->is_null()) {
    if (!mode->is_string()) return std::unexpected(std::string("mode must be a string"));
    entry.mode = mode->get<std::string>();
  }
  // An entry is enabled unless it says otherwise, while `page_scroll` stays off unless set.
  ZX_ASSIGN_OR_RETURN(entry.enabled, optional_bool(value, "enabled", true));
  ZX_ASSIGN_OR_RETURN(entry.spec, optional_spec(value, "spec"));
  // The locator is kept as raw JSON with no check here.
  if (auto locator = value.find("locator"); locator != value.end() && !locator->is_null())
    entry.locator = *locator;
  ZX_ASSIGN_OR_RETURN(entry.history_spec, optional_spec(value, "history_spec"));
  ZX_ASSIGN_OR_RETURN(entry.page_scroll, optional_bool(value, "page_scroll", false));
  return entry;
}

// A null `revision` pointer gives the bare config object. A non-null one wraps it as {"config": …,
// "revision": …}, where an empty revision becomes JSON null. Parsing the writer's text into
// ordered_json keeps its key order in the dump.
InvocationOutcome config_answer(const ChatFocusConfig& config, const std::optional<std::string>* revision) {
  // The file's writer fixes the key order; the answer is its compact form.
  auto text = write_chat_focus_config_json(config);
  if (!text) return std::unexpected(text.error());
  const nlohmann::ordered_json value = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (revision == nullptr) return value.dump();
  nlohmann::ordered_json snapshot;
  snapshot["config"] = value;
  snapshot["revision"] = *revision ? nlohmann::ordered_json(**revision) : nlohmann::ordered_json(nullptr);
  return snapshot.dump();
}

}  // namespace

std::expected<ChatFocusConfig, std::string> read_chat_focus_config_argument(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::string("config must be an object"));
  ChatFocusConfig config;
  // The top-level switches default differently: `enabled` off, `voice_auto_focus` on.
  ZX_ASSIGN_OR_RETURN(config.enabled, optional_bool(value, "enabled", false));
  ZX_ASSIGN_OR_RETURN(config.voice_auto_focus, optional_bool(value, "voice_auto_focus", true));
  if (auto apps = value.find("apps"); apps != value.end() && !apps->is_null()) {
    if (!apps->is_object()) return std::unexpected(std::string("apps must be an object"));
    for (const auto& [key, entry_value] : apps->items()) {
      auto entry = read_entry(entry_value);
      // The failing entry is named by its key path, e.g. a nameless entry under "notes" gives
      // "apps.notes: missing field `name`".
      if (!entry) return std::unexpected("apps." + key + ": " + entry.error());
      config.apps.insert_or_assign(key, std::move(*entry));
    }
  }
  return config;
}

InvocationOutcome get_chat_focus_config(LiveRuntime& runtime, bool with_revision) {
  ChatFocusConfig config;
  std::optional<std::string> revision;
  {
    auto engine = runtime.engine->lock();
    // A settings file that failed to load answers with its load error instead of any settings.
    if (engine->chat_focus_load_error) return std::unexpected(*engine->chat_focus_load_error);
    // Copies are taken under the lock so the encoding work happens after it is released.
    config = engine->chat_focus;
    revision = engine->revisions.chat_focus;
  }
  return config_answer(config, with_revision ? &revision : nullptr);
}

InvocationOutcome reload_chat_focus_config(LiveRuntime& runtime, bool with_revision) {
  ChatFocusConfig config;
  std::optional<std::string> revision;
  {
    auto engine = runtime.engine->lock();
    // Rereads the file into the engine; on failure the error is returned and nothing is copied.
    if (auto reloaded = reload_chat_focus_file(*engine); !reloaded) return std::unexpected(reloaded.error());
    config = engine->chat_focus;
    revision = engine->revisions.chat_focus;
  }
  return config_answer(config, with_revision ? &revision : nullptr);
}

InvocationOutcome save_chat_focus_config(Shell& shell, LiveRuntime& runtime, const nlohmann::json& args) {
  // A config that does not read is reported in the shared invalid-argument form naming the key and
  // the command.
  auto config = read_chat_focus_config_argument(args.at("config"));
  if (!config) {
    return std::unexpected(
        fill_message(command_msg::kInvalidArgs, {"config", "save_chat_focus_config", config.error()}));
  }
  std::optional<std::string> expected;
  // Only a string counts as a revision; null or any other type leaves `expected` empty.
  if (auto it = args.find("expectedRevision"); it != args.end() && it->is_string())
    expected = it->get<std::string>();
  // Keys are collected now because `*config` is moved into the engine on success, after which they
  // could no longer be read.
  std::vector<std::string> keys;
  for (const auto& [key, entry] : config->apps) keys.push_back(key);

  UiNotifications notifications;
  std::optional<std::string> answer;
  std::optional<std::string> refused;
  {
    auto engine = runtime.engine->lock();
    const std::string platform = runtime.backend->platform_name();
    // The page names the revision of the settings it changed; the library it leaves alone is the engine's.
    SeenRevisions seen = engine_seen(*engine);
    seen.chat_focus = expected;
    // Every refusal, whether before or during the write, goes through this lambda. It runs
    // take_over_after_refusal, keeps that reload's notifications for publishing after the lock,
    // and builds the refusal text.
    auto refuse = [&](const WriteRefusal& refusal) {
      ConfigReload reload = take_over_after_refusal(shell, runtime, *engine, refusal);
      notifications = std::move(reload.notifications);
      return refused_write_text(RefusedWriter::ChatFocusSave, refusal, AfterRefusal{reload.library_error});
    };
    // Checked first with no library and no text, so a stale revision is refused before any
    // validation or encoding.
    if (auto refusal =
            refuse_before_writing(*engine, ConfigWrite{nullptr, std::string_view(), seen, platform})) {
      refused = refuse(*refusal);
    } else if (auto valid = validate_chat_focus_config(*config); !valid) {
      return std::unexpected(valid.error());
    } else if (auto text = write_chat_focus_config_json(*config); !text) {
      return std::unexpected(fill_message(kEncodeFailed, text.error()));
    } else {
      // The active remote's voice settings follow the switch: both files then change in one commit.
      std::optional<RemoteLibrary> library;
      // Skipped while the library failed to load; only a real difference between the two switches
      // brings the library into the write.
      const Remote* active = engine->library_load_error ? nullptr : active_remote(engine->library);
      if (active != nullptr && active->voice.auto_focus != config->voice_auto_focus) {
        // The switch is changed on a copy, so a refused write leaves the engine's library as it
        // was.
        library = engine->library;
        active_remote(*library)->voice.auto_focus = config->voice_auto_focus;
      }
      auto saved = write_config_guarded(
          *engine, ConfigWrite{library ? &*library : nullptr, std::string_view(*text), seen, platform});
      if (!saved) {
        refused = refuse(saved.error());
      } else {
        // Engine state changes only after the guarded write succeeded; the library and its
        // revision are committed only when the copy was part of the write.
        if (library) {
          engine->library = std::move(*library);
          engine->revisions.remotes = std::move(saved->remotes);
          notifications.push_back(LibraryChanged{});
        }
        engine->revisions.chat_focus = std::move(saved->chat_focus);
        engine->chat_focus = std::move(*config);
        answer = engine->revisions.chat_focus;
      }
    }
  }
  // On refusal the notifications are still published, but the backend's per-application state is
  // left alone.
  if (refused) {
    publish_ui_events(shell, notifications);
    return std::unexpected(std::move(*refused));
  }
  // Each application key of the saved config is dropped from the backend, then the notifications
  // go out. The answer is the new revision as a JSON string, or "null" when the write reported
  // none.
  for (const std::string& key : keys) runtime.backend->forget_chat_app(key);
  publish_ui_events(shell, notifications);
  return answer ? nlohmann::json(*answer).dump() : std::string("null");
}

InvocationOutcome get_chat_focus_status(LiveRuntime& runtime) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  // One object per status in the backend's order, with keys app, code, message and at_ms; no
  // statuses encode as [].
  for (const ChatFocusStatus& status : runtime.backend->chat_focus_statuses()) {
    nlohmann::ordered_json item;
    item["app"] = status.app;
    item["code"] = status.code;
    item["message"] = status.message;
    item["at_ms"] = status.at_ms;
    list.push_back(std::move(item));
  }
  return list.dump();
}

}  // namespace zx
