#pragma once

// The phone status record and the pairing part of it: addresses, port, pairing address and QR code.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/phone_config.hpp"
#include "server/phone_server_state.hpp"

namespace zx {

struct PhoneModesCounts {
  std::uint64_t custom_count = 0;
  std::uint64_t overlay_count = 0;
  std::uint64_t updated_at_ms = 0;
  bool operator==(const PhoneModesCounts&) const = default;
};

struct PhoneRemoteStatus {
  bool enabled = false;
  bool running = false;
  std::string version;
  std::string os;
  std::string hostname;
  std::string host_ip;
  std::vector<std::string> all_ips;
  std::uint16_t port = 0;
  std::uint16_t preferred_port = 0;
  std::string token;
  std::string pair_uri;
  std::string qr_svg;
  std::vector<PhoneClientEntry> clients;  // without the program's own panel editor, oldest first
  std::vector<PairedPhone> paired;
  std::vector<LaunchableApp> apps;
  bool voice_enabled = true;
  bool voice_ready = false;
  std::optional<PhoneModesCounts> phone_modes;
  std::uint64_t pending_import = 0;
  std::optional<std::string> last_error;
  // Filled by the program from its platform backend.
  bool permission_granted = false;
  bool virtual_mic_installed = false;
  std::optional<std::string> preferred_ip;
};

// The status's keys in their fixed order.
std::string phone_status_to_json_text(const PhoneRemoteStatus& status, bool pretty = false);
nlohmann::json phone_status_to_json(const PhoneRemoteStatus& status);

// The address list, from the 5-second cache or a fresh discovery.
std::vector<std::string> lan_addresses(PhoneServerState& state);

// Everything the server knows of its status, with the pairing part freshly computed. Never fails.
PhoneRemoteStatus lan_pairing_info(PhoneServerState& state);

}  // namespace zx
