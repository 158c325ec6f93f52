/*
 * Runs the two USB reader loops of a dongle: HCI events from the interrupt endpoint and ACL data
 * from the bulk endpoint, each pushed into its channel. ACL transfers go through
 * parse_acl_transfer, which splits them into HCI packets and rejoins L2CAP frames across transfers
 * from per-handle partial state. Each rebuilt frame is checked by plan_acl_answer, and each event
 * by plan_event_answer. Requests that need a reply are answered in the reader thread before the
 * packet is delivered, and each answer is logged with whether it was sent.
 */
#include "hci/hci_readers.hpp"

#include <algorithm>
#include <bit>

#include "hci/hci_send.hpp"
#include "hci/hci_wait.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::size_t kEventTransferBytes = 260;
constexpr std::size_t kAclTransferBytes = 512;
constexpr std::uint32_t kAnomalyLinesInFull = 60;
constexpr std::uint16_t kCidAtt = 0x0004;
constexpr std::uint16_t kCidSignal = 0x0005;
constexpr std::uint16_t kCidSmp = 0x0006;
// ACL header, L2CAP header and the SMP code: all a log may show of a pairing PDU (the rest are keys).
constexpr std::size_t kSmpVisibleBytes = 9;

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

std::string num(std::size_t v) {
  return std::to_string(v);
}

}  // namespace

AclTransferParse parse_acl_transfer(AclReassembly& state, std::span<const std::uint8_t> transfer) {
  AclTransferParse out;
  // Each anomaly counts; past the first 60 only powers of two are written, as the summary line. The line
  // itself is only formatted when it is written.
  auto note = [&](auto&& make_line) {
    if (state.anomalies < UINT32_MAX) ++state.anomalies;
    if (state.anomalies <= kAnomalyLinesInFull) {
      out.lines.push_back(make_line());
    } else if (std::has_single_bit(state.anomalies)) {
      out.lines.push_back(fill_message(ble_msg::kLogAnomaliesSoFar, num(state.anomalies)));
    }
  };
  std::size_t pos = 0;
  std::size_t index = 0;
  // Each HCI ACL packet needs a 4-byte header (handle with flags, then data length); fewer bytes
  // left end the loop and are reported as stray.
  while (transfer.size() - pos >= 4) {
    const std::uint16_t word = le16(transfer, pos);
    // The low 12 bits are the connection handle and bits 12-13 the packet boundary flag, where 1
    // marks a continuation fragment.
    const std::uint16_t handle = word & 0x0FFF;
    const unsigned pb = (word >> 12) & 0x3;
    const std::size_t hci_len = le16(transfer, pos + 2);
    const std::size_t avail = transfer.size() - pos - 4;
    // A header length beyond the end of the transfer is clipped to what arrived.
    const std::size_t take = std::min(avail, hci_len);
    const auto body = transfer.subspan(pos + 4, take);
    // A transfer that is exactly one whole packet is normal and not logged; any other shape counts
    // as an anomaly.
    if (!(index == 0 && hci_len == avail)) {
      std::size_t shown = 16;
      // Pairing PDUs carry keys: show nothing past their code.
      if (pb == 1) {
        auto it = state.partials.find(handle);
        // A continuation has no L2CAP header, so its channel comes from the stored partial and
        // only the 4-byte ACL header is shown.
        if (it != state.partials.end() && it->second.channel_id == kCidSmp) shown = 4;
      } else if (take >= 4 && le16(body, 2) == kCidSmp) {
        shown = std::min(shown, kSmpVisibleBytes);
      }
      note([&] {
        return fill_message(ble_msg::kLogAclPacket,
                            {num(index), num(transfer.size()), num(pb), num(hci_len), num(avail),
                             hex_preview(transfer.subspan(pos, take + 4), shown)});
      });
    }
    if (pb == 1) {
      auto it = state.partials.find(handle);
      if (it == state.partials.end()) {
        note([&] { return fill_message(ble_msg::kLogOrphanContinuation, num(take)); });
      } else {
        AclPartial& partial = it->second;
        partial.bytes.insert(partial.bytes.end(), body.begin(), body.end());
        note([&] {
          return fill_message(ble_msg::kLogContinuation,
                              {num(take), num(partial.bytes.size()), num(partial.expected)});
        });
        // Bytes past the L2CAP length are dropped when the frame is rebuilt.
        if (partial.bytes.size() >= partial.expected) {
          const std::size_t keep = std::min(partial.bytes.size(), partial.expected);
          out.packets.push_back(rebuild_acl_packet(handle, std::span(partial.bytes).first(keep)));
          state.partials.erase(it);
        }
      }
    } else {
      // A new start on a handle abandons that handle's unfinished frame.
      if (auto it = state.partials.find(handle); it != state.partials.end()) {
        note([&] {
          return fill_message(ble_msg::kLogStartBeforeComplete,
                              {num(it->second.bytes.size()), num(it->second.expected)});
        });
        state.partials.erase(it);
      }
      if (take < 4) {
        // A start too short for an L2CAP header is dropped, and an empty one is dropped without a
        // note.
        if (take > 0) note([&] { return fill_message(ble_msg::kLogShortStart, num(take)); });
      } else {
        // The L2CAP length plus its 4-byte header. Example: a 23-byte first fragment whose length
        // field is 40 expects 44, so it is stored and a later 21-byte continuation completes it.
        const std::size_t expected = static_cast<std::size_t>(le16(body, 0)) + 4;
        const std::uint16_t cid = le16(body, 2);
        if (take < expected) {
          note([&] {
            return fill_message(ble_msg::kLogStartFragment, {num(take), num(expected), hex4(cid)});
          });
          state.partials[handle] = AclPartial{{body.begin(), body.end()}, expected, cid};
        } else {
          out.packets.push_back(rebuild_acl_packet(handle, body.first(expected)));
        }
      }
    }
    pos += 4 + take;
    ++index;
  }
  const std::size_t left = transfer.size() - pos;
  if (left >= 1 && left <= 3) note([&] { return fill_message(ble_msg::kLogStrayBytes, num(left)); });
  return out;
}

