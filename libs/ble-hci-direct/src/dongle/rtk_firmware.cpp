/*
 * Identifies a Realtek controller's chip from its LMP subversion, ROM version and USB product id,
 * finds that chip's epatch and optional config files in a firmware directory, and sends the patch
 * to the controller. select_rtk_firmware runs the lookup: rtk_chip_for names the chip, the chip
 * table gives candidate file names tried in order, read_image loads each through a size-bounded
 * reader, and parse_rtk_epatch cuts out the entry for the ROM version. download_rtk_patch then
 * splits the patch into 252-byte fragments tagged by rtk_fragment_indexes and sends them one at a
 * time, checking each reply before the next. Failures come back as RtkError kinds or as message
 * strings.
 */
#include "dongle/rtk_firmware.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "base/file_read.hpp"
#include "log/ble_log.hpp"
#include "messages/ble_messages.hpp"
#include "util/message_template.hpp"

namespace zx {

namespace {

// Passed to the bounded reader as the largest image size it will read.
constexpr std::size_t kFirmwareFileLimit = 4 * 1024 * 1024;
// Payload bytes per fragment; with the leading index byte each command carries at most 253
// parameter bytes.
constexpr std::size_t kFragmentBytes = 252;
// Reply timeout for each fragment command; the caller's overall deadline is passed alongside it.
constexpr std::uint64_t kFragmentTimeoutMs = 800;
// Every usable epatch file, single or multi-entry, must begin with these bytes.
constexpr std::string_view kEpatchSignature = "Realtech";
// Compared with the last 4 bytes of a file to tell a multi-entry epatch from a single image.
constexpr std::array<std::uint8_t, 4> kExtensionSignature{0x51, 0x04, 0xFD, 0x77};
// A config file is accepted only if it starts with these bytes.
constexpr std::array<std::uint8_t, 4> kConfigSignature{0x55, 0xAB, 0x23, 0x87};

// Candidate firmware and config names for one chip, tried in array order; an empty name marks an
// unused slot.
struct ChipFiles {
  std::string_view chip;
  std::array<std::string_view, 2> firmware;
  std::array<std::string_view, 2> config;
};

// Every name rtk_chip_for can return has a row here, so the lookup in select_rtk_firmware always
// finds one. Where two names are listed, the one ending in "u" is tried before the plain one.
constexpr std::array<ChipFiles, 12> kChipTable{{
    {"rtl8761b", {"rtl8761bu_fw.bin", "rtl8761b_fw.bin"}, {"rtl8761bu_config.bin", "rtl8761b_config.bin"}},
    {"rtl8761a", {"rtl8761a_fw.bin", ""}, {"rtl8761a_config.bin", ""}},
    {"rtl8761c", {"rtl8761cu_fw.bin", ""}, {"rtl8761cu_config.bin", ""}},
    {"rtl8723b", {"rtl8723b_fw.bin", ""}, {"rtl8723b_config.bin", ""}},
    {"rtl8723d", {"rtl8723d_fw.bin", ""}, {"rtl8723d_config.bin", ""}},
    {"rtl8821a", {"rtl8821a_fw.bin", ""}, {"rtl8821a_config.bin", ""}},
    {"rtl8821c", {"rtl8821c_fw.bin", ""}, {"rtl8821c_config.bin", ""}},
    {"rtl8822b", {"rtl8822b_fw.bin", ""}, {"rtl8822b_config.bin", ""}},
    {"rtl8822c", {"rtl8822cu_fw.bin", "rtl8822c_fw.bin"}, {"rtl8822cu_config.bin", "rtl8822c_config.bin"}},
    {"rtl8852a", {"rtl8852au_fw.bin", "rtl8852a_fw.bin"}, {"rtl8852au_config.bin", "rtl8852a_config.bin"}},
    {"rtl8852b", {"rtl8852bu_fw.bin", "rtl8852b_fw.bin"}, {"rtl8852bu_config.bin", "rtl8852b_config.bin"}},
    {"rtl8852c", {"rtl8852cu_fw.bin", "rtl8852c_fw.bin"}, {"rtl8852cu_config.bin", "rtl8852c_config.bin"}},
}};

// Little-endian reads; the caller must have checked that at + 1 (or at + 3 for le32) lies inside
// b.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// False when data is shorter than prefix, so a short file never matches a signature.
bool starts_with(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Only the kind is set; the kind-specific fields stay at their defaults for the caller to fill.
RtkError error_of(RtkError::Kind kind) {
  RtkError e;
  e.kind = kind;
  return e;
}

// Through the bounded reader: a FIFO or device named like an image is an I/O error, never a hang.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_image(
    const std::filesystem::path& path) {
  // Three outcomes: a reader failure becomes its description, an empty optional from the reader
  // passes through as an empty optional, which callers skip, and content is copied byte for byte
  // into a vector.
  auto read = read_regular_file(path, kFirmwareFileLimit);
  if (!read) return std::unexpected(read.error().describe());
  if (!*read) return std::optional<std::vector<std::uint8_t>>{};
  const std::string& text = **read;
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

std::string rtk_error_text(const RtkError& error) {
  switch (error.kind) {
    case RtkError::Kind::Io:
      return fill_message(ble_msg::kRtkIo, error.io_text);
    case RtkError::Kind::InvalidHeader:
      return std::string(ble_msg::kRtkInvalidHeader);
    case RtkError::Kind::UnsupportedChip:
      return fill_message(ble_msg::kRtkUnsupported, {hex4(error.lmp), hex4(error.product)});
    case RtkError::Kind::MissingFile:
      return fill_message(ble_msg::kRtkMissingFile, error.chip);
    case RtkError::Kind::NoRomVersion:
      return std::string(ble_msg::kRtkNoRomVersion);
    case RtkError::Kind::NoEntry:
      return fill_message(ble_msg::kRtkNoEntry, std::to_string(error.rom_version));
  }
  // Reached only for a kind value outside the enumerators, which gives an empty text.
  return {};
}

std::expected<std::string, RtkError> rtk_chip_for(std::uint16_t lmp, std::optional<std::uint8_t> rom,
                                                  std::uint16_t product) {
  // Both helpers are false when no ROM version is known, so an unknown ROM falls to the product-id
  // tests. Example: lmp 0x8761, no rom, product 0xC82C gives rtl8761c; the same lmp with rom 3
  // gives rtl8761c whatever the product.
  auto rom_at_least = [&](int v) { return rom && *rom >= v; };
  auto rom_is = [&](int v) { return rom && *rom == v; };
  switch (lmp) {
    case 0x8723:
      if (rom_at_least(2)) return "rtl8723d";
      return product == 0xD723 ? "rtl8723d" : "rtl8723b";
    case 0x8761:
      if (product == 0x8761 && rom_is(1)) return "rtl8761a";
      if (rom_at_least(3)) return "rtl8761c";
      return product == 0xC82C ? "rtl8761c" : "rtl8761b";
    case 0x8821:
      return rom_at_least(2) ? "rtl8821c" : "rtl8821a";
    case 0x8822:
      return rom_at_least(3) ? "rtl8822c" : "rtl8822b";
    case 0x8852:
      // Any ROM other than 2 or 3, including none, gives rtl8852a.
      if (rom_is(2)) return "rtl8852b";
      if (rom_is(3)) return "rtl8852c";
      return "rtl8852a";
    default:
      break;
  }
  // Reached only for an LMP subversion not listed above; the product id alone then decides.
  switch (product) {
    case 0x8761:
      return "rtl8761a";
    case 0x8771:
    case 0xA761:
    case 0xB761:
      return "rtl8761b";
    case 0xB820:
    case 0xC820:
      return "rtl8821c";
    case 0xD723:
      return "rtl8723d";
    default:
      break;
  }
  RtkError e = error_of(RtkError::Kind::UnsupportedChip);
  e.lmp = lmp;
  e.product = product;
  return std::unexpected(e);
}

std::expected<std::vector<std::uint8_t>, RtkError> parse_rtk_epatch(std::span<const std::uint8_t> data,
                                                                    std::optional<std::uint8_t> rom) {
  // Checked before anything else, so a file without the signature never yields a patch, not even
  // as a single image.
  if (!starts_with(data, bytes_of(kEpatchSignature)))
    return std::unexpected(error_of(RtkError::Kind::InvalidHeader));
  // A file counts as multi-entry only if it is at least 22 bytes and ends with the extension
  // signature; otherwise it is returned whole and the ROM version is not needed.
  const bool multi = data.size() >= 22 && std::equal(kExtensionSignature.begin(), kExtensionSignature.end(),
                                                     data.end() - static_cast<std::ptrdiff_t>(4));
  if (!multi) return std::vector<std::uint8_t>(data.begin(), data.end());
  // Entries are keyed by ROM version, so a multi-entry file cannot be used without one.
  if (!rom) return std::unexpected(error_of(RtkError::Kind::NoRomVersion));
  // After the 8-byte signature come 4 version bytes at 8, the entry count at 12, then n 16-bit
  // chip ids at 14, n 16-bit lengths at 14 + 2n and n 32-bit offsets at 14 + 4n. The size test
  // covers all three tables (8n bytes). Example: n = 2 puts lengths at 18 and offsets at 22, and
  // needs at least 30 bytes.
  const std::size_t n = le16(data, 12);
  if (n < 1 || n > 64 || data.size() < 14 + 8 * n)
    return std::unexpected(error_of(RtkError::Kind::InvalidHeader));
  for (std::size_t k = 0; k < n; ++k) {
    // An entry's chip id is the ROM version plus one, so rom 1 selects the entry with id 2; the
    // first match wins.
    if (le16(data, 14 + 2 * k) != *rom + 1u) continue;
    const std::size_t length = le16(data, 14 + 2 * n + 2 * k);
    const std::size_t offset = le32(data, 14 + 4 * n + 4 * k);
    // Offset is checked first, then length against what remains, so the sum cannot overflow. At
    // least 4 bytes are needed for the overwrite below.
    if (length < 4 || offset > data.size() || length > data.size() - offset)
      return std::unexpected(error_of(RtkError::Kind::InvalidHeader));
    std::vector<std::uint8_t> patch(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                    data.begin() + static_cast<std::ptrdiff_t>(offset + length));
    // The entry's last 4 bytes are replaced by the 4 header bytes at offset 8.
    std::copy_n(data.begin() + 8, 4, patch.end() - 4);
    return patch;
  }
  // No entry matched; the ROM version is kept for the message.
  RtkError e = error_of(RtkError::Kind::NoEntry);
  e.rom_version = *rom;
  return std::unexpected(e);
}

std::expected<RtkFirmware, RtkError> select_rtk_firmware(const std::filesystem::path& firmware_dir,
                                                         std::uint16_t lmp, std::optional<std::uint8_t> rom,
                                                         std::uint16_t product) {
  auto chip = rtk_chip_for(lmp, rom, product);
  if (!chip) return std::unexpected(chip.error());
  // Never the end iterator, because every chip name rtk_chip_for returns has a table row.
  const auto entry = std::ranges::find_if(kChipTable, [&](const ChipFiles& c) { return c.chip == *chip; });
  std::optional<std::vector<std::uint8_t>> patch;
  for (const std::string_view name : entry->firmware) {
    if (name.empty()) continue;
    // A read failure on a firmware candidate aborts at once. A candidate that is absent, shorter
    // than 16 bytes or unsigned moves on to the next name instead.
    auto read = read_image(firmware_dir / name);
    if (!read) {
      RtkError e = error_of(RtkError::Kind::Io);
      e.io_text = read.error();
      return std::unexpected(e);
    }
    if (!*read) continue;
    const auto& data = **read;
    if (data.size() < 16 || !starts_with(data, bytes_of(kEpatchSignature))) continue;
    // The first signed file is final: a parse error is returned, not retried with the next name.
    auto parsed = parse_rtk_epatch(data, rom);
    if (!parsed) return std::unexpected(parsed.error());
    patch = std::move(*parsed);
    break;
  }
  // Covers both no file present and no file carrying the signature.
  if (!patch) {
    RtkError e = error_of(RtkError::Kind::MissingFile);
    e.chip = *chip;
    return std::unexpected(e);
  }
  RtkFirmware firmware{std::move(*patch), std::nullopt};
  // The config is optional: unreadable, absent, short or unsigned files are skipped, and the patch
  // is returned with no config.
  for (const std::string_view name : entry->config) {
    if (name.empty()) continue;
    auto read = read_image(firmware_dir / name);
    if (!read || !*read) continue;
    if ((*read)->size() >= 6 && starts_with(**read, kConfigSignature)) {
      firmware.config = std::move(**read);
      break;
    }
  }
  return firmware;
}

std::expected<RtkFirmware, RtkError> load_rtk_firmware(const std::filesystem::path& firmware_dir,
                                                       std::uint16_t lmp, std::optional<std::uint8_t> rom,
                                                       std::uint16_t product) {
  return select_rtk_firmware(firmware_dir, lmp, rom, product);
}

std::vector<std::uint8_t> rtk_fragment_indexes(std::size_t count) {
  std::vector<std::uint8_t> indexes;
  indexes.reserve(count);
  // Indexes run 0 to 0x7F and then wrap to 1, not 0. Example: count 130 gives 0x00..0x7F, 0x01,
  // 0x82; count 3 gives 0x00, 0x01, 0x82.
  std::uint8_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    indexes.push_back(next);
    next = next == 0x7F ? 1 : static_cast<std::uint8_t>(next + 1);
  }
  // Marks the final fragment; count 0 returns an empty vector with nothing marked.
  if (!indexes.empty()) indexes.back() |= 0x80;
  return indexes;
}

std::expected<std::size_t, std::string> download_rtk_patch(std::span<const std::uint8_t> image,
                                                           HciDongle& dongle, const std::atomic<bool>& cancel,
                                                           Deadline deadline) {
  // An empty image is refused before any command is sent.
  if (image.empty()) return std::unexpected(std::string(ble_msg::kFirmwareEmpty));
  // One more than the number of whole fragments. Example: a 600-byte image gives 600 / 252 + 1 = 3
  // fragments of 252, 252 and 96 bytes.
  const std::size_t total = image.size() / kFragmentBytes + 1;
  const auto indexes = rtk_fragment_indexes(total);
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t from = i * kFragmentBytes;
    const std::size_t length = std::min(kFragmentBytes, image.size() - from);
    std::vector<std::uint8_t> params{indexes[i]};
    params.insert(params.end(), image.begin() + static_cast<std::ptrdiff_t>(from),
                  image.begin() + static_cast<std::ptrdiff_t>(from + length));
    const std::string number = std::to_string(i + 1);
    const std::string all = std::to_string(total);
    // Fragments go strictly in sequence: the next is built only after this reply passes every
    // check below.
    auto returned = hci_command(dongle, 0xFC20, params, kFragmentTimeoutMs, cancel, deadline);
    if (!returned)
      return std::unexpected(fill_message(ble_msg::kFragmentSendFailed, {number, all, returned.error()}));
    if (returned->empty()) return std::unexpected(fill_message(ble_msg::kFragmentNoStatus, {number, all}));
    // The reply must start with status 0 and then echo the index. Only the low 7 bits are
    // compared, so the last-fragment flag need not come back.
    if ((*returned)[0] != 0)
      return std::unexpected(fill_message(ble_msg::kFragmentRefused, {number, all, hex2((*returned)[0])}));
    if (returned->size() < 2) return std::unexpected(fill_message(ble_msg::kFragmentNoIndex, {number, all}));
    if (((*returned)[1] & 0x7F) != (indexes[i] & 0x7F))
      return std::unexpected(fill_message(ble_msg::kFragmentIndexMismatch,
                                          {number, all, hex2(indexes[i]), hex2((*returned)[1])}));
  }
  // On success, the number of fragments sent, equal to the computed total.
  return total;
}

}  // namespace zx
