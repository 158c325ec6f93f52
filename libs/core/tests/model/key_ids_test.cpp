/*
 * Tests the helpers around key trigger ids and remote records. They parse "hid:page:usage" ids and
 * check saved ids against a stricter grammar per prefix, collect a button's triggers and match
 * connections to detected devices. They also pick the active profile, migrate a voice button's
 * trigger and derive raw press and release packets, plus small string parsers. The record-based
 * tests build Remote, Profile and Button values through make_button and receiver_remote, then
 * compare whole records before and after each call.
 */
#include "model/key_ids.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(KeyIds, ParseHidKeyId) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  // A leading '+' and leading zeros are accepted, and the full 32-bit range is allowed for each
  // number.
  EXPECT_EQ(parse_hid_key_id("hid:+7:62"), (P{7, 62}));
  EXPECT_EQ(parse_hid_key_id("hid:12:00233"), (P{12, 233}));
  EXPECT_EQ(parse_hid_key_id("hid:4294967295:1"), (P{4294967295u, 1}));
  // The refused cases cover an extra part, empty parts, a minus sign, 2^32, a sign with no digits,
  // an uppercase prefix and a non-digit.
  for (const char* bad : {"hid:7:62:1", "hid:7:", "hid:7", "hid:-7:62", "hid:7:4294967296", "hid:+:1",
                          "hid:", "HID:7:62", "hid:7:6a", "hid::62", "hi"}) {
    EXPECT_EQ(parse_hid_key_id(bad), std::nullopt) << bad;
  }
}

TEST(KeyIds, SavingGrammar) {
  // The saving grammar is stricter than parse_hid_key_id: "hid:+7:62" is refused here. Among the
  // cases, page 9 passes but page 8 does not, and "win:13:0" passes while "win:13:1" fails. "ev"
  // allows five digits but not six, btle needs lowercase hex with a non-empty second part, and the
  // gatt payload "abc" and a 36-digit payload are both refused.
  for (const char* good :
       {"hid:12:00233", "atv:voice", "hid:7:62", "hid:9:1", "win:13:0", "win:65535:6", "ev:12345",
        "btle:1a:00", "gatt:ffff:00112233445566778899aabbccddeeff", "btle:1:ab"}) {
    EXPECT_TRUE(is_valid_key_id(good)) << good;
  }
  for (const char* bad : {"hid:8:1", "hid:7:123456", "win:13:1", "ev:123456", "btle:1A:00", "gatt:1:abc", "",
                          "hid", "hid:7:62:1", "hid:+7:62", "atv:Voice", "btle:12345:00",
                          "btle:1:", "gatt:1:000000000000000000000000000000000000", "ev:", "win:1:0:0"}) {
    EXPECT_FALSE(is_valid_key_id(bad)) << bad;
  }
}

TEST(KeyIds, ButtonTriggers) {
  Button b;
  b.trigger = "hid:7:40";
  // The repeat of the main trigger and the empty entry are dropped, with the main trigger listed
  // first.
  b.extra_triggers = {"hid:7:40", "", "hid:12:233"};
  EXPECT_EQ(button_trigger_ids(b), (std::vector<std::string>{"hid:7:40", "hid:12:233"}));
  EXPECT_TRUE(button_has_trigger(b, "hid:12:233"));
  // An empty id never matches, and matching is case-sensitive.
  EXPECT_FALSE(button_has_trigger(b, ""));
  EXPECT_FALSE(button_has_trigger(b, "HID:7:40"));
  Button empty;
  EXPECT_TRUE(button_trigger_ids(empty).empty());
}

TEST(KeyIds, RolesAndAddresses) {
  // Only the exact lowercase role strings are refused; an empty role and an uppercase variant stay
  // rebindable.
  EXPECT_FALSE(is_rebindable_role("tv-tv"));
  EXPECT_FALSE(is_rebindable_role("tv-power"));
  EXPECT_TRUE(is_rebindable_role(""));
  EXPECT_TRUE(is_rebindable_role("TV-TV"));
  // Six colon-separated pairs of hex digits in either case are required; dashes, a short last pair
  // or a non-hex digit fail.
  EXPECT_TRUE(is_bt_address("AA:bb:01:23:45:67"));
  EXPECT_FALSE(is_bt_address("AA-BB-01-23-45-67"));
  EXPECT_FALSE(is_bt_address("AA:BB:01:23:45:6"));
  EXPECT_FALSE(is_bt_address("AA:BB:01:23:45:6G"));
  // The fields are transport, vendor, product, units and vendor_id_source. The "xyz" unit is not
  // an address, but the second unit is, and this counts only while the transport is Bluetooth.
  Connection c{ConnectionTransport::Bluetooth, 1, 2, {"xyz", "aa:bb:cc:dd:ee:ff"}, std::nullopt};
  EXPECT_TRUE(connection_has_ble_address(c));
  c.transport = ConnectionTransport::Usb;
  EXPECT_FALSE(connection_has_ble_address(c));
}