// Offsets into a whole rebuilt frame: 0-1 handle and flags, 6-7 the channel id, 8 the first
// payload byte.
std::optional<AclAnswer> plan_acl_answer(std::span<const std::uint8_t> packet) {
  if (packet.size() < 8) return std::nullopt;
  const std::uint16_t handle = le16(packet, 0) & 0x0FFF;
  const std::uint16_t cid = le16(packet, 6);
  AclAnswer answer;
  answer.handle = handle;
  answer.channel_id = cid;
  if (cid == kCidSignal && packet.size() > 9) {
    const std::uint8_t code = packet[8];
    const std::uint8_t id = packet[9];
    answer.request_opcode = code;
    answer.request_preview = hex_preview(packet.subspan(8), 12);
    // These signalling requests are refused with a Command Reject carrying the request's id and
    // reason 0 (command not understood).
    if (code == 0x06 || code == 0x14 || code == 0x17 || code == 0x19) {
      answer.reply = {0x01, id, 0x02, 0x00, 0x00, 0x00};
      return answer;
    }
    // Connection Parameter Update Request: its four values sit at offsets 12 to 19, so 20 bytes
    // are needed.
    if (code == 0x12 && packet.size() >= 20) {
      const std::uint16_t imin = le16(packet, 12);
      const std::uint16_t imax = le16(packet, 14);
      const std::uint16_t latency = le16(packet, 16);
      const std::uint16_t timeout = le16(packet, 18);
      const bool ok = conn_params_acceptable(imin, imax, latency, timeout);
      // Connection Parameter Update Response with result 0 (accepted) or 1 (rejected).
      answer.reply = {0x13, id, 0x02, 0x00, static_cast<std::uint8_t>(ok ? 0 : 1), 0x00};
      if (ok) {
        std::vector<std::uint8_t> params;
        // Only on acceptance is the controller asked for an LE Connection Update with both
        // interval bounds set to the requested minimum and zero connection event lengths.
        for (const std::uint16_t v :
             {handle, imin, imin, latency, timeout, std::uint16_t{0}, std::uint16_t{0}})
          put16(params, v);
        answer.hci_update = build_hci_command(0x2013, params);
      }
      return answer;
    }
    return std::nullopt;
  }
  // ATT requests from the remote get fixed answers: discovery finds nothing, reads and writes get
  // an invalid-handle error, and a few are unsupported; other opcodes get no answer.
  if (cid == kCidAtt && packet.size() > 8) {
    const std::uint8_t op = packet[8];
    const std::uint16_t att_handle = packet.size() >= 11 ? le16(packet, 9) : 0;
    answer.request_opcode = op;
    answer.request_preview = hex_preview(packet.subspan(8), 12);
    auto error = [&](std::uint16_t h, std::uint8_t code) {
      answer.reply = {0x01, op, static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), code};
    };
    switch (op) {
      case 0x02:
        // Exchange MTU: the answer offers 247, and the remote's value clamped to 23..247 becomes
        // the new MTU.
        answer.reply = {0x03, 0xF7, 0x00};
        if (packet.size() >= 11) answer.mtu = std::clamp<std::uint16_t>(att_handle, 23, 247);
        break;
      case 0x04:
      case 0x06:
      case 0x08:
      case 0x10:
        error(att_handle, 0x0A);
        break;
      case 0x0A:
      case 0x0C:
      case 0x12:
      case 0x16:
        error(att_handle, 0x01);
        break;
      case 0x0E:
      case 0x18:
      case 0x20:
        error(0, 0x06);
        break;
      case 0x1D:
        // An indication is confirmed so the remote can send the next one.
        answer.reply = {0x1E};
        break;
      default:
        return std::nullopt;
    }
    return answer;
  }
  return std::nullopt;
}

