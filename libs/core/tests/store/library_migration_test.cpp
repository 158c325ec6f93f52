/*
 * Tests parse_library_json and its helpers on the current version 2 form and on the version 1
 * layouts: a top-level profiles list and a development-era remotes list. It checks error texts and
 * kinds, defaults filled in during migration, derived ids, and the 24-remote limit. parse_error
 * turns a result into one string for the tables. remote_doc wraps remote fields in a minimal
 * version 2 document. parse_remote_value and convert_legacy_remotes are also called directly,
 * where the whole-document path would hide their behaviour.
 */
#include "store/library_migration.hpp"

#include "library_fixtures.hpp"
#include "model/key_ids.hpp"
#include "store/library_gate.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

using nlohmann::json;

// Json-kind errors get a "json: " prefix, so a table can tell a reader error from a check message
// with the same words. A success becomes "<parsed>".
std::string parse_error(std::string_view text) {
  auto parsed = parse_library_json(text);
  if (parsed) return "<parsed>";
  return parsed.error().kind == ConfigStoreError::Kind::Json ? "json: " + parsed.error().text
                                                             : parsed.error().text;
}

// One USB connection with vendor 4660 and product 22136, which is 0x1234 and 0x5678, the same pair
// make_remote uses.
const char* kConnection = R"("connections":[{"transport":"USB","vendor":4660,"product":22136}])";

// Produces a one-remote version 2 document whose id "r" is also the active id. The caller's fields
// must supply profiles, or the remote is refused for lacking them.
std::string remote_doc(const std::string& remote_fields) {
  return std::string(R"({"version":2,"active":"r","remotes":[{"id":"r","name":"R",)") + kConnection + "," +
         remote_fields + "}]}";
}

// A derived id is the prefix, a hyphen and sixteen hex digits taken from the seed text. The result
// depends only on the seed, so the migration fixtures below can expect fixed ids.
TEST(LibraryMigration, DerivedIds) {
  EXPECT_EQ(derive_migrated_id("migrated-remote", "learned:0:p1:USB:0416:0602"),
            "migrated-remote-e8fcc04435db7543");
  EXPECT_EQ(derive_migrated_id("x", ""), "x-e3b0c44298fc1c14");
}

TEST(LibraryMigration, DocumentErrors) {
  // The cases run from the outside in: the document must be an object; then the version check (a
  // string, 2.0, 1.0, a negative number, 3 and the largest unsigned 64-bit value are all refused,
  // as is a version with no list); then the version 2 fields; then each version 1 layout's own
  // messages, including two development entries whose profile ids repeat.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "配置必须是对象"},
      {"\"text\"", "配置必须是对象"},
      {R"({})", "不支持的配置版本"},
      {R"({"version":1})", "不支持的配置版本"},
      {R"({"version":"2","remotes":[]})", "不支持的配置版本"},
      {R"({"version":2.0,"remotes":[]})", "不支持的配置版本"},
      {R"({"version":1.0,"profiles":[]})", "不支持的配置版本"},
      {R"({"version":-1,"remotes":[]})", "不支持的配置版本"},
      {R"({"version":3,"remotes":[]})", "不支持的配置版本"},
      {R"({"version":18446744073709551615,"remotes":[]})", "不支持的配置版本"},
      {R"({"version":2})", "遥控器列表格式无效"},
      {R"({"version":2,"remotes":{}})", "遥控器列表格式无效"},
      {R"({"version":2,"remotes":[],"active":null})", "遥控器 active 字段无效"},
      {R"({"version":2,"remotes":[],"settings":[]})", "配置 settings 字段无效"},
      {R"({"version":2,"remotes":[],"settings":null})", "配置 settings 字段无效"},
      {R"({"version":2,"remotes":[7]})", "遥控器格式无效"},
      {R"({"version":2,"remotes":[{"connections":[],"profiles":[]}]})", "遥控器名称缺失"},
      {R"({"version":2,"remotes":[{"name":"R","profiles":[]}]})", "缺少接收端配置"},
      {R"({"version":2,"remotes":[{"name":"R","connections":[]}]})", "缺少配置方案"},
      {remote_doc(R"("profiles":[],"voice_protocol":"HID_MSBC")"), "遥控器语音协议无效"},
      {remote_doc(R"("profiles":[],"voice":null)"), "遥控器 voice 字段无效"},
      {remote_doc(R"("profiles":[],"active_profile_id":5)"), "遥控器 active_profile_id 字段无效"},
      {R"({"version":1,"profiles":{}})", "0.2.0 配置缺少 profiles"},
      {R"({"version":1,"profiles":[],"settings":"x"})", "0.2.0 配置 settings 字段无效"},
      {R"({"version":1,"remotes":7})", "开发期遥控器配置格式无效"},
      {R"({"version":1,"remotes":[1]})", "开发期遥控器条目格式无效"},
      {R"({"version":1,"remotes":[{"transport":"USB"}]})", "开发期遥控器缺少 profile"},
      {R"({"version":1,"remotes":[{"profile":{"id":"a"}}]})", "开发期遥控器缺少 transport"},
      {R"({"version":1,"remotes":[{"transport":"ble","profile":{"id":"a"}}]})", "开发期遥控器连接方式无效"},
      {R"({"version":1,"remotes":[{"transport":"USB","profile":{"id":"a"},"settings":[]}]})",
       "开发期遥控器 settings 字段无效"},
      {R"({"version":1,"remotes":[{"transport":"USB","profile":{"id":"a"}},{"transport":"USB","profile":{"id":"a"}}]})",
       "开发期遥控器标识无效"},
      {R"({"version":1,"remotes":[],"active":1})", "开发期遥控器 active 字段无效"},
      {R"({"version":1,"remotes":[],"active":"x"})", "开发期遥控器 active 标识不存在"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_error(text), expected) << text;
}

