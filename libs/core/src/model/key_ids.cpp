/*
 * Works on key-id strings and library records: it parses and checks the text forms of key ids,
 * matches connections against a reported device, picks a remote's active profile, moves a receiver
 * remote's voice button onto its default key and builds raw packets for buttons that have a
 * trigger but no stored packet. split_colon and parse_unsigned are shared by the checks and the
 * packet builder. migrate_voice_button_trigger edits the remote in place, while
 * fill_derived_raw_packets returns a changed copy.
 */
#include "model/key_ids.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace zx {

namespace {

bool all_of_chars(std::string_view s, bool (*pred)(char)) {
  return std::all_of(s.begin(), s.end(), pred);
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}
bool is_any_hex(char c) {
  return is_lower_hex(c) || (c >= 'A' && c <= 'F');
}

// Splits on every ':' and keeps empty parts, so "7:" gives two parts, "7::2" three and "" one;
// callers compare the part count to refuse extra colons.
std::vector<std::string_view> split_colon(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(':', start);
    if (pos == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// Unsigned decimal with one optional leading '+', at most `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  // A lone "+" is empty after the prefix and fails. With max at most 0xFFFFFFFF and v never above
  // max before the next digit, v * 10 + 9 cannot overflow 64 bits, so the check after each digit
  // suffices: with max 0xFFFF, "65536" fails at its last digit while "00065535" passes.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > max) return std::nullopt;
  }
  return v;
}

bool digits_1_to_5(std::string_view s) {
  return !s.empty() && s.size() <= 5 && all_of_chars(s, is_digit);
}

// rest is "number:data": one to four lower-case hex digits, then an even count of two to 32
// lower-case hex digits, so "1a:00ff" passes while "1A:0f" and "1a:0" fail.
bool is_ble_key_id(std::string_view rest) {
  const auto parts = split_colon(rest);
  if (parts.size() != 2) return false;
  const auto number = parts[0];
  const auto data = parts[1];
  return !number.empty() && number.size() <= 4 && all_of_chars(number, is_lower_hex) && data.size() >= 2 &&
         data.size() <= 32 && data.size() % 2 == 0 && all_of_chars(data, is_lower_hex);
}

void drop_layer_overrides(Profile& profile, std::string_view button_id) {
  for (auto& layer : profile.app_layers) {
    // Removes the button's entry from every app layer of this profile, so no override is left for
    // a button that was removed or whose actions were replaced.
    const auto it = layer.overrides.find(std::string(button_id));
    if (it != layer.overrides.end()) layer.overrides.erase(it);
  }
}

void make_voice_button(Button& button) {
  button.action = Action::voice();
  button.double_action = Action::none();
  button.long_action = Action::none();
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_hid_key_id(std::string_view text) {
  // Looser than is_valid_key_id: any page and usage up to 0xFFFFFFFF, with leading zeros and a
  // '+', so "hid:+07:062" gives page 7, usage 62.
  if (text.size() < 4 || text.substr(0, 4) != "hid:") return std::nullopt;
  const auto parts = split_colon(text.substr(4));
  if (parts.size() != 2) return std::nullopt;
  const auto page = parse_unsigned(parts[0], 0xFFFFFFFFull);
  const auto usage = parse_unsigned(parts[1], 0xFFFFFFFFull);
  if (!page || !usage) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*page), static_cast<std::uint32_t>(*usage)};
}

bool is_valid_key_id(std::string_view text) {
  if (text.size() < 4) return false;
  if (text == "atv:voice") return true;
  if (text.starts_with("hid:")) {
    const auto parts = split_colon(text.substr(4));
    // The page must be written exactly as 7, 9 or 12, with no leading zero, and the usage as one
    // to five decimal digits.
    return parts.size() == 2 && (parts[0] == "7" || parts[0] == "9" || parts[0] == "12") &&
           digits_1_to_5(parts[1]);
  }
  if (text.starts_with("win:")) {
    const auto parts = split_colon(text.substr(4));
    return parts.size() == 2 && digits_1_to_5(parts[0]) &&
           (parts[1] == "0" || parts[1] == "2" || parts[1] == "4" || parts[1] == "6");
  }
  if (text.starts_with("ev:")) {
    const auto code = text.substr(3);
    // With the three-character prefix, a size of at most 8 is the same five-digit limit that
    // digits_1_to_5 applies.
    return text.size() <= 8 && digits_1_to_5(code);
  }
  if (text.starts_with("btle:")) return is_ble_key_id(text.substr(5));
  if (text.starts_with("gatt:")) return is_ble_key_id(text.substr(5));
  return false;
}

