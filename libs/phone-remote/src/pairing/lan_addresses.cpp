/*
 * Finds the machine's local IPv4 addresses by parsing ifconfig or "ip -o -4 addr show" text, ranks
 * them for a phone to try, and builds the pairing address. Each parser feeds lines through
 * for_each_line and tokenises them with words. It hands each address and its interface to
 * add_candidate, which rejects unacceptable or repeated addresses and tags the rest with an
 * address class and an interface class. sorted_addresses orders the candidates by those classes,
 * and build_address_list appends route-probe addresses and falls back to loopback.
 */
#include "pairing/lan_addresses.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "util/message_template.hpp"
#include "util/utf8.hpp"

namespace zx {
namespace {

// Lower class values sort first; the defaults, 3 and 2, are the worst ranks address_class and
// interface_class can give.
struct Candidate {
  std::string address;
  int address_class = 3;
  int interface_class = 2;
};

// Returns the address in host byte order, so the prefix constants below compare numerically. The
// copy into a std::string supplies the terminating NUL that a string_view lacks.
std::optional<std::uint32_t> parse_ipv4(std::string_view dotted) {
  in_addr parsed{};
  const std::string text(dotted);
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return std::nullopt;
  return ntohl(parsed.s_addr);
}

bool in_net(std::uint32_t address, std::uint32_t net, int prefix) {
  // A zero prefix gets an all-zero mask explicitly, because shifting a 32-bit value by 32 is
  // undefined; /12 gives 0xFFF00000.
  const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
  return (address & mask) == (net & mask);
}

int address_class(std::uint32_t a) {
  if (in_net(a, 0xC0A80000, 16)) return 0;
  if (in_net(a, 0xAC100000, 12)) return 1;
  if (in_net(a, 0x0A000000, 8)) return 2;
  return 3;
}

// Matching ignores case. "en0" ranks above "en1" and "eth0", which share class 1.
int interface_class(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "en0" || lower.find("wi-fi") != std::string::npos || lower.find("wlan") != std::string::npos)
    return 0;
  if (lower.starts_with("en") || lower.starts_with("eth")) return 1;
  return 2;
}

std::string_view trim_ascii(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Splits on spaces and tabs. A carriage return ends a word and is dropped, so CRLF text yields no
// trailing "\r" token.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
    if (i < line.size() && line[i] == '\r') ++i;
  }
  return out;
}

void add_candidate(std::vector<Candidate>& candidates, std::string_view address,
                   std::string_view interface_name) {
  const auto parsed = parse_ipv4(address);
  // The first occurrence wins, so an address seen on two interfaces keeps the first interface's
  // class.
  if (!parsed || !is_acceptable_address(address)) return;
  if (std::any_of(candidates.begin(), candidates.end(),
                  [&](const Candidate& c) { return c.address == address; })) {
    return;
  }
  candidates.push_back(
      Candidate{std::string(address), address_class(*parsed), interface_class(interface_name)});
}

std::vector<std::string> sorted_addresses(std::vector<Candidate> candidates) {
  // The sort is stable, so candidates of equal rank keep the order in which the tool printed them.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.address_class != b.address_class) return a.address_class < b.address_class;
    return a.interface_class < b.interface_class;
  });
  std::vector<std::string> out;
  out.reserve(candidates.size());
  for (auto& c : candidates) out.push_back(std::move(c.address));
  return out;
}

