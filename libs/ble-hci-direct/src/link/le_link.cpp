/*
 * Opens an LE link to one peer. It resets the ATT MTU, empties both channels and sends LE Create
 * Connection, then reads events until a connection complete for that peer arrives, disconnecting
 * links to any other peer. On timeout or cancel it sends Create Connection Cancel and disconnects
 * any link that still came up.
 */
#include "link/le_link.hpp"

#include <algorithm>

#include "hci/hci_wait.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

constexpr std::uint16_t kLeCreateConnection = 0x200D;
constexpr std::uint16_t kLeCreateConnectionCancel = 0x200E;
constexpr std::uint16_t kLeConnectionUpdate = 0x2013;
constexpr std::uint16_t kDisconnect = 0x0406;
constexpr std::uint64_t kConnectSliceMs = 80;
constexpr std::uint64_t kCancelWaitMs = 500;
constexpr std::uint64_t kGraceMs = 300;
constexpr std::uint64_t kGraceSliceMs = 40;
constexpr std::uint8_t kStatusCancelled = 0x02;

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void drain(PacketChannel& channel) {
  while (channel.try_receive()) {
  }
}

}  // namespace

// Subevent 0x01 needs 14 bytes; 0x0A and 0x29 need 26. All three keep status at 3, handle at 4-5,
// address type at 7 and address at 8-13.
std::optional<ConnectionComplete> parse_connection_complete(std::span<const std::uint8_t> event) {
  if (event.size() < 3 || event[0] != 0x3E) return std::nullopt;
  const std::uint8_t sub = event[2];
  const std::size_t need = sub == 0x01 ? 14 : (sub == 0x0A || sub == 0x29) ? 26 : 0;
  if (need == 0 || event.size() < need) return std::nullopt;
  ConnectionComplete c;
  c.status = event[3];
  c.handle = static_cast<std::uint16_t>((event[4] | event[5] << 8) & 0x0FFF);
  c.peer_address_type = event[7];
  // Little-endian, so byte 13 ends up most significant. Example: bytes 11 22 33 44 55 66 give
  // 0x665544332211.
  for (int i = 5; i >= 0; --i) c.peer_address = c.peer_address << 8 | event[8 + static_cast<std::size_t>(i)];
  return c;
}

std::vector<std::uint8_t> create_connection_params(std::uint64_t peer_address, std::uint8_t peer_type) {
  std::vector<std::uint8_t> p;
  put16(p, 0x0060);   // scan interval 60 ms
  put16(p, 0x0030);   // scan window 30 ms
  p.push_back(0x00);  // the peer below, not the accept list
  p.push_back(peer_type);
  for (int i = 0; i < 6; ++i) p.push_back(static_cast<std::uint8_t>(peer_address >> (8 * i)));
  p.push_back(0x00);  // own public address
  put16(p, 6);        // 7.5 ms
  put16(p, 12);       // 15 ms
  // Peripheral latency 0; the two zeros after the timeout are the connection event lengths.
  put16(p, 0);
  put16(p, 200);  // 2 s
  put16(p, 0);
  put16(p, 0);
  return p;
}

// Interval 6 up to max_interval, latency 0, timeout 2 s; the handle is written unmasked.
std::vector<std::uint8_t> build_connection_update(std::uint16_t handle, std::uint16_t max_interval) {
  std::vector<std::uint8_t> p;
  put16(p, handle);
  put16(p, 6);
  put16(p, max_interval);
  put16(p, 0);
  put16(p, 200);
  put16(p, 0);
  put16(p, 0);
  return build_hci_command(kLeConnectionUpdate, p);
}

// Reason 0x13 ends the link; the result is ignored and no Disconnection Complete is awaited.
void disconnect_link(HciDongle& dongle, std::uint16_t handle) {
  const std::vector<std::uint8_t> params{static_cast<std::uint8_t>(handle),
                                         static_cast<std::uint8_t>((handle >> 8) & 0x0F), 0x13};
  (void)send_disconnect_packet(dongle, build_hci_command(kDisconnect, params));
}

std::expected<std::uint16_t, std::string> create_le_connection(HciDongle& dongle, std::uint64_t peer_address,
                                                               std::uint8_t peer_type,
                                                               const std::atomic<bool>& cancel,
                                                               Deadline deadline) {
  Clock& clock = *dongle.clock;
  dongle.att_mtu->store(kDefaultAttMtu);
  // Drops queued items so an older connection complete is not taken for this attempt.
  drain(*dongle.events);
  drain(*dongle.acl);
  std::uint64_t attempt_until = clock.now_ms() + kConnectAttemptMs;
  if (deadline) attempt_until = std::min(attempt_until, *deadline);
  const auto command =
      build_hci_command(kLeCreateConnection, create_connection_params(peer_address, peer_type));
  if (auto sent = send_hci_command_packet(dongle, command, cancel, attempt_until); !sent)
    return std::unexpected(sent.error());

  std::string_view failure = ble_msg::kConnectTimedOut;
  while (true) {
    const std::uint64_t now = clock.now_ms();
    if (now >= attempt_until) break;
    if (dongle.stopping() || cancel.load()) {
      failure = ble_msg::kConnectCancelled;
      break;
    }
    std::optional<Packet> event;
    const auto got =
        receive_within(*dongle.events, clock, std::min(kConnectSliceMs, attempt_until - now), event);
    if (got == ReceiveStatus::Closed) return std::unexpected(std::string(ble_msg::kUsbDongleGone));
    if (got == ReceiveStatus::Empty) continue;
    const auto done = parse_connection_complete(*event);
    if (!done) continue;
    const bool wanted_address = done->peer_address == peer_address;
    if (done->status == 0x00) {
      // The low bit separates public from random, so identity types 2 and 3 match 0 and 1.
      if (wanted_address && (done->peer_address_type & 1) == (peer_type & 1)) return done->handle;
      disconnect_link(dongle, done->handle);  // the controller connected something else
      continue;
    }
    // Failures naming another nonzero peer are ignored.
    if (wanted_address || done->peer_address == 0)
      return std::unexpected(fill_message(ble_msg::kConnectFailed, hex2(done->status)));
  }

  // Cancel the attempt; a link that came up meanwhile is not wanted any more.
  std::vector<Packet> meanwhile;
  // This runs even when cancelled. If the cancel cannot be sent, `meanwhile` stays empty.
  if (auto kept = hci_command_keep_events(dongle, kLeCreateConnectionCancel, {}, kCancelWaitMs, &meanwhile))
    meanwhile = std::move(kept->events);
  for (const auto& e : meanwhile)
    if (auto c = parse_connection_complete(e); c && c->status == 0x00) disconnect_link(dongle, c->handle);
  // Status 0x02 means the cancel took effect; status 0 means a link came up first and is torn
  // down. Either ends the grace wait.
  const std::uint64_t grace_until = clock.now_ms() + kGraceMs;
  while (true) {
    const std::uint64_t now = clock.now_ms();
    if (now >= grace_until) break;
    std::optional<Packet> event;
    const auto got = receive_within(*dongle.events, clock, std::min(kGraceSliceMs, grace_until - now), event);
    if (got == ReceiveStatus::Closed) break;
    if (got == ReceiveStatus::Empty) continue;
    const auto c = parse_connection_complete(*event);
    if (!c) continue;
    if (c->status == kStatusCancelled) break;
    if (c->status == 0x00) {
      disconnect_link(dongle, c->handle);
      break;
    }
  }
  return std::unexpected(std::string(failure));
}

}  // namespace zx
