/*
 * Routes each event from an input source into the engine state and gathers the resulting UI
 * notifications and voice-capture verdict into one EngineReply. handle_input_event is the entry
 * point: it visits the event variant and sends key events, status reports, battery levels, helper
 * diagnostics, release-key requests and session ends to their handlers here, and voice events to
 * the voice-event hook. Source filtering decides which events count. source_accepted ties them to
 * the active remote's receiver or BLE address, and learn_event_accepted narrows them to a
 * LearnTarget while learning. A key event may also record the remote's raw packet into the library
 * through a guarded write. It may also refresh the front application before the dispatch hook maps
 * the key.
 */
#include "engine/input_events.hpp"

#include <algorithm>
#include <set>

#include "backend/platform_backend.hpp"
#include "engine/active_remote.hpp"
#include "engine/chat_focus_target.hpp"
#include "engine/engine_messages.hpp"
#include "engine/engine_state.hpp"
#include "engine/release.hpp"
#include "engine/source_status_summary.hpp"
#include "engine/voice_outputs.hpp"
#include "engine/write_guard.hpp"
#include "model/key_ids.hpp"
#include "store/config_store.hpp"
#include "store/library_gate.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Merges lambda call operators into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// An absent value or one that is only whitespace counts as blank, so a target field of "   " is
// treated as unset.
bool is_blank(const std::optional<std::string>& text) {
  return !text || trim_white_space(*text).empty();
}

// False without a packet; the packet's transport is compared ASCII case-insensitively with each
// name.
bool transport_is_one_of(const std::optional<RawKeyPacket>& packet,
                         std::initializer_list<std::string_view> names) {
  if (!packet) return false;
  return std::ranges::any_of(names,
                             [&](std::string_view name) { return ascii_iequals(packet->transport, name); });
}

bool starts_with(const std::optional<std::string>& id, std::string_view prefix) {
  // An absent id never has the prefix.
  return id && std::string_view(*id).starts_with(prefix);
}

// "ble:" followed by the address, compared ASCII case-insensitively.
bool is_ble_id_of(std::string_view id, std::string_view address) {
  // The whole rest of the id after the prefix must equal the address; a longer or shorter rest
  // does not match.
  return id.starts_with(kBleSourcePrefix) && ascii_iequals(id.substr(kBleSourcePrefix.size()), address);
}

void learned(const InputEvent& event, UiNotifications& notifications) {
  // Hands the key, its pressed state and the raw packet to the UI as a learned key.
  notifications.push_back(LearnedKey{event.key, event.pressed, event.packet});
}

// ---- Status, battery, released keys, disconnect ------------------------------------------------

void handle_status(EngineState& engine, const std::optional<std::string>& source_id,
                   const SourceStatus& status, std::uint64_t now_ms, UiNotifications& notifications) {
  // The event's source id wins; the status's own id is the fallback.
  const std::string id = source_id.value_or(status.source_id);
  engine.event_log.append(
      EngineLogRecord{now_ms, "status", id + ": " + source_status_to_compact_json(status), {}});
  // The battery entry is dropped only when keys are unusable and voice is not Ready, so a source
  // still ready for voice keeps its battery reading.
  const bool keys_gone =
      status.keys.state == ReadinessState::Unavailable || status.keys.state == ReadinessState::NotApplicable;
  if (keys_gone && status.voice.state != ReadinessState::Ready)
    remove_battery_entry(engine, id, notifications);
  // Each source keeps only its latest status. StatusChanged is emitted only when the recomputed
  // summary differs.
  engine.source_statuses.insert_or_assign(id, status);
  if (refresh_source_status_summary(engine)) notifications.push_back(StatusChanged{engine.status});
}