// These texts fail inside the record reader: a truncated document, wrong container types, a
// transport name it does not take, an unknown mic source and a negative vendor. Such failures come
// back as Json errors, unlike the Message errors in the table above.
TEST(LibraryMigration, ReaderErrorsAreJsonErrors) {
  for (
      const std::string& text : std::vector<std::string>{
          std::string("{\"version\":2,"),
          remote_doc(R"("profiles":[{"id":"p","buttons":{}}])"),
          std::string(R"({"version":2,"remotes":[{"name":"R","connections":{},"profiles":[]}]})"),
          std::string(
              R"({"version":2,"remotes":[{"name":"R","connections":[{"transport":"Bluetooth","vendor":1,"product":1}],"profiles":[]}]})"),
          remote_doc(R"("profiles":[],"voice":{"mic_source":"loud"})"),
          std::string(R"({"version":1,"profiles":[{"vendor":-1}]})"),
      }) {
    auto parsed = parse_library_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind, ConfigStoreError::Kind::Json) << text << " -> " << parsed.error().text;
  }
  auto learned = parse_library_json(
      R"({"version":1,"remotes":[{"transport":"USB","profile":{"id":"a","vendor":"x"}}]})");
  ASSERT_FALSE(learned);
  EXPECT_EQ(learned.error().kind, ConfigStoreError::Kind::Json);
  // A bad profile inside a development entry is also a Json error. rfind at position 0 checks only
  // that the text begins with the fixed prefix that comes before the reader's own message.
  EXPECT_EQ(learned.error().text.rfind("开发期遥控器 profile 无效：", 0), 0u) << learned.error().text;
}

TEST(LibraryMigration, CurrentFormFixture) {
  auto parsed = parse_library_json(test::fixture_text("v2_current.json"));
  ASSERT_TRUE(parsed) << parsed.error().display();
  ASSERT_EQ(parsed->remotes.size(), 2u);
  const Remote& usb = parsed->remotes[0];
  EXPECT_EQ(usb.voice_protocol, VoiceProtocol::Usb04160602);  // empty protocol, receiver model id
  EXPECT_EQ(usb.voice.mic_source, MicSource::Computer);       // old voice keys
  EXPECT_EQ(usb.voice.trigger_keys, (std::vector<std::string>{"cmd", "d"}));
  EXPECT_EQ(usb.voice.gain_db, 24.0f);  // 40 clamped
  ASSERT_EQ(usb.profiles.at(0).buttons.size(), 2u);
  EXPECT_EQ(usb.profiles[0].buttons[0].raw_packet, std::nullopt);  // {} is no packet
  ASSERT_TRUE(usb.profiles[0].buttons[1].raw_packet);
  EXPECT_EQ(usb.profiles[0].buttons[1].raw_packet->press_hex, "0029");
  const Remote& ble = parsed->remotes[1];
  EXPECT_EQ(ble.name, " 蓝牙遥控器 ");
  EXPECT_EQ(ble.voice_protocol, VoiceProtocol::HidMsbc);
  EXPECT_EQ(ble.voice.preset, VoicePreset::Wechat);
  EXPECT_EQ(ble.voice.mic_source, MicSource::Remote);
  EXPECT_EQ(ble.connections.at(0).transport, ConnectionTransport::Bluetooth);
  EXPECT_EQ(parsed->active, "remote-2");
  // Settings are kept as parsed JSON objects, and the comparison ignores key order, so the file's
  // order does not matter here.
  EXPECT_EQ(parsed->settings,
            json::parse(R"({"theme":"dark","language":"zh","nested":{"b":1,"a":[true,null]}})"));
  // It saves again as it was read.
  EXPECT_TRUE(serialize_library(*parsed, "darwin"));
}

