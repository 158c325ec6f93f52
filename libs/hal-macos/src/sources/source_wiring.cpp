/*
 * Connects the input sources to the engine and points them at the active remote. Each sink calls
 * feed_engine to handle one event under the engine lock and collect a SinkStep. It then sends the
 * voice-capture decision back to its own source with answer_own_source, outside the lock, and
 * publishes the notifications. The Bluetooth LE sink also adopts a bond's voice protocol inside
 * that same locked step. The push and update functions read the active remote and send targets,
 * voice settings and enable flags to each source handle under that handle's mutex, skipping
 * handles that are not set. Learn mode sets the global learn flags and the override that those
 * pushes read.
 */
#include "sources/source_wiring.hpp"

#include <algorithm>
#include <utility>

#include "engine/input_events.hpp"
#include "engine/library_change.hpp"
#include "engine/write_guard.hpp"
#include "model/key_ids.hpp"
#include "store/library_gate.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

bool is_bluetooth(const Connection& connection) {
  return connection.transport == ConnectionTransport::Bluetooth;
}

// The remote's microphone is wanted: the microphone source is the remote and it has a voice protocol.
bool remote_mic_wanted(const Remote& remote) {
  return remote.voice.mic_source == MicSource::Remote && remote.voice_protocol.has_value();
}

// True when any button of any profile has the role "voice". push_ble_voice_target uses this as the
// enable rule for a remote that has no voice protocol.
bool has_voice_button(const Remote& remote) {
  return std::ranges::any_of(remote.profiles, [](const Profile& profile) {
    return std::ranges::any_of(profile.buttons, [](const Button& button) { return button.role == "voice"; });
  });
}

}  // namespace

// The only protocol that maps to Receiver is Usb04160602. Every other protocol value maps to
// BleDirect. A missing remote or a missing protocol gives None.
VoiceRoute active_remote_voice_kind(const EngineState& engine) {
  const Remote* remote = active_remote(engine.library);
  if (remote == nullptr || !remote->voice_protocol) return VoiceRoute::None;
  return *remote->voice_protocol == VoiceProtocol::Usb04160602 ? VoiceRoute::Receiver : VoiceRoute::BleDirect;
}

SinkStep feed_engine(SourceControls& controls, const std::optional<std::string>& source_id,
                     const SourceEvent& event,
                     const std::function<void(EngineState&, EngineReply&)>& under_lock) {
  // The event time is read before waiting for the engine lock, so time spent waiting does not
  // shift the time given to handle_input_event.
  const std::uint64_t now_ms = controls.event_time_ms();
  return controls.engine.with_lock([&](EngineState& state) {
    SinkStep step;
    step.reply = handle_input_event(state, source_id, event, now_ms, controls.backend);
    // Reading and clearing the stop flag in one step means one stop yields one Close. That Close
    // overrides whatever capture the reply asked for.
    const bool stop = std::exchange(state.voice_stopped, false);
    step.wanted = stop ? VoiceCapture::Close : step.reply.voice_capture;
    // The revision and the route are read under the same lock as the reply, so the three always
    // describe the same engine state.
    step.revision = state.voice_stop_revision;
    step.route = active_remote_voice_kind(state);
    // The hook runs after every step field is set. It can add notifications to step.reply, but it
    // cannot change wanted, revision or route.
    if (under_lock) under_lock(state, step.reply);
    return step;
  });
}

void answer_own_source(SourceControls& controls, const VoiceSenderCell& cell, const SinkStep& step,
                       VoiceRoute own_route) {
  // A Close is not checked against the route below, so a source can still close after the active
  // remote moved to the other route. An Open from another route is dropped.
  if (step.wanted == VoiceCapture::Unchanged) return;
  const auto* sender = cell.get();
  if (sender == nullptr || !*sender) return;
  const bool open = step.wanted == VoiceCapture::Open;
  if (open && step.route != own_route) return;
  // Whether the send really happens is left to apply_own_decision, which gets the step's revision.
  // The lambda is the only place this source is told to open or close.
  controls.voice.apply_own_decision(step.revision, open, [&] { (*sender)->send_voice_capture(open); });
}

void on_usb_receiver_event(SourceControls& controls, const VoiceSenderCell& cell, SourceEvent event) {
  // The receiver always feeds the engine under the fixed receiver source id. Notifications are
  // published only after the lock is released and the answer is sent.
  const SinkStep step = feed_engine(controls, std::string(kReceiverSourceId), event);
  answer_own_source(controls, cell, step, VoiceRoute::Receiver);
  controls.publisher.publish_ui_events(step.reply.notifications);
}