const Remote* battery_remote(const EngineState& engine, std::string_view source_id) {
  // The system Bluetooth source is counted only when the active remote has a Bluetooth connection
  // with no BLE address, that is, one paired through the system.
  if (source_id == kBleSystemSourceId) {
    const Remote* remote = engine_active_remote(engine);
    if (remote == nullptr) return nullptr;
    const bool system_paired = std::ranges::any_of(remote->connections, [](const Connection& connection) {
      return connection.transport == ConnectionTransport::Bluetooth &&
             !connection_has_ble_address(connection);
    });
    return system_paired ? remote : nullptr;
  }
  // Other BLE sources are matched by address against the units of every remote's connections. The
  // first match in library order wins. Ids without the BLE prefix have no remote.
  if (!source_id.starts_with(kBleSourcePrefix)) return nullptr;
  const std::string_view address = source_id.substr(kBleSourcePrefix.size());
  for (const Remote& remote : engine.library.remotes) {
    for (const Connection& connection : remote.connections) {
      if (std::ranges::any_of(connection.units,
                              [&](const std::string& unit) { return ascii_iequals(unit, address); })) {
        return &remote;
      }
    }
  }
  return nullptr;
}

void handle_battery(EngineState& engine, const std::optional<std::string>& source_id, std::uint8_t reported,
                    std::uint64_t now_ms, UiNotifications& notifications) {
  // A missing source or a reported 0% is ignored. Higher values are clamped to
  // kBatteryFullPercent.
  if (!source_id || reported == 0) return;
  const std::uint8_t percent = std::min<std::uint8_t>(reported, kBatteryFullPercent);
  const Remote* remote = battery_remote(engine, *source_id);
  if (remote == nullptr) return;
  const std::string remote_id = remote->id;
  const std::string remote_name = remote->name;
  // Every accepted reading is stored per source and reported, whether or not a warning follows.
  engine.batteries.insert_or_assign(*source_id, BatteryEntry{remote_id, percent});
  notifications.push_back(BatteryNote{remote_id, percent});
  // The warning fires once per remote. It is re-armed only at or above kBatteryRearmPercent, so
  // readings above the low mark but below the re-arm mark leave the flag as it is.
  if (percent <= kLowBatteryPercent && !engine.low_battery_warned.contains(remote_id)) {
    engine.low_battery_warned.insert(remote_id);
    std::string message =
        engine_msg::fill_message(engine_msg::kLowBattery, {remote_name, std::to_string(percent)});
    notifications.push_back(ToastNote{message, true});
    // The warning is shown both as a notification and on the overlay, and a fresh HUD snapshot
    // follows it.
    show_toast_overlay(engine.overlay, std::move(message), true, now_ms);
    notifications.push_back(build_hud_snapshot(engine));
  } else if (percent >= kBatteryRearmPercent) {
    engine.low_battery_warned.erase(remote_id);
  }
}

VoiceCapture handle_release_keys(EngineState& engine, const std::vector<std::string>& keys,
                                 std::uint64_t now_ms, const PlatformBackend& backend,
                                 UiNotifications& notifications) {
  // Voice counts as released when the held voice key itself is among the keys, or when any
  // released button of the active profile has the voice role or a Voice action.
  const std::set<std::string> released(keys.begin(), keys.end());
  bool voice_released = engine.voice_key && released.contains(*engine.voice_key);

  std::vector<std::string> button_ids;
  if (const auto active = active_remote_and_profile(engine)) {
    for (const Button& button : active->profile->buttons) {
      const auto triggers = button_trigger_ids(button);
      const bool meets =
          std::ranges::any_of(triggers, [&](const std::string& id) { return released.contains(id); });
      if (!meets) continue;
      button_ids.push_back(button.id);
      if (button.role == "voice" || button.action.kind == ActionKind::Voice) voice_released = true;
    }
  }
  std::set<std::string> handled;
  // Inputs are dropped by button id first, then by raw key id. The shared set keeps an id that is
  // both a button id and a key id from being dropped twice.
  for (const std::string& id : button_ids) {
    if (handled.insert(id).second) drop_button_inputs(engine, id, backend);
  }
  for (const std::string& key : keys) {
    if (handled.insert(key).second) drop_button_inputs(engine, key, backend);
  }

  VoiceCapture capture = VoiceCapture::Unchanged;
  // A stop is attempted only while a take is running or has left Idle.
  if (voice_released && (engine.voice.running() || engine.voice.take_state != TakeState::Idle)) {
    VoiceStopResult stop = engine.hooks.voice_take->stop_voice_take(engine, backend);
    // The voice key is cleared even when the hook reports nothing stopped. voice_stopped, the stop
    // revision and Close follow only a real stop.
    engine.voice_key.reset();
    if (stop.stopped) {
      engine.voice_stopped = true;
      ++engine.voice_stop_revision;
      capture = VoiceCapture::Close;
    }
    // The stop's outputs are applied in both cases.
    apply_voice_outputs(engine, stop.outputs, now_ms, notifications);
  }
  return capture;
}