TEST(KeyIds, ConnectionMatchesDevice) {
  // Units compare case-insensitively. When the connection lists units, the device needs a matching
  // non-empty unit; once the list is empty, any unit is accepted. Product and transport must still
  // match.
  Connection c{ConnectionTransport::Usb, 0x0416, 0x0602, {"ABCDEF"}, std::nullopt};
  DeviceIdentity d{ConnectionTransport::Usb, 0x0416, 0x0602, "abcdef", std::nullopt};
  EXPECT_TRUE(connection_matches_device(c, d));
  d.unit = std::nullopt;
  EXPECT_FALSE(connection_matches_device(c, d));
  d.unit = "";
  EXPECT_FALSE(connection_matches_device(c, d));
  c.units.clear();
  EXPECT_TRUE(connection_matches_device(c, d));
  d.product = 0x0603;
  EXPECT_FALSE(connection_matches_device(c, d));
  d.product = 0x0602;
  d.transport = ConnectionTransport::Bluetooth;
  EXPECT_FALSE(connection_matches_device(c, d));

  // When the connection names a vendor_id_source, the device must carry the same one. When the
  // connection has none, the device's value is ignored.
  Connection ble{ConnectionTransport::Bluetooth, 1, 2, {}, 2};
  DeviceIdentity dev{ConnectionTransport::Bluetooth, 1, 2, std::nullopt, std::nullopt};
  EXPECT_FALSE(connection_matches_device(ble, dev));
  dev.vendor_id_source = 2;
  EXPECT_TRUE(connection_matches_device(ble, dev));
  ble.vendor_id_source = std::nullopt;
  dev.vendor_id_source = 1;
  EXPECT_TRUE(connection_matches_device(ble, dev));
}

TEST(KeyIds, ActiveProfile) {
  Remote r;
  // With no profiles the result is nullptr. An unknown or empty active id falls back to the first
  // profile, in both the mutable and const overloads.
  EXPECT_EQ(active_profile(r), nullptr);
  r.profiles.resize(2);
  r.profiles[0].id = "a";
  r.profiles[1].id = "b";
  r.active_profile_id = "b";
  EXPECT_EQ(active_profile(r)->id, "b");
  r.active_profile_id = "zzz";
  EXPECT_EQ(active_profile(r)->id, "a");
  r.active_profile_id = "";
  EXPECT_EQ(active_profile(std::as_const(r))->id, "a");
}

// Non-none action and double_action let the migration tests see which fields it resets.
Button make_button(std::string id, std::string trigger, std::string role = "") {
  Button b;
  b.id = std::move(id);
  b.trigger = std::move(trigger);
  b.role = std::move(role);
  b.action = Action::of_kind(ActionKind::Shortcut);
  b.double_action = Action::of_kind(ActionKind::CycleProfile);
  return b;
}

// One USB connection and one profile whose app layer has overrides keyed by button id. The "other"
// entry is a control that the migration must leave alone.
Remote receiver_remote() {
  Remote r;
  r.connections.push_back({ConnectionTransport::Usb, 0x0416, 0x0602, {}, std::nullopt});
  r.profiles.resize(1);
  AppLayer layer;
  layer.overrides["voice"][OverrideGesture::Single] = Action::none();
  layer.overrides["f5"][OverrideGesture::Long] = Action::none();
  layer.overrides["other"][OverrideGesture::Long] = Action::none();
  r.profiles[0].app_layers.push_back(layer);
  return r;
}

// A voice-role button with an empty trigger, and no other button holding "hid:7:62", takes that
// trigger and the voice action, and its double action is cleared. Overrides for its id are
// removed, while "f5" stays.
TEST(KeyIds, MigrateVoiceButtonWithoutHolder) {
  Remote r = receiver_remote();
  r.profiles[0].buttons = {make_button("other", "hid:7:4"), make_button("voice", "", "voice")};
  migrate_voice_button_trigger(r);
  const auto& buttons = r.profiles[0].buttons;
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[1].trigger, "hid:7:62");
  EXPECT_EQ(buttons[1].action, Action::voice());
  EXPECT_EQ(buttons[1].double_action, Action::none());
  const auto& overrides = r.profiles[0].app_layers[0].overrides;
  EXPECT_EQ(overrides.count("voice"), 0u);
  EXPECT_EQ(overrides.count("f5"), 1u);
}

