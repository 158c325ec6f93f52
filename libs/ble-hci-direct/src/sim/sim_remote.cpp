/*
 * A scripted BLE peripheral that sits behind a SimController as its SimPeer. SimGattBuilder lays
 * out attribute databases with handles numbered from 1 in build order, and the database functions
 * compose them into fixed layouts. Forwarded HCI commands drive scanning, connection, cancel and
 * encryption. ACL packets on the link handle go to an SMP responder for legacy pairing (c1/s1) or
 * to an ATT server over the database. Replies either go into the caller's SimPeerOutput at once or
 * wait, stamped with clock time, in due_events_ or due_notifications_ until poll releases them.
 */
#include "sim/sim_remote.hpp"

#include <algorithm>

namespace zx::testing {

namespace {

// Writes the low byte first, the order every multi-byte field in these HCI, L2CAP, ATT and SMP
// packets uses.
void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Callers check the packet size before calling, because `at + 1` must be in range.
std::uint16_t get16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// ATT Error Response: opcode 0x01, the opcode of the failing request, the handle, then the error
// code, five bytes in all.
Bytes att_error(std::uint8_t request, std::uint16_t handle, std::uint8_t code) {
  Bytes e{0x01, request};
  put16(e, handle);
  e.push_back(code);
  return e;
}

// Only these opcodes count as requests in on_att. Anything else, apart from the Write Command that
// is handled first, is dropped without an answer or a count.
bool is_att_request(std::uint8_t op) {
  static const std::set<std::uint8_t> kRequests{0x02, 0x04, 0x06, 0x08, 0x0A, 0x0C,
                                                0x0E, 0x10, 0x12, 0x16, 0x18};
  return kRequests.contains(op);
}

}  // namespace

Bytes uuid16(std::uint16_t uuid) {
  return {static_cast<std::uint8_t>(uuid), static_cast<std::uint8_t>(uuid >> 8)};
}

// Only byte 12 varies, so atv_uuid(0x01) through atv_uuid(0x04) give 128-bit UUIDs that differ in
// that single byte.
Bytes atv_uuid(std::uint8_t n) {
  return {0x64, 0xB6, 0x17, 0xF6, 0x01, 0xAF, 0x7D, 0xBC, 0x05, 0x4F, 0x21, 0x5A, n, 0x00, 0x5E, 0xAB};
}

// A handle is always the attribute's position plus one, so handles run 1, 2, 3… with no gaps. A
// service is a 0x2800 declaration whose value is the service UUID.
SimGattBuilder& SimGattBuilder::service(const Bytes& uuid) {
  attributes_.push_back({static_cast<std::uint16_t>(attributes_.size() + 1), uuid16(0x2800), uuid});
  return *this;
}

SimGattBuilder& SimGattBuilder::service16(std::uint16_t uuid) {
  return service(uuid16(uuid));
}

// Takes two handles: the 0x2803 declaration (properties, value handle, UUID) and then the value.
// On an empty builder the declaration is 1 with bytes {properties, 0x02, 0x00, uuid…}, the value
// is 2, and 2 is returned.
std::uint16_t SimGattBuilder::characteristic(const Bytes& uuid, std::uint8_t properties, Bytes value) {
  const auto decl = static_cast<std::uint16_t>(attributes_.size() + 1);
  Bytes declaration{properties};
  put16(declaration, static_cast<std::uint16_t>(decl + 1));
  declaration.insert(declaration.end(), uuid.begin(), uuid.end());
  attributes_.push_back({decl, uuid16(0x2803), declaration});
  attributes_.push_back({static_cast<std::uint16_t>(decl + 1), uuid, std::move(value)});
  return static_cast<std::uint16_t>(decl + 1);
}

std::uint16_t SimGattBuilder::characteristic16(std::uint16_t uuid, std::uint8_t properties, Bytes value) {
  return characteristic(uuid16(uuid), properties, std::move(value));
}

// A descriptor belongs to the characteristic before it by position only.
std::uint16_t SimGattBuilder::descriptor16(std::uint16_t type, Bytes value) {
  const auto handle = static_cast<std::uint16_t>(attributes_.size() + 1);
  attributes_.push_back({handle, uuid16(type), std::move(value)});
  return handle;
}

// Input reports (type 1) get properties 0x12 (read, notify); other types get 0x0E (read, write
// without response, write). The optional Report Reference {id, type} comes after the cccd() calls,
// and the value handle is returned.
std::uint16_t SimGattBuilder::report(std::optional<std::uint8_t> id, std::uint8_t type, int cccds) {
  const std::uint16_t value = characteristic16(0x2A4D, type == 1 ? 0x12 : 0x0E, Bytes{0x00});
  for (int i = 0; i < cccds; ++i) cccd();
  if (id) descriptor16(0x2908, Bytes{*id, type});
  return value;
}

// With long_map, 9 + 20×8 + 1 = 170 bytes go on top of the 50 base bytes, giving 220. A single
// Read then returns at most mtu − 1 of them, and the rest need Read Blob offsets.
Bytes sim_report_map(bool long_map) {
  Bytes map{
      0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,  // keyboard, report 1
      0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x15, 0x00, 0x25, 0x65, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00, 0xC0,
      0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02,  // consumer control, report 2
      0x19, 0x00, 0x2A, 0x9C, 0x02, 0x15, 0x00, 0x26, 0x9C, 0x02, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
  };
  if (long_map) {
    // A vendor collection of many feature items pads the map past one MTU.
    const Bytes vendor{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x09};
    map.insert(map.end(), vendor.begin(), vendor.end());
    for (int i = 0; i < 20; ++i) {
      const Bytes item{0x09, static_cast<std::uint8_t>(0x10 + i), 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02};
      map.insert(map.end(), item.begin(), item.end());
    }
    map.push_back(0xC0);
  }
  return map;
}

namespace {

// Every database starts with service 0x1800 at handle 1, its characteristic at 2–3 and service
// 0x1801 at 4, so later services begin at 5.
SimGattBuilder common_start() {
  SimGattBuilder b;
  b.service16(0x1800);
  b.characteristic16(0x2A00, 0x02, Bytes{'R', 'e', 'm', 'o', 't', 'e'});
  b.service16(0x1801);
  return b;
}

// After common_start, the HID service is at 5 and report 1's value lands at handle 11.
void add_hid(SimGattBuilder& b, bool long_map = false) {
  b.service16(0x1812);
  b.characteristic16(0x2A4A, 0x02, Bytes{0x11, 0x01, 0x00, 0x02});
  b.characteristic16(0x2A4B, 0x02, sim_report_map(long_map));
  b.report(1, 1, 1);
  b.report(2, 1, 1);
}

void add_device_info(SimGattBuilder& b) {
  b.service16(0x180A);
  b.characteristic16(0x2A26, 0x02, Bytes{'F', 'W', '1', '.', '0', 0x00});
  b.characteristic16(0x2A50, 0x02, Bytes{0x02, 0x8A, 0x24, 0x01, 0x00, 0x10, 0x01});
}

void add_battery(SimGattBuilder& b, std::uint8_t level) {
  b.service16(0x180F);
  b.characteristic16(0x2A19, 0x12, Bytes{level});
  b.cccd();
}

}  // namespace

// The dongle host uses this layout.
std::vector<SimAttribute> keys_only_database() {
  auto b = common_start();
  add_hid(b);
  add_device_info(b);
  add_battery(b, 85);
  return b.build();
}

std::vector<SimAttribute> no_pnp_database() {
  auto b = common_start();
  add_hid(b);
  add_battery(b, 85);
  return b.build();
}

std::vector<SimAttribute> atv_voice_database() {
  auto b = common_start();
  add_hid(b);
  add_device_info(b);
  add_battery(b, 85);
  b.service(atv_uuid(0x01));
  b.characteristic(atv_uuid(0x02), 0x0C);
  b.characteristic(atv_uuid(0x03), 0x10);
  b.cccd();
  b.characteristic(atv_uuid(0x04), 0x10);
  b.cccd();
  // A vendor service of another kind: not visited for a voice remote.
  b.service(Bytes(16, 0x77));
  b.characteristic16(0xFFF1, 0x10);
  b.cccd();
  return b.build();
}

// Reports 0xF8 and 0xFC are input reports with notify. Report 0xFB is type 2 with no cccd() and
// properties 0x0E.
std::vector<SimAttribute> fiber0d_database() {
  // The vendor voice receiver's map: keyboard 1, consumer 2, vendor 0xF8 and 0xFC of 20 bytes, 0xF9.
  const Bytes map{0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                  0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
                  0x81, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x19, 0x00, 0x2A,
                  0xFF, 0x00, 0x81, 0x00, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15,
                  0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81,
                  0x00, 0xC0, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0xF8, 0x15, 0x00, 0x26,
                  0xFF, 0x00, 0x75, 0x08, 0x95, 0x14, 0x09, 0x01, 0x81, 0x02, 0x85, 0xFC, 0x95, 0x14,
                  0x09, 0x02, 0x81, 0x02, 0x85, 0xF9, 0x95, 0x01, 0x09, 0x03, 0x81, 0x02, 0xC0};
  auto b = common_start();
  b.service16(0x1812);
  b.characteristic16(0x2A4A, 0x02, Bytes{0x11, 0x01, 0x00, 0x02});
  b.characteristic16(0x2A4B, 0x02, map);
  b.report(1, 1, 1);
  b.report(2, 1, 1);
  b.report(0xF8, 1, 1);
  b.report(0xFC, 1, 1);
  b.report(0xFB, 2, 0);  // the microphone command
  b.service16(0x180A);
  b.characteristic16(0x2A26, 0x02, Bytes{'V', 'R', '_', 'R', 'E', 'M', 'O', 'T', 'E'});
  b.characteristic16(0x2A50, 0x02, Bytes{0x02, 0x8A, 0x24, 0x01, 0x00, 0x10, 0x01});
  return b.build();
}

std::vector<SimAttribute> msbc_database() {
  auto b = common_start();
  add_hid(b);
  // Type 3 reports also get 0x0E, because only type 1 is given notify.
  for (std::uint8_t id = 5; id <= 8; ++id) b.report(id, 3, 1);
  add_battery(b, 60);
  return b.build();
}

// There is no 0x2A4A characteristic, and the report has no Report Reference, so
// report_value_handle returns 0 for every id.
std::vector<SimAttribute> no_report_reference_database() {
  auto b = common_start();
  b.service16(0x1812);
  b.characteristic16(0x2A4B, 0x02, sim_report_map());
  b.report(std::nullopt, 1, 1);
  return b.build();
}

// Two output reports share id 0xFB, so they differ only by handle.
std::vector<SimAttribute> two_command_outputs_database() {
  auto b = common_start();
  add_hid(b);
  b.report(0xFB, 2, 0);
  b.report(0xFB, 2, 0);
  return b.build();
}

// The 0x2A26 value has no terminator. The 0x2A28 value has a leading space, a newline and a
// trailing zero byte.
std::vector<SimAttribute> two_revisions_database() {
  auto b = common_start();
  add_hid(b);
  b.service16(0x180A);
  b.characteristic16(0x2A26, 0x02, Bytes{'F', 'W', '9'});
  b.characteristic16(0x2A28, 0x02, Bytes{' ', 'S', 'W', '2', '.', '1', '\n', 0x00});
  return b.build();
}

std::vector<SimAttribute> long_report_map_database() {
  auto b = common_start();
  add_hid(b, true);
  add_device_info(b);
  return b.build();
}

// These opcodes get Command Status instead of the default Command Complete. The remote's own
// answers arrive later, through on_command's out or through poll.
std::shared_ptr<SimRemote> SimRemote::attach(SimController& controller, Clock& clock) {
  auto remote = std::make_shared<SimRemote>(clock);
  // The controller acknowledges these with Command Status, as a real one does.
  controller.reply(0x200D, SimReply{SimReply::Kind::Status, {}, 0x00});
  controller.reply(0x2019, SimReply{SimReply::Kind::Status, {}, 0x00});
  controller.reply(0x0406, SimReply{SimReply::Kind::Status, {}, 0x00});
  controller.attach_peer(remote);
  return remote;
}

// LE Meta event 0x3E with 0x13 = 19 parameter bytes: subevent 1, status, handle, role, address
// type, the six address bytes low first, interval 12, latency 0, supervision timeout 200, clock
// accuracy 0. Count: 1+1+2+1+1+6+2+2+2+1 = 19.
Bytes SimRemote::connection_complete(std::uint8_t status, std::uint16_t handle, std::uint8_t type,
                                     std::uint64_t peer) const {
  Bytes e{0x3E, 0x13, 0x01, status};
  put16(e, handle);
  e.push_back(0x00);  // central
  e.push_back(type);
  for (int i = 0; i < 6; ++i) e.push_back(static_cast<std::uint8_t>(peer >> (8 * i)));
  put16(e, 12);
  put16(e, 0);
  put16(e, 200);
  e.push_back(0x00);
  return e;
}

// Runs after the controller's own reply. Events that must look immediate go into `out`; events
// that are due later go into due_events_ at now + delay.
void SimRemote::on_command(const Bytes& packet, SimPeerOutput& out) {
  if (packet.size() < 3) return;
  const std::uint16_t opcode = get16(packet, 0);
  const std::uint64_t now = clock_.now_ms();
  // packet[3] is the first parameter after the opcode and length bytes. Only enable = 1 schedules
  // the advertising entries. Disabling the scan does not remove entries that are already queued.
  if (opcode == 0x200C && packet.size() >= 4 && packet[3] == 0x01) {
    for (const auto& [delay, event] : advertising) due_events_.emplace_back(now + delay, event);
  } else if (opcode == 0x200D) {
    connected_ = false;
    // With foreign_first, a successful Connection Complete for handle 0x0041 and a different
    // address is always emitted at once, ahead of the remote's own answer.
    if (foreign_first) out.events.push_back(connection_complete(0x00, 0x0041, 0x00, 0x0A0B0C0D0E0FULL));
    // Accept schedules success on kSimLinkHandle; reported_type can override the address type
    // shown in the event. Error schedules connect_status with handle 0. Any other ConnectAnswer
    // schedules nothing, so the link appears only when the host cancels.
    if (connect == ConnectAnswer::Accept) {
      due_events_.emplace_back(
          now + connect_delay_ms,
          connection_complete(0x00, kSimLinkHandle, reported_type.value_or(address_type), address));
    } else if (connect == ConnectAnswer::Error) {
      due_events_.emplace_back(
          now + connect_delay_ms,
          connection_complete(connect_status, 0x0000, 0x00, error_at_zero_address ? 0 : address));
    }
  } else if (opcode == 0x200E) {
    // Cancel drops every pending event, including advertising reports and a connection still
    // waiting for its delay.
    due_events_.clear();
    if (connect == ConnectAnswer::UpAfterCancel) {
      out.events.push_back(connection_complete(0x00, kSimLinkHandle, address_type, address));
    } else if (connect == ConnectAnswer::UpDuringCancel) {
      out.events.push_back(connection_complete(0x00, kSimLinkHandle, address_type, address));
      // Command Complete: length 4, one packet allowed, opcode 0x200E, status 0, placed after the
      // Connection Complete.
      out.events.push_back({0x0E, 0x04, 0x01, 0x0E, 0x20, 0x00});
    } else {
      // Cancel without a scripted connection yields a Connection Complete with status 0x02 and a
      // zeroed handle and address.
      out.events.push_back(connection_complete(0x02, 0x0000, 0x00, 0));
    }
  } else if (opcode == 0x2019 && packet.size() >= 3 + 28 && answer_encryption) {
    const std::uint16_t handle = get16(packet, 3) & 0x0FFF;
    Block16 key;
    std::copy_n(packet.begin() + 3 + 12, 16, key.begin());
    const Bytes r(packet.begin() + 5, packet.begin() + 13);
    const std::uint16_t e = get16(packet, 13);
    bool good = false;
    // Accepts either the STK from a pairing that just finished or the bonded LTK with matching
    // EDIV and Rand. The bonded case needs knows_bond, which distribute_keys sets.
    if (stk_ && key == *stk_) {
      good = true;
    } else if (knows_bond && key == ltk && e == ediv && std::ranges::equal(r, rand)) {
      good = true;
    }
    const auto lo = static_cast<std::uint8_t>(handle);
    const auto hi = static_cast<std::uint8_t>(handle >> 8);
    // This check comes after the key check, so even a good key gets a Disconnection Complete with
    // reason 0x08 and no Encryption Change.
    if (drop_link_on_encryption) {
      out.events.push_back({0x05, 0x04, 0x00, lo, hi, 0x08});  // connection timeout
      return;
    }
    if (!good) {
      // Encryption Change with status 0x06 (PIN or Key Missing) and encryption off; `encrypted`
      // stays as it was.
      out.events.push_back({0x08, 0x04, 0x06, lo, hi, 0x00});
      return;
    }
    encrypted = true;
    encrypted_with = key;
    out.events.push_back({0x08, 0x04, 0x00, lo, hi, 0x01});
    // The STK is used once. The key distribution PDUs follow the Encryption Change in the same
    // output, and a second Start Encryption with the same STK fails.
    if (stk_) {
      stk_.reset();
      distribute_keys(out);
    }
  }
}

// Subevent 2, one report, event type 0, then address type, address, data length, data and RSSI.
// e[1] is patched to the parameter length at the end: for 4 data bytes the size is 18, so e[1] =
// 16.
Bytes advertising_report(std::uint64_t address, std::uint8_t address_type, const Bytes& data,
                         std::int8_t rssi) {
  Bytes e{0x3E, 0x00, 0x02, 0x01, 0x00, address_type};
  for (int i = 0; i < 6; ++i) e.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  e.push_back(static_cast<std::uint8_t>(data.size()));
  e.insert(e.end(), data.begin(), data.end());
  e.push_back(static_cast<std::uint8_t>(rssi));
  e[1] = static_cast<std::uint8_t>(e.size() - 2);
  return e;
}

Bytes ad_name(std::string_view name, bool complete) {
  Bytes ad;
  ad.reserve(2 + name.size());
  // The AD length counts the type byte: "Remote" gives {7, 0x09, 'R', …}. Type 0x09 is the
  // complete local name and 0x08 the shortened one.
  ad.push_back(static_cast<std::uint8_t>(name.size() + 1));
  ad.push_back(complete ? 0x09 : 0x08);
  ad.insert(ad.end(), name.begin(), name.end());
  return ad;
}

// Complete list of 16-bit service UUIDs holding 0x1812.
Bytes ad_hid_uuid() {
  return {0x03, 0x03, 0x12, 0x18};
}

Bytes ad_appearance(std::uint16_t appearance) {
  return {0x03, 0x19, static_cast<std::uint8_t>(appearance), static_cast<std::uint8_t>(appearance >> 8)};
}

// Every packet goes on kSimLinkHandle with boundary flag 0x2000. The ACL length is payload + 4 and
// the L2CAP length is the payload size. A 3-byte ATT payload gives ACL length 7 and L2CAP length
// 3.
Bytes l2cap_packet(std::uint16_t cid, const Bytes& payload) {
  Bytes p;
  put16(p, static_cast<std::uint16_t>(kSimLinkHandle | 0x2000));
  put16(p, static_cast<std::uint16_t>(payload.size() + 4));
  put16(p, static_cast<std::uint16_t>(payload.size()));
  put16(p, cid);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

Bytes notification_packet(std::uint16_t att_handle, const Bytes& value) {
  Bytes payload{0x1B};
  put16(payload, att_handle);
  payload.insert(payload.end(), value.begin(), value.end());
  // CID 0x0004 is the ATT fixed channel; 0x1B is Handle Value Notification.
  return l2cap_packet(0x0004, payload);
}

// Only the front of each queue is checked, so an entry waits behind any entry queued before it
// with a later time. Events are released before notifications.
void SimRemote::poll(SimPeerOutput& out) {
  const std::uint64_t now = clock_.now_ms();
  while (!due_events_.empty() && due_events_.front().first <= now) {
    out.events.push_back(std::move(due_events_.front().second));
    due_events_.pop_front();
  }
  while (!due_notifications_.empty() && due_notifications_.front().first <= now) {
    send(0x0004, due_notifications_.front().second, out);
    due_notifications_.pop_front();
  }
}

// Walks the database in handle order, remembering the last Report value. The match needs a Report
// Reference of {id, 1}, so output and feature reports and databases without references give 0.
std::uint16_t report_value_handle(const std::vector<SimAttribute>& database, std::uint8_t id) {
  // A Report Reference (0x2908) of this id and type input follows its report's value.
  std::uint16_t last_report = 0;
  for (const SimAttribute& a : database) {
    if (a.type == uuid16(0x2A4D)) last_report = a.handle;
    if (a.type == uuid16(0x2908) && a.value.size() >= 2 && a.value[0] == id && a.value[1] == 1)
      return last_report;
  }
  return 0;
}

// Each payload goes as one ACL packet, whatever its length; nothing is fragmented.
void SimRemote::send(std::uint16_t cid, const Bytes& payload, SimPeerOutput& out) const {
  out.acl.push_back(l2cap_packet(cid, payload));
}

// Needs the 4-byte ACL and 4-byte L2CAP headers, and drops other link handles. The length fields
// are not checked: the payload is the rest of the packet. Only CID 6 (SMP) and CID 4 (ATT) are
// handled.
void SimRemote::on_acl(const Bytes& packet, SimPeerOutput& out) {
  if (packet.size() < 8) return;
  if ((get16(packet, 0) & 0x0FFF) != kSimLinkHandle) return;
  const std::uint16_t cid = get16(packet, 6);
  const Bytes payload(packet.begin() + 8, packet.end());
  if (cid == 0x0006) on_smp(payload, out);
  if (cid == 0x0004) on_att(payload, out);
}

void SimRemote::distribute_keys(SimPeerOutput& out) {
  // pres_[6] is the responder key distribution agreed in the Pairing Response. Bit 0 sends
  // Encryption Information (LTK) and Central Identification (EDIV, Rand), and sets knows_bond so a
  // later encryption with that LTK succeeds.
  if (pres_[6] & 0x01) {
    Bytes enc{0x06};
    enc.insert(enc.end(), ltk.begin(), ltk.end());
    send(0x0006, enc, out);
    Bytes ident{0x07};
    put16(ident, ediv);
    ident.insert(ident.end(), rand.begin(), rand.end());
    send(0x0006, ident, out);
    knows_bond = true;
  }
  // Bit 1 sends Identity Information (IRK) and Identity Address Information, but only when
  // send_identity is set.
  if ((pres_[6] & 0x02) && send_identity) {
    Bytes info{0x08};
    info.insert(info.end(), irk.begin(), irk.end());
    send(0x0006, info, out);
    Bytes addr{0x09, address_type};
    for (int i = 0; i < 6; ++i) addr.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
    send(0x0006, addr, out);
  }
}

void SimRemote::on_smp(const Bytes& pdu, SimPeerOutput& out) {
  // Every PDU is recorded before any check, including empty and unknown ones.
  smp_received.push_back(pdu);
  if (pdu.empty()) return;
  Address6 ra;
  for (std::size_t i = 0; i < 6; ++i) ra[i] = static_cast<std::uint8_t>(address >> (8 * i));
  switch (pdu[0]) {
    // The Pairing Response offers IO capability 0x03, no OOB, auth 0x01 and max_key_size. Each key
    // distribution field is the request's value masked: 0x03 for the initiator, responder_dist for
    // the responder. reject_without_reason sends Pairing Failed with no reason byte.
    case 0x01: {
      if (pdu.size() < 7) return;
      if (reject_without_reason) {
        send(0x0006, Bytes{0x05}, out);
        return;
      }
      std::copy_n(pdu.begin(), 7, preq_.begin());
      pres_ = {0x02,
               0x03,
               0x00,
               0x01,
               max_key_size,
               static_cast<std::uint8_t>(pdu[5] & 0x03),
               static_cast<std::uint8_t>(pdu[6] & responder_dist)};
      send(0x0006, Bytes(pres_.begin(), pres_.end()), out);
      return;
    }
    // Uses preq_ and pres_ from the Pairing Request, so that request must come first.
    // wrong_confirm flips the first byte so the central's check of srand fails.
    case 0x03: {
      if (pdu.size() < 17) return;
      std::copy_n(pdu.begin() + 1, 16, mconfirm_.begin());
      Block16 sconfirm = smp_c1(Block16{}, srand, preq_, pres_, 0, kSimDongleAddress, address_type, ra);
      if (wrong_confirm) sconfirm[0] ^= 0xFF;
      Bytes p{0x03};
      p.insert(p.end(), sconfirm.begin(), sconfirm.end());
      send(0x0006, p, out);
      return;
    }
    // A mismatch with the stored central confirm sends Pairing Failed 0x04 and creates no STK.
    // Otherwise the STK comes from s1 with the key size capped at 16, and the remote reveals
    // srand.
    case 0x04: {
      if (pdu.size() < 17) return;
      Block16 mrand;
      std::copy_n(pdu.begin() + 1, 16, mrand.begin());
      if (smp_c1(Block16{}, mrand, preq_, pres_, 0, kSimDongleAddress, address_type, ra) != mconfirm_) {
        send(0x0006, Bytes{0x05, 0x04}, out);
        return;
      }
      stk_ = smp_s1(Block16{}, srand, mrand, std::min<std::uint8_t>(max_key_size, 16));
      Bytes p{0x04};
      p.insert(p.end(), srand.begin(), srand.end());
      send(0x0006, p, out);
      return;
    }
    default:
      return;
  }
}

// A Write Command (0x52) is only recorded: it gets no answer and does not count as a request.
void SimRemote::on_att(const Bytes& pdu, SimPeerOutput& out) {
  if (pdu.size() >= 3 && pdu[0] == 0x52) {
    write_commands.emplace_back(get16(pdu, 1), Bytes(pdu.begin() + 3, pdu.end()));
    return;
  }
  if (pdu.empty() || !is_att_request(pdu[0])) return;
  // Requests are counted from 1. The Security Request and the fixed notification go out before the
  // answer for the request whose count matches.
  ++att_requests;
  if (security_request_at && *security_request_at == att_requests) send(0x0006, Bytes{0x0B, 0x01}, out);
  if (notify_before && *notify_before == att_requests)
    send(0x0004, Bytes{0x1B, 0x2A, 0x00, 0x00, 0x28, 0x00}, out);
  // Silent opcodes are still counted. Scripted answers replace computed ones in FIFO order,
  // whatever the request's opcode.
  if (silent_opcodes.contains(pdu[0])) return;
  if (!scripted.empty()) {
    send(0x0004, scripted.front(), out);
    scripted.pop_front();
    return;
  }
  send(0x0004, answer_att(pdu), out);
}

Bytes SimRemote::answer_att(const Bytes& pdu) {
  const std::uint8_t op = pdu[0];
  // Every response is capped at mtu bytes; no request here changes mtu.
  const std::size_t room = mtu;
  auto find = [&](std::uint16_t handle) -> const SimAttribute* {
    for (const auto& a : database)
      if (a.handle == handle) return &a;
    return nullptr;
  };
  switch (op) {
    // Only 0x2800 declarations in range are listed. A group ends just before the next service.
    // Entries must share the first one's length: 6 for a 16-bit UUID, 20 for 128-bit. The list
    // stops at a different length or when full. From start 1 it begins {0x11, 6, 01 00 03 00 00
    // 18, 04 00 04 00 01 18, …}.
    case 0x10: {  // Read By Group Type
      if (pdu.size() < 7) return att_error(op, 0, 0x04);
      const std::uint16_t start = get16(pdu, 1);
      const std::uint16_t end = get16(pdu, 3);
      Bytes r{0x11, 0};
      for (std::size_t i = 0; i < database.size(); ++i) {
        const auto& a = database[i];
        if (a.handle < start || a.handle > end || a.type != uuid16(0x2800)) continue;
        std::uint16_t group_end = 0xFFFF;  // the last service runs to the end, as many servers report it
        for (std::size_t j = i + 1; j < database.size(); ++j)
          if (database[j].type == uuid16(0x2800)) {
            group_end = static_cast<std::uint16_t>(database[j].handle - 1);
            break;
          }
        const std::size_t len = 4 + a.value.size();
        if (r[1] == 0) r[1] = static_cast<std::uint8_t>(len);
        if (len != r[1] || r.size() + len > room) break;
        put16(r, a.handle);
        put16(r, group_end);
        r.insert(r.end(), a.value.begin(), a.value.end());
      }
      if (r[1] == 0) return att_error(op, start, 0x0A);
      return r;
    }
    // Only 0x2803 declarations are listed, at 2 + value size each: 7 for a 16-bit characteristic,
    // 21 for a 128-bit one. As above, the first length fixes the rest.
    case 0x08: {  // Read By Type, characteristic declarations
      if (pdu.size() < 7) return att_error(op, 0, 0x04);
      const std::uint16_t start = get16(pdu, 1);
      const std::uint16_t end = get16(pdu, 3);
      Bytes r{0x09, 0};
      for (const auto& a : database) {
        if (a.handle < start || a.handle > end || a.type != uuid16(0x2803)) continue;
        const std::size_t len = 2 + a.value.size();
        if (r[1] == 0) r[1] = static_cast<std::uint8_t>(len);
        if (len != r[1] || r.size() + len > room) break;
        put16(r, a.handle);
        r.insert(r.end(), a.value.begin(), a.value.end());
      }
      if (r[1] == 0) return att_error(op, start, 0x0A);
      return r;
    }
    // Format 1 (16-bit types) takes 4 bytes per entry and format 2 takes 18. A change of format
    // ends the response, so that entry starts the next one.
    case 0x04: {  // Find Information
      if (pdu.size() < 5) return att_error(op, 0, 0x04);
      const std::uint16_t start = get16(pdu, 1);
      const std::uint16_t end = get16(pdu, 3);
      Bytes r{0x05, 0};
      for (const auto& a : database) {
        if (a.handle < start || a.handle > end) continue;
        const std::uint8_t format = a.type.size() == 2 ? 1 : 2;
        if (r[1] == 0) r[1] = format;
        if (format != r[1] || r.size() + 2 + a.type.size() > room) break;
        put16(r, a.handle);
        r.insert(r.end(), a.type.begin(), a.type.end());
      }
      if (r[1] == 0) return att_error(op, start, 0x0A);
      return r;
    }
    case 0x0A:
    // With mtu 23, a 220-byte map gives 22 bytes from Read, then 22 from each Blob at offsets
    // 22…198, and offset 220 gets 0x07. An offset at or past the end always errors, even offset 0
    // on an empty value.
    case 0x0C: {  // Read, Read Blob
      if (pdu.size() < (op == 0x0A ? 3u : 5u)) return att_error(op, 0, 0x04);
      const std::uint16_t handle = get16(pdu, 1);
      const SimAttribute* a = find(handle);
      if (a == nullptr) return att_error(op, handle, 0x01);
      if (always_insufficient.contains(handle) || (encryption_required && !encrypted))
        return att_error(op, handle, 0x05);
      const std::size_t offset = op == 0x0C ? get16(pdu, 3) : 0;
      if (op == 0x0C && offset >= a->value.size()) return att_error(op, handle, 0x07);
      Bytes r{static_cast<std::uint8_t>(op + 1)};
      const std::size_t n = std::min(a->value.size() - offset, room - 1);
      r.insert(r.end(), a->value.begin() + static_cast<std::ptrdiff_t>(offset),
               a->value.begin() + static_cast<std::ptrdiff_t>(offset + n));
      return r;
    }
    // The checks run in order: handle exists, encryption, then failing_writes (0x03). The last
    // write to a handle wins.
    case 0x12: {  // Write
      if (pdu.size() < 3) return att_error(op, 0, 0x04);
      const std::uint16_t handle = get16(pdu, 1);
      if (find(handle) == nullptr) return att_error(op, handle, 0x01);
      if (encryption_required && !encrypted) return att_error(op, handle, 0x05);
      if (failing_writes.contains(handle)) return att_error(op, handle, 0x03);
      writes[handle] = Bytes(pdu.begin() + 3, pdu.end());
      // The first {0x01, 0x00} written to any handle, not only a cccd(), schedules every
      // after_subscribe notification, once, at now + after_ms.
      if (!subscribed_ && writes[handle] == Bytes{0x01, 0x00}) {
        subscribed_ = true;
        for (const LaterNotification& n : after_subscribe) {
          Bytes pdu_out{0x1B};
          put16(pdu_out, n.handle);
          pdu_out.insert(pdu_out.end(), n.value.begin(), n.value.end());
          due_notifications_.emplace_back(clock_.now_ms() + n.after_ms, std::move(pdu_out));
        }
      }
      return {0x13};
    }
    default:
      // Exchange MTU and every other listed request without a case here gets 0x06, so mtu stays as
      // set.
      return att_error(op, 0, 0x06);
  }
}

}  // namespace zx::testing
