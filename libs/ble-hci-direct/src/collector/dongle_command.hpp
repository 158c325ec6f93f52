#pragma once
// The requests other threads put on the collector's channel, and what a scan finds.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>
#include "base/channel.hpp"
#include "bonds/bond_store.hpp"
#include "hci/hci_dongle.hpp"

namespace zx {

struct ScanResult {
  std::string address;       // "AA:BB:CC:DD:EE:FF", most significant byte first
  std::string address_type;  // "public" or "random"
  std::string name;
  std::int8_t rssi = 0;
  bool has_hid_uuid = false;
  std::optional<std::uint16_t> appearance;
  std::uint8_t score = 0;
  bool operator==(const ScanResult&) const = default;
};

using ScanReply = std::expected<std::vector<ScanResult>, std::string>;
using ConnectReply = std::expected<BleBondRecord, std::string>;

struct ScanRequest {
  std::uint64_t duration_ms = 0;
  SharedFlag cancel = std::make_shared<Flag>(false);
  std::shared_ptr<Channel<ScanReply>> reply = std::make_shared<Channel<ScanReply>>();
};
struct ConnectRequest {
  std::string address;
  std::string address_type;
  std::string name;
  std::uint64_t deadline_ms = 0;  // on the collector's clock
  SharedFlag cancel = std::make_shared<Flag>(false);
  std::shared_ptr<Channel<ConnectReply>> reply = std::make_shared<Channel<ConnectReply>>();
};
struct DisconnectRequest {};
struct SetTargetRequest {
  std::optional<std::string> address;
};
struct VoiceSettingRequest {
  std::uint8_t trigger_mode = 0;  // 1 toggle, else hold
};
struct VoiceEnabledRequest {
  bool enabled = false;
};
struct VoiceCaptureRequest {
  bool open = false;
};

using DongleCommand = std::variant<ScanRequest, ConnectRequest, DisconnectRequest, SetTargetRequest,
                                   VoiceSettingRequest, VoiceEnabledRequest, VoiceCaptureRequest>;
using DongleCommandChannel = Channel<DongleCommand>;

// Sends that never fail the caller: a collector that has ended loses them.
void send_voice_capture(DongleCommandChannel& commands, bool open);
void send_target_remote(DongleCommandChannel& commands, std::optional<std::string> address);

}  // namespace zx