std::vector<std::string> button_trigger_ids(const Button& button) {
  std::vector<std::string> ids;
  auto add = [&](const std::string& id) {
    // Drops empty ids and later repeats while keeping first-seen order: trigger "a" with extras
    // {"b","a",""} gives {"a","b"}.
    if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  add(button.trigger);
  for (const auto& id : button.extra_triggers) add(id);
  return ids;
}

bool button_has_trigger(const Button& button, std::string_view key_id) {
  if (key_id.empty()) return false;
  if (button.trigger == key_id) return true;
  return std::any_of(button.extra_triggers.begin(), button.extra_triggers.end(),
                     [&](const std::string& id) { return id == key_id; });
}

bool is_rebindable_role(std::string_view role) {
  return role != "tv-tv" && role != "tv-power";
}

bool is_bt_address(std::string_view text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < 17; ++i) {
    // Positions 2, 5, 8, 11 and 14 must be ':'; the other twelve must be hex digits.
    if (i % 3 == 2) {
      if (text[i] != ':') return false;
    } else if (!is_any_hex(text[i])) {
      return false;
    }
  }
  return true;
}

bool connection_has_ble_address(const Connection& connection) {
  return connection.transport == ConnectionTransport::Bluetooth &&
         std::any_of(connection.units.begin(), connection.units.end(),
                     [](const std::string& unit) { return is_bt_address(unit); });
}

bool connection_matches_device(const Connection& c, const DeviceIdentity& d) {
  if (c.transport != d.transport || c.vendor != d.vendor || c.product != d.product) return false;
  // A connection that lists units also needs the device to report a non-empty unit equal to one of
  // them, ignoring ASCII case; an empty list accepts any unit. vendor_id_source is compared only
  // when the connection sets one.
  if (!c.units.empty()) {
    if (!d.unit || d.unit->empty()) return false;
    const bool listed = std::any_of(c.units.begin(), c.units.end(),
                                    [&](const std::string& unit) { return ascii_iequals(unit, *d.unit); });
    if (!listed) return false;
  }
  if (c.vendor_id_source && d.vendor_id_source != c.vendor_id_source) return false;
  return true;
}

const Profile* active_profile(const Remote& remote) {
  for (const auto& p : remote.profiles) {
    if (p.id == remote.active_profile_id) return &p;
  }
  return remote.profiles.empty() ? nullptr : &remote.profiles.front();
}

Profile* active_profile(Remote& remote) {
  // The const overload does the search; the pointer it returns is into this same non-const remote.
  return const_cast<Profile*>(active_profile(static_cast<const Remote&>(remote)));
}

void migrate_voice_button_trigger(Remote& remote) {
  const bool receiver_voice =
      remote.voice_protocol == VoiceProtocol::Usb04160602 ||
      remote.voice_protocol == VoiceProtocol::HidMsbc ||
      std::any_of(remote.connections.begin(), remote.connections.end(), [](const Connection& c) {
        return c.transport == ConnectionTransport::Usb && c.vendor == kReceiverVendor &&
               c.product == kReceiverProduct;
      });
  if (!receiver_voice) return;
  for (auto& profile : remote.profiles) {
    auto& buttons = profile.buttons;
    const auto voice =
        std::find_if(buttons.begin(), buttons.end(), [](const Button& b) { return b.role == "voice"; });
    // Only the first voice-role button is considered, and only when its trigger is empty; a
    // profile whose voice button already has a key is left alone.
    if (voice == buttons.end() || !voice->trigger.empty()) continue;
    const std::size_t voice_index = static_cast<std::size_t>(voice - buttons.begin());
    std::optional<std::size_t> holder;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      if (i != voice_index && button_has_trigger(buttons[i], kDefaultVoiceKey)) {
        holder = i;
        break;
      }
    }
    if (holder) {
      // Both ids are copied before the erase, which shifts later buttons and would invalidate
      // target when the holder comes after the voice button.
      const std::string removed_id = buttons[voice_index].id;
      const std::string holder_id = buttons[*holder].id;
      Button& target = buttons[*holder];
      target.role = "voice";
      make_voice_button(target);
      // The empty-trigger voice button is removed; the holder keeps its id and triggers but takes
      // the voice role and voice-only actions, and overrides for both ids are dropped.
      buttons.erase(buttons.begin() + static_cast<std::ptrdiff_t>(voice_index));
      drop_layer_overrides(profile, removed_id);
      drop_layer_overrides(profile, holder_id);
    } else {
      Button& b = buttons[voice_index];
      b.trigger = std::string(kDefaultVoiceKey);
      make_voice_button(b);
      drop_layer_overrides(profile, b.id);
    }
  }
}

bool raw_key_packet_is_empty(const RawKeyPacket& p) {
  return p.source.empty() && p.transport.empty() && p.press_hex.empty() && p.release_hex.empty() &&
         p.vendor == 0 && p.product == 0 && !p.interface && !p.report_id && !p.usage_page && !p.usage;
}

std::string encode_hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

