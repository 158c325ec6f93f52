#pragma once

// Key ids, connection matching, the active profile, voice-button migration and derived raw packets.
// Pure functions of the library records; none of them fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/library.hpp"

namespace zx {

// The key of a receiver remote's voice button (keyboard page, usage 62: F5).
inline constexpr std::string_view kDefaultVoiceKey = "hid:7:62";

// A device as an input source describes it.
struct DeviceIdentity {
  ConnectionTransport transport = ConnectionTransport::Usb;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::optional<std::string> unit;  // unit identifier or Bluetooth address
  std::optional<std::uint8_t> vendor_id_source;
};

// "hid:" page ":" usage, read widely (optional leading "+", any 32-bit numbers).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_hid_key_id(std::string_view text);

// The key id grammar that saving enforces ("hid:", "win:", "ev:", "atv:voice", "btle:", "gatt:").
bool is_valid_key_id(std::string_view text);

// "trigger" first, then the extra triggers; non-empty, each once.
std::vector<std::string> button_trigger_ids(const Button& button);
bool button_has_trigger(const Button& button, std::string_view key_id);

// False for exactly "tv-tv" and "tv-power".
bool is_rebindable_role(std::string_view role);

// Six pairs of hexadecimal digits (either case) separated by ':' (17 characters).
bool is_bt_address(std::string_view text);

bool connection_has_ble_address(const Connection& connection);
bool connection_matches_device(const Connection& connection, const DeviceIdentity& device);

// The profile named by active_profile_id, else the first one; nullptr when there is none.
const Profile* active_profile(const Remote& remote);
Profile* active_profile(Remote& remote);

// Gives the voice button of a receiver remote (built-in receiver or mSBC voice) its key "hid:7:62",
// merging it into a button that already answers to that key.
void migrate_voice_button_trigger(Remote& remote);

bool raw_key_packet_is_empty(const RawKeyPacket& packet);

// A copy of the remote in which buttons with a trigger and no packet get a derived packet.
Remote fill_derived_raw_packets(const Remote& remote);

// Lower-case hexadecimal, two digits per byte.
std::string encode_hex_lower(std::span<const std::uint8_t> bytes);

// Trims white space, then exactly one of the four protocol names.
std::optional<VoiceProtocol> parse_voice_protocol(std::string_view text);

// Byte position of the first character that is not an ASCII letter, digit, '-', '.' or '_'.
std::optional<std::size_t> find_invalid_app_id_char(std::string_view app_id);

// True when an item is empty after trimming white space, longer than 80 characters after trimming,
// or contains NUL.
bool menu_path_has_invalid_item(std::span<const std::string> path);

}  // namespace zx
