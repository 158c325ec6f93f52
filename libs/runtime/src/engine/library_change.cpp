/*
 * Applies edits and reloads of the remote library to the running engine. save_library_and_apply
 * first carries over captured raw packets and settings that the incoming library lacks. It then
 * writes through the write guard, and only after a successful write does it release held input,
 * swap the library in and run the shared follow-up. apply_library_change installs a library that
 * is already on disk and writes nothing. Each path that swaps engine.library calls
 * release_all_inputs before the swap and re-syncs key blocking after it. The engine's recorded
 * revisions are updated after every write or load, so the next guarded write compares against what
 * was last seen.
 */
#include "engine/library_change.hpp"

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "backend/platform_backend.hpp"
#include "engine/active_remote.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/release.hpp"
#include "engine/source_status_summary.hpp"
#include "engine/write_guard.hpp"
#include "engine/write_refusal_text.hpp"
#include "model/key_ids.hpp"
#include "store/config_files.hpp"
#include "store/config_store.hpp"
#include "store/library_gate.hpp"
#include "store/revision.hpp"

namespace zx {
namespace {

using PacketKey = std::tuple<std::string, std::string, std::string>;  // remote id, button id, trigger

// A front end that does not send captured packets back must not lose them.
void keep_captured_packets(const RemoteLibrary& running, RemoteLibrary& incoming) {
  // Collects the running captured packets keyed by remote id, button id and trigger. try_emplace
  // keeps the first packet when the same triple appears in several profiles.
  std::map<PacketKey, RawKeyPacket> captured;
  for (const Remote& remote : running.remotes) {
    for (const Profile& profile : remote.profiles) {
      for (const Button& button : profile.buttons) {
        if (button.trigger.empty() || !button.raw_packet || button.raw_packet->source != "captured") continue;
        captured.try_emplace({remote.id, button.id, button.trigger}, *button.raw_packet);
      }
    }
  }
  // Nothing was captured, so the incoming library is left exactly as it came.
  if (captured.empty()) return;
  for (Remote& remote : incoming.remotes) {
    for (Profile& profile : remote.profiles) {
      for (Button& button : profile.buttons) {
        // An incoming button that already carries a captured packet keeps its own. One with no
        // packet, or a packet from another source, takes the running capture. Example: running r/b
        // with trigger t is captured; incoming r/b/t with no packet receives it, while incoming
        // r/b with a changed trigger finds no match and stays without.
        if (button.trigger.empty() || (button.raw_packet && button.raw_packet->source == "captured"))
          continue;
        const auto found = captured.find({remote.id, button.id, button.trigger});
        if (found != captured.end()) button.raw_packet = found->second;
      }
    }
  }
}

// Settings only the running program knows survive a front end that does not.
void keep_running_settings(const RemoteLibrary& running, RemoteLibrary& incoming) {
  // A running library whose settings are not an object has nothing to carry. An incoming
  // non-object is replaced by an empty object before the merge.
  if (!running.settings.is_object()) return;
  if (!incoming.settings.is_object()) incoming.settings = nlohmann::json::object();
  for (const auto& [key, value] : running.settings.items()) {
    // Only top-level keys missing from the incoming settings are copied. A key the front end sent
    // wins even when its value differs, and a nested object present on both sides is taken whole
    // from the incoming side.
    if (!incoming.settings.contains(key)) incoming.settings[key] = value;
  }
}

// Shared follow-up of a swap. Key blocking is re-synced first, StatusChanged is pushed only when
// the summary actually changed, and LibraryChanged is always pushed last.
void after_library_change(EngineState& engine, const PlatformBackend& backend,
                          UiNotifications& notifications) {
  sync_key_blocking(engine, backend);
  if (refresh_source_status_summary(engine)) notifications.push_back(StatusChanged{engine.status});
  notifications.push_back(LibraryChanged{});
}

// A failed revision read becomes no revision rather than an error.
std::optional<std::string> revision_on_disk(std::expected<std::string, ConfigStoreError> revision) {
  if (!revision) return std::nullopt;
  return std::move(*revision);
}

}  // namespace

std::expected<UiNotifications, WriteRefusal> save_library_and_apply(EngineState& engine,
                                                                    RemoteLibrary library,
                                                                    const SeenRevisions& seen,
                                                                    const PlatformBackend& backend) {
  // Carrying over happens before the write, so the saved file and the running library hold the
  // same packets and settings.
  keep_captured_packets(engine.library, library);
  keep_running_settings(engine.library, library);
  // Each remote passes through migrate_voice_button_trigger before the write, so whatever it
  // changes is saved too.
  for (Remote& remote : library.remotes) migrate_voice_button_trigger(remote);
  const std::string platform = backend.platform_name();
  // Only remotes.json is written and checked: chat focus is not passed and its seen revision is
  // dropped. A refusal returns before anything in the engine changes.
  auto saved = write_config_guarded(
      engine, ConfigWrite{&library, std::nullopt, SeenRevisions{seen.remotes, std::nullopt}, platform});
  if (!saved) return std::unexpected(std::move(saved.error()));

  UiNotifications notifications;
  // The new revision is recorded first, so the next guarded write compares against the file just
  // written.
  engine.revisions.remotes = std::move(saved->remotes);
  // Input is released while engine.library is still the old library.
  release_all_inputs(engine, backend, notifications);
  engine.library = std::move(library);
  after_library_change(engine, backend, notifications);
  return notifications;
}

std::expected<std::filesystem::path, WriteRefusal> save_library_settings(EngineState& engine,
                                                                         std::string_view platform) {
  // Writes the running library unchanged, checked against engine_seen, and returns the remotes
  // file path inside config_dir.
  auto saved =
      write_config_guarded(engine, ConfigWrite{&engine.library, std::nullopt, engine_seen(engine), platform});
  if (!saved) return std::unexpected(std::move(saved.error()));
  engine.revisions.remotes = std::move(saved->remotes);
  return engine.config_dir / kRemotesFile;
}

UiNotifications apply_library_change(EngineState& engine, RemoteLibrary library,
                                     std::optional<ChatFocusConfig> chat_focus,
                                     std::optional<std::string> given_remotes_revision,
                                     std::optional<std::string> given_chat_revision,
                                     const PlatformBackend& backend) {
  UiNotifications notifications;
  // Nothing is written here. Any earlier load error is cleared because a library is now installed.
  release_all_inputs(engine, backend, notifications);
  engine.library = std::move(library);
  engine.library_load_error.reset();
  // A revision given by the caller is taken as is. Otherwise the current file's revision is read,
  // and a failed read records none.
  engine.revisions.remotes = given_remotes_revision ? std::move(given_remotes_revision)
                                                    : revision_on_disk(remotes_revision(engine.config_dir));
  if (chat_focus) {
    engine.chat_focus = std::move(*chat_focus);
    engine.chat_focus_load_error.reset();
    engine.revisions.chat_focus = given_chat_revision
                                      ? std::move(given_chat_revision)
                                      : revision_on_disk(chat_focus_revision(engine.config_dir));
  } else if (given_chat_revision) {
    engine.revisions.chat_focus = std::move(given_chat_revision);
  }
  after_library_change(engine, backend, notifications);
  return notifications;
}

std::expected<void, std::string> switch_profile(EngineState& engine, std::uint64_t now_ms,
                                                const PlatformBackend& backend,
                                                UiNotifications& notifications) {
  const Remote* remote = engine_active_remote(engine);
  // With no active remote or a single profile there is nothing to switch: success is returned with
  // no notifications.
  if (remote == nullptr || remote->profiles.size() < 2) return {};
  const auto& profiles = remote->profiles;
  std::size_t next = 1;  // an unknown active profile switches to the second one
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (profiles[i].id == remote->active_profile_id) {
      // Wraps around: with three profiles and the third active, next becomes 0.
      next = (i + 1) % profiles.size();
      break;
    }
  }
  const std::string next_id = profiles[next].id;
  const std::string next_name = profiles[next].name;
  // The switch is made on a copy, so a refused write leaves the running library untouched.
  RemoteLibrary copy = engine.library;
  active_remote(copy)->active_profile_id = next_id;
  const std::string platform = backend.platform_name();
  auto saved = write_config_guarded(engine, ConfigWrite{&copy, std::nullopt, engine_seen(engine), platform});
  if (!saved) {
    // The files are taken over as soon as the engine lock is released, so the switch is worded as done.
    ask_to_take_over(saved.error(), notifications);
    return std::unexpected(refused_write_text(RefusedWriter::ProfileSwitch, saved.error()));
  }
  // After a successful write the order is release, swap, record revision, re-sync blocking. The
  // summary status is not recomputed here, unlike in after_library_change.
  release_all_inputs(engine, backend, notifications);
  engine.library = std::move(copy);
  engine.revisions.remotes = std::move(saved->remotes);
  sync_key_blocking(engine, backend);
  notifications.push_back(LibraryChanged{});
  std::string message = engine_msg::fill_message(engine_msg::kProfileSwitched, {next_name});
  // The same message goes both to the windows as a toast and to the on-screen overlay.
  notifications.push_back(ToastNote{message, false});
  show_toast_overlay(engine.overlay, std::move(message), false, now_ms);
  notifications.push_back(build_hud_snapshot(engine));
  return {};
}

