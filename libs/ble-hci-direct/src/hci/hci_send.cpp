/*
 * Builds HCI command and ACL packets and sends them over the claimed USB interface: commands as
 * control transfers, ACL data on the bulk OUT endpoint. The collector's sends go through
 * collector_send, which checks stop, cancel and time first and refuses to submit once the shared
 * stalled flag is set. It sets that flag through note_dongle_stall when an OUT transfer stays
 * unfinished for a second or more. The reader threads' sends and the disconnect path skip the
 * stall rule and use fixed short deadlines. run_hci_command and hci_command_keep_events then read
 * the dongle's event channel until the Command Complete with the matching opcode.
 */
#include "hci/hci_send.hpp"

#include <algorithm>

#include "hci/hci_wait.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::uint64_t kReaderSendMs = 1000;
constexpr std::uint64_t kCollectorSendMs = 2000;
constexpr std::uint64_t kDisconnectSendMs = 300;
// The longest single receive in the event waits, so their flags and limits are rechecked at least
// this often.
constexpr std::uint64_t kCommandWaitSliceMs = 60;
constexpr std::uint64_t kKeepEventsSliceMs = 50;

// Reads the first two bytes little-endian, as an HCI command starts; a packet shorter than two
// bytes gives 0.
std::uint16_t packet_opcode(std::span<const std::uint8_t> packet) {
  if (packet.size() < 2) return 0;
  return static_cast<std::uint16_t>(packet[0] | packet[1] << 8);
}

// The handle is masked to 12 bits, so packet boundary and broadcast flags are both 00. The HCI
// length counts the 4-byte L2CAP header plus the payload. Example: handle 0x0040, channel 0x0004
// and a 3-byte payload give 40 00 07 00 03 00 04 00, then the payload.
std::vector<std::uint8_t> acl_packet(std::uint16_t handle, std::uint16_t channel_id,
                                     std::span<const std::uint8_t> payload) {
  const auto pdu_len = static_cast<std::uint16_t>(payload.size());
  const auto data_len = static_cast<std::uint16_t>(payload.size() + 4);
  const auto word = static_cast<std::uint16_t>(handle & 0x0FFF);
  std::vector<std::uint8_t> out{
      static_cast<std::uint8_t>(word),       static_cast<std::uint8_t>(word >> 8),
      static_cast<std::uint8_t>(data_len),   static_cast<std::uint8_t>(data_len >> 8),
      static_cast<std::uint8_t>(pdu_len),    static_cast<std::uint8_t>(pdu_len >> 8),
      static_cast<std::uint8_t>(channel_id), static_cast<std::uint8_t>(channel_id >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A wait ended by a timeout or a flag is std::nullopt, and a finished transfer with a USB error
// holds an error; both count as failure.
bool completed_ok(const std::optional<UsbTransferResult>& done) {
  return done.has_value() && done->has_value();
}

// A collector send never waits past now + 2 s, whatever the deadline. Example: at now 10000,
// deadline 11500 gives 11500; deadline 15000 or none gives 12000.
std::uint64_t effective_deadline(Clock& clock, Deadline deadline) {
  const std::uint64_t limit = clock.now_ms() + kCollectorSendMs;
  return deadline ? std::min(*deadline, limit) : limit;
}

struct SendTexts {
  std::string_view cancelled;
  std::string_view failed;
  std::string_view timed_out;
};

// The shared frame of the collector's two sends.
template <typename Submit>
std::expected<void, std::string> collector_send(HciDongle& dongle, const std::atomic<bool>& cancel,
                                                Deadline deadline, const SendTexts& texts,
                                                std::string_view what, Submit&& submit) {
  Clock& clock = *dongle.clock;
  const std::uint64_t until = effective_deadline(clock, deadline);
  // Stopping, cancel and an expired limit are all reported with the cancelled text, before
  // anything is submitted.
  if (dongle.stopping() || cancel.load() || clock.now_ms() >= until)
    return std::unexpected(std::string(texts.cancelled));
  if (dongle.stalled.load()) return std::unexpected(std::string(ble_msg::kDongleStalled));
  const std::uint64_t start = clock.now_ms();
  auto transfer = submit();
  if (!transfer) return std::unexpected(fill_message(texts.failed, transfer.error().text));
  // Any watched flag or reaching `until` ends the wait as not completed.
  const auto done = wait_out_transfer(
      **transfer, {dongle.reader_stop.get(), dongle.collector_stop.get(), &cancel}, until, clock);
  if (done) {
    if (done->has_value()) return {};
    return std::unexpected(fill_message(texts.failed, usb_transfer_error_text(done->error())));
  }
  transfer->reset();  // cancelled before the stall is judged
  // Reached on timeouts and also when a flag ended the wait. note_dongle_stall marks a stall only
  // when not stopping and at least 1000 ms have passed, so a quick cancel gets the timed-out text
  // but no stall mark.
  note_dongle_stall(dongle, what, start);
  return std::unexpected(std::string(texts.timed_out));
}

}  // namespace

std::vector<std::uint8_t> build_hci_command(std::uint16_t opcode, std::span<const std::uint8_t> params) {
  std::vector<std::uint8_t> packet{static_cast<std::uint8_t>(opcode), static_cast<std::uint8_t>(opcode >> 8),
                                   static_cast<std::uint8_t>(params.size())};
  packet.insert(packet.end(), params.begin(), params.end());
  return packet;
}

// Intervals are in 1.25 ms units (6..3200 is 7.5 ms to 4 s) and the timeout is in 10 ms units. The
// last line requires the timeout to exceed 2 × interval_max × (latency + 1): interval_max × 1.25 ×
// (latency + 1) × 2 < timeout × 10 reduces to interval_max × (latency + 1) < timeout × 4. It is
// computed in 32 bits because 3200 × 500 overflows 16. Example: interval_max 3200 with latency 0
// needs a timeout above 800.
bool conn_params_acceptable(std::uint16_t interval_min, std::uint16_t interval_max, std::uint16_t latency,
                            std::uint16_t timeout) {
  if (interval_min < 6 || interval_min > 3200) return false;
  if (interval_max < interval_min || interval_max > 3200) return false;
  if (latency >= 500) return false;
  if (timeout < 10 || timeout > 3200) return false;
  return static_cast<std::uint32_t>(interval_max) * (latency + 1u) < static_cast<std::uint32_t>(timeout) * 4u;
}

// This sets packet boundary flag 10 on the handle and prefixes only the 4-byte HCI header, copying
// `pdu` as it is. Example: handle 0x0040 and a 7-byte pdu give 40 20 07 00.
std::vector<std::uint8_t> rebuild_acl_packet(std::uint16_t handle, std::span<const std::uint8_t> pdu) {
  const auto word = static_cast<std::uint16_t>(handle | 0x2000);
  const auto len = static_cast<std::uint16_t>(pdu.size());
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)};
  out.insert(out.end(), pdu.begin(), pdu.end());
  return out;
}