void handle_session_ended(EngineState& engine, const std::optional<std::string>& source_id,
                          std::uint64_t now_ms, const PlatformBackend& backend,
                          UiNotifications& notifications) {
  // With no source id the session counts as the active remote's. A known source whose status is no
  // longer relevant does not; otherwise source_accepted decides.
  bool belongs = true;
  if (source_id) {
    const auto known = engine.source_statuses.find(*source_id);
    if (known != engine.source_statuses.end() && !source_status_is_relevant(engine, known->second)) {
      belongs = false;
    } else {
      belongs = source_accepted(engine, source_id);
    }
  }
  engine.event_log.append(EngineLogRecord{now_ms, "disconnect", source_id.value_or("<none>"), {}});
  if (source_id) {
    remove_battery_entry(engine, *source_id, notifications);
    if (auto known = engine.source_statuses.find(*source_id); known != engine.source_statuses.end()) {
      SourceStatus& status = known->second;
      // Only a live status is turned into waiting-with-disconnect-hint; a status already
      // unavailable keeps its own code and hint.
      const bool live = status.keys.state == ReadinessState::Ready ||
                        status.keys.state == ReadinessState::Degraded ||
                        status.voice.state == ReadinessState::Ready;
      if (live) {
        status.keys =
            Readiness::unavailable(StatusCode::WaitingForDevice, std::string(engine_msg::kDisconnectedHint));
        status.voice = Readiness::not_applicable();
        status.exclusive_keys = false;
      }
    }
    if (refresh_source_status_summary(engine)) notifications.push_back(StatusChanged{engine.status});
  }
  // Held keys and buttons are let go only for a session that belonged, so a foreign source ending
  // cannot release the active remote's inputs.
  if (belongs) release_all_inputs(engine, backend, notifications);
}

// ---- Key input ------------------------------------------------------------------------------------

VoiceCapture handle_key(EngineState& engine, const std::optional<std::string>& source_id,
                        const InputEvent& event, std::uint64_t now_ms, const PlatformBackend& backend,
                        UiNotifications& notifications) {
  // Learning consumes every key event: accepted ones become learned-key notifications and nothing
  // is dispatched.
  if (engine.learning) {
    if (learn_event_accepted(engine, source_id, event)) learned(event, notifications);
    return VoiceCapture::Unchanged;
  }
  if (!source_accepted(engine, source_id)) return VoiceCapture::Unchanged;
  // While suspended, a release cancels any running repeat. Presses are dropped.
  if (engine.suspended) {
    // Paused: nothing starts, but any running auto-repeat stops at the first release.
    if (!event.pressed) engine.repeat.reset();
    return VoiceCapture::Unchanged;
  }
  // The raw packet is recorded before dispatch, for releases as well as presses.
  if (event.packet)
    record_raw_packet(engine, event.key, event.pressed, *event.packet, backend, notifications);
  // Only presses refresh the front application, and only when the profile has app layers. An
  // absent answer from the backend keeps the previous app.
  if (event.pressed && profile_uses_app_layers(engine)) {
    // The layer of the application in front at this moment applies to this press.
    if (auto front = backend.frontmost_bundle_id()) refresh_front_app(engine, front, backend);
  }
  return engine.hooks.dispatch->dispatch_overlay_button(engine, event.key, event.pressed, now_ms, backend,
                                                        notifications);
}

// The fill helpers write only into an empty slot and never replace a value. The replace helpers
// take any non-empty capture that differs.
bool fill_text(std::string& stored, const std::string& capture) {
  if (!stored.empty() || capture.empty()) return false;
  stored = capture;
  return true;
}

