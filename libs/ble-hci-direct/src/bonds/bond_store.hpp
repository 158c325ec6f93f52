#pragma once

// "ble-bonds.json": every remote the host has paired with, its keys and its last GATT layout. Read whole
// and written whole by its own writer: an exclusive private temporary file beside it, full flush, rename.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/library.hpp"

namespace zx {

struct GattLayout {
  std::uint8_t version = 0;
  std::vector<std::uint8_t> report_map;
  std::optional<std::uint16_t> report_map_handle;
  std::optional<std::uint16_t> firmware_handle;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> input_reports;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> input_cccds;
  struct NonInput {
    std::uint16_t handle = 0;
    std::uint8_t report_id = 0;
    std::vector<std::uint16_t> cccds;
    bool operator==(const NonInput&) const = default;
  };
  std::vector<NonInput> notifying_non_input;
  std::optional<std::uint16_t> cmd_handle;
  std::string firmware;
  std::vector<std::uint8_t> pnp_raw;
  std::optional<std::array<std::uint16_t, 3>> atv_handles;
  std::vector<std::uint16_t> atv_rx_cccds;
  std::vector<std::uint16_t> atv_ctl_cccds;
  std::optional<std::uint16_t> battery_handle;
  std::vector<std::uint16_t> battery_cccds;
  bool operator==(const GattLayout&) const = default;
};

struct BleBondRecord {
  std::string address;
  std::string address_type;
  std::string name;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::string ltk_hex;
  std::uint16_t ediv = 0;
  std::string rand_hex;
  std::optional<VoiceProtocol> voice_protocol;
  std::uint64_t last_used_ms = 0;
  std::optional<GattLayout> gatt_layout;
  bool operator==(const BleBondRecord&) const = default;
};

struct BleBondStore {
  std::map<std::string, BleBondRecord> bonds;  // key: the address in upper case; byte order
  bool operator==(const BleBondStore&) const = default;
};

// The key of an address: its ASCII letters in upper case.
std::string bond_key(std::string_view address);

// The store out of its text; "配对库 JSON 已损坏：…" on any fault.
std::expected<BleBondStore, std::string> parse_bond_store(std::string_view text);
// The file layout: two-space indentation, no final newline.
std::string format_bond_store(const BleBondStore& store);

// A missing file is an empty store.
std::expected<BleBondStore, std::string> load_bond_store(const std::filesystem::path& path);
std::expected<void, std::string> save_bond_store(const std::filesystem::path& path,
                                                 const BleBondStore& store);

}  // namespace zx
