/*
 * Scripted HCI controller for tests, placed behind the USB transfer interface. out() takes HCI
 * commands as control transfers and ACL data as bulk transfers, answers commands from a table of
 * canned replies keyed by opcode, and queues events and inbound ACL for in() to hand out. An
 * attached SimPeer sees each command and ACL packet passed on, may add events and ACL of its own,
 * and is polled on each in(). Traffic can be written to a btsnoop file. One mutex guards the
 * state; record, answer_command and take_peer_output run with it held.
 */
#include "sim/sim_controller.hpp"

#include <algorithm>

namespace zx::testing {

namespace {

constexpr std::uint16_t kLeConnParamReply = 0x2020;
constexpr std::uint16_t kLeConnParamNegativeReply = 0x2021;

// Writes the most significant byte first, as btsnoop header and record fields require.
void put_be32(std::ofstream& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
  out.write(b, 4);
}

void put_be64(std::ofstream& out, std::uint64_t v) {
  put_be32(out, static_cast<std::uint32_t>(v >> 32));
  put_be32(out, static_cast<std::uint32_t>(v));
}

// btsnoop counts microseconds from 0 AD; this is 1970-01-01.
constexpr std::uint64_t kBtsnoopUnixEpoch = 0x00DCDDB30F2F8000ULL;

}  // namespace

SimController::SimController(std::filesystem::path trace_path) {
  // The default reply for 0x1009 is status 0 followed by six address bytes; set_address replaces
  // it.
  replies_[0x1009] = SimReply{SimReply::Kind::Complete, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0};
  if (!trace_path.empty()) {
    std::error_code ignored;
    // Errors creating the directory are ignored. If the open then fails, trace_ is not open and
    // record writes nothing.
    std::filesystem::create_directories(trace_path.parent_path(), ignored);
    trace_path_ = std::move(trace_path);
    trace_.open(trace_path_, std::ios::binary | std::ios::trunc);
    // btsnoop header: the 8-byte identification, version 1, and datalink 1002, whose records carry
    // the one-byte H4 type that record writes first.
    trace_.write("btsnoop\0", 8);
    put_be32(trace_, 1);
    put_be32(trace_, 1002);
    trace_.flush();
  }
}

void SimController::record(std::uint8_t h4_type, bool received, const std::vector<std::uint8_t>& bytes) {
  if (!trace_.is_open()) return;
  // The record length counts the H4 type byte as well as the packet.
  const auto length = static_cast<std::uint32_t>(bytes.size() + 1);
  const bool command_or_event = h4_type == 0x01 || h4_type == 0x04;
  put_be32(trace_, length);
  put_be32(trace_, length);
  // Flag bit 0 marks received packets; bit 1 marks commands and events.
  put_be32(trace_, (received ? 1u : 0u) | (command_or_event ? 2u : 0u));
  put_be32(trace_, 0);
  // Each record is stamped 1 ms after the previous one from a fixed base, so repeated runs give
  // the same trace.
  put_be64(trace_, kBtsnoopUnixEpoch + 1'700'000'000'000'000ULL + (trace_us_ += 1000));
  trace_.put(static_cast<char>(h4_type));
  trace_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  trace_.flush();
}

// The well-formed ACL packets of a transfer; bytes whose lengths lie are left out of the trace.
void SimController::record_acl_in(const std::vector<std::uint8_t>& transfer) {
  std::size_t pos = 0;
  // Each packet has a 4-byte header whose bytes 2 and 3 hold the little-endian data length. For 40
  // 20 05 00 plus 5 data bytes, 9 bytes are recorded and pos advances by 9.
  while (transfer.size() - pos >= 4) {
    const std::size_t len = transfer[pos + 2] | transfer[pos + 3] << 8;
    // A truncated last packet ends the walk, and the bytes from there on are not recorded.
    if (transfer.size() - pos - 4 < len) break;
    record(0x02, true,
           std::vector<std::uint8_t>(transfer.begin() + static_cast<std::ptrdiff_t>(pos),
                                     transfer.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len)));
    pos += 4 + len;
  }
}

void SimController::reply(std::uint16_t opcode, SimReply reply) {
  std::lock_guard lock(mutex_);
  replies_[opcode] = std::move(reply);
}

void SimController::set_realtek(std::uint16_t lmp, std::optional<std::uint8_t> rom) {
  std::lock_guard lock(mutex_);
  // Status 0, fixed bytes, then lmp little-endian in the last two bytes.
  replies_[0x1001] = SimReply{SimReply::Kind::Complete,
                              {0x00, 0x0A, 0x00, 0x0B, 0x0A, 0x5D, 0x00, static_cast<std::uint8_t>(lmp),
                               static_cast<std::uint8_t>(lmp >> 8)},
                              0};
  // With a rom value, 0xFC6D answers status 0 and that byte; without one, only a nonzero status
  // byte.
  if (rom) {
    replies_[0xFC6D] = SimReply{SimReply::Kind::Complete, {0x00, *rom}, 0};
  } else {
    replies_[0xFC6D] = SimReply{SimReply::Kind::Complete, {0x01}, 0};
  }
}

void SimController::echo_instead(std::uint8_t sent, std::uint8_t echoed) {
  std::lock_guard lock(mutex_);
  // Only used for 0xFC20 commands that have no scripted reply.
  echo_instead_[sent] = echoed;
}

void SimController::set_address(std::array<std::uint8_t, 6> address) {
  std::lock_guard lock(mutex_);
  // Only returned is set; the kind and status keep SimReply's defaults.
  SimReply r;
  r.returned = {0x00};
  r.returned.insert(r.returned.end(), address.begin(), address.end());
  replies_[0x1009] = r;
}

void SimController::inject_event(std::vector<std::uint8_t> event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void SimController::inject_acl_transfer(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  acl_in_.push_back(std::move(bytes));
}

void SimController::inject_acl_packets(const std::vector<std::vector<std::uint8_t>>& packets,
                                       std::size_t chunk) {
  // The packets are joined and then cut into chunk-sized transfers regardless of packet
  // boundaries. Packets of 10 and 7 bytes with chunk 8 give transfers of 8, 8 and 1 bytes.
  std::vector<std::uint8_t> all;
  for (const auto& p : packets) all.insert(all.end(), p.begin(), p.end());
  std::lock_guard lock(mutex_);
  for (std::size_t pos = 0; pos < all.size(); pos += chunk) {
    const std::size_t end = std::min(all.size(), pos + chunk);
    acl_in_.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(pos),
                         all.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

void SimController::attach_peer(std::shared_ptr<SimPeer> peer) {
  std::lock_guard lock(mutex_);
  peer_ = std::move(peer);
}

void SimController::take_peer_output(SimPeerOutput& out) {
  // Runs with mutex_ held; peer output is queued behind anything already waiting.
  for (auto& e : out.events) events_.push_back(std::move(e));
  for (auto& a : out.acl) acl_in_.push_back(std::move(a));
}

void SimController::stall(bool on) {
  std::lock_guard lock(mutex_);
  stalled_ = on;
}

void SimController::hang(bool on) {
  std::lock_guard lock(mutex_);
  hung_ = on;
}

std::vector<SimCommand> SimController::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<std::vector<std::uint8_t>> SimController::acl_sent() const {
  std::lock_guard lock(mutex_);
  return acl_sent_;
}

std::vector<std::uint8_t> SimController::answer_command(const std::vector<std::uint8_t>& packet,
                                                        SimReply& reply) {
  // The opcode is read little-endian from the first two bytes; out() passes only commands of at
  // least 3 bytes.
  const std::uint16_t opcode = static_cast<std::uint16_t>(packet[0] | packet[1] << 8);
  auto it = replies_.find(opcode);
  reply = it != replies_.end() ? it->second : SimReply{};
  // Without a scripted reply, 0xFC20 answers status 0 and echoes the command's fourth byte, unless
  // echo_instead_ maps that byte to another.
  if (opcode == 0xFC20 && it == replies_.end() && packet.size() >= 4) {
    std::uint8_t echoed = packet[3];
    if (auto e = echo_instead_.find(packet[3]); e != echo_instead_.end()) echoed = e->second;
    reply.returned = {0x00, echoed};
  }
  if (opcode == kLeRand && it == replies_.end()) reply.returned = le_rand_answer();
  // The answers to a peer's connection parameter request name the connection after the status.
  const bool names_connection = opcode == kLeConnParamReply || opcode == kLeConnParamNegativeReply;
  if (names_connection && it == replies_.end() && packet.size() >= 5) {
    // Status 0, then the connection handle with its top four bits masked. Packet bytes 0x40 0x20
    // give 00 40 00.
    reply.returned = {0x00, packet[3], static_cast<std::uint8_t>(packet[4] & 0x0F)};
  }
  // A Status reply becomes a Command Status event (0x0F, length 4: status, one command slot,
  // opcode). Any other kind becomes Command Complete (0x0E) with length 3 plus the returned bytes.
  if (reply.kind == SimReply::Kind::Status) return {0x0F, 0x04, reply.status, 0x01, packet[0], packet[1]};
  std::vector<std::uint8_t> event{0x0E, static_cast<std::uint8_t>(3 + reply.returned.size()), 0x01, packet[0],
                                  packet[1]};
  event.insert(event.end(), reply.returned.begin(), reply.returned.end());
  return event;
}

// A controller's LE Rand gives eight random bytes after the status; these are reproducible from run to run.
std::vector<std::uint8_t> SimController::le_rand_answer() {
  // splitmix64 step: the same starting state gives the same sequence on every run.
  rand_state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = rand_state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  std::vector<std::uint8_t> returned{0x00};
  // Least significant byte first.
  for (int i = 0; i < 8; ++i) returned.push_back(static_cast<std::uint8_t>(z >> (8 * i)));
  return returned;
}

std::optional<UsbTransferResult> SimController::out(const UsbOutRequest& request) {
  std::lock_guard lock(mutex_);
  // While stalled, every transfer fails, and nothing is recorded or queued.
  if (stalled_) return std::nullopt;
  if (request.control) {
    commands_.push_back({request.recipient, request.index, request.data});
    record(0x01, false, request.data);
    // A command shorter than 3 bytes, or any command while hung, is recorded and accepted, but no
    // event is queued and the peer is not called.
    if (request.data.size() < 3 || hung_) return std::vector<std::uint8_t>{};
    SimReply reply;
    auto event = answer_command(request.data, reply);
    // A Silent reply queues no event, but the peer still sees the command.
    if (reply.kind != SimReply::Kind::Silent) events_.push_back(std::move(event));
    if (peer_) {
      SimPeerOutput peer_out;
      peer_->on_command(request.data, peer_out);
      take_peer_output(peer_out);
    }
    return std::vector<std::uint8_t>{};
  }
  acl_sent_.push_back(request.data);
  record(0x02, false, request.data);
  if (request.data.size() >= 2) {
    // Number of Completed Packets for the handle, one per packet, as a controller sends it.
    events_.push_back(
        {0x13, 0x05, 0x01, request.data[0], static_cast<std::uint8_t>(request.data[1] & 0x0F), 0x01, 0x00});
  }
  if (peer_) {
    SimPeerOutput peer_out;
    peer_->on_acl(request.data, peer_out);
    take_peer_output(peer_out);
  }
  return std::vector<std::uint8_t>{};
}

std::optional<UsbTransferResult> SimController::in(std::uint8_t endpoint, std::size_t capacity) {
  std::lock_guard lock(mutex_);
  if (peer_) {
    SimPeerOutput peer_out;
    peer_->poll(peer_out);
    take_peer_output(peer_out);
  }
  // Any endpoint other than the event endpoint reads the inbound ACL queue.
  auto& queue = endpoint == kSimEventEndpoint ? events_ : acl_in_;
  if (queue.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes = std::move(queue.front());
  queue.pop_front();
  // A queued item longer than capacity is truncated, and the cut bytes are lost rather than
  // requeued.
  if (bytes.size() > capacity) bytes.resize(capacity);
  if (endpoint == kSimEventEndpoint) {
    record(0x04, true, bytes);
  } else {
    // ACL transfers are split into packets for the trace.
    record_acl_in(bytes);
  }
  return bytes;
}

UsbTwinDevice sim_dongle_device(std::uint16_t vendor, std::uint16_t product,
                                std::shared_ptr<UsbTwinFunction> function, std::uint8_t address,
                                UsbClassTriple device_class, std::uint8_t hci_interface) {
  constexpr UsbClassTriple kHci{0xE0, 0x01, 0x01};
  UsbTwinDevice device;
  device.entry.vendor = vendor;
  device.entry.product = product;
  device.entry.device_class = device_class;
  device.entry.registry_id = {1, address};
  UsbConfigInfo config;
  config.value = 1;
  // Interfaces numbered below hci_interface are filler of class 01/01/00, so hci_interface sets
  // the HCI interface's number. A value of 2 gives interfaces 0 and 1, then HCI as #2.
  for (std::uint8_t n = 0; n < hci_interface; ++n) {
    config.interfaces.push_back({{{n, 0, {0x01, 0x01, 0x00}, {}}}});
    device.entry.interfaces.push_back({n, {0x01, 0x01, 0x00}});
    device.entry.interface_classes.push_back(0x01);
  }
  // The HCI interface has class E0/01/01 and three endpoints: an interrupt event endpoint, bulk
  // ACL in and bulk ACL out.
  config.interfaces.push_back({{{hci_interface,
                                 0,
                                 kHci,
                                 {{kSimEventEndpoint, kUsbEndpointInterrupt},
                                  {kSimAclInEndpoint, kUsbEndpointBulk},
                                  {kSimAclOutEndpoint, kUsbEndpointBulk}}}}});
  device.entry.interfaces.push_back({hci_interface, kHci});
  device.entry.interface_classes.push_back(0xE0);
  device.configurations = {config};
  // Marks the single configuration, value 1, as active.
  device.active_value = 1;
  device.function = std::move(function);
  return device;
}

}  // namespace zx::testing