// The control OUT carries request 0, value 0 and the interface number as index. Only `stop` ends
// the 1 s wait early, and an unfinished transfer is dropped on return.
bool submit_hci_command(UsbClaimedInterface& interface, UsbRecipient recipient, std::uint8_t interface_number,
                        std::span<const std::uint8_t> packet, const std::atomic<bool>& stop, Clock& clock) {
  auto transfer = interface.submit_control_out(recipient, 0, 0, interface_number, packet);
  if (!transfer) return false;
  return completed_ok(wait_out_transfer(**transfer, {&stop}, clock.now_ms() + kReaderSendMs, clock));
}

bool send_acl_reply(UsbClaimedInterface& interface, std::uint8_t bulk_out, std::uint16_t handle,
                    std::uint16_t channel_id, std::span<const std::uint8_t> payload,
                    const std::atomic<bool>& stop, Clock& clock) {
  const auto packet = acl_packet(handle, channel_id, payload);
  auto transfer = interface.submit_bulk_out(bulk_out, packet);
  if (!transfer) return false;
  return completed_ok(wait_out_transfer(**transfer, {&stop}, clock.now_ms() + kReaderSendMs, clock));
}

// In order: no mark while stopping, none under 1000 ms (or when the clock reads earlier than
// start), and exchange lets only the first caller log. Example: start 5000 and now 6200 log 1200
// for `what`.
void note_dongle_stall(HciDongle& dongle, std::string_view what, std::uint64_t start_ms) {
  if (dongle.stopping()) return;
  const std::uint64_t now = dongle.clock->now_ms();
  if (now < start_ms || now - start_ms < 1000) return;
  if (dongle.stalled.exchange(true)) return;
  append_ble_log(dongle.log_path, fill_message(ble_msg::kLogStall, {what, std::to_string(now - start_ms)}));
}

std::expected<void, std::string> send_hci_command_packet(HciDongle& dongle,
                                                         std::span<const std::uint8_t> packet,
                                                         const std::atomic<bool>& cancel, Deadline deadline) {
  static constexpr SendTexts kTexts{ble_msg::kCommandSendCancelled, ble_msg::kCommandSendFailed,
                                    ble_msg::kCommandSendTimedOut};
  const std::string what = "HCI command 0x" + hex4(packet_opcode(packet));
  return collector_send(dongle, cancel, deadline, kTexts, what, [&] {
    return dongle.interface->submit_control_out(dongle.recipient, 0, 0, dongle.interface_number, packet);
  });
}

std::expected<void, std::string> send_l2cap_pdu(HciDongle& dongle, std::uint16_t handle,
                                                std::uint16_t channel_id,
                                                std::span<const std::uint8_t> payload,
                                                const std::atomic<bool>& cancel, Deadline deadline) {
  static constexpr SendTexts kTexts{ble_msg::kAclSendCancelled, ble_msg::kAclSendFailed,
                                    ble_msg::kAclSendTimedOut};
  const auto packet = acl_packet(handle, channel_id, payload);
  return collector_send(dongle, cancel, deadline, kTexts, "ACL send",
                        [&] { return dongle.interface->submit_bulk_out(dongle.bulk_out, packet); });
}