// Here "f5" already lists "hid:7:62" among its extra triggers. The voice button is removed and
// "f5" takes its role and actions, the others keep their order, and overrides for both ids are
// dropped.
TEST(KeyIds, MigrateVoiceButtonIntoHolder) {
  Remote r = receiver_remote();
  Button holder = make_button("f5", "hid:7:5");
  holder.extra_triggers = {"hid:7:62"};
  r.profiles[0].buttons = {make_button("voice", "", "voice"), make_button("other", "hid:7:4"), holder};
  migrate_voice_button_trigger(r);
  const auto& buttons = r.profiles[0].buttons;
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0].id, "other");
  EXPECT_EQ(buttons[1].id, "f5");
  EXPECT_EQ(buttons[1].role, "voice");
  EXPECT_EQ(buttons[1].action, Action::voice());
  EXPECT_EQ(buttons[1].double_action, Action::none());
  const auto& overrides = r.profiles[0].app_layers[0].overrides;
  EXPECT_EQ(overrides.count("voice"), 0u);
  EXPECT_EQ(overrides.count("f5"), 0u);
  EXPECT_EQ(overrides.count("other"), 1u);
}

TEST(KeyIds, MigrateLeavesOtherRemotesAlone) {
  Remote r = receiver_remote();
  // With a different product the remote compares equal afterwards. Setting voice_protocol to
  // HidMsbc then lets the migration run despite the mismatch.
  r.connections[0].product = 0x0603;
  r.profiles[0].buttons = {make_button("voice", "", "voice")};
  const Remote before = r;
  migrate_voice_button_trigger(r);
  EXPECT_EQ(r, before);
  r.voice_protocol = VoiceProtocol::HidMsbc;
  migrate_voice_button_trigger(r);
  EXPECT_EQ(r.profiles[0].buttons[0].trigger, "hid:7:62");
  // A voice button that already has a key is kept.
  Remote keyed = receiver_remote();
  keyed.profiles[0].buttons = {make_button("voice", "hid:7:9", "voice")};
  const Remote keyed_before = keyed;
  migrate_voice_button_trigger(keyed);
  EXPECT_EQ(keyed, keyed_before);
}

struct PacketCase {
  const char* trigger;
  const char* press;
  const char* release;
};

TEST(KeyIds, DerivedRawPackets) {
  // Worked values: "hid:7:4" puts 04 in the third of eight bytes. 225 and 231 set bits 1 and 7 of
  // the first byte (0x02 and 0x80). "hid:12:233" gives two little-endian bytes, e9 00. For
  // "win:+300:2", 300 is 0x012c, so press is 2c 01 02 00 and release carries 03 in place of 02.
  // Out-of-range usages and page 1 still get a packet, but with empty hex strings.
  const PacketCase cases[] = {
      {"hid:7:4", "0000040000000000", "0000000000000000"},
      {"hid:7:225", "0200000000000000", "0000000000000000"},
      {"hid:7:231", "8000000000000000", "0000000000000000"},
      {"hid:12:233", "e900", "0000"},
      {"hid:9:1", "0100", "0000"},
      {"hid:12:65535", "ffff", "0000"},
      {"win:30:0", "1e000000", "1e000100"},
      {"win:+300:2", "2c010200", "2c010300"},
      {"hid:7:256", "", ""},
      {"hid:12:65536", "", ""},
      {"hid:1:5", "", ""},
  };
  Remote r;
  r.connections.push_back({ConnectionTransport::Usb, 0x0416, 0x0602, {}, std::nullopt});
  r.profiles.resize(1);
  // Each button's id is its trigger, so buttons[i] lines up with cases[i] in the checks below.
  for (const auto& c : cases) r.profiles[0].buttons.push_back(make_button(c.trigger, c.trigger));
  r.profiles[0].buttons.push_back(make_button("none", ""));
  r.profiles[0].buttons.push_back(make_button("ev", "ev:30"));
  r.profiles[0].buttons.push_back(make_button("badwin", "win:70000:0"));
  Button kept = make_button("kept", "hid:7:4");
  kept.raw_packet = RawKeyPacket{};
  r.profiles[0].buttons.push_back(kept);
  const Remote before = r;

  // The function returns a new Remote; the comparison on the next line shows the input is not
  // changed.
  const Remote out = fill_derived_raw_packets(r);
  EXPECT_EQ(r, before);
  const auto& buttons = out.profiles[0].buttons;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(buttons[i].raw_packet) << cases[i].trigger;
    const auto& p = *buttons[i].raw_packet;
    EXPECT_EQ(p.press_hex, cases[i].press) << cases[i].trigger;
    EXPECT_EQ(p.release_hex, cases[i].release) << cases[i].trigger;
    EXPECT_EQ(p.source, "derived");
    EXPECT_EQ(p.transport, "usb_direct");
    EXPECT_EQ(p.vendor, 0x0416);
    EXPECT_EQ(p.product, 0x0602);
    EXPECT_FALSE(p.interface || p.report_id);
    // A usage page is recorded only for "hid:" triggers, not for "win:" ones.
    EXPECT_EQ(p.usage_page.has_value(), std::string_view(cases[i].trigger).starts_with("hid:"));
  }
  const std::size_t n = std::size(cases);
  // An empty trigger, an "ev:" trigger and a win id above 65535 get no packet at all.
  EXPECT_FALSE(buttons[n].raw_packet);
  EXPECT_FALSE(buttons[n + 1].raw_packet);
  EXPECT_FALSE(buttons[n + 2].raw_packet);
  // A packet already present is kept as it is, even when it is empty.
  EXPECT_EQ(buttons[n + 3].raw_packet, RawKeyPacket{});
  EXPECT_EQ(buttons[0].raw_packet->usage_page, 7u);
  EXPECT_EQ(buttons[0].raw_packet->usage, 4u);
}