// Calls each with every line, without its "\n". A trailing newline produces no empty final call,
// but blank interior lines are passed as empty views.
template <typename Each>
void for_each_line(std::string_view text, Each&& each) {
  while (!text.empty()) {
    const auto lf = text.find('\n');
    each(text.substr(0, lf));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

// Trailing colons are removed first, so ifconfig's "lo0:" matches. Prefixes match only at the
// start: "wg0" and "docker0" are skipped, while empty or one-character names never are.
bool is_skipped_interface(std::string_view name) {
  std::string_view trimmed = trim_white_space(name);
  while (!trimmed.empty() && trimmed.back() == ':') trimmed.remove_suffix(1);
  const std::string lower = ascii_lower(trimmed);
  if (lower.size() <= 1) return false;
  static constexpr std::array<std::string_view, 14> kPrefixes = {
      "lo",   "utun",   "tun",  "tap",   "bridge",  "awdl",      "llw",
      "anpi", "docker", "veth", "vmnet", "vboxnet", "tailscale", "wg"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return lower.starts_with(p); });
}

bool is_acceptable_address(std::string_view dotted) {
  const auto parsed = parse_ipv4(dotted);
  if (!parsed) return false;
  const std::uint32_t a = *parsed;
  if (a == 0 || a == 0xFFFFFFFF) return false;
  return !in_net(a, 0x7F000000, 8) && !in_net(a, 0xA9FE0000, 16) && !in_net(a, 0xE0000000, 4) &&
         !in_net(a, 0x64400000, 10) && !in_net(a, 0xC6120000, 15);
}

std::vector<std::string> addresses_from_ifconfig(std::string_view output) {
  std::vector<Candidate> candidates;
  // Holds the interface whose header line was seen last; indented lines before any header are
  // ignored.
  std::optional<std::string> current;
  bool skipped = false;
  for_each_line(output, [&](std::string_view line) {
    if (line.empty()) return;
    // An unindented line starts an interface block: "en0: flags=..." sets current to "en0". A line
    // without a colon becomes the name as a whole.
    if (line.front() != '\t' && line.front() != ' ') {
      const auto colon = line.find(':');
      current = std::string(trim_white_space(line.substr(0, colon)));
      skipped = is_skipped_interface(*current);
      return;
    }
    if (!current || skipped) return;
    const std::string_view trimmed = trim_ascii(line);
    // Only IPv4 "inet " lines count; "inet6" has no space after "inet" and is skipped.
    if (!trimmed.starts_with("inet ")) return;
    const auto parts = words(trimmed.substr(5));
    if (parts.empty()) return;
    std::string_view address = parts.front();
    if (address.starts_with("addr:")) address.remove_prefix(5);
    add_candidate(candidates, address, *current);
  });
  return sorted_addresses(std::move(candidates));
}

std::vector<std::string> addresses_from_ip(std::string_view output) {
  std::vector<Candidate> candidates;
  for_each_line(output, [&](std::string_view line) {
    const auto parts = words(line);
    if (parts.size() < 4 || parts[2] != "inet") return;
    std::string_view name = parts[1];
    while (!name.empty() && name.back() == ':') name.remove_suffix(1);
    const auto slash = parts[3].find('/');
    if (slash == std::string_view::npos) return;
    const std::string_view address = parts[3].substr(0, slash);
    if (!parse_ipv4(address) || is_skipped_interface(name)) return;
    add_candidate(candidates, address, name);
  });
  return sorted_addresses(std::move(candidates));
}

std::vector<std::string> build_address_list(const std::optional<std::string>& ifconfig_output,
                                            const std::optional<std::string>& ip_output,
                                            const std::vector<std::string>& probe_addresses) {
  std::vector<std::string> list;
  // ip's output is read only when ifconfig gave none, even if ifconfig's output yields no
  // addresses.
  if (ifconfig_output) {
    list = addresses_from_ifconfig(*ifconfig_output);
  } else if (ip_output) {
    list = addresses_from_ip(*ip_output);
  }
  // Probe addresses are appended after the sorted ones, without re-sorting. Unacceptable ones and
  // duplicates are skipped.
  for (const auto& address : probe_addresses) {
    if (!is_acceptable_address(address)) continue;
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
  }
  // Guarantees a non-empty list, so callers can always take front().
  if (list.empty()) list.emplace_back("127.0.0.1");
  return list;
}

std::string choose_host_address(const std::vector<std::string>& addresses,
                                const std::optional<std::string>& preferred) {
  // A preferred address that is no longer in the list is ignored rather than returned.
  if (preferred && std::find(addresses.begin(), addresses.end(), *preferred) != addresses.end())
    return *preferred;
  return addresses.empty() ? std::string("127.0.0.1") : addresses.front();
}

std::string pairing_uri(std::string_view host, std::uint16_t port, std::string_view token) {
  const std::string port_text = std::to_string(port);
  // The scheme is passed to the template as an argument, and the token is inserted verbatim.
  if (token.empty()) return fill_message("{}://{}:{}", {"quobble", host, port_text});
  return fill_message("{}://{}:{}?token={}", {"quobble", host, port_text, token});
}

}  // namespace zx
