#pragma once

// The host's own log "logs/ble-direct.log": one stamped line per step, rotated at 2 MiB, private to the
// user (it may show a keyboard's keys).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zx {

inline constexpr std::uint64_t kBleLogLimitBytes = 2'097'152;

// <data directory>/logs/ble-direct.log
std::filesystem::path ble_log_path(const std::filesystem::path& data_dir);

// Appends "<stamp> <text>\n" (stamp: wall seconds with three decimals), rotating first. Control characters
// of `text` are written as \xNN so that a peer's bytes cannot forge lines. Rotation and append of all
// threads are serialised. Failures are dropped: logging never fails an operation.
void append_ble_log(const std::filesystem::path& log_path, std::string_view text);

// The first min(n, max) bytes as lowercase hex, then "…" when max < n (n = bytes.size()).
std::string hex_preview(std::span<const std::uint8_t> bytes, std::size_t max);

// Upper-case hexadecimal with leading zeros, for "{:04X}" and "{:02X}".
std::string hex4(std::uint16_t value);
std::string hex2(std::uint8_t value);

// Text with control characters (below 0x20, and 0x7F) written as \xNN.
std::string escape_control_chars(std::string_view text);

}  // namespace zx
