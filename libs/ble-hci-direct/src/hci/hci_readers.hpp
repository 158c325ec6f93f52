#pragma once

// The two reader threads: pure parsing of what a transfer brought (packets, answers to the peer, log
// lines) and the thread bodies that move transfers and deliver packets.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hci/hci_dongle.hpp"

namespace zx {

// One partial L2CAP frame of a connection handle.
struct AclPartial {
  std::vector<std::uint8_t> bytes;
  std::size_t expected = 0;
  std::uint16_t channel_id = 0;
};

// What the ACL thread keeps for its whole life.
struct AclReassembly {
  std::map<std::uint16_t, AclPartial> partials;
  std::uint32_t anomalies = 0;
};

struct AclTransferParse {
  std::vector<std::vector<std::uint8_t>> packets;  // rebuilt ACL packets, whole L2CAP frames
  std::vector<std::string> lines;                  // log lines after the anomaly limit
};

// Splits one bulk IN transfer into ACL packets, reassembling L2CAP frames per handle. Lying lengths,
// orphan continuations and stray bytes are dropped and noted.
AclTransferParse parse_acl_transfer(AclReassembly& state, std::span<const std::uint8_t> transfer);

// The host's own answer to a peer's request inside a rebuilt ACL packet.
struct AclAnswer {
  std::uint16_t handle = 0;
  std::uint16_t channel_id = 0;
  std::vector<std::uint8_t> reply;                      // L2CAP payload
  std::optional<std::vector<std::uint8_t>> hci_update;  // LE Connection Update command packet
  std::optional<std::uint16_t> mtu;                     // the ATT MTU once the reply went out
  std::string request_preview;
  std::uint8_t request_opcode = 0;
};
std::optional<AclAnswer> plan_acl_answer(std::span<const std::uint8_t> packet);
// The log line after the reply was sent (or not); `update` is the Connection Update's outcome.
std::string acl_answer_line(const AclAnswer& answer, bool sent, std::optional<bool> update);

// The answer to an LE Remote Connection Parameter Request event: the command packet and its preview.
struct EventAnswer {
  std::vector<std::uint8_t> command;
  std::string request_preview;
};
std::optional<EventAnswer> plan_event_answer(std::span<const std::uint8_t> event);
// Whether an event goes to the collector: Number of Completed Packets (one per ACL send) is read by no
// one and would only fill the channel.
bool event_is_delivered(std::span<const std::uint8_t> event);

// What both threads share with the dongle.
struct ReaderContext {
  Clock* clock = nullptr;
  std::shared_ptr<PacketChannel> channel;
  std::filesystem::path log_path;
  SharedFlag stop;
  std::shared_ptr<UsbClaimedInterface> interface;
  std::shared_ptr<std::atomic<std::uint16_t>> att_mtu;
  UsbRecipient recipient = UsbRecipient::Device;
  std::uint8_t in_endpoint = 0;
  std::uint8_t bulk_out = 0;
  std::uint8_t interface_number = 0;
};

// Thread bodies; both close their channel as they end.
void read_hci_events(ReaderContext context);
void read_acl_packets(ReaderContext context);

}  // namespace zx