TEST(LibraryMigration, DuplicateKeysInSettingsLeaveNoTrace) {
  auto parsed =
      parse_library_json(R"({"version":2,"remotes":[],"settings":{"a":1,"a":2,"n":{"x":1,"x":3}}})");
  ASSERT_TRUE(parsed);
  // When a key repeats, the last value wins at every depth, and the earlier value leaves no trace.
  EXPECT_EQ(parsed->settings, json::parse(R"({"a":2,"n":{"x":3}})"));
  // The same in the settings of the single-receiver form, below the top level too.
  auto v1 =
      parse_library_json(R"({"version":1,"profiles":[],"settings":{"gain":1,"gain":2,"t":[{"k":1,"k":2}]}})");
  ASSERT_TRUE(v1);
  // In the single-receiver form, gain is not in the resulting settings, while t is kept with its
  // inner repeated key settled to the last value.
  EXPECT_EQ(v1->settings, json::parse(R"({"t":[{"k":2}]})"));
}

TEST(LibraryMigration, VoiceProtocolReading) {
  struct Case {
    std::string fields;
    std::optional<VoiceProtocol> expected;
  };
  // Spaces around the name are trimmed, but only the lower-case spelling is accepted (upper case
  // is refused in DocumentErrors). An empty name falls back to model_id. A null name or an unknown
  // model_id leaves the protocol unset.
  const std::vector<Case> cases = {
      {R"("voice_protocol":" hid_msbc ")", VoiceProtocol::HidMsbc},
      {R"("voice_protocol":"atv_voice")", VoiceProtocol::AtvVoice},
      {R"("voice_protocol":"","model_id":"usb-0416-0602")", VoiceProtocol::Usb04160602},
      {R"("voice_protocol":null)", std::nullopt},
      {R"("model_id":"other")", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case is a remote with the shared USB connection, no profiles, and the case's extra
    // fields.
    auto remote = parse_remote_value(
        json::parse(std::string(R"({"name":"R",)") + kConnection + R"(,"profiles":[],)" + c.fields + "}"));
    ASSERT_TRUE(remote) << c.fields;
    EXPECT_EQ(remote->voice_protocol, c.expected) << c.fields;
  }
  // A voice button on the built-in receiver infers its protocol.
  auto inferred = parse_remote_value(json::parse(R"({"name":"R",
      "connections":[{"transport":"USB","vendor":1046,"product":1538}],
      "profiles":[{"id":"p","buttons":[{"id":"v","role":"voice"}]}]})"));
  ASSERT_TRUE(inferred);
  // The protocol is inferred from a voice-role button plus a USB connection with vendor 1046 and
  // product 1538. The same vendor and product on a ble connection leave it unset.
  EXPECT_EQ(inferred->voice_protocol, VoiceProtocol::Usb04160602);
  auto elsewhere = parse_remote_value(json::parse(R"({"name":"R",
      "connections":[{"transport":"ble","vendor":1046,"product":1538}],
      "profiles":[{"id":"p","buttons":[{"id":"v","role":"voice"}]}]})"));
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->voice_protocol, std::nullopt);
}

TEST(LibraryMigration, VoiceFormsAndMissingIds) {
  auto current =
      parse_remote_value(json::parse(std::string(R"({"name":"R",)") + kConnection +
                                     R"(,"profiles":[],"voice":{"mic_source":"computer","gain_db":30}})"));
  ASSERT_TRUE(current);
  EXPECT_EQ(current->voice.mic_source, MicSource::Computer);
  EXPECT_EQ(current->voice.gain_db, 30.0f);  // current form: read as stored, the save refuses it
  auto legacy =
      parse_remote_value(json::parse(std::string(R"({"name":"R",)") + kConnection +
                                     R"(,"profiles":[],"voice":{"voice_source":"trigger","gain":-3}})"));
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->voice.mic_source, MicSource::Computer);
  EXPECT_EQ(legacy->voice.gain_db, 0.0f);  // old settings: clamped into 0-24
  // A remote without id gets a fresh one at every reading.
  const json no_id = json::parse(std::string(R"({"name":"R",)") + kConnection + R"(,"profiles":[]})");
  auto first = parse_remote_value(no_id);
  auto second = parse_remote_value(no_id);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_NE(first->id, second->id);
  auto empty_id = parse_remote_value(
      json::parse(std::string(R"({"id":"","name":"R",)") + kConnection + R"(,"profiles":[]})"));
  ASSERT_TRUE(empty_id);
  // An id that is present but empty stays empty. Only a missing id causes a fresh one to be
  // generated.
  EXPECT_EQ(empty_id->id, "");
}