TEST(KeyIds, DerivedPacketTransportAndIds) {
  Remote r;
  r.profiles.resize(1);
  // With no connections, a vendor of 0 comes out as 0x0416 while the product 7 is kept, and the
  // transport is "os_hid".
  r.profiles[0].vendor = 0;
  r.profiles[0].product = 7;
  r.profiles[0].buttons.push_back(make_button("a", "hid:7:4"));
  auto p = *fill_derived_raw_packets(r).profiles[0].buttons[0].raw_packet;
  EXPECT_EQ(p.transport, "os_hid");
  EXPECT_EQ(p.vendor, 0x0416);
  EXPECT_EQ(p.product, 7);
  // A Bluetooth connection with the same ids still gives "os_hid", not "usb_direct".
  r.connections.push_back({ConnectionTransport::Bluetooth, 0x0416, 0x0602, {}, std::nullopt});
  p = *fill_derived_raw_packets(r).profiles[0].buttons[0].raw_packet;
  EXPECT_EQ(p.transport, "os_hid");
  // A USB connection with other ids also gives "os_hid", but the vendor is taken from the
  // connection.
  r.connections[0] = {ConnectionTransport::Usb, 0x1234, 0x5678, {}, std::nullopt};
  p = *fill_derived_raw_packets(r).profiles[0].buttons[0].raw_packet;
  EXPECT_EQ(p.transport, "os_hid");
  EXPECT_EQ(p.vendor, 0x1234);
}

TEST(KeyIds, SmallHelpers) {
  const std::uint8_t bytes[] = {0x00, 0xe9, 0x1f, 0xff};
  EXPECT_EQ(encode_hex_lower(bytes), "00e91fff");
  // Surrounding whitespace is trimmed, including the ideographic space U+3000, but the names are
  // case-sensitive, and empty input gives nullopt.
  EXPECT_EQ(parse_voice_protocol(" hid_msbc\t"), VoiceProtocol::HidMsbc);
  EXPECT_EQ(parse_voice_protocol("\u3000usb-0416-0602 "), VoiceProtocol::Usb04160602);
  EXPECT_EQ(parse_voice_protocol("HID_MSBC"), std::nullopt);
  EXPECT_EQ(parse_voice_protocol(""), std::nullopt);
  // The result is the index of the first refused character: the space at 9 and the colon at 3.
  EXPECT_EQ(find_invalid_app_id_char("com.apple-Safari_1"), std::nullopt);
  EXPECT_EQ(find_invalid_app_id_char("com.apple Safari"), 9u);
  EXPECT_EQ(find_invalid_app_id_char("exe:x"), 3u);
  // Whitespace-only items and items holding a NUL are refused. The padded 82-character item
  // passes, so surrounding spaces do not count toward the limit. 80 CJK characters (240 bytes)
  // pass while 81 fail, so the limit counts characters, not bytes.
  const std::vector<std::string> good = {"文件", " 新建 "};
  EXPECT_FALSE(menu_path_has_invalid_item(good));
  EXPECT_TRUE(menu_path_has_invalid_item(std::vector<std::string>{"  "}));
  EXPECT_TRUE(menu_path_has_invalid_item(std::vector<std::string>{std::string("a\0b", 3)}));
  EXPECT_FALSE(menu_path_has_invalid_item(std::vector<std::string>{" " + std::string(80, 'x') + " "}));
  std::string eighty_han;
  for (int i = 0; i < 80; ++i) eighty_han += "中";
  EXPECT_FALSE(menu_path_has_invalid_item(std::vector<std::string>{eighty_han}));
  EXPECT_TRUE(menu_path_has_invalid_item(std::vector<std::string>{eighty_han + "中"}));
}

}  // namespace
}  // namespace zx