void sync_key_blocking(EngineState& engine, const PlatformBackend& backend) {
  std::set<DeviceId> devices;
  std::vector<std::string> keys;
  // Learning from the Android TV remote takes precedence over the active remote: only that device
  // is blocked, with the fixed key list.
  if (learn_target_is_atv_remote(engine)) {
    devices.insert({kAtvRemoteVendor, kAtvRemoteProduct});
    keys.assign(kAtvLearnBlockedKeys.begin(), kAtvLearnBlockedKeys.end());
  } else if (const auto active = active_remote_and_profile(engine)) {
    for (const Connection& connection : active->remote->connections) {
      devices.insert({connection.vendor, connection.product});
    }
    for (const Button& button : active->profile->buttons) {
      // Only rebindable buttons of the active profile contribute trigger ids. The one key list is
      // applied to every connection's device.
      if (!is_rebindable_role(button.id)) continue;
      for (std::string& id : button_trigger_ids(button)) keys.push_back(std::move(id));
    }
  }
  std::set<DeviceId> still_blocked;
  // A device blocked earlier but not wanted now is given an empty mapping, which unblocks it.
  for (const DeviceId& device : engine.blocked_devices) {
    if (devices.contains(device)) continue;
    if (!backend.apply_hidutil_mapping(device.first, device.second, {})) still_blocked.insert(device);
  }
  // Failures applying the wanted mapping are ignored; every wanted device is recorded as blocked
  // regardless.
  for (const DeviceId& device : devices) {
    (void)backend.apply_hidutil_mapping(device.first, device.second, keys);
  }
  still_blocked.insert(devices.begin(), devices.end());
  engine.blocked_devices = std::move(still_blocked);
}

}  // namespace zx