// This bypasses collector_send: it neither checks nor sets the stall flag, ignores cancel and
// collector_stop, and allows 300 ms. A close can therefore still go out after those are set.
std::expected<void, std::string> send_disconnect_packet(HciDongle& dongle,
                                                        std::span<const std::uint8_t> packet) {
  Clock& clock = *dongle.clock;
  auto transfer =
      dongle.interface->submit_control_out(dongle.recipient, 0, 0, dongle.interface_number, packet);
  if (!transfer) return std::unexpected(fill_message(ble_msg::kDisconnectFailed, transfer.error().text));
  const auto done =
      wait_out_transfer(**transfer, {dongle.reader_stop.get()}, clock.now_ms() + kDisconnectSendMs, clock);
  if (!done) return std::unexpected(std::string(ble_msg::kDisconnectTimedOut));
  if (!done->has_value())
    return std::unexpected(fill_message(ble_msg::kDisconnectFailed, usb_transfer_error_text(done->error())));
  return {};
}

HciResult run_hci_command(HciDongle& dongle, std::span<const std::uint8_t> packet, std::uint64_t timeout_ms,
                          const std::atomic<bool>& cancel, Deadline deadline) {
  // At least three bytes are needed: two for the opcode and one for the length.
  if (packet.size() <= 2) return std::unexpected(std::string(ble_msg::kCommandTooShort));
  Clock& clock = *dongle.clock;
  const std::uint16_t opcode = packet_opcode(packet);
  // The wait ends at timeout_ms or the deadline, whichever comes first. It starts before the send,
  // so the send's time counts against it.
  std::uint64_t wait_until = clock.now_ms() + timeout_ms;
  if (deadline) wait_until = std::min(wait_until, *deadline);
  if (auto sent = send_hci_command_packet(dongle, packet, cancel, deadline); !sent)
    return std::unexpected(sent.error());
  while (true) {
    const std::uint64_t now = clock.now_ms();
    if (now >= wait_until) return std::unexpected(fill_message(ble_msg::kCommandTimedOut, hex4(opcode)));
    if (dongle.stopping() || cancel.load()) return std::unexpected(std::string(ble_msg::kOperationCancelled));
    std::optional<Packet> event;
    const auto status =
        receive_within(*dongle.events, clock, std::min(wait_until - now, kCommandWaitSliceMs), event);
    if (status == ReceiveStatus::Closed) return std::unexpected(std::string(ble_msg::kDongleDisconnected));
    if (status == ReceiveStatus::Empty) continue;
    const Packet& e = *event;
    // Command Complete carries code 0x0E, length, credits and the opcode in bytes 3-4, with return
    // parameters from byte 5. Other events, Command Status included, are consumed and dropped.
    // Example: 0E 04 01 0D 20 00 returns {00}.
    if (e.size() > 5 && e[0] == 0x0E && (e[3] | e[4] << 8) == opcode)
      return std::vector<std::uint8_t>(e.begin() + 5, e.end());
  }
}

HciResult hci_command(HciDongle& dongle, std::uint16_t opcode, std::span<const std::uint8_t> params,
                      std::uint64_t timeout_ms, const std::atomic<bool>& cancel, Deadline deadline) {
  const auto packet = build_hci_command(opcode, params);
  return run_hci_command(dongle, packet, timeout_ms, cancel, deadline);
}

std::expected<KeptEvents, std::string> hci_command_keep_events(
    HciDongle& dongle, std::uint16_t opcode, std::span<const std::uint8_t> params, std::uint64_t wait_ms,
    std::vector<std::vector<std::uint8_t>>* events_on_failure) {
  const auto packet = build_hci_command(opcode, params);
  // Sent like a disconnect, so it runs even after the caller cancelled; a send failure returns
  // before `events_on_failure` is written.
  if (auto sent = send_disconnect_packet(dongle, packet); !sent) return std::unexpected(sent.error());
  Clock& clock = *dongle.clock;
  const std::uint64_t until = clock.now_ms() + wait_ms;
  KeptEvents kept;
  while (true) {
    const std::uint64_t now = clock.now_ms();
    // Only the reader stop flag and the time limit end this loop; either hands the events gathered
    // so far to the caller.
    if (now >= until || dongle.reader_stop->load()) {
      if (events_on_failure != nullptr) *events_on_failure = std::move(kept.events);
      return std::unexpected(fill_message(ble_msg::kCloseCommandTimedOut, hex4(opcode)));
    }
    std::optional<Packet> event;
    const auto status =
        receive_within(*dongle.events, clock, std::min(until - now, kKeepEventsSliceMs), event);
    if (status == ReceiveStatus::Closed) {
      if (events_on_failure != nullptr) *events_on_failure = std::move(kept.events);
      return std::unexpected(std::string(ble_msg::kDongleDisconnected));
    }
    if (status == ReceiveStatus::Empty) continue;
    Packet& e = *event;
    if (e.size() > 5 && e[0] == 0x0E && (e[3] | e[4] << 8) == opcode) {
      kept.returned.assign(e.begin() + 5, e.end());
      return kept;
    }
    // Events other than this Command Complete are kept in arrival order rather than dropped.
    kept.events.push_back(std::move(e));
  }
}

}  // namespace zx