template <class T>
bool fill_id(T& stored, T capture) {
  // Zero means unknown. Stored 0 with capture 0x1234 is filled; stored 0x1111 with capture 0x1234
  // is kept.
  if (stored != 0 || capture == 0) return false;
  stored = capture;
  return true;
}

template <class T>
bool fill_optional(std::optional<T>& stored, const std::optional<T>& capture) {
  if (stored || !capture) return false;
  stored = capture;
  return true;
}

bool replace_text(std::string& stored, const std::string& capture) {
  if (capture.empty() || capture == stored) return false;
  stored = capture;
  return true;
}

template <class T>
bool replace_id(T& stored, T capture) {
  // A zero capture never erases a known id. Stored 0x1111 with capture 0x1234 becomes 0x1234.
  if (capture == 0 || capture == stored) return false;
  stored = capture;
  return true;
}

template <class T>
bool replace_optional(std::optional<T>& stored, const std::optional<T>& capture) {
  if (!capture || capture == stored) return false;
  stored = capture;
  return true;
}

}  // namespace

bool source_accepted(const EngineState& engine, const std::optional<std::string>& source_id) {
  // With no source id or no active remote, every source is accepted.
  if (!source_id || engine_active_remote(engine) == nullptr) return true;
  const std::string_view id = *source_id;
  if (id == kReceiverSourceId) return active_remote_has_receiver(engine);
  // BLE sources pass only when the active remote uses BLE. With a known address, only the dongle
  // id or that address's id passes.
  if (id.starts_with(kBleSourcePrefix)) {
    if (!active_remote_uses_ble(engine)) return false;
    const auto address = active_remote_ble_address(engine);
    if (!address) return true;
    return id == kBleDongleSourceId || is_ble_id_of(id, *address);
  }
  return true;
}

std::optional<std::string_view> expected_voice_source(const EngineState& engine) {
  const Remote* remote = engine_active_remote(engine);
  if (remote == nullptr || !remote->voice_protocol) return std::nullopt;
  // Usb04160602 voice comes through the receiver source; any other protocol comes through the BLE
  // dongle id. Without a remote or a voice protocol there is no expected source.
  return *remote->voice_protocol == VoiceProtocol::Usb04160602 ? kReceiverSourceId : kBleDongleSourceId;
}

bool source_matches_voice_remote(const EngineState& engine, const std::optional<std::string>& source_id) {
  // An absent id always matches. When no voice source is expected, nothing else does.
  if (!source_id) return true;
  const auto expected = expected_voice_source(engine);
  if (!expected) return false;
  const std::string_view id = *source_id;
  if (*expected == kReceiverSourceId) return id == kReceiverSourceId;
  if (id == kBleDongleSourceId) return true;
  if (!id.starts_with(kBleSourcePrefix)) return false;
  const auto address = active_remote_ble_address(engine);
  // With no known address, any BLE-prefixed id matches.
  return !address || is_ble_id_of(id, *address);
}

