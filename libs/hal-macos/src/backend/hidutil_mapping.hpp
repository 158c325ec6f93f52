#pragma once

// Blocking chosen keys of one device through the system's HID remapping tool: each blocked key is mapped
// to keyboard usage 0 (no key); an empty set removes the remapping.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "backend/mac_ports.hpp"

namespace zx {

inline constexpr std::string_view kHidutilTool = "/usr/bin/hidutil";
// Keyboard page 7, usage 0.
inline constexpr std::uint64_t kHidutilNoKey = 30064771072ull;

// The five arguments of the tool: "property", "--matching" and the compact device filter, "--set" and the
// compact remapping (keys in ascending byte order). Key ids other than "hid:" page 7, 9 or 12 with a usage
// of 1..65535 are skipped; a key listed twice counts once; sources are in ascending order.
std::vector<std::string> hidutil_arguments(std::uint16_t vendor, std::uint16_t product,
                                           std::span<const std::string> key_ids);

BackendStatus apply_hidutil_mapping(const MacPorts& ports, std::uint16_t vendor, std::uint16_t product,
                                    std::span<const std::string> key_ids);

}  // namespace zx
