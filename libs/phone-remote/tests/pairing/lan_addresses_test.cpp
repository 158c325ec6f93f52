/*
 * Tests the pairing address helpers: parsing ifconfig (macOS and Linux forms) and ip output into
 * acceptable LAN IPv4 addresses in a fixed order, skipping tunnel, bridge, container and loopback
 * interfaces, merging probed addresses, picking a host address, and building the pairing URI.
 */
#include "pairing/lan_addresses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zx {
namespace {

using List = std::vector<std::string>;

// Builds one macOS-style block per interface, with an IPv6 line that the parser must ignore.
std::string ifconfig(const std::vector<std::pair<std::string, std::string>>& interfaces) {
  std::string out;
  for (const auto& [name, address] : interfaces) {
    out += name + ": flags=8863<UP,BROADCAST,RUNNING> mtu 1500\n";
    out += "\tinet6 fe80::1%" + name + " prefixlen 64\n";
    out += "\tinet " + address + " netmask 0xffffff00 broadcast 255.255.255.255\n";
  }
  return out;
}

TEST(LanAddressesTest, OrderAndSkipping) {
  // The utun interface is skipped.
  EXPECT_EQ(addresses_from_ifconfig(
                ifconfig({{"en0", "192.168.1.20"}, {"en5", "10.0.0.7"}, {"utun3", "100.96.1.1"}})),
            (List{"192.168.1.20", "10.0.0.7"}));
  // bridge100 is skipped, and en0 comes first even though it is listed last.
  EXPECT_EQ(addresses_from_ifconfig(
                ifconfig({{"bridge100", "192.168.64.1"}, {"en1", "172.20.10.2"}, {"en0", "192.168.0.5"}})),
            (List{"192.168.0.5", "172.20.10.2"}));
  EXPECT_EQ(addresses_from_ifconfig(ifconfig({{"en7", "192.168.2.2"}, {"en0", "192.168.3.3"}})),
            (List{"192.168.3.3", "192.168.2.2"}));
  EXPECT_EQ(addresses_from_ifconfig(ifconfig({{"en0", "169.254.12.5"},
                                              {"en1", "100.64.0.1"},
                                              {"en2", "198.19.0.1"},
                                              {"en3", "100.128.0.1"},
                                              {"en4", "198.20.0.1"}})),
            (List{"100.128.0.1", "198.20.0.1"}));
  // Linux's form: "addr:" before the address, names with spaces after the colon.
  EXPECT_EQ(addresses_from_ifconfig(
                "eth0      Link encap:Ethernet\n          inet addr:192.168.5.5  Bcast:192.168.5.255\n"
                "lo: flags=73<UP,LOOPBACK>\n        inet 127.0.0.1  netmask 255.0.0.0\n"),
            (List{"192.168.5.5"}));
}

TEST(LanAddressesTest, IpOutputAndProbes) {
  const std::string ip =
      "1: lo    inet 127.0.0.1/8 scope host lo\\       valid_lft forever\n"
      "2: eth0    inet 10.1.2.3/24 brd 10.1.2.255 scope global eth0\n"
      "3: docker0    inet 172.17.0.1/16 scope global docker0\n"
      "4: wlan0    inet 192.168.8.8/24 scope global wlan0\n"
      "garbage line\n";
  EXPECT_EQ(addresses_from_ip(ip), (List{"192.168.8.8", "10.1.2.3"}));
  // ip only when ifconfig could not run; probes append new acceptable addresses.
  EXPECT_EQ(build_address_list(std::nullopt, ip, {"10.1.2.3", "192.0.2.9", "127.0.0.1"}),
            (List{"192.168.8.8", "10.1.2.3", "192.0.2.9"}));
  EXPECT_EQ(build_address_list(std::string(""), ip, {}), (List{"127.0.0.1"}));
  EXPECT_EQ(build_address_list(std::nullopt, std::nullopt, {}), (List{"127.0.0.1"}));
}

TEST(LanAddressesTest, HostChoiceAndUri) {
  const List list{"192.168.1.20", "10.0.0.7"};
  // The preferred address is used only when it is in the list; otherwise the first entry is
  // chosen.
  EXPECT_EQ(choose_host_address(list, std::string("10.0.0.7")), "10.0.0.7");
  EXPECT_EQ(choose_host_address(list, std::string("10.9.9.9")), "192.168.1.20");
  EXPECT_EQ(choose_host_address(list, std::nullopt), "192.168.1.20");
  EXPECT_EQ(pairing_uri("192.168.1.20", 8766, "abc"), "quobble://192.168.1.20:8766?token=abc");
  // An empty token leaves out the query part.
  EXPECT_EQ(pairing_uri("192.168.1.20", 8765, ""), "quobble://192.168.1.20:8765");
  EXPECT_FALSE(is_skipped_interface("l"));
  // Surrounding spaces, a trailing colon and capital letters do not stop a name from being matched
  // as skipped.
  EXPECT_TRUE(is_skipped_interface(" Tailscale0: "));
  EXPECT_FALSE(is_acceptable_address("255.255.255.255"));
  EXPECT_FALSE(is_acceptable_address("224.0.0.1"));
  EXPECT_FALSE(is_acceptable_address("not an address"));
}

}  // namespace
}  // namespace zx