bool learn_event_accepted(const EngineState& engine, const std::optional<std::string>& source_id,
                          const InputEvent& event) {
  // With no learn target, learning accepts what normal input would.
  if (!engine.learn_target) return source_accepted(engine, source_id);
  const LearnTarget& target = *engine.learn_target;
  // A non-blank target source id decides alone: it must match the event's id case-insensitively
  // after trimming.
  if (!is_blank(target.source_id)) {
    return source_id && ascii_iequals(*source_id, trim_white_space(*target.source_id));
  }
  // The BLE and USB classes come from the source id prefix or the packet's transport, so an event
  // can belong to neither.
  const bool is_ble = starts_with(source_id, kBleSourcePrefix) ||
                      transport_is_one_of(event.packet, {"ble_direct", "mobile_ble_gatt", "os_hid_ble"});
  const bool is_usb =
      starts_with(source_id, "usb:") || transport_is_one_of(event.packet, {"usb_direct", "os_hid_usb"});
  if (!is_blank(target.transport)) {
    const std::string_view transport = trim_white_space(*target.transport);
    const bool wants_ble = ascii_iequals(transport, "ble") || ascii_iequals(transport, "bluetooth") ||
                           ascii_iequals(transport, "ble_direct");
    // A BLE target rejects USB events, and events whose packet transport is neither a BLE name nor
    // plain "os_hid". Any other non-blank transport rejects BLE events.
    if (wants_ble) {
      if (is_usb) return false;
      if (!is_ble && event.packet && !transport_is_one_of(event.packet, {"os_hid"})) return false;
    } else if (is_ble) {
      return false;
    }
  }
  // An address target needs a source id, and accepts the dongle id or the id built from that
  // address.
  if (!is_blank(target.ble_address)) {
    if (!source_id) return false;
    const std::string_view address = trim_white_space(*target.ble_address);
    return *source_id == kBleDongleSourceId || is_ble_id_of(*source_id, address);
  }
  // A vendor/product target counts only when both are set and not both zero. A receiver target
  // rejects BLE events, and any other target rejects the receiver source.
  if (target.vendor && target.product && (*target.vendor != 0 || *target.product != 0)) {
    const bool target_is_receiver = *target.vendor == kReceiverVendor && *target.product == kReceiverProduct;
    if (target_is_receiver && is_ble) return false;
    if (!target_is_receiver && source_id == kReceiverSourceId) return false;
    if (!event.packet) return true;
    const RawKeyPacket& packet = *event.packet;
    // A packet with vendor and product both 0 is accepted as unidentified; otherwise the pair must
    // match exactly.
    return (packet.vendor == 0 && packet.product == 0) ||
           (packet.vendor == *target.vendor && packet.product == *target.product);
  }
  // With no usable target field left, the normal source rule decides.
  return source_accepted(engine, source_id);
}

// Returns true when stored changed. A first real capture always reports a change, since its source
// flips to "captured".
bool merge_captured_packet(RawKeyPacket& stored, const RawKeyPacket& capture, bool pressed) {
  bool changed = false;
  if (capture.source == "captured" && stored.source != "captured") {
    // The first real capture replaces a derived or unmarked packet.
    stored.source = "captured";
    changed = true;
    changed |= replace_text(stored.transport, capture.transport);
    changed |= replace_id(stored.vendor, capture.vendor);
    changed |= replace_id(stored.product, capture.product);
    changed |= replace_optional(stored.interface, capture.interface);
    changed |= replace_optional(stored.report_id, capture.report_id);
    changed |= replace_optional(stored.usage_page, capture.usage_page);
    changed |= replace_optional(stored.usage, capture.usage);
    if (pressed) {
      changed |= replace_text(stored.press_hex, capture.press_hex);
      // On a captured press, release bytes left from the replaced packet are cleared when the
      // capture brings none.
      if (capture.release_hex.empty() && !stored.release_hex.empty()) {
        stored.release_hex.clear();
        changed = true;
      }
    } else {
      // A captured release updates only the release bytes, leaving the press bytes alone.
      changed |= replace_text(stored.release_hex, capture.release_hex);
    }
    return changed;
  }
  // Already captured: only gaps are filled; what was learned is never replaced.
  changed |= fill_text(stored.source, capture.source);
  changed |= fill_text(stored.transport, capture.transport);
  changed |= fill_id(stored.vendor, capture.vendor);
  changed |= fill_id(stored.product, capture.product);
  changed |= fill_optional(stored.interface, capture.interface);
  changed |= fill_optional(stored.report_id, capture.report_id);
  changed |= fill_optional(stored.usage_page, capture.usage_page);
  changed |= fill_optional(stored.usage, capture.usage);
  changed |= pressed ? fill_text(stored.press_hex, capture.press_hex)
                     : fill_text(stored.release_hex, capture.release_hex);
  return changed;
}

