/*
 * Tests how the engine handles input from its sources: which source ids the active remote accepts,
 * which events learn mode takes, and how handle_input_event treats key presses, battery and status
 * reports, session ends and key releases. Most tests build an EngineFixture over a one-remote
 * library, then check the reply's notifications, the engine state and the backend calls.
 * Table-driven tests give each named case a fresh EngineState, so no case sees another case's
 * changes. The last groups cover how captured raw packets merge into a stored packet, when
 * recording one saves the library, and what loading an unreadable library yields.
 */
#include "engine/input_events.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/source_status_summary.hpp"
#include "engine_fixture.hpp"

namespace zx {
namespace {

using engine_test::bluetooth;
using engine_test::button;
using engine_test::EngineFixture;
using engine_test::library_of;
using engine_test::notification_json;
using engine_test::profile;
using engine_test::remote;
using engine_test::shortcut;
using engine_test::usb;

// Written in upper case, so the lower-case source ids in the cases exercise case-insensitive
// matching.
const std::string kAddress = "AA:BB:CC:DD:EE:FF";

// Remotes to test the source checks against.
RemoteLibrary receiver_library() {
  // The cases treat usb:0416:0602 as the source id of this receiver remote.
  return library_of({remote("r-usb", "客厅", {usb(kReceiverVendor, kReceiverProduct)}, {profile("p", "P")})});
}
// units holds the remote's Bluetooth addresses; an empty list gives a remote with no known
// address.
RemoteLibrary ble_library(std::vector<std::string> units) {
  return library_of({remote("r-ble", "卧室", {bluetooth(std::move(units))}, {profile("p", "P")})});
}
// A USB device that is not the receiver, so receiver and Bluetooth sources do not belong to it.
RemoteLibrary plain_usb_library() {
  return library_of({remote("r-kbd", "键盘", {usb(0x1111, 0x2222)}, {profile("p", "P")})});
}

// Maps a null C string to no source id, so the case tables can write nullptr for an absent id.
std::optional<std::string> id(const char* text) {
  return text == nullptr ? std::nullopt : std::optional<std::string>(text);
}

TEST(SourceAccepted, MatchesSourcesToTheActiveRemote) {
  struct Case {
    const char* name;
    RemoteLibrary library;
    const char* source;
    bool accepted;
  };
  // Traced from the cases: an absent id, or no active remote, accepts everything. ble:dongle
  // matches a Bluetooth remote that has an address. An address must match in full while ignoring
  // case, so one extra character fails. A Bluetooth remote with no address takes any ble: source.
  // Ids with other prefixes, such as hid:, are not checked.
  const std::vector<Case> cases = {
      {"no source id is always accepted", receiver_library(), nullptr, true},
      {"no active remote accepts everything", RemoteLibrary{}, "usb:0416:0602", true},
      {"the receiver for a receiver remote", receiver_library(), "usb:0416:0602", true},
      {"the receiver for a remote without one", plain_usb_library(), "usb:0416:0602", false},
      {"bluetooth for a remote without bluetooth", receiver_library(), "ble:dongle", false},
      {"the dongle for a bluetooth remote with an address", ble_library({kAddress}), "ble:dongle", true},
      {"its own address in another letter case", ble_library({kAddress}), "ble:aa:bb:cc:dd:ee:ff", true},
      {"another address", ble_library({kAddress}), "ble:AA:BB:CC:DD:EE:00", false},
      {"a longer address", ble_library({kAddress}), "ble:AA:BB:CC:DD:EE:FF0", false},
      {"any bluetooth source without a known address", ble_library({}), "ble:11:22:33:44:55:66", true},
      {"other ids are accepted", plain_usb_library(), "hid:1111:2222", true},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh default state with only the library set, so the case's first remote
    // is active.
    EngineState engine;
    engine.library = c.library;
    EXPECT_EQ(source_accepted(engine, id(c.source)), c.accepted) << c.name;
  }
}

TEST(SourceAccepted, VoiceSourceFollowsTheVoiceProtocol) {
  EngineState engine;
  // Unlike source_accepted, having no remote means no source id matches the voice remote, while an
  // absent id still matches.
  EXPECT_FALSE(source_matches_voice_remote(engine, id("usb:0416:0602"))) << "no remote expects nothing";
  EXPECT_TRUE(source_matches_voice_remote(engine, std::nullopt));
  engine.library = receiver_library();
  EXPECT_FALSE(source_matches_voice_remote(engine, id("usb:0416:0602"))) << "no voice protocol";
  // The receiver source qualifies only once the remote names the USB voice protocol, and a
  // Bluetooth id then does not.
  engine.library.remotes[0].voice_protocol = VoiceProtocol::Usb04160602;
  EXPECT_TRUE(source_matches_voice_remote(engine, id("usb:0416:0602")));
  EXPECT_FALSE(source_matches_voice_remote(engine, id("ble:dongle")));
  engine.library = ble_library({kAddress});
  // With AtvVoice, the dongle and the remote's own address (in any letter case) qualify, but
  // another address or the receiver id does not.
  engine.library.remotes[0].voice_protocol = VoiceProtocol::AtvVoice;
  EXPECT_TRUE(source_matches_voice_remote(engine, id("ble:dongle")));
  EXPECT_TRUE(source_matches_voice_remote(engine, id("ble:aa:bb:cc:dd:ee:ff")));
  EXPECT_FALSE(source_matches_voice_remote(engine, id("ble:00:00:00:00:00:00")));
  EXPECT_FALSE(source_matches_voice_remote(engine, id("usb:0416:0602")));
}

// A key-down on hid:7:40 carrying a captured press packet, with the given transport and
// vendor/product identity.
InputEvent key_with_packet(std::string transport, std::uint16_t vendor, std::uint16_t product) {
  RawKeyPacket packet;
  packet.source = "captured";
  packet.transport = std::move(transport);
  packet.vendor = vendor;
  packet.product = product;
  packet.press_hex = "0100";
  return InputEvent{"hid:7:40", packet, true};
}

TEST(LearnMode, TargetFilter) {
  struct Case {
    const char* name;
    LearnTarget target;
    const char* source;
    InputEvent event;
    bool learned;
  };
  // bare carries no packet, so only the source id and the target decide.
  const InputEvent bare{"hid:7:40", std::nullopt, true};
  // As the cases use them, the target fields are by position: address, transport, source id, then
  // vendor and product.
  const LearnTarget receiver{std::nullopt, std::nullopt, std::nullopt, kReceiverVendor, kReceiverProduct};
  const LearnTarget other{std::nullopt, std::nullopt, std::nullopt, 0x18D1, 0x9450};
  // Traced from the cases: a source-id target compares ignoring case, and a blank one counts as
  // absent. Transport names such as BLE, bluetooth and ble_direct all ask for Bluetooth. For hid:
  // sources the packet's transport then decides: os_hid passes, while android_otg is refused. A
  // usb target refuses OS_HID_BLE packets. A vendor/product target takes the receiver id only when
  // it names the receiver. It takes a packet whose identity is 0/0 or equals its own.
  const std::vector<Case> cases = {
      {"source id matches case-insensitively",
       {std::nullopt, std::nullopt, "USB:0416:0602", {}, {}},
       "usb:0416:0602",
       bare,
       true},
      {"source id differs", {std::nullopt, std::nullopt, "ble:dongle", {}, {}}, "usb:0416:0602", bare, false},
      {"a blank source id acts as absent", {std::nullopt, std::nullopt, "  ", {}, {}}, "hid:x", bare, true},
      {"bluetooth target ignores usb",
       {std::nullopt, "BLE", std::nullopt, {}, {}},
       "usb:0416:0602",
       bare,
       false},
      {"bluetooth target takes an os_hid packet",
       {std::nullopt, "bluetooth", std::nullopt, {}, {}},
       "hid:x",
       key_with_packet("os_hid", 1, 2),
       true},
      {"bluetooth target refuses another unclassified packet",
       {std::nullopt, "ble_direct", std::nullopt, {}, {}},
       "hid:x",
       key_with_packet("android_otg", 1, 2),
       false},
      {"usb target ignores bluetooth packets",
       {std::nullopt, "usb", std::nullopt, {}, {}},
       "hid:x",
       key_with_packet("OS_HID_BLE", 1, 2),
       false},
      {"address target takes the dongle",
       {kAddress, std::nullopt, std::nullopt, {}, {}},
       "ble:dongle",
       bare,
       true},
      {"address target takes its own address",
       {kAddress, std::nullopt, std::nullopt, {}, {}},
       "ble:aa:bb:cc:dd:ee:ff",
       bare,
       true},
      {"address target refuses others",
       {kAddress, std::nullopt, std::nullopt, {}, {}},
       "usb:0416:0602",
       bare,
       false},
      {"receiver target ignores bluetooth", receiver, "ble:dongle", bare, false},
      {"receiver target takes the receiver", receiver, "usb:0416:0602", bare, true},
      {"other device ignores the receiver", other, "usb:0416:0602", bare, false},
      {"other device takes a packet without identity", other, "hid:x", key_with_packet("os_hid", 0, 0), true},
      {"other device takes its own packet", other, "ble:dongle",
       key_with_packet("ble_direct", 0x18D1, 0x9450), true},
      {"other device refuses another device's packet", other, "hid:x", key_with_packet("os_hid", 1, 2),
       false},
      {"a target of 0 and 0 falls back to the source check",
       {std::nullopt, std::nullopt, std::nullopt, 0, 0},
       "usb:0416:0602",
       bare,
       false},
  };
  // Every case learns against plain_usb_library. So a 0/0 target, which names no device, falls
  // back to the source check, and that check refuses the receiver id for this remote.
  for (const Case& c : cases) {
    EngineState engine;
    engine.library = plain_usb_library();
    engine.learning = true;
    engine.learn_target = c.target;
    EXPECT_EQ(learn_event_accepted(engine, id(c.source), c.event), c.learned) << c.name;
  }
}

TEST(LearnMode, ALearnedKeyOnlyReportsIt) {
  EngineFixture f(plain_usb_library());
  f.engine.learning = true;
  // In learn mode a key yields only the learned_key notification: no voice change and no backend
  // call, so the press does not also run a mapping.
  const EngineReply reply = handle_input_event(
      f.engine, std::nullopt, SourceEvent{InputEvent{"hid:7:40", std::nullopt, true}}, 5, f.backend);
  EXPECT_EQ(reply.voice_capture, VoiceCapture::Unchanged);
  EXPECT_THAT(notification_json(reply.notifications),
              ::testing::ElementsAre(R"({"type":"learned_key","trigger":"hid:7:40","down":true})"));
  EXPECT_TRUE(f.backend.calls().empty());
}

TEST(InputEvents, BatteryWarnsOnceAndRearms) {
  EngineFixture f(ble_library({}));
  // An addressless Bluetooth remote takes its battery readings from the ble:system source.
  const std::optional<std::string> source = "ble:system";
  const std::string toast = "「卧室」电量低（20%），请及时更换电池或充电";
  struct Step {
    std::uint8_t percent;
    std::optional<std::uint8_t> stored;
    bool warns;
  };
  // Traced: 0 is dropped with no notification, 150 is stored as 100, and 20 warns. 23 and 26 do
  // not warn. Falling to 20 again warns again, so the warning fires once per drop and is re-armed
  // by the rise in between.
  const std::vector<Step> steps = {{0, std::nullopt, false}, {150, 100, false}, {20, 20, true},
                                   {23, 23, false},          {26, 26, false},   {20, 20, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(int(step.percent));
    const EngineReply reply =
        handle_input_event(f.engine, source, SourceEvent{BatteryEvent{step.percent}}, 1000, f.backend);
    // A step with no stored value expects no notifications at all, not even a battery note.
    if (!step.stored) {
      EXPECT_TRUE(reply.notifications.empty());
      continue;
    }
    ASSERT_FALSE(reply.notifications.empty());
    // The battery note always comes first and names the remote, not the source.
    EXPECT_EQ(reply.notifications[0], (UiNotification{BatteryNote{"r-ble", step.stored}}));
    EXPECT_EQ(f.engine.batteries.at("ble:system").percent, *step.stored);
    if (step.warns) {
      ASSERT_EQ(reply.notifications.size(), 3u);
      EXPECT_EQ(reply.notifications[1], (UiNotification{ToastNote{toast, true}}));
      // A warning appends the toast and then its HUD change, in that order, both with the same
      // text and is_error true.
      EXPECT_EQ(ui_notification_to_json(reply.notifications[2]),
                R"({"type":"hud_changed","kind":"toast","message":")" + toast + R"(","is_error":true})");
    } else {
      EXPECT_EQ(reply.notifications.size(), 1u);
    }
  }
}

TEST(InputEvents, BatteryOfTheSystemSourceNeedsAnAddresslessConnection) {
  EngineFixture f(ble_library({kAddress}));
  // Once the remote has an address, ble:system is refused, the remote's own address in lower case
  // is taken, and an absent source id yields nothing.
  EXPECT_TRUE(handle_input_event(f.engine, "ble:system", SourceEvent{BatteryEvent{50}}, 0, f.backend)
                  .notifications.empty());
  const EngineReply by_address =
      handle_input_event(f.engine, "ble:aa:bb:cc:dd:ee:ff", SourceEvent{BatteryEvent{50}}, 0, f.backend);
  EXPECT_THAT(notification_json(by_address.notifications),
              ::testing::ElementsAre(R"({"type":"battery","remote_id":"r-ble","percent":50})"));
  EXPECT_TRUE(handle_input_event(f.engine, std::nullopt, SourceEvent{BatteryEvent{50}}, 0, f.backend)
                  .notifications.empty());
}

// Voice defaults to not applicable and exclusive to false, so most calls name only the source, the
// transport and the key readiness.
SourceStatus status(std::string source, SourceTransport transport, Readiness keys,
                    Readiness voice = Readiness::not_applicable(), bool exclusive = false) {
  return SourceStatus{std::move(source), transport, std::move(keys), std::move(voice), exclusive};
}

TEST(InputEvents, StatusReportsUpdateTheSummaryAndDropTheBatteryOfAGoneSource) {
  EngineFixture f(ble_library({}));
  // A stored battery reading gives the later loss of the source something to drop.
  handle_input_event(f.engine, "ble:system", SourceEvent{BatteryEvent{50}}, 0, f.backend);
  const SourceStatus ready = status("ble:system", SourceTransport::OsHid, Readiness::ready());
  EngineReply reply =
      handle_input_event(f.engine, "ble:system", SourceEvent{StatusEvent{ready}}, 0, f.backend);
  EXPECT_EQ(reply.notifications, (UiNotifications{StatusChanged{ready}}));
  reply = handle_input_event(f.engine, "ble:system", SourceEvent{StatusEvent{ready}}, 0, f.backend);
  EXPECT_TRUE(reply.notifications.empty()) << "an unchanged summary is not reported again";

  const SourceStatus gone =
      status("ble:system", SourceTransport::OsHid, Readiness::unavailable(StatusCode::WaitingForDevice, "x"));
  reply = handle_input_event(f.engine, "ble:system", SourceEvent{StatusEvent{gone}}, 0, f.backend);
  // The battery clears first, reported as a battery note with no percent, followed by the status
  // change; the battery map ends empty.
  EXPECT_EQ(reply.notifications, (UiNotifications{BatteryNote{"r-ble", std::nullopt}, StatusChanged{gone}}));
  EXPECT_TRUE(f.engine.batteries.empty());
}

TEST(InputEvents, SessionEndMarksTheSourceDisconnectedAndReleasesInputOfTheActiveRemote) {
  EngineFixture f(receiver_library());
  const SourceStatus ready = status("usb:0416:0602", SourceTransport::UsbDirect, Readiness::ready());
  // Registers the receiver as ready, so the session end replaces a stored status.
  handle_input_event(f.engine, "usb:0416:0602", SourceEvent{StatusEvent{ready}}, 0, f.backend);
  // A held key of the active remote, which the session end has to release through the backend.
  f.engine.held_keys["btn"] = HeldKeys{{"cmd"}, 60000};
  const EngineReply reply =
      handle_input_event(f.engine, "usb:0416:0602", SourceEvent{SessionEndedEvent{}}, 10, f.backend);
  const SourceStatus& stored = f.engine.source_statuses.at("usb:0416:0602");
  // Keys become unavailable with the waiting-for-device code and a disconnect message, voice
  // becomes not applicable, and this one status change is the only notification.
  EXPECT_EQ(stored.keys,
            Readiness::unavailable(StatusCode::WaitingForDevice, "设备已断开连接，请唤醒或重新连接。"));
  EXPECT_EQ(stored.voice, Readiness::not_applicable());
  EXPECT_EQ(reply.notifications, (UiNotifications{StatusChanged{stored}}));
  EXPECT_TRUE(f.engine.held_keys.empty());
  EXPECT_EQ(f.backend.calls_of("hold_key_combo").size(), 1u);
}

TEST(InputEvents, SessionEndOfASourceOfAnotherRemoteReleasesNothing) {
  EngineFixture f(ble_library({kAddress}));
  // An address other than the remote's, so this source does not belong to the active remote.
  const SourceStatus other = status("ble:11:22:33:44:55:66", SourceTransport::BleDirect, Readiness::ready());
  f.engine.source_statuses[other.source_id] = other;
  f.engine.held_keys["btn"] = HeldKeys{{"cmd"}, 60000};
  handle_input_event(f.engine, other.source_id, SourceEvent{SessionEndedEvent{}}, 0, f.backend);
  EXPECT_EQ(f.engine.held_keys.size(), 1u);
  // An absent source id cannot be tied to any remote, so every held key is released.
  handle_input_event(f.engine, std::nullopt, SourceEvent{SessionEndedEvent{}}, 0, f.backend);
  EXPECT_TRUE(f.engine.held_keys.empty()) << "a disconnect without a source id releases everything";
}

TEST(InputEvents, ReleasedKeysDropTheirButtonsState) {
  const Action held = engine_test::hold({"shift"});
  RemoteLibrary library = plain_usb_library();
  library.remotes[0].profiles[0].buttons = {button("btn-a", "hid:7:4", shortcut({"a"}), Action::none(), held),
                                            button("btn-b", "hid:7:5", shortcut({"b"}))};
  EngineFixture f(library);
  // btn-a's state is created by hand and driven into its long press: after a press at 0, a tick at
  // 550 ms puts the long hold of shift in force, which the release has to undo.
  KeyPressState& state =
      insert_key_state(f.engine.key_states, "btn-a", shortcut({"a"}), Action::none(), held);
  feed_button_gesture(state, true, 0);
  tick_button_gesture(state, 550);  // the long hold is in force
  f.engine.held_mouse_buttons["btn-a"] = HeldMouseButton{MouseButton::Right, 60000};
  f.engine.repeat = RepeatState{"btn-a", shortcut({"a"}), 80, 60000};
  f.engine.held_keys["btn-b"] = HeldKeys{{"b"}, 60000};

  // Releasing btn-a's trigger clears its key state, the repeat, the held mouse button and the
  // long-hold keys. btn-b's held keys stay.
  handle_input_event(f.engine, std::nullopt, SourceEvent{ReleaseKeysEvent{{"hid:7:4"}}}, 0, f.backend);
  EXPECT_FALSE(f.engine.key_states.contains("btn-a"));
  EXPECT_FALSE(f.engine.repeat);
  EXPECT_TRUE(f.engine.held_mouse_buttons.empty());
  EXPECT_EQ(f.engine.held_keys.size(), 1u) << "other buttons keep their keys";
  // Order matters here: shift is released first, then the right mouse button, which the backend
  // records as button 2.
  EXPECT_EQ(f.backend.calls(), (std::vector<testing::FakeCall>{{"hold_key_combo", {"shift", "false"}},
                                                               {"mouse_button", {"2", "false"}}}));
}

TEST(InputEvents, ReleasingTheVoiceKeyOrAVoiceButtonStopsARunningTake) {
  struct Case {
    const char* name;
    std::optional<std::string> voice_key;
    bool take_running;
    std::vector<std::string> released;
    bool stops;
  };
  // A running take stops when the released key is the stored voice key, or the trigger of a button
  // whose role or action is voice. A plain button, or no running take, changes nothing.
  const Case cases[] = {
      {"the key that started the take", "hid:7:9", true, {"hid:7:9"}, true},
      {"a button with the voice role", std::nullopt, true, {"hid:7:6"}, true},
      {"a button whose action is voice", std::nullopt, true, {"hid:7:7"}, true},
      {"other keys", "hid:7:9", true, {"hid:7:4"}, false},
      {"no take running", "hid:7:9", false, {"hid:7:9"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteLibrary library = plain_usb_library();
    library.remotes[0].profiles[0].buttons = {button("plain", "hid:7:4", shortcut({"a"})),
                                              [] {
                                                Button b = button("role", "hid:7:6", shortcut({"b"}));
                                                b.role = "voice";
                                                return b;
                                              }(),
                                              button("voice", "hid:7:7", Action::of_kind(ActionKind::Voice))};
    EngineFixture f(library);
    f.engine.voice_key = c.voice_key;
    // A take feed other than None is what makes voice.running() true in these cases.
    if (c.take_running) f.engine.voice.take_feed = TakeFeed::RemoteAudio;
    const EngineReply reply =
        handle_input_event(f.engine, std::nullopt, SourceEvent{ReleaseKeysEvent{c.released}}, 0, f.backend);
    EXPECT_EQ(reply.voice_capture, c.stops ? VoiceCapture::Close : VoiceCapture::Unchanged);
    EXPECT_EQ(f.engine.voice.running(), c.take_running && !c.stops);
    // A stop closes capture, raises voice_stop_revision from 0 to 1, sets voice_stopped and clears
    // voice_key.
    EXPECT_EQ(f.engine.voice_stop_revision, c.stops ? 1u : 0u);
    EXPECT_EQ(f.engine.voice_stopped, c.stops);
    if (c.stops) {
      EXPECT_FALSE(f.engine.voice_key);
    }
  }
}

TEST(InputEvents, ASuspendedEngineIgnoresPressesAndStopsRepeatOnRelease) {
  EngineFixture f(plain_usb_library());
  f.engine.suspended = true;
  f.engine.repeat = RepeatState{"other", shortcut({"a"}), 80, 60000};
  // While suspended, the press starts nothing and leaves another button's repeat running; the
  // release still stops that repeat.
  handle_input_event(f.engine, std::nullopt, SourceEvent{InputEvent{"hid:7:4", std::nullopt, true}}, 0,
                     f.backend);
  EXPECT_TRUE(f.engine.repeat);
  handle_input_event(f.engine, std::nullopt, SourceEvent{InputEvent{"hid:7:4", std::nullopt, false}}, 0,
                     f.backend);
  EXPECT_FALSE(f.engine.repeat);
}

// A derived receiver packet with both press and release reports, for a capture to replace.
RawKeyPacket derived_packet() {
  RawKeyPacket packet;
  packet.source = "derived";
  packet.transport = "usb_direct";
  packet.vendor = kReceiverVendor;
  packet.product = kReceiverProduct;
  packet.press_hex = "0000";
  packet.release_hex = "0001";
  return packet;
}

// A captured packet with one report: press_hex for a press, release_hex otherwise.
RawKeyPacket capture(bool pressed, std::string hex) {
  RawKeyPacket packet;
  packet.source = "captured";
  packet.transport = "os_hid_ble";
  packet.vendor = 0x18D1;
  packet.product = 0x9450;
  packet.report_id = 3;
  (pressed ? packet.press_hex : packet.release_hex) = std::move(hex);
  return packet;
}

TEST(RawPackets, ACaptureReplacesADerivedPacketAndLaterOnlyFillsGaps) {
  RawKeyPacket stored = derived_packet();
  // The third argument says whether this is the press. The first capture over a derived packet
  // replaces every field and returns true.
  EXPECT_TRUE(merge_captured_packet(stored, capture(true, "aa01"), true));
  EXPECT_EQ(stored.source, "captured");
  EXPECT_EQ(stored.transport, "os_hid_ble");
  EXPECT_EQ(stored.vendor, 0x18D1);
  EXPECT_EQ(stored.report_id, 3);
  EXPECT_EQ(stored.press_hex, "aa01");
  EXPECT_EQ(stored.release_hex, "") << "a press without a release report drops the derived one";

  // A release fills the empty release report. A later press with other bytes is refused, because
  // the press is already captured.
  EXPECT_TRUE(merge_captured_packet(stored, capture(false, "aa00"), false));
  EXPECT_EQ(stored.release_hex, "aa00");
  EXPECT_FALSE(merge_captured_packet(stored, capture(true, "ffff"), true)) << "what was learned stays";
  EXPECT_EQ(stored.press_hex, "aa01");
}

TEST(RawPackets, RecordingSavesOnlyOnChangeAndNeverOverAnUnreadableLibrary) {
  RemoteLibrary library = plain_usb_library();
  library.remotes[0].profiles[0].buttons = {button("btn", "hid:7:40", shortcut({"a"}))};
  EngineFixture f(library);
  const auto before = f.engine.revisions.remotes;
  const InputEvent press{"hid:7:40", capture(true, "aa01"), true};
  // The first capture of btn's press changes the library: only LibraryChanged is reported, the
  // revision moves, and a reload from disk equals the engine's library.
  EngineReply reply = handle_input_event(f.engine, std::nullopt, SourceEvent{press}, 0, f.backend);
  EXPECT_EQ(reply.notifications, (UiNotifications{LibraryChanged{}}));
  EXPECT_NE(f.engine.revisions.remotes, before);
  EXPECT_EQ(f.engine.library.remotes[0].profiles[0].buttons[0].raw_packet, capture(true, "aa01"));
  const RemoteLibrary on_disk = load_engine_state(f.dir.path()).library;
  EXPECT_EQ(on_disk, f.engine.library);

  reply = handle_input_event(f.engine, std::nullopt, SourceEvent{press}, 0, f.backend);
  EXPECT_TRUE(reply.notifications.empty()) << "a repeated capture costs no save";

  // Another program rewrote the file: the capture is refused, and the program is asked to take the file
  // over once the engine lock is released, so that the next capture lands on it.
  const std::string outside = *test::read_bytes(f.dir / "remotes.json") + " ";
  test::write_bytes(f.dir / "remotes.json", outside);
  UiNotifications notes;
  // The refused record returns false and leaves the outside bytes on disk untouched.
  EXPECT_FALSE(record_raw_packet(f.engine, "hid:7:40", false, capture(false, "aa00"), f.backend, notes));
  EXPECT_EQ(notes, (UiNotifications{TakeOverFiles{}}));
  EXPECT_EQ(test::read_bytes(f.dir / "remotes.json"), outside);

  // With a load error set, recording is refused without a take-over request.
  f.engine.library_load_error = "broken";
  notes.clear();
  EXPECT_FALSE(record_raw_packet(f.engine, "hid:7:40", false, capture(false, "aa00"), f.backend, notes));
  EXPECT_TRUE(notes.empty());
}

TEST(EngineStart, AnUnreadableLibraryGivesAnEmptyOneAndTheLoadError) {
  test::ScratchDir dir;
  test::write_bytes(dir / "remotes.json", "{ not json");
  // Loading leaves the broken file as it is and returns an empty library with a load error
  // starting with a fixed prefix; status, overlay and voice stay at their defaults.
  const EngineState engine = load_engine_state(dir.path());
  EXPECT_TRUE(engine.library.remotes.empty());
  ASSERT_TRUE(engine.library_load_error);
  EXPECT_THAT(*engine.library_load_error,
              ::testing::StartsWith("读取现有配置文件失败（已保护原文件未被覆盖）："));
  EXPECT_EQ(test::read_bytes(dir / "remotes.json"), "{ not json");
  EXPECT_EQ(engine.status, default_summary_status());
  EXPECT_TRUE(overlay_is_idle(engine.overlay));
  EXPECT_EQ(engine.voice.take_feed, TakeFeed::None);
}

}  // namespace
}  // namespace zx