TEST(LibraryMigration, SingleReceiverWithOtherDevicesOnly) {
  auto parsed = parse_library_json(test::fixture_text("v1_single_receiver_other_devices.json"));
  ASSERT_TRUE(parsed) << parsed.error().display();
  // This single-receiver file converts to no remotes and an empty active, yet its settings are
  // still carried over.
  EXPECT_TRUE(parsed->remotes.empty());
  EXPECT_EQ(parsed->active, "");
  EXPECT_EQ(parsed->settings, json::parse(R"({"language":"en","onboarding_completed":true})"));
}

TEST(LibraryMigration, SingleReceiverVoiceButtonGetsItsKey) {
  auto parsed = parse_library_json(R"({"version":1,"profiles":[{"id":"p","buttons":[
      {"id":"tv-voice","name":"语音","role":"voice"}]}]})");
  ASSERT_TRUE(parsed) << parsed.error().display();
  const Button& button = parsed->remotes.at(0).profiles.at(0).buttons.at(0);
  // A voice-role button in the single-receiver form gets the fixed trigger hid:7:62 and a Voice
  // action, even though it has no trigger in the document.
  EXPECT_EQ(button.trigger, "hid:7:62");
  EXPECT_EQ(button.action.kind, ActionKind::Voice);
}

TEST(LibraryMigration, DevelopmentListFixture) {
  auto parsed = parse_library_json(test::fixture_text("v1_development_list.json"));
  ASSERT_TRUE(parsed) << parsed.error().display();
  ASSERT_EQ(parsed->remotes.size(), 3u);
  const Remote& living = parsed->remotes[0];
  // Development ids are derived, so the expected ids are fixed strings. The second entry's profile
  // id carries a different migrated prefix than the remotes do.
  EXPECT_EQ(living.id, "migrated-remote-dab626b96ab37eff");
  EXPECT_EQ(living.name, "  客厅  ");
  EXPECT_EQ(living.voice.mic_source, MicSource::Computer);  // "remote" became "trigger"
  EXPECT_EQ(living.voice.trigger_keys, (std::vector<std::string>{"ctrl", "space"}));
  EXPECT_EQ(living.voice.gain_db, 9.0f);
  EXPECT_EQ(living.active_profile_id, "living");
  const Remote& nameless = parsed->remotes[1];
  EXPECT_EQ(nameless.id, "migrated-remote-4238d02fad6f1b12");
  EXPECT_EQ(nameless.profiles.at(0).id, "migrated-lp-4d92355cb6789c71");
  EXPECT_EQ(nameless.name, "默认方案");  // the profile's default name
  EXPECT_EQ(nameless.connections.at(0), (Connection{ConnectionTransport::Bluetooth, 1452, 597, {}, {}}));
  EXPECT_EQ(nameless.voice, default_voice_config());
  const Remote& tv = parsed->remotes[2];
  EXPECT_EQ(tv.id, "migrated-remote-44d82f3a9d9697a1");
  EXPECT_EQ(tv.voice.mic_source, MicSource::Disabled);
  EXPECT_EQ(tv.voice.trigger_keys, (std::vector<std::string>{"cmd", "d"}));
  EXPECT_EQ(parsed->active, living.id);
  EXPECT_EQ(parsed->settings, json::object());  // the document's own settings are ignored
}

TEST(LibraryMigration, DevelopmentListOfTwentyFourConvertsAndTwentyFiveIsRefused) {
  // Each entry gets its own profile id and product, so no check other than the count can refuse
  // the document. Twenty-four entries convert. Twenty-five fail with the same message
  // check_library gives, so the limit also applies to migrated files.
  auto document = [](int entries) {
    json doc = {{"version", 1}, {"remotes", json::array()}};
    for (int i = 0; i < entries; ++i) {
      doc["remotes"].push_back(
          {{"transport", "bluetooth"},
           {"profile", {{"id", "p" + std::to_string(i)}, {"vendor", 1}, {"product", i}}}});
    }
    return doc;
  };
  auto ok = parse_library_json(document(24).dump());
  ASSERT_TRUE(ok) << ok.error().display();
  EXPECT_EQ(ok->remotes.size(), 24u);
  EXPECT_EQ(parse_error(document(25).dump()), "最多保存 24 只遥控器");
}