bool record_raw_packet(EngineState& engine, std::string_view key_id, bool pressed, const RawKeyPacket& packet,
                       const PlatformBackend& backend, UiNotifications& notifications) {
  // Nothing is recorded for an empty packet, or while library writes are blocked by a load error.
  if (raw_key_packet_is_empty(packet) || engine.library_load_error) return false;
  RemoteLibrary copy = engine.library;
  Remote* remote = active_remote(copy);
  if (remote == nullptr) return false;
  bool changed = false;
  // Every profile of the active remote is touched, not only the active one. Each button with this
  // trigger takes the packet whole if it had none, and merges it otherwise.
  for (Profile& profile : remote->profiles) {
    for (Button& button : profile.buttons) {
      if (!button_has_trigger(button, key_id)) continue;
      if (!button.raw_packet) {
        button.raw_packet = packet;
        changed = true;
      } else {
        changed |= merge_captured_packet(*button.raw_packet, packet, pressed);
      }
    }
  }
  if (!changed) return false;
  const std::string platform = backend.platform_name();
  // Only the library is written. The chat-focus slot is empty, and the revisions the engine last
  // saw are passed for the write guard to compare.
  auto saved = write_config_guarded(engine, ConfigWrite{&copy, std::nullopt, engine_seen(engine), platform});
  if (!saved) {
    // The next capture of the key tries again, on the files as the program takes them over.
    ask_to_take_over(saved.error(), notifications);
    return false;
  }
  // The engine's library and revision change only after the write succeeded, so a refused write
  // leaves the state as it was.
  engine.library = std::move(copy);
  engine.revisions.remotes = std::move(saved->remotes);
  notifications.push_back(LibraryChanged{});
  return true;
}

void refresh_front_app(EngineState& engine, const std::optional<std::string>& front_app,
                       const PlatformBackend& backend) {
  // Reporting the same app again changes nothing and requests no focus.
  if (front_app == engine.front_app) return;
  engine.front_app = front_app;
  // A gesture begun under the previous application must not complete under the new one.
  for (auto it = engine.key_states.begin(); it != engine.key_states.end();) {
    if (it->second.down) {
      ++it;
      continue;
    }
    reset_button_gesture(it->second);  // its pending outputs are discarded
    it = engine.key_states.erase(it);
  }
  // Chat focus is requested only when neither suspended nor learning, and only if
  // chat_focus_target picks a target.
  if (engine.suspended || engine.learning) return;
  if (auto pick = chat_focus_target(engine, false, false, backend))
    backend.request_chat_focus(pick->application, pick->input);
}

EngineReply handle_input_event(EngineState& engine, const std::optional<std::string>& source_id,
                               const SourceEvent& event, std::uint64_t now_ms,
                               const PlatformBackend& backend) {
  EngineReply reply;
  UiNotifications& notes = reply.notifications;
  // Events without a handler of their own fall to the generic lambda.
  std::visit(
      Overloaded{
          [&](const InputEvent& input) {
            reply.voice_capture = handle_key(engine, source_id, input, now_ms, backend, notes);
          },
          [&](const StatusEvent& status) { handle_status(engine, source_id, status.status, now_ms, notes); },
          [&](const BatteryEvent& battery) {
            handle_battery(engine, source_id, battery.percent, now_ms, notes);
          },
          [&](const HelperDiagnosticEvent& diagnostic) {
            // The text is the three numbers in decimal, separated by spaces; kind 3, value 7,
            // detail 0 gives "3 7 0".
            engine.event_log.append(EngineLogRecord{now_ms,
                                                    "diagnostic",
                                                    std::to_string(diagnostic.kind) + " " +
                                                        std::to_string(diagnostic.value) + " " +
                                                        std::to_string(diagnostic.detail),
                                                    {}});
          },
          [&](const ReleaseKeysEvent& release) {
            reply.voice_capture = handle_release_keys(engine, release.keys, now_ms, backend, notes);
          },
          [&](const SessionEndedEvent&) { handle_session_ended(engine, source_id, now_ms, backend, notes); },
          [&](const auto&) {
            // Voice start, audio, dropped frames and voice end.
            reply.voice_capture = engine.hooks.voice_events->handle_voice_event(engine, source_id, event,
                                                                                now_ms, backend, notes);
          },
      },
      event);
  // Status, battery, diagnostic and session-end events leave voice_capture as EngineReply
  // initialises it.
  return reply;
}

}  // namespace zx