namespace {

// Gives the bond's voice protocol to every remote that lists the address and has none; saves when one
// changed. Every failure ends the step silently.
void adopt_bond_voice_protocol(EngineState& state, EngineReply& reply, const BleBondLookup& bonds,
                               const std::filesystem::path& data_dir, std::string_view address,
                               const PlatformBackend& backend) {
  // The upper-case form is used only for the bond lookup. Matching against the units below
  // compares the original address case-insensitively, after trimming white space from the unit.
  const std::string upper = ascii_upper(address);
  auto protocol_text = bonds.bond_voice_protocol(data_dir, upper);
  // Both the lookup result and its inner value must be present before parsing. An unparsable
  // protocol also ends the step with nothing changed.
  if (!protocol_text || !*protocol_text) return;
  const auto protocol = parse_voice_protocol(**protocol_text);
  if (!protocol) return;
  // Editing a copy leaves state.library untouched unless save_library_and_apply succeeds.
  RemoteLibrary copy = state.library;
  bool changed = false;
  for (Remote& remote : copy.remotes) {
    bool listed = false;
    for (const Connection& connection : remote.connections) {
      if (!is_bluetooth(connection)) continue;
      // Only Bluetooth connections are searched, and the search stops at the first connection that
      // lists the address.
      listed = std::ranges::any_of(connection.units, [&](const std::string& unit) {
        return ascii_iequals(trim_white_space(unit), address);
      });
      if (listed) break;
    }
    // An existing voice protocol is never overwritten. Only remotes without one adopt the bond's
    // protocol.
    if (listed && !remote.voice_protocol) {
      remote.voice_protocol = *protocol;
      changed = true;
    }
  }
  if (!changed) return;
  auto saved = save_library_and_apply(state, std::move(copy), engine_seen(state), backend);
  // When the save fails, ask_to_take_over adds its notifications to the reply. When it succeeds,
  // the notifications it returns are moved onto the end of the reply's list.
  if (!saved) {
    ask_to_take_over(saved.error(), reply.notifications);
    return;
  }
  reply.notifications.insert(reply.notifications.end(), std::make_move_iterator(saved->begin()),
                             std::make_move_iterator(saved->end()));
}

}  // namespace

void ble_bond_event_handler(SourceControls& controls, const VoiceSenderCell& cell, const BleBondLookup& bonds,
                            const std::filesystem::path& data_dir, std::string_view source_id,
                            SourceEvent event) {
  std::optional<std::string> connected;
  // Only a Ready status for keys from the BleDirect transport, whose source id starts with the BLE
  // prefix, names a connected remote. Its address is the rest of the id after the prefix.
  if (const auto* status = std::get_if<StatusEvent>(&event)) {
    const SourceStatus& s = status->status;
    if (s.transport == SourceTransport::BleDirect && s.keys.state == ReadinessState::Ready &&
        s.source_id.starts_with(kBleSourcePrefix)) {
      connected = s.source_id.substr(kBleSourcePrefix.size());
    }
  }
  const SinkStep step =
      feed_engine(controls, std::string(source_id), event, [&](EngineState& state, EngineReply& reply) {
        if (connected) adopt_bond_voice_protocol(state, reply, bonds, data_dir, *connected, controls.backend);
      });
  answer_own_source(controls, cell, step, VoiceRoute::BleDirect);
  controls.publisher.publish_ui_events(step.reply.notifications);
}

void broadcast_voice_capture(SourceControls& controls, std::uint64_t revision, VoiceCapture wanted) {
  controls.voice.broadcast_voice_capture(revision, wanted);
}

void stop_source_voice_capture(const UiNotifications& notifications, bool force, std::uint64_t revision,
                               SourceControls& controls) {
  controls.voice.stop_source_voice_capture(notifications, force, revision);
}

std::vector<Connection> hid_match_list_for_active_remote(const RemoteLibrary& library) {
  const Remote* remote = active_remote(library);
  // With no active remote the list is empty. Otherwise it is a copy of every connection, of every
  // transport.
  return remote != nullptr ? remote->connections : std::vector<Connection>{};
}

std::optional<std::string> ble_direct_target_address(const RemoteLibrary& library) {
  const Remote* remote = active_remote(library);
  if (remote == nullptr) return std::nullopt;
  // Connections and units are scanned in order, and the first unit that is a valid address wins.
  // For example, units {"pad", " aa:bb:cc:dd:ee:ff "} give "AA:BB:CC:DD:EE:FF".
  for (const Connection& connection : remote->connections) {
    if (!is_bluetooth(connection)) continue;
    for (const std::string& unit : connection.units) {
      const std::string_view trimmed = trim_white_space(unit);
      // Six hex pairs only: other 17-byte texts with five ':' are not addresses.
      if (is_bt_address(trimmed)) return ascii_upper(trimmed);
    }
  }
  return std::nullopt;
}

void push_ble_direct_target(const RemoteLibrary& library, SourceControls& controls) {
  // Everything is sent under the handle's mutex, so the handle cannot be replaced halfway through.
  // Nothing is sent when the direct host is not set.
  std::lock_guard lock(controls.ble_direct.mutex);
  if (!controls.ble_direct.handle) return;
  BleDirectCommands& commands = controls.ble_direct.handle->commands();
  const Remote* remote = active_remote(library);
  commands.send_target_remote(ble_direct_target_address(library));
  // With no active remote the host gets no target, Hold mode and voice disabled.
  commands.send_voice_setting(remote != nullptr ? remote->voice.record_mode : RecordMode::Hold);
  commands.send_voice_enabled(remote != nullptr && remote_mic_wanted(*remote));
}