TEST(LibraryMigration, ConvertMergesIntoAnExistingReceiverRemote) {
  Remote receiver = test::make_remote("migrated-usb-0416-0602", "接收器");
  // The existing receiver profile already holds the id that profile p would derive to, so the
  // merged copy must use the seed with ":1" appended.
  receiver.profiles[0].id = derive_migrated_id("migrated-profile", "learned:0:p");  // forces the ":1" form
  std::vector<Remote> remotes{receiver};
  const json document = json::parse(R"({"remotes":[
      {"transport":"usb","profile":{"id":"p","buttons":[{"id":"tv-home","name":"主页"}]}},
      {"transport":"USB","profile":{"id":"q","buttons":[]}}]})");
  // Both usb and USB spellings are accepted. The first entry joins the receiver as its second
  // profile, and the second entry becomes its own remote that keeps profile id q.
  ASSERT_TRUE(convert_legacy_remotes(document, remotes));
  ASSERT_EQ(remotes.size(), 2u);
  ASSERT_EQ(remotes[0].profiles.size(), 2u);
  EXPECT_EQ(remotes[0].profiles[1].id, derive_migrated_id("migrated-profile", "learned:0:p:1"));
  EXPECT_EQ(remotes[1].profiles.at(0).id, "q");

  // A failure later in the list adds no remote (merged profiles stay).
  std::vector<Remote> again{receiver};
  const json failing = json::parse(R"({"remotes":[
      {"transport":"usb","profile":{"id":"p","buttons":[{"id":"tv-home","name":"主页"}]}},
      {"transport":"usb","profile":{"id":"q","buttons":[]}},
      {"transport":"fax","profile":{"id":"r","buttons":[]}}]})");
  const auto failed = convert_legacy_remotes(failing, again);
  ASSERT_FALSE(failed);
  // The error is the plain transport message with no entry index, and it comes from the third
  // entry, after the first two were handled.
  EXPECT_EQ(failed.error().text, "开发期遥控器连接方式无效");
  EXPECT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].profiles.size(), 2u);
}

TEST(LibraryMigration, ConvertNamesABlankProfileRemoteByDefault) {
  std::vector<Remote> remotes;
  const json document = json::parse(
      R"({"remotes":[{"transport":"bluetooth","profile":{"id":"a","name":"  ","vendor":1,"product":1}}]})");
  ASSERT_TRUE(convert_legacy_remotes(document, remotes));
  ASSERT_EQ(remotes.size(), 1u);
  // The blank profile name is not used for the remote, which gets the default remote name instead.
  EXPECT_EQ(remotes[0].name, "遥控器");
  // The profile keeps its blank name, which the library checks refuse: such a file does not load.
  EXPECT_EQ(
      parse_error(R"({"version":1,"remotes":[{"transport":"bluetooth","profile":{"id":"a","name":"  "}}]})"),
      "设备名称应为 1–100 字");
}

TEST(LibraryMigration, LegacyVoiceFallsBackToDefaultKeys) {
  // None of these strings is an accepted key combination. Instead of refusing the file, the
  // migration replaces them with default_trigger_keys().
  for (const char* keys : {"Ctrl+A", "cmd+cmd", "hyper", "f25"}) {
    auto parsed = parse_library_json(
        std::string(R"({"version":1,"profiles":[{"id":"p"}],"settings":{"voice_keys":")") + keys + "\"}}");
    ASSERT_TRUE(parsed) << keys << ": " << parsed.error().display();
    EXPECT_EQ(parsed->remotes.at(0).voice.trigger_keys, default_trigger_keys()) << keys;
  }
  auto kept = parse_library_json(
      R"({"version":1,"profiles":[{"id":"p"}],"settings":{"voice_keys":"f21","gain":1e300}})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->remotes.at(0).voice.trigger_keys,
            std::vector<std::string>{"f21"});  // valid without platform
  // A gain of 1e300 neither fails the parse nor overflows: it is clamped to the top of the range,
  // 24.
  EXPECT_EQ(kept->remotes.at(0).voice.gain_db, 24.0f);
}

}  // namespace
}  // namespace zx
