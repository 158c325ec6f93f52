/*
 * Writes two boolean interface settings into the engine's library settings under the engine lock
 * and saves them, putting the old value back when the save fails. Both setters follow the same
 * order: refuse at once when the library failed to load, set the key while remembering its
 * previous value, save, and on failure restore the key and hand the error to
 * `take_over_after_refusal`. Notifications are gathered while the lock is held but published only
 * after it is released, and any refusal text is returned after publishing. The voice-HUD setter
 * also shows or clears the voice-status overlay when the save succeeds.
 */
#include "commands/interface_settings_commands.hpp"

#include "commands/command_messages.hpp"
#include "engine/library_change.hpp"
#include "engine/ui_notification.hpp"
#include "engine/write_refusal_text.hpp"
#include "shell/library_runtime.hpp"
#include "shell/ui_events.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::string_view kShowVoiceHud = "show_voice_hud";
constexpr std::string_view kOnboardingCompleted = "onboarding_completed";

// The settings object, made one when it is not (a library read from an older file may hold none).
nlohmann::json& settings_object(EngineState& engine) {
  auto& settings = engine.library.settings;
  // Any non-object value, such as null, is replaced by an empty object so that `find` and
  // `operator[]` below work on it.
  if (!settings.is_object()) settings = nlohmann::json::object();
  return settings;
}

// Returns nothing when the key was absent, so `restore_key` can tell "had no value" (erase it)
// from "had a value" (put it back). For example, an absent key set to true, then a failed save,
// leaves the object without the key again.
std::optional<nlohmann::json> set_key(nlohmann::json& settings, std::string_view key, bool value) {
  std::optional<nlohmann::json> previous;
  if (const auto it = settings.find(std::string(key)); it != settings.end()) previous = *it;
  settings[std::string(key)] = value;
  return previous;
}

void restore_key(nlohmann::json& settings, std::string_view key, std::optional<nlohmann::json> previous) {
  if (previous) {
    settings[std::string(key)] = std::move(*previous);
  } else {
    settings.erase(std::string(key));
  }
}

}  // namespace

// Returns nothing both when the settings are not an object and when the key is absent; unlike
// `settings_object`, it never turns a non-object into an object.
std::optional<nlohmann::json> remove_onboarding_flag(nlohmann::json& settings) {
  if (!settings.is_object()) return std::nullopt;
  const auto it = settings.find(std::string(kOnboardingCompleted));
  if (it == settings.end()) return std::nullopt;
  // The value is moved out before `erase`, because erasing invalidates `it`.
  auto old = std::move(*it);
  settings.erase(it);
  return old;
}

std::expected<void, std::string> set_voice_hud_enabled(Shell& shell, LiveRuntime& runtime, bool enabled) {
  UiNotifications notifications;
  std::optional<std::string> refusal;
  {
    auto engine = runtime.engine->lock();
    // Nothing has been changed or queued yet, so the early return publishes no notification.
    if (engine->library_load_error) {
      return std::unexpected(refused_write_text(
          RefusedWriter::VoiceHudSetting,
          WriteRefusal{WriteRefusal::Kind::LibraryUnreadable, *engine->library_load_error}));
    }
    auto previous = set_key(settings_object(*engine), kShowVoiceHud, enabled);
    if (auto saved = save_library_settings(*engine, runtime.backend->platform_name()); !saved) {
      // The key is put back before the takeover, so the takeover sees the settings as they were
      // before this call.
      restore_key(settings_object(*engine), kShowVoiceHud, std::move(previous));
      // The takeover's notifications replace the list; no `LibraryChanged` is sent for a write
      // that did not persist.
      ConfigReload reload = take_over_after_refusal(shell, runtime, *engine, saved.error());
      notifications = std::move(reload.notifications);
      refusal = refused_write_text(RefusedWriter::VoiceHudSetting, saved.error(),
                                   AfterRefusal{reload.library_error});
    } else {
      notifications.push_back(LibraryChanged{});
      const VoiceTake& take = engine->voice;
      // A take that is either active or running counts as in progress, so the overlay appears at
      // once instead of at the next take.
      const bool take_in_progress = take.active() || take.running();
      if (enabled && take_in_progress) {
        // Any feed other than the computer microphone is treated as a remote and gets the remote
        // label.
        const bool remote_mic = take.take_feed != TakeFeed::ComputerMic;
        const auto label = remote_mic ? command_msg::kVoiceLabelRemote : command_msg::kVoiceLabelComputer;
        if (show_voice_status_overlay(engine->overlay, std::string(label), remote_mic)) {
          // A snapshot is sent only when `show_voice_status_overlay` returns true.
          notifications.push_back(build_hud_snapshot(*engine));
        }
      } else if (!enabled && std::holds_alternative<VoiceStatusOverlay>(engine->overlay)) {
        engine->overlay = IdleOverlay{};
        notifications.push_back(build_hud_snapshot(*engine));
      }
    }
  }
  // Runs after the lock scope has ended, so UI publishing never happens while the engine is
  // locked.
  publish_ui_events(shell, notifications);
  if (refusal) return std::unexpected(std::move(*refusal));
  return {};
}

std::expected<void, std::string> set_onboarding_completed(Shell& shell, LiveRuntime& runtime,
                                                          bool completed) {
  UiNotifications notifications;
  std::optional<std::string> refusal;
  {
    auto engine = runtime.engine->lock();
    if (engine->library_load_error) {
      return std::unexpected(refused_write_text(
          RefusedWriter::OnboardingSetting,
          WriteRefusal{WriteRefusal::Kind::LibraryUnreadable, *engine->library_load_error}));
    }
    auto previous = set_key(settings_object(*engine), kOnboardingCompleted, completed);
    if (auto saved = save_library_settings(*engine, runtime.backend->platform_name()); !saved) {
      restore_key(settings_object(*engine), kOnboardingCompleted, std::move(previous));
      ConfigReload reload = take_over_after_refusal(shell, runtime, *engine, saved.error());
      notifications = std::move(reload.notifications);
      refusal = refused_write_text(RefusedWriter::OnboardingSetting, saved.error(),
                                   AfterRefusal{reload.library_error});
    } else {
      // Unlike the voice-HUD setter, this setting has no overlay effect; a successful save only
      // announces the library change.
      notifications.push_back(LibraryChanged{});
    }
  }
  publish_ui_events(shell, notifications);
  if (refusal) return std::unexpected(std::move(*refusal));
  return {};
}

}  // namespace zx