void push_ble_voice_target(const RemoteLibrary& library, SourceControls& controls) {
  std::lock_guard lock(controls.ble_voice.mutex);
  if (!controls.ble_voice.handle) return;
  BleVoiceClient& client = *controls.ble_voice.handle;
  const Remote* remote = active_remote(library);

  std::optional<UsbIdPair> wanted;
  {
    // The learn-mode override is read in its own scope, so its lock is released before the client
    // is told anything. When the override is set, it wins over the active remote.
    auto override_value = lock_voice_remote_override();
    if (override_value->set) wanted = UsbIdPair{override_value->vendor, override_value->product};
  }
  const Connection* without_address = nullptr;
  if (remote != nullptr) {
    // Only the first Bluetooth connection without a BLE address counts. Its vendor and product
    // become the wanted remote, and it also gates the enable decision below.
    const auto it = std::ranges::find_if(remote->connections, [](const Connection& connection) {
      return is_bluetooth(connection) && !connection_has_ble_address(connection);
    });
    if (it != remote->connections.end()) without_address = &*it;
  }
  if (!wanted && without_address != nullptr)
    wanted = UsbIdPair{without_address->vendor, without_address->product};
  client.send_wanted_remote(wanted);

  BleVoiceOptions options;
  if (remote != nullptr) {
    options.toggle_mode = remote->voice.record_mode == RecordMode::Toggle;
    options.remote_mic = remote_mic_wanted(*remote);
  }
  client.send_voice_options(options);

  // The system Bluetooth learn flag alone enables the client. Otherwise the remote needs an
  // address-less Bluetooth connection plus either the AtvVoice protocol or, when it has no
  // protocol, a voice button.
  bool enable = system_bluetooth_learn_flag().load();
  if (!enable && remote != nullptr && without_address != nullptr) {
    enable = remote->voice_protocol ? *remote->voice_protocol == VoiceProtocol::AtvVoice
                                    : has_voice_button(*remote);
  }
  client.send_enable(enable);
}

void update_usb_receiver_enabled(const RemoteLibrary& library, SourceControls& controls) {
  std::lock_guard lock(controls.usb_helper.mutex);
  if (!controls.usb_helper.handle) return;
  // The learn flag forces the helper on. Otherwise the active remote must list a USB connection
  // with the receiver's vendor and product.
  bool enabled = usb_receiver_learn_flag().load();
  if (!enabled) {
    const Remote* remote = active_remote(library);
    enabled = remote != nullptr && std::ranges::any_of(remote->connections, [](const Connection& connection) {
                return connection.transport == ConnectionTransport::Usb &&
                       connection.vendor == kReceiverVendor && connection.product == kReceiverProduct;
              });
  }
  controls.usb_helper.handle->flags().enabled.exchange(enabled);
}

void sync_sources_with_active_remote(const RemoteLibrary& library, SourceControls& controls) {
  // The match list is built before any lock is taken. Each push then takes only its own handle's
  // mutex, one after another, and the HID reader's mutex comes last.
  std::vector<Connection> match_list = hid_match_list_for_active_remote(library);
  push_ble_direct_target(library, controls);
  push_ble_voice_target(library, controls);
  update_usb_receiver_enabled(library, controls);
  std::lock_guard lock(controls.hid_reader.mutex);
  if (controls.hid_reader.handle) controls.hid_reader.handle->replace_match_list(std::move(match_list));
}

void apply_learn_mode_to_sources(const SourceLearnMode& mode, const RemoteLibrary& library,
                                 SourceControls& controls) {
  // The learn flags and the override are written first because update_usb_receiver_enabled and
  // push_ble_voice_target read them at the end of this function.
  usb_receiver_learn_flag().exchange(mode.enabled && mode.usb_receiver);
  system_bluetooth_learn_flag().exchange(mode.enabled && mode.system_bluetooth);
  // A target needs both ids and not both 0. Vendor 0 with product 0 gives no target, while vendor
  // 0 with product 5 does.
  const bool has_target =
      mode.target_vendor && mode.target_product && (*mode.target_vendor != 0 || *mode.target_product != 0);
  {
    auto override_value = lock_voice_remote_override();
    *override_value = mode.enabled && mode.voice_remote
                          ? VoiceRemoteOverride{true, mode.voice_remote->first, mode.voice_remote->second}
                          : VoiceRemoteOverride{};
  }
  {
    std::lock_guard lock(controls.hid_reader.mutex);
    if (controls.hid_reader.handle) {
      // The filter is set even when learning is off; it then carries learning false and no target.
      HidLearnFilter filter;
      if (has_target) filter.target = UsbIdPair{*mode.target_vendor, *mode.target_product};
      filter.learning = mode.enabled;
      controls.hid_reader.handle->set_learn_filter(filter);
    }
  }
  update_usb_receiver_enabled(library, controls);
  push_ble_voice_target(library, controls);
}

}  // namespace zx