Remote fill_derived_raw_packets(const Remote& remote) {
  Remote out = remote;
  // Without connections, kReceiverVendor and kReceiverProduct with transport os_hid; otherwise the
  // first connection's ids, with usb_direct only when that connection is the receiver over USB.
  std::string transport = "os_hid";
  std::uint16_t vendor = kReceiverVendor;
  std::uint16_t product = kReceiverProduct;
  if (!remote.connections.empty()) {
    const Connection& first = remote.connections.front();
    vendor = first.vendor;
    product = first.product;
    if (first.transport == ConnectionTransport::Usb && first.vendor == kReceiverVendor &&
        first.product == kReceiverProduct) {
      transport = "usb_direct";
    }
  }
  for (auto& profile : out.profiles) {
    const std::uint16_t p_vendor = profile.vendor != 0 ? profile.vendor : vendor;
    const std::uint16_t p_product = profile.product != 0 ? profile.product : product;
    for (auto& button : profile.buttons) {
      // A stored packet is never replaced, and a button without a trigger gets none.
      if (button.raw_packet || button.trigger.empty()) continue;
      RawKeyPacket packet;
      std::vector<std::uint8_t> press;
      std::vector<std::uint8_t> release;
      if (const auto hid = parse_hid_key_id(button.trigger)) {
        const auto [page, usage] = *hid;
        packet.usage_page = page;
        packet.usage = usage;
        // Modifier usages 0xE0 to 0xE7 set one bit of byte 0 in an eight-byte report: 0xE1 gives
        // press "0200000000000000". Other keyboard usages up to 0xFF go in byte 2, so 62 (0x3E)
        // gives "00003e0000000000"; release is eight zero bytes.
        if (page == 7 && usage >= 0xE0 && usage <= 0xE7) {
          press.assign(8, 0);
          press[0] = static_cast<std::uint8_t>(1u << (usage - 0xE0));
          release.assign(8, 0);
        } else if (page == 7 && usage <= 0xFF) {
          press.assign(8, 0);
          press[2] = static_cast<std::uint8_t>(usage);
          release.assign(8, 0);
        } else if ((page == 9 || page == 12) && usage < 0x10000) {
          press = {static_cast<std::uint8_t>(usage & 0xFF), static_cast<std::uint8_t>(usage >> 8)};
          release = {0, 0};
        }
      } else if (button.trigger.starts_with("win:")) {
        const auto parts = split_colon(std::string_view(button.trigger).substr(4));
        if (parts.size() != 2) continue;
        const auto code = parse_unsigned(parts[0], 0xFFFF);
        const auto flags = parse_unsigned(parts[1], 0xFFFF);
        if (!code || !flags) continue;
        // Press and release are code then flags, each little-endian, and release sets bit 0 of the
        // flags: "win:28:0" gives press "1c000000" and release "1c000100".
        const auto released_flags = *flags | 1u;
        press = {static_cast<std::uint8_t>(*code & 0xFF), static_cast<std::uint8_t>(*code >> 8),
                 static_cast<std::uint8_t>(*flags & 0xFF), static_cast<std::uint8_t>(*flags >> 8)};
        release = {static_cast<std::uint8_t>(*code & 0xFF), static_cast<std::uint8_t>(*code >> 8),
                   static_cast<std::uint8_t>(released_flags & 0xFF),
                   static_cast<std::uint8_t>(released_flags >> 8)};
      } else {
        // Triggers of any other form, such as "ev:" or "btle:", get no derived packet.
        continue;
      }
      packet.source = "derived";
      packet.transport = transport;
      packet.vendor = p_vendor;
      packet.product = p_product;
      if (!press.empty()) packet.press_hex = encode_hex_lower(press);
      if (!release.empty()) packet.release_hex = encode_hex_lower(release);
      button.raw_packet = std::move(packet);
    }
  }
  return out;
}

std::optional<VoiceProtocol> parse_voice_protocol(std::string_view text) {
  const auto t = trim_white_space(text);
  if (t == "usb-0416-0602") return VoiceProtocol::Usb04160602;
  if (t == "fiber0d") return VoiceProtocol::Fiber0d;
  if (t == "atv_voice") return VoiceProtocol::AtvVoice;
  if (t == "hid_msbc") return VoiceProtocol::HidMsbc;
  return std::nullopt;
}

std::optional<std::size_t> find_invalid_app_id_char(std::string_view app_id) {
  for (std::size_t i = 0; i < app_id.size(); ++i) {
    const char c = app_id[i];
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '.' || c == '_';
    // The position counts bytes, so a non-ASCII character is reported at its first byte.
    if (!ok) return i;
  }
  return std::nullopt;
}

bool menu_path_has_invalid_item(std::span<const std::string> path) {
  for (const auto& item : path) {
    const auto trimmed = trim_white_space(item);
    // Length is measured by utf8_length on the trimmed text, while the NUL test looks at the
    // untrimmed item.
    if (trimmed.empty() || utf8_length(trimmed) > 80 || item.find('\0') != std::string::npos) return true;
  }
  return false;
}

}  // namespace zx
