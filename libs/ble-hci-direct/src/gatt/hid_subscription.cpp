/*
 * Switches on a bonded remote's notifications from a discovered GattLayout and builds the
 * GattSession that routes them. Input-report CCCDs are written first and must yield at least one
 * subscription. The voice-service CCCDs follow, and then the voice protocol is classified, which
 * decides whether non-input reports are subscribed and which connection interval is asked for.
 * Battery notifications and one battery read come last, with cancellation and the deadline checked
 * around every write, and the bond keys travel from the link into the returned session.
 */
#include "gatt/hid_subscription.hpp"

#include <cstdlib>

#include "hid/gatt_voice_protocol.hpp"
#include "link/le_link.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Upper interval given to build_connection_update for HidMsbc; every other protocol, or none, gets
// kDefaultMaxInterval.
constexpr std::uint16_t kMsbcMaxInterval = 6;
constexpr std::uint16_t kDefaultMaxInterval = 12;

std::string yes_no(bool value) {
  return value ? "true" : "false";
}

}  // namespace

// Any value counts, an empty one included; only an unset variable turns it off.
bool sniff_all_enabled() {
  return std::getenv("ZENTRAVOX_BLE_SNIFF_ALL") != nullptr;
}

std::string protocol_text(std::optional<VoiceProtocol> protocol) {
  if (!protocol) return "None";
  switch (*protocol) {
    case VoiceProtocol::Fiber0d:
      return "Some(Fiber0d)";
    case VoiceProtocol::AtvVoice:
      return "Some(AtvVoice)";
    case VoiceProtocol::HidMsbc:
      return "Some(HidMsbc)";
    case VoiceProtocol::Usb04160602:
      return "Some(Usb04160602)";
  }
  return "None";
}

// Only notifying non-input reports supply ids here; input reports play no part in the
// classification.
std::optional<VoiceProtocol> layout_voice_protocol(const GattLayout& layout) {
  std::set<std::uint8_t> ids;
  for (const auto& report : layout.notifying_non_input) ids.insert(report.report_id);
  return classify_gatt_hid_map(layout.firmware, layout.report_map, ids, layout.atv_handles.has_value());
}

std::expected<GattSession, std::string> subscribe_hid_reports(const AttLink& outer,
                                                              const GattLayout& layout) {
  const bool sniff = sniff_all_enabled();
  // The keys move into a local slot and the caller's slot is emptied, so this call alone holds
  // them until they go back in the session.
  BondKeysSlot keys = std::move(outer.keys);
  outer.keys.reset();
  const AttLink link{outer.dongle, outer.handle, outer.session, keys, outer.cancel, outer.deadline};
  const auto cancelled = [] { return std::unexpected(std::string(ble_msg::kRequestCancelled)); };

  GattSession session;
  session.report_map = layout.report_map;
  session.pnp_raw = layout.pnp_raw;
  session.firmware = layout.firmware;
  session.layout = layout;
  session.atv_handles = layout.atv_handles;
  session.cmd_handle = layout.cmd_handle;
  for (const auto& [handle, id] : layout.input_reports) session.input_reports[handle] = id;

  // One CCCD write between two checks of the stop flags and the deadline.
  bool stop = false;
  // A write that succeeds but is followed by a failed check still returns true, so callers count
  // it before seeing stop and returning the cancel error.
  const auto write = [&](std::uint16_t cccd) -> bool {
    if (!check_cancelled(link)) {
      stop = true;
      return false;
    }
    const bool ok = write_cccd(link, cccd).has_value();
    if (!check_cancelled(link)) stop = true;
    return ok;
  };

  for (const auto& [cccd, id] : layout.input_cccds) {
    if (write(cccd)) {
      ++session.subscribed_inputs;
      session.subscribed_report_ids.insert(id);
    }
    if (stop) return cancelled();
  }
  // Fails when the layout lists no input reports or no input CCCD write succeeded; voice and
  // battery setup never run then.
  if (session.input_reports.empty() || session.subscribed_inputs == 0)
    return std::unexpected(std::string(ble_msg::kNoKeySubscription));

  bool audio_on = false;
  bool control_on = false;
  for (std::uint16_t cccd : layout.atv_rx_cccds) {
    // write comes first so every CCCD is written even after one succeeded; with audio_on first, ||
    // would skip the remaining writes.
    audio_on = write(cccd) || audio_on;
    if (stop) return cancelled();
  }
  for (std::uint16_t cccd : layout.atv_ctl_cccds) {
    control_on = write(cccd) || control_on;
    if (stop) return cancelled();
  }

  session.protocol = layout_voice_protocol(layout);
  // The protocol is classified before this step and before the connection update because both
  // depend on it.
  if (sniff || session.protocol == VoiceProtocol::HidMsbc) {
    std::set<std::uint8_t> here;
    for (const auto& report : layout.notifying_non_input) {
      for (std::uint16_t cccd : report.cccds) {
        if (write(cccd)) {
          session.input_reports[report.handle] = report.report_id;
          session.subscribed_report_ids.insert(report.report_id);
          here.insert(report.report_id);
        }
        if (stop) return cancelled();
      }
    }
    // Needs ids 5, 6, 7 and 8 all subscribed in this loop; outside this branch hid_msbc_voice
    // stays false.
    session.hid_msbc_voice = here.contains(5) && here.contains(6) && here.contains(7) && here.contains(8);
  }

  // A flag that is never set, so cancellation cannot cut the update short; its outcome is ignored.
  const std::atomic<bool> never{false};
  const auto update = build_connection_update(
      link.handle, session.protocol == VoiceProtocol::HidMsbc ? kMsbcMaxInterval : kDefaultMaxInterval);
  (void)send_hci_command_packet(link.dongle, update, never, std::nullopt);

  // Battery CCCD failures are ignored; only a stop ends setup here.
  for (std::uint16_t cccd : layout.battery_cccds) {
    (void)write(cccd);
    if (stop) return cancelled();
  }
  if (layout.battery_handle) {
    if (!check_cancelled(link)) return cancelled();
    const Bytes level = gatt_read_or_empty(link, *layout.battery_handle);
    if (!check_cancelled(link)) return cancelled();
    // An empty read, 0, or anything above 100 leaves battery_valid false.
    if (!level.empty() && level[0] >= 1 && level[0] <= 100) {
      session.battery_valid = true;
      session.battery_level = level[0];
    }
  }

  // ATV voice needs the voice service plus at least one audio and one control CCCD written.
  session.atv_voice = layout.atv_handles && audio_on && control_on;
  session.fiber0d_voice = layout.cmd_handle && session.subscribed_report_ids.contains(0xF8) &&
                          session.subscribed_report_ids.contains(0xFC);
  const std::string battery =
      session.battery_valid ? "Some(" + std::to_string(session.battery_level) + ")" : std::string("None");
  append_ble_log(
      link.dongle.log_path,
      fill_message(ble_msg::kLogGattDone,
                   {std::to_string(session.input_reports.size()), std::to_string(session.subscribed_inputs),
                    session.firmware, hex_preview(session.pnp_raw, session.pnp_raw.size()),
                    protocol_text(session.protocol), yes_no(session.atv_voice), yes_no(session.fiber0d_voice),
                    yes_no(session.hid_msbc_voice), battery}));
  session.bond_keys = std::move(keys);
  return session;
}

}  // namespace zx
