#pragma once

// The computer's IPv4 addresses on the local network, in the order a phone should try them, and the
// pairing address built from the chosen one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

inline constexpr std::uint64_t kLanCacheMs = 5000;

// Tunnels, bridges, virtual machines and the like never carry a phone's connection.
bool is_skipped_interface(std::string_view name);
// Not unspecified, broadcast, loopback, link-local, multicast, shared (100.64/10) or benchmarking.
bool is_acceptable_address(std::string_view dotted);

// The candidates found in the output of ifconfig or of "ip -o -4 addr show", sorted by address class
// (192.168/16, 172.16/12, 10/8, others) then interface class (en0 or Wi-Fi, other en/eth, the rest).
std::vector<std::string> addresses_from_ifconfig(std::string_view output);
std::vector<std::string> addresses_from_ip(std::string_view output);

// The full list: ifconfig's addresses (or, only when ifconfig could not run, ip's), then the probes'
// acceptable new addresses; "127.0.0.1" when nothing is left.
std::vector<std::string> build_address_list(const std::optional<std::string>& ifconfig_output,
                                            const std::optional<std::string>& ip_output,
                                            const std::vector<std::string>& probe_addresses);

// The preferred address when it is in the list, else the first entry.
std::string choose_host_address(const std::vector<std::string>& addresses,
                                const std::optional<std::string>& preferred);

// "quobble://host:port?token=TOKEN", without "?token=" when the token is empty. Nothing is escaped.
std::string pairing_uri(std::string_view host, std::uint16_t port, std::string_view token);

}  // namespace zx
