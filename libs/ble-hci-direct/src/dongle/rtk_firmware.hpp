#pragma once

// Realtek controllers start from ROM and need a firmware patch after every power-up: the chip is told by
// LMP subversion, product id and ROM version, the patch for this ROM version is cut out of the epatch
// file in the data directory's "firmware" folder and sent with vendor command 0xFC20 in 252-byte pieces.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "hci/hci_send.hpp"

namespace zx {

struct RtkError {
  enum class Kind { Io, InvalidHeader, UnsupportedChip, MissingFile, NoRomVersion, NoEntry };
  Kind kind = Kind::InvalidHeader;
  std::string io_text;           // Io
  std::uint16_t lmp = 0;         // UnsupportedChip
  std::uint16_t product = 0;     // UnsupportedChip
  std::string chip;              // MissingFile
  std::uint8_t rom_version = 0;  // NoEntry
  bool operator==(const RtkError&) const = default;
};

std::string rtk_error_text(const RtkError& error);

struct RtkFirmware {
  std::vector<std::uint8_t> patch;
  std::optional<std::vector<std::uint8_t>> config;
};

// The chip name ("rtl8761b") or the unsupported chip error.
std::expected<std::string, RtkError> rtk_chip_for(std::uint16_t lmp_subversion,
                                                  std::optional<std::uint8_t> rom, std::uint16_t product);

std::expected<RtkFirmware, RtkError> select_rtk_firmware(const std::filesystem::path& firmware_dir,
                                                         std::uint16_t lmp_subversion,
                                                         std::optional<std::uint8_t> rom,
                                                         std::uint16_t product);

// The patch for this ROM version out of a multi-entry epatch (its last 4 bytes replaced by the firmware
// version), or a single image whole.
std::expected<std::vector<std::uint8_t>, RtkError> parse_rtk_epatch(std::span<const std::uint8_t> data,
                                                                    std::optional<std::uint8_t> rom);

// The firmware directory's choice. The built-in rtl8761b image is not shipped, so a missing file stays
// the missing file error.
std::expected<RtkFirmware, RtkError> load_rtk_firmware(const std::filesystem::path& firmware_dir,
                                                       std::uint16_t lmp_subversion,
                                                       std::optional<std::uint8_t> rom,
                                                       std::uint16_t product);

// The index byte of each of `count` fragments: 0..0x7F, then 1, 2, ... again; the last has bit 7 set.
std::vector<std::uint8_t> rtk_fragment_indexes(std::size_t count);

// Sends the image; the number of fragments sent, or the message.
std::expected<std::size_t, std::string> download_rtk_patch(std::span<const std::uint8_t> image,
                                                           HciDongle& dongle, const std::atomic<bool>& cancel,
                                                           Deadline deadline);

}  // namespace zx
