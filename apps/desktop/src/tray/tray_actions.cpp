/*
 * Carries out a tray menu click, with the item id choosing the action. Remote and profile entries
 * carry the target id after a prefix, and every other item is matched by its exact id. A library
 * switch copies the library under the engine lock, changes the copy and saves it with
 * save_library_and_apply. Its notifications are published only after that lock's scope ends, and
 * then the tray is asked to rebuild. Pause and stop-voice run the engine call inside with_lock,
 * broadcast any voice-capture change with the revision read under that same lock, and then add a
 * toast. Nothing happens when the shell holds no LiveRuntime.
 */
#include "tray/tray_actions.hpp"

#include <algorithm>
#include <utility>

#include "engine/library_change.hpp"
#include "engine/release.hpp"
#include "engine/write_refusal_text.hpp"
#include "server/phone_server.hpp"
#include "shell/library_runtime.hpp"
#include "shell/live_runtime.hpp"
#include "shell/main_window.hpp"
#include "shell/ui_events.hpp"
#include "tray/tray_menu.hpp"
#include "tray/tray_messages.hpp"
#include "tray/tray_refresh.hpp"
#include "ui_language/ui_language.hpp"
#include "util/message_template.hpp"

namespace zx {
namespace {

ToastNote toast(std::string message, bool is_error = false) {
  return ToastNote{std::move(message), is_error};
}

// Brings the main window up before asking its page to navigate, so the target page is visible; a
// failed emit is dropped.
void navigate(Shell& shell, std::string_view target) {
  show_main_window(shell);
  (void)emit_navigate(shell, kNavigateEvent, nlohmann::json{{"target", target}});
}

// Asks the backend to open the system settings pane of this kind; only a failure is reported, as
// an error toast carrying the backend's message.
void open_pane(Shell& shell, LiveRuntime& runtime, std::string_view kind) {
  if (auto opened = runtime.backend->open_settings_pane(kind); !opened) {
    publish_ui_events(shell, UiNotifications{toast(opened.error(), true)});
  }
}

enum class Switch { Remote, Profile };

// Switches the active remote, or the active profile of the active remote, to id. Nothing is saved
// when id is already active or matches no remote or profile of that kind. In that case nothing is
// published, but the tray is still refreshed so its check marks return to the library's state.
// Example: clicking the remote that is already checked leaves changed false.
void switch_active(Shell& shell, LiveRuntime& runtime, Switch what, const std::string& id) {
  UiNotifications notifications;
  bool changed = false;
  {
    auto engine = runtime.engine->lock();
    // Works on a copy so the engine's library changes only through save_library_and_apply, which
    // can refuse the write.
    RemoteLibrary copy = engine->library;
    if (what == Switch::Remote) {
      if (id != copy.active &&
          std::ranges::any_of(copy.remotes, [&](const Remote& r) { return r.id == id; })) {
        copy.active = id;
        changed = true;
      }
    } else {
      // A profile switch only touches the active remote; if the active id names no remote in the
      // list, nothing changes.
      const auto active = std::ranges::find(copy.remotes, copy.active, &Remote::id);
      if (active != copy.remotes.end() && active->active_profile_id != id &&
          std::ranges::any_of(active->profiles, [&](const Profile& p) { return p.id == id; })) {
        active->active_profile_id = id;
        changed = true;
      }
    }
    if (changed) {
      auto saved = save_library_and_apply(*engine, std::move(copy), engine_seen(*engine), *runtime.backend);
      if (!saved) {
        // On a refused write the configuration is taken over again; its notifications come first,
        // followed by an error toast explaining the refusal.
        ConfigReload reload = take_over_after_refusal(shell, runtime, *engine, saved.error());
        notifications = std::move(reload.notifications);
        notifications.push_back(toast(
            refused_write_text(RefusedWriter::PageSave, saved.error(), AfterRefusal{reload.library_error}),
            true));
      } else {
        notifications = std::move(*saved);
        // The voice_stopped flag is read and cleared in one step, so this call consumes it; it is
        // handed on with the current voice_stop_revision.
        const bool stop_flag = std::exchange(engine->voice_stopped, false);
        runtime.voice_capture_revision->stop_source_voice_capture(notifications, stop_flag,
                                                                  engine->voice_stop_revision);
        // Sources follow the saved library, read back from the engine because the copy was moved
        // away.
        sync_sources_with_active_remote(engine->library, runtime);
        const RemoteLibrary& library = engine->library;
        // The toast names the remote or profile as found in the saved library; if that lookup
        // fails, no toast is added.
        const auto active = std::ranges::find(library.remotes, library.active, &Remote::id);
        if (active != library.remotes.end()) {
          if (what == Switch::Remote) {
            notifications.push_back(toast(fill_message(tray_text::kRemoteSwitched, active->name)));
          } else if (const auto profile =
                         std::ranges::find(active->profiles, active->active_profile_id, &Profile::id);
                     profile != active->profiles.end()) {
            notifications.push_back(toast(fill_message(tray_text::kProfileSwitched, profile->name)));
          }
        }
      }
    }
  }
  // Publishing runs outside the engine lock's scope; the tray refresh runs whatever the outcome.
  if (changed) publish_ui_events(shell, notifications);
  request_tray_refresh(shell);
}

}  // namespace

// Remote and profile prefixes are checked first, and every other id is compared exactly; an
// unknown id does nothing. Example: "tray_remote:abc" switches to the remote with id "abc".
void handle_tray_menu_event(Shell& shell, std::string_view id) {
  const auto runtime = shell.state<LiveRuntime>();
  if (!runtime) return;
  if (id.size() >= kTrayRemotePrefix.size() && id.starts_with(kTrayRemotePrefix)) {
    switch_active(shell, *runtime, Switch::Remote, std::string(id.substr(kTrayRemotePrefix.size())));
    return;
  }
  if (id.starts_with(kTrayProfilePrefix)) {
    switch_active(shell, *runtime, Switch::Profile, std::string(id.substr(kTrayProfilePrefix.size())));
    return;
  }
  if (id == "tray_show") {
    show_main_window(shell);
  } else if (id == "tray_quit") {
    // Sets the shared quit flag, then asks the shell to exit with code 0.
    runtime->quit_requested->store(true);
    shell.request_exit(0);
  } else if (id == "tray_settings" || id == "tray_settings_status") {
    navigate(shell, "settings");
  } else if (id == "tray_phone") {
    navigate(shell, "phone");
  } else if (id == "tray_update") {
    navigate(shell, "update");
  } else if (id == "tray_onboarding") {
    navigate(shell, "onboarding");
  } else if (id == "tray_perm_accessibility") {
    open_pane(shell, *runtime, "accessibility");
  } else if (id == "tray_perm_input") {
    open_pane(shell, *runtime, "input_monitoring");
  } else if (id == "tray_phone_disconnect") {
    // Ends every phone connection, then rebuilds the tray, whose phone entry shows the count of
    // connected clients.
    disconnect_all_phones(*runtime->phone->state());
    request_tray_refresh(shell);
  } else if (id == "tray_stop_voice") {
    // The stop and the revision are read under one lock, so the broadcast carries the revision
    // that belongs to this stop.
    auto [reply, revision] = runtime->engine->with_lock([&](EngineState& engine) {
      EngineReply result = stop_voice_now(engine, *runtime->backend);
      return std::pair{std::move(result), engine.voice_stop_revision};
    });
    if (reply.voice_capture != VoiceCapture::Unchanged) {
      runtime->voice_capture_revision->broadcast_voice_capture(revision, reply.voice_capture);
    }
    reply.notifications.push_back(toast(std::string(tray_text::kVoiceStopped)));
    publish_ui_events(shell, reply.notifications);
  } else if (id == "tray_pause") {
    // Flips the shared pause flag with a compare-exchange loop. A failed exchange reloads
    // was_paused, so it ends as the value this call actually replaced; the engine call and the
    // toast then follow that flip even if another thread changed the flag in between.
    bool was_paused = runtime->paused->load();
    while (!runtime->paused->compare_exchange_weak(was_paused, !was_paused)) {
    }
    auto [reply, revision] = runtime->engine->with_lock([&](EngineState& engine) {
      EngineReply result = set_input_suspended(engine, !was_paused, *runtime->backend);
      // A voice stop left pending by the suspension is consumed here and turned into a Close of
      // voice capture.
      if (std::exchange(engine.voice_stopped, false)) result.voice_capture = VoiceCapture::Close;
      return std::pair{std::move(result), engine.voice_stop_revision};
    });
    if (reply.voice_capture != VoiceCapture::Unchanged) {
      runtime->voice_capture_revision->broadcast_voice_capture(revision, reply.voice_capture);
    }
    // The settings are copied under a second short lock only to choose the language of the toast.
    const auto settings =
        runtime->engine->with_lock([](EngineState& engine) { return engine.library.settings; });
    const bool english = resolve_ui_language(runtime->ui_locale.load(), settings);
    reply.notifications.push_back(
        toast(std::string((was_paused ? tray_text::kResumed : tray_text::kPaused).in(english))));
    publish_ui_events(shell, reply.notifications);
    request_tray_refresh(shell);
  } else if (id == "tray_cycle_profile") {
    // The time is read before the lock is taken and passed into the profile cycle.
    const std::uint64_t now = runtime->now_ms();
    const auto notifications = runtime->engine->with_lock(
        [&](EngineState& engine) { return cycle_profile_from_tray(engine, now, *runtime->backend); });
    publish_ui_events(shell, notifications);
    request_tray_refresh(shell);
  }
}

// Forwards unchanged to handle_tray_menu_event.
void on_tray_event(Shell& shell, std::string_view id) {
  handle_tray_menu_event(shell, id);
}

}  // namespace zx
