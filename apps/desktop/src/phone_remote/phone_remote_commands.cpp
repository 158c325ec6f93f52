/*
 * Implements the Phone page's commands on the runtime's phone server. Every settings change goes
 * through change_phone_config, which edits and saves the configuration under config_mutex. It
 * notifies the voice worker and the status listener only after the lock is released. Most commands
 * end in publish, which refreshes the tray when a callback is set, tells the page to reread its
 * status, and answers the status JSON. The app and import commands instead answer small JSON
 * objects of their own.
 */
#include "phone_remote/phone_remote_commands.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "json/json_writer.hpp"
#include "phone_remote/phone_app_list.hpp"
#include "phone_remote/phone_modes_transfer.hpp"
#include "phone_remote/phone_settings_patch.hpp"
#include "phone_remote/phone_status.hpp"
#include "session/phone_messages.hpp"
#include "websocket/connection_writer.hpp"

namespace zx {
namespace {

// The feature name a phone must announce before it is sent imported panels.
constexpr std::string_view kModesImportFeature = "modes_import";

std::string status_text(LiveRuntime& runtime) {
  return phone_status_to_json_text(phone_status_snapshot(runtime));
}

// The tray refresh is optional; an empty function is skipped.
PhoneCommandResult publish(PhoneCommandContext& context) {
  if (context.request_tray_refresh) context.request_tray_refresh(context.shell);
  emit_phone_status(context.shell);
  return status_text(context.runtime);
}

PhoneServer& server_of(PhoneCommandContext& context) {
  // Dereferences runtime.phone, so every command that uses it needs the phone server to exist.
  return *context.runtime.phone;
}

// A stop and a start; the start's message when it fails.
std::expected<void, std::string> restart_server(PhoneServer& server) {
  // Only the start's outcome is checked. Used after a port change and for the explicit restart
  // command.
  stop_phone_server(server);
  if (auto started = start_phone_server(server); !started) return std::unexpected(started.error());
  return {};
}

// The writers of the paired connections whose phone takes imported panels (registry, then writers lock).
std::vector<std::shared_ptr<ConnectionWriter>> modes_import_writers(PhoneServerState& state) {
  std::vector<std::shared_ptr<ConnectionWriter>> out;
  // Only shared pointers are collected under the locks. Sending happens later without them, and
  // each writer stays alive through the send even if its connection leaves the registry meanwhile.
  std::lock_guard registry(state.registry_mutex);
  std::lock_guard writers(state.writers_mutex);
  for (const auto& [id, entry] : state.registry) {
    // Only authenticated entries that announced the feature qualify. An entry with no writer is
    // skipped.
    if (!entry.authed || std::ranges::find(entry.features, kModesImportFeature) == entry.features.end())
      continue;
    if (const auto writer = state.writers.find(id); writer != state.writers.end())
      out.push_back(writer->second);
  }
  return out;
}

}  // namespace

void change_phone_config(PhoneServer& server, const std::function<void(DesktopConfig&)>& change) {
  PhoneServerState& state = *server.state();
  bool voice_switched_off = false;
  {
    std::lock_guard lock(state.config_mutex);
    // Read under the same lock as the change, so the comparison sees exactly what this call's
    // change did.
    const bool voice_was_on = state.config.voice_enabled;
    change(state.config);
    save_phone_config(state, state.config);
    voice_switched_off = voice_was_on && !state.config.voice_enabled;
  }
  // Runs after the lock scope ends, so these callbacks may take config_mutex themselves.
  if (voice_switched_off) notify_voice_switched_off(server);
  notify_status_listener(state, PhoneStatusChange{PhoneStatusChange::Kind::Changed, {}});
}

PhoneCommandResult phone_remote_status(PhoneCommandContext& context) {
  return status_text(context.runtime);
}

PhoneCommandResult phone_remote_set_enabled(PhoneCommandContext& context, bool enabled) {
  PhoneServer& server = server_of(context);
  // The flag is saved before starting. It stays set even when the start fails and an error is
  // returned.
  change_phone_config(server, [&](DesktopConfig& config) { config.enabled = enabled; });
  if (enabled) {
    if (auto started = start_phone_server(server); !started) return std::unexpected(started.error());
  } else {
    stop_phone_server(server);
  }
  return publish(context);
}

PhoneCommandResult phone_remote_update_settings(PhoneCommandContext& context, const nlohmann::json& value) {
  auto patch = read_settings_patch(value);
  if (!patch) return std::unexpected(patch.error());
  PhoneServer& server = server_of(context);
  // Because apply_settings_patch clamps the port, patching 80 while 1024 is stored leaves new_port
  // at 1024 and causes no restart.
  const std::uint16_t old_port = snapshot_phone_config(*server.state()).preferred_port;
  std::uint16_t new_port = old_port;
  change_phone_config(server, [&](DesktopConfig& config) {
    apply_settings_patch(config, *patch);
    new_port = config.preferred_port;
  });
  // A phone still dictating is ended even when the setting was already off.
  if (patch->voice_enabled == false) notify_voice_switched_off(server);
  // Only a running server is restarted for a port change.
  if (server.state()->running.load() && new_port != old_port) {
    if (auto restarted = restart_server(server); !restarted) return std::unexpected(restarted.error());
  }
  return publish(context);
}

PhoneCommandResult phone_remote_regenerate_token(PhoneCommandContext& context) {
  PhoneServer& server = server_of(context);
  change_phone_config(server, [](DesktopConfig& config) { config.token = generate_token(); });
  // Every connected phone is dropped after the token change, so no session opened with the old
  // token stays connected.
  disconnect_all_phones(*server.state());
  return publish(context);
}

PhoneCommandResult phone_remote_restart(PhoneCommandContext& context) {
  if (auto restarted = restart_server(server_of(context)); !restarted)
    return std::unexpected(restarted.error());
  return publish(context);
}

PhoneCommandResult phone_remote_disconnect_all(PhoneCommandContext& context) {
  disconnect_all_phones(*server_of(context).state());
  return publish(context);
}

PhoneCommandResult phone_remote_add_app(PhoneCommandContext& context, std::string_view name,
                                        std::string_view path) {
  PhoneServer& server = server_of(context);
  // Starts as an error with empty text. change_phone_config always calls the lambda, so the lambda
  // always overwrites it.
  std::expected<LaunchableApp, std::string> added = std::unexpected(std::string());
  change_phone_config(server,
                      [&](DesktopConfig& config) { added = add_launchable_app(config.apps, name, path); });
  if (!added) return std::unexpected(added.error());
  // Broadcast even when the path was already listed and nothing changed.
  broadcast_apps_changed(*server.state());
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_string("id", added->id);
  out.entry_string("name", added->name);
  out.entry_string("path", added->path);
  out.end_object();
  return out.take();
}

PhoneCommandResult phone_remote_remove_app(PhoneCommandContext& context, std::string_view id) {
  PhoneServer& server = server_of(context);
  change_phone_config(server, [&](DesktopConfig& config) {
    // An unknown id removes nothing, yet the save, the broadcast and the null answer still happen.
    std::erase_if(config.apps, [&](const LaunchableApp& app) { return app.id == id; });
  });
  broadcast_apps_changed(*server.state());
  return std::string("null");
}

PhoneCommandResult phone_remote_export_modes_json(PhoneCommandContext& context) {
  auto text = export_modes_text(snapshot_phone_config(*server_of(context).state()));
  if (!text) return std::unexpected(text.error());
  std::string out;
  // The exported text is answered as a single JSON string value, quoted and escaped.
  append_json_string(out, *text);
  return out;
}

PhoneCommandResult phone_remote_import_modes_json(PhoneCommandContext& context, std::string_view json_text) {
  auto panels = read_imported_modes(json_text);
  if (!panels) return std::unexpected(panels.error());
  const std::size_t count = panels->size();
  PhoneServer& server = server_of(context);
  PhoneServerState& state = *server.state();
  {
    // Waiting panels are saved with the settings: refuse what would make the file too large to read back,
    // before anything changes.
    std::lock_guard lock(state.config_mutex);
    // Trial run on a copy, under the lock, so an oversized import is refused before anything is
    // saved. The scope ends before change_phone_config, which takes config_mutex itself.
    DesktopConfig trial = state.config;
    // Copies the panels, so the same vector can still be moved into the real configuration below.
    add_pending_modes(trial, *panels);
    if (phone_config_to_text(trial).size() > kMaxPhoneConfigBytes)
      return std::unexpected(std::string(kImportTooLarge));
  }
  change_phone_config(server, [&](DesktopConfig& config) { add_pending_modes(config, std::move(*panels)); });

  std::size_t delivered = 0;
  // Writers are gathered only after the save, so with no suitable phone the panels simply stay
  // pending.
  const auto writers = modes_import_writers(state);
  if (!writers.empty()) {
    std::optional<PhoneModesBundle> bundle;
    // Takes the whole pending bundle, including panels from earlier imports, and saves the
    // configuration with nothing pending before sending.
    change_phone_config(server,
                        [&](DesktopConfig& config) { bundle = std::exchange(config.pending_import, {}); });
    if (bundle) {
      // bundle_count includes earlier waiting panels, so it can exceed count, which counts this
      // file's panels.
      const std::size_t bundle_count = bundle->custom_modes.size();
      const nlohmann::json event = build_event(
          "modes_import", nlohmann::json{{"modes", modes_bundle_to_json(*bundle)}, {"count", bundle_count}});
      for (const auto& writer : writers) {
        // delivered counts the phones a send succeeded for, not panels.
        if (send_json_message(*writer, event)) ++delivered;
      }
      // No phone received it: it waits for the next one, ahead of anything imported since.
      if (delivered == 0) {
        // The taken bundle becomes pending again with its own version and overlays. Panels that
        // arrived in the meantime are appended behind its panels.
        change_phone_config(server, [&](DesktopConfig& config) {
          if (config.pending_import) {
            for (auto& panel : config.pending_import->custom_modes)
              bundle->custom_modes.push_back(std::move(panel));
          }
          config.pending_import = std::move(*bundle);
        });
      }
    }
  }
  // Only the page is told; unlike publish, the tray is not refreshed.
  emit_phone_status(context.shell);
  JsonWriter out(JsonStyle::Compact);
  out.begin_object();
  out.entry_uint("count", count);
  out.entry_uint("delivered", delivered);
  out.end_object();
  return out.take();
}

PhoneCommandResult phone_remote_clear_modes(PhoneCommandContext& context) {
  change_phone_config(server_of(context), [](DesktopConfig& config) {
    // Drops both the stored bundle and any import still waiting, so nothing is delivered to a
    // phone later.
    config.phone_modes.reset();
    config.pending_import.reset();
  });
  emit_phone_status(context.shell);
  return status_text(context.runtime);
}

}  // namespace zx