std::string acl_answer_line(const AclAnswer& answer, bool sent, std::optional<bool> update) {
  const std::string sent_text = sent ? "true" : "false";
  if (answer.channel_id == kCidSignal) {
    const std::string update_text = !update ? "None" : (*update ? "Some(true)" : "Some(false)");
    return fill_message(ble_msg::kLogSignalAnswered,
                        {answer.request_preview, hex_preview(answer.reply, 6), sent_text, update_text});
  }
  return fill_message(ble_msg::kLogAttAnswered, {hex2(answer.request_opcode), answer.request_preview,
                                                 hex2(answer.reply.at(0)), sent_text});
}

// Handles the LE Remote Connection Parameter Request event (meta event 0x3E, subevent 0x06), which
// needs 13 bytes. An acceptable request is taken with the maximum interval lowered to the minimum,
// and any other is refused by the negative reply with reason 0x3B.
std::optional<EventAnswer> plan_event_answer(std::span<const std::uint8_t> e) {
  if (e.size() < 13 || e[0] != 0x3E || e[2] != 0x06) return std::nullopt;
  // The handle is 12 bits, so the top nibble of e[4] is masked off.
  const auto handle = static_cast<std::uint16_t>(e[3] | (e[4] & 0x0F) << 8);
  const std::uint16_t imin = le16(e, 5);
  const std::uint16_t imax = le16(e, 7);
  const std::uint16_t latency = le16(e, 9);
  const std::uint16_t timeout = le16(e, 11);
  std::vector<std::uint8_t> params;
  EventAnswer answer;
  if (conn_params_acceptable(imin, imax, latency, timeout)) {
    for (const std::uint16_t v : {handle, imin, imin, latency, timeout, std::uint16_t{0}, std::uint16_t{0}})
      put16(params, v);
    answer.command = build_hci_command(0x2020, params);
  } else {
    put16(params, handle);
    params.push_back(0x3B);
    answer.command = build_hci_command(0x2021, params);
  }
  answer.request_preview = hex_preview(e.subspan(3, 10), 10);
  return answer;
}

// Number of Completed Packets events (code 0x13) stay in the reader; every other non-empty event
// is delivered.
bool event_is_delivered(std::span<const std::uint8_t> event) {
  return !event.empty() && event[0] != 0x13;
}

// Exits when stop is set, a transfer cannot be submitted, or polling fails or ends; the channel is
// then closed so waiting receivers see the end.
void read_hci_events(ReaderContext c) {
  Clock& clock = *c.clock;
  while (!c.stop->load()) {
    auto transfer = c.interface->submit_interrupt_in(c.in_endpoint, kEventTransferBytes);
    if (!transfer) break;
    auto done = poll_usb_transfer(**transfer, *c.stop, clock);
    if (!done || !done->has_value()) break;
    Packet event = std::move(**done);
    transfer->reset();
    if (event.empty()) continue;
    // Answered here before delivery, so the controller gets its reply without waiting for a
    // consumer to read the event.
    if (auto answer = plan_event_answer(event)) {
      const bool sent =
          submit_hci_command(*c.interface, c.recipient, c.interface_number, answer->command, *c.stop, clock);
      append_ble_log(c.log_path, fill_message(ble_msg::kLogConnParamAnswered,
                                              {answer->request_preview, sent ? "true" : "false"}));
    }
    if (event_is_delivered(event)) deliver(*c.channel, std::move(event), *c.stop, clock);
  }
  c.channel->close();
  clock.leave();
}

void read_acl_packets(ReaderContext c) {
  Clock& clock = *c.clock;
  // Kept across transfers so a frame split over several transfers is rejoined.
  AclReassembly state;
  while (!c.stop->load()) {
    auto transfer = c.interface->submit_bulk_in(c.in_endpoint, kAclTransferBytes);
    if (!transfer) break;
    auto done = poll_usb_transfer(**transfer, *c.stop, clock);
    if (!done || !done->has_value()) break;
    const Packet bytes = std::move(**done);
    transfer->reset();
    if (bytes.empty()) continue;
    AclTransferParse parsed = parse_acl_transfer(state, bytes);
    for (const auto& line : parsed.lines) append_ble_log(c.log_path, line);
    for (auto& packet : parsed.packets) {
      if (auto answer = plan_acl_answer(packet)) {
        const bool sent = send_acl_reply(*c.interface, c.bulk_out, answer->handle, answer->channel_id,
                                         answer->reply, *c.stop, clock);
        std::optional<bool> update;
        if (answer->hci_update)
          update = submit_hci_command(*c.interface, c.recipient, c.interface_number, *answer->hci_update,
                                      *c.stop, clock);
        // The new MTU is recorded only if the MTU response went out.
        if (sent && answer->mtu) c.att_mtu->store(*answer->mtu);
        append_ble_log(c.log_path, acl_answer_line(*answer, sent, update));
      }
      // Answered packets are still delivered to the channel.
      deliver(*c.channel, std::move(packet), *c.stop, clock);
    }
  }
  c.channel->close();
  clock.leave();
}

}  // namespace zx
