/*
 * Tests reading and writing the remote library document. parse_library_text reads the whole
 * document into a RemoteLibrary, and library_to_pretty_json and library_to_compact_json write it
 * back. Per-record readers and writers handle single remotes, profiles, app layers and voice
 * configs. A fixture is compared with a golden file that must also be a fixed point, and refusal
 * messages are compared word for word. Record tests cover defaults, spelling aliases, key order,
 * repeated keys, fresh ids, settings passthrough and non-finite numbers.
 */
#include "model/library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>

#include "json/json_parse.hpp"
#include "model/key_ids.hpp"
#include "util/uuid.hpp"

namespace zx {
namespace {

// The path is built from the ZX_TEST_DIR macro, and binary mode keeps the bytes exact. A missing
// file throws, so the test fails loudly instead of comparing empty text.
std::string read_fixture(const std::string& name) {
  const std::string path = std::string(ZX_TEST_DIR) + "/../fixtures/model/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing data file " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(LibraryDocument, FixtureWrittenBackAsGolden) {
  const auto input = read_fixture("remotes.json");
  ASSERT_FALSE(input.empty());
  auto library = parse_library_text(input);
  ASSERT_TRUE(library.has_value()) << library.error();
  const auto written = library_to_pretty_json(*library);
  // When ZX_WRITE_GOLDEN names a path, the written text is saved there to regenerate the golden
  // file. The comparison still runs afterwards.
  if (const char* out = std::getenv("ZX_WRITE_GOLDEN")) {
    std::ofstream(out, std::ios::binary) << written;
  }
  EXPECT_EQ(written, read_fixture("remotes.golden.json"));
  // The golden file is a fixed point.
  auto again = parse_library_text(written);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*again, *library);
  EXPECT_EQ(library_to_pretty_json(*again), written);
}

}  // namespace
}  // namespace zx

namespace zx {
namespace {

std::string read_error(std::string_view text) {
  auto lib = parse_library_text(text);
  return lib ? std::string("ok") : lib.error();
}

TEST(LibraryDocument, FixtureHoldsEveryActionKind) {
  auto library = parse_library_text(read_fixture("remotes.json"));
  ASSERT_TRUE(library);
  std::set<ActionKind> kinds;
  // std::function lets the lambda call itself to reach actions nested in grid cells and macro
  // steps.
  std::function<void(const Action&)> visit = [&](const Action& a) {
    kinds.insert(a.kind);
    for (const auto& c : a.cells) visit(c.action);
    for (const auto& s : a.steps) visit(s.action);
  };
  for (const auto& r : library->remotes) {
    for (const auto& p : r.profiles) {
      for (const auto& b : p.buttons) {
        visit(b.action);
        visit(b.double_action);
        visit(b.long_action);
      }
      for (const auto& l : p.app_layers) {
        for (const auto& [id, gestures] : l.overrides) {
          for (const auto& [g, a] : gestures) visit(a);
        }
      }
    }
  }
  // The fixture must use every kind at least once, counting all three actions of each button and
  // every app-layer override.
  EXPECT_EQ(kinds.size(), kActionKindCount);
}

TEST(LibraryDocument, EmptyLibraryLayout) {
  // Top-level fields keep a fixed order (version, remotes, active, settings) rather than byte
  // order. An empty object reads back as the default library.
  EXPECT_EQ(library_to_pretty_json(RemoteLibrary{}),
            "{\n  \"version\": 2,\n  \"remotes\": [],\n  \"active\": \"\",\n  \"settings\": {}\n}");
  EXPECT_EQ(library_to_compact_json(RemoteLibrary{}),
            R"({"version":2,"remotes":[],"active":"","settings":{}})");
  auto from_empty_object = parse_library_text("{}");
  ASSERT_TRUE(from_empty_object);
  EXPECT_EQ(*from_empty_object, RemoteLibrary{});
}

TEST(LibraryDocument, Refusals) {
  // Numbers are checked strictly against their type, so 2.0 is not a u32 and out-of-range values
  // are refused. The cases also cover container shapes, required fields, exact variant spellings,
  // a rect of exactly four numbers and lowercase gesture names. Duplicate keys inside an action
  // are refused here, unlike the record-level repeats tested further down.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"version":2.0})", "invalid type: floating point `2.0`, expected u32"},
      {R"({"version":-2})", "invalid value: integer `-2`, expected u32"},
      {R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"remotes":{}})", "invalid type: map, expected a sequence"},
      {R"({"settings":[]})", "invalid type: sequence, expected a map"},
      {R"({"active":null})", "invalid type: null, expected a string"},
      {R"([])", "invalid type: sequence, expected struct RemoteLibrary"},
      {R"({"remotes":[{"connections":[],"profiles":[]}]})", "missing field `name`"},
      {R"({"remotes":[{"name":"a","profiles":[]}]})", "missing field `connections`"},
      {R"({"remotes":[{"name":"a","connections":[]}]})", "missing field `profiles`"},
      {R"({"remotes":[{"name":"a","connections":[{"transport":"Bluetooth","vendor":1,"product":2}],"profiles":[]}]})",
       "unknown variant `Bluetooth`, expected one of `USB`, `usb`, `ble`, `bluetooth`, `蓝牙`"},
      {R"({"remotes":[{"name":"a","connections":[{"transport":"USB","vendor":65536,"product":2}],"profiles":[]}]})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"remotes":[{"name":"a","connections":[{"transport":"USB","product":2}],"profiles":[]}]})",
       "missing field `vendor`"},
      {R"({"remotes":[{"name":"a","connections":[],"voice_protocol":"USB-0416-0602","profiles":[]}]})",
       "unknown variant `USB-0416-0602`, expected one of `usb-0416-0602`, `fiber0d`, `atv_voice`, "
       "`hid_msbc`"},
      {R"({"remotes":[{"name":"a","connections":[],"voice":{"preset":"WeChat"},"profiles":[]}]})",
       "unknown variant `WeChat`, expected one of `system_dictation`, `we_chat`, `wechat`, `doubao`, "
       "`i_flytek`, "
       "`iflytek`, `custom`"},
      {R"({"remotes":[{"name":"a","connections":[],"voice":{"record_mode":"manual"},"profiles":[]}]})",
       "unknown variant `manual`, expected `hold` or `toggle`"},
      {R"({"remotes":[{"name":"a","connections":[],"voice":null,"profiles":[]}]})",
       "invalid type: null, expected struct VoiceConfig"},
      {R"({"remotes":[{"name":"a","connections":[],"voice":{"gain_db":"12"},"profiles":[]}]})",
       "invalid type: string \"12\", expected f32"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"buttons":[{"rect":[1,2,3]}]}]}]})",
       "invalid length 3, expected an array of length 4"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"buttons":[{"rect":[1,2,3,null]}]}]}]})",
       "invalid type: null, expected f64"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"app_layers":[{"name":"x"}]}]}]})",
       "missing field `app_id`"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"app_layers":[{"app_id":"x"}]}]}]})",
       "missing field `name`"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"app_layers":[{"app_id":"x","name":"y",)"
       R"("overrides":{"b":{"Single":{}}}}]}]}]})",
       "unknown variant `Single`, expected one of `single`, `double`, `long`"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"buttons":[{"raw_packet":{"interface":256}}]}]}]})",
       "invalid value: integer `256`, expected u8"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"buttons":[{"action":{"kind":"x","kind":"y"}}]}]}]})",
       "duplicate field `kind`"},
      {R"({"remotes":[{"name":"a","connections":[],"profiles":[{"version":1.5}]}]})",
       "invalid type: floating point `1.5`, expected u32"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(read_error(text), error) << text;
}

Remote read_remote_text(std::string_view text) {
  auto remote = parse_remote_text(text);
  EXPECT_TRUE(remote) << remote.error();
  // A failed read is recorded by the EXPECT above, and a default Remote is returned so the caller
  // can go on.
  return remote ? *remote : Remote{};
}

// One parser, two documents: the library reads "ble", the older learned-remotes file wrote "Bluetooth".
TEST(LibraryRecords, TransportSpellingsOfEachDocument) {
  using enum ConnectionTransport;
  struct Case {
    const char* text;
    std::optional<ConnectionTransport> library;
    std::optional<ConnectionTransport> legacy;
  };
  // Both spellings accept "USB", "usb", "bluetooth" and "蓝牙". Only the library accepts "ble", and
  // only the legacy spelling accepts "Bluetooth". Other capitalisations and a leading space fail
  // in both.
  const Case cases[] = {
      {"USB", Usb, Usb},
      {"usb", Usb, Usb},
      {"ble", Bluetooth, std::nullopt},
      {"bluetooth", Bluetooth, Bluetooth},
      {"Bluetooth", std::nullopt, Bluetooth},
      {"蓝牙", Bluetooth, Bluetooth},
      {"Usb", std::nullopt, std::nullopt},
      {" usb", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_connection_transport(c.text, TransportSpelling::Library), c.library) << c.text;
    EXPECT_EQ(parse_connection_transport(c.text, TransportSpelling::LegacyLearned), c.legacy) << c.text;
    // Reading from a JSON value follows the library spelling.
    EXPECT_EQ(read_connection_transport(nlohmann::json(c.text)).has_value(), c.library.has_value()) << c.text;
  }
}

TEST(LibraryRecords, DefaultsAndOmissions) {
  // A null voice_protocol and null vendor_id_source are accepted here, unlike the null voice
  // refused earlier. Missing fields fall back to defaults, including a fresh UUID id, the default
  // voice config and a default profile.
  const Remote r = read_remote_text(
      R"({"name":"r","connections":[{"transport":"ble","vendor":1,"product":2,"units":[],"vendor_id_source":null}],)"
      R"("voice_protocol":null,"profiles":[{"buttons":[{"raw_packet":null},{"raw_packet":{}}]}]})");
  EXPECT_TRUE(looks_like_uuid(r.id));
  EXPECT_EQ(r.voice, default_voice_config());
  EXPECT_EQ(r.voice.trigger_keys, default_trigger_keys());
  ASSERT_EQ(r.profiles.size(), 1u);
  const Profile& p = r.profiles[0];
  EXPECT_EQ(p.name, "默认方案");
  // 1046 and 1538 are the decimal forms of 0x0416 and 0x0602.
  EXPECT_EQ(p.vendor, 1046);
  EXPECT_EQ(p.product, 1538);
  EXPECT_EQ(p.version, 1u);
  ASSERT_EQ(p.buttons.size(), 2u);
  EXPECT_EQ(p.buttons[0].name, "新按钮");
  EXPECT_EQ(p.buttons[0].rect, kDefaultButtonRect);
  EXPECT_FALSE(p.buttons[0].raw_packet.has_value());
  EXPECT_FALSE(p.buttons[1].raw_packet.has_value());  // {} holds nothing: no packet, as null

  JsonWriter w(JsonStyle::Compact);
  write_remote(r, w);
  const std::string text = w.text();
  // The transport is written as "蓝牙" even though it was read as "ble". Empty units and a missing
  // vendor_id_source are left out.
  EXPECT_NE(text.find(R"("connections":[{"transport":"蓝牙","vendor":1,"product":2}])"), std::string::npos)
      << text;
  // Unset optional fields and absent packets are omitted rather than written as null, while the
  // default gain and rect are written out.
  EXPECT_EQ(text.find("voice_protocol"), std::string::npos);
  EXPECT_EQ(text.find("output_device"), std::string::npos);
  EXPECT_NE(text.find(R"("gain_db":12.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("rect":[0.35,0.4,0.3,0.12])"), std::string::npos);
  EXPECT_EQ(text.find("raw_packet"), std::string::npos);
  // The profile's vendor and product are written just before its buttons.
  EXPECT_NE(text.find(R"("vendor":1046,"product":1538,"buttons")"), std::string::npos);
}

TEST(LibraryRecords, AliasesAndKeyOrder) {
  const Remote r = read_remote_text(
      R"({"name":"r","connections":[],"voice":{"preset":"i_flytek","gain_db":7.3},"profiles":[{"app_layers":[)"
      R"({"app_id":"a","name":"n","overrides":{"b":{"long":{"kind":"voice"},"single":{}},"a":{"double":{}}}}]}]})");
  EXPECT_EQ(r.voice.preset, VoicePreset::Iflytek);
  JsonWriter w(JsonStyle::Compact);
  write_remote(r, w);
  EXPECT_NE(w.text().find(R"("preset":"iflytek")"), std::string::npos);
  EXPECT_NE(w.text().find(R"("gain_db":7.3,)"), std::string::npos);
  EXPECT_NE(
      w.text().find(
          R"("overrides":{"a":{"double":{"kind":"none"}},"b":{"single":{"kind":"none"},"long":{"kind":"voice"}}})"),
      std::string::npos)
      << w.text();
}

TEST(LibraryRecords, RepeatedKeysKeepTheLastValueOutsideActions) {
  // Outside actions, a repeated key keeps its last value. The second "b" override replaces the
  // whole gesture map, so the Single entry from the first is gone.
  const Remote r = read_remote_text(
      R"({"name":"a","name":"b","connections":[],"profiles":[{"name":"first","name":"second",)"
      R"("app_layers":[{"app_id":"x","name":"y","overrides":{"b":{"single":{"kind":"voice"}},"b":{"long":{}}}}]}]})");
  EXPECT_EQ(r.name, "b");
  EXPECT_EQ(r.profiles[0].name, "second");
  const auto& overrides = r.profiles[0].app_layers[0].overrides;
  ASSERT_EQ(overrides.size(), 1u);
  EXPECT_EQ(overrides.at("b").count(OverrideGesture::Long), 1u);
  EXPECT_EQ(overrides.at("b").count(OverrideGesture::Single), 0u);
}

TEST(LibraryRecords, MissingIdsAreFreshEachTime) {
  // Each read of a layer without an id makes a new UUID, while an explicit empty id is kept as "".
  const char* text = R"({"app_id":"a","name":"n"})";
  auto v = parse_json(text);
  ASSERT_TRUE(v);
  auto a = read_app_layer(*v);
  auto b = read_app_layer(*v);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(looks_like_uuid(a->id));
  EXPECT_NE(a->id, b->id);
  auto empty_id = read_app_layer(*parse_json(R"({"id":"","app_id":"a","name":"n"})"));
  ASSERT_TRUE(empty_id);
  EXPECT_EQ(empty_id->id, "");
}

TEST(LibraryRecords, SettingsKeptVerbatimWithoutMarks) {
  // Settings are kept as a free JSON value: the repeated "theme" keeps "y", and keys are sorted at
  // every level on output.
  auto lib =
      parse_library_text(R"({"settings":{"theme":"x","language":"zh","theme":"y","nested":{"b":1,"a":{}}}})");
  ASSERT_TRUE(lib);
  EXPECT_EQ(
      library_to_compact_json(*lib),
      R"({"version":2,"remotes":[],"active":"","settings":{"language":"zh","nested":{"a":{},"b":1},"theme":"y"}})");
  EXPECT_EQ(lib->settings.size(), 3u);
}

TEST(LibraryRecords, NonFiniteNumbersAreWrittenNull) {
  Profile p;
  Button b;
  b.id = "b";
  // Infinity in the rect and NaN in the gain are both written as null, and the integral 1 in the
  // double rect is written as 1.0.
  b.rect = {std::numeric_limits<double>::infinity(), 0.5, 0.25, 1};
  p.buttons.push_back(b);
  VoiceConfig v;
  v.gain_db = std::numeric_limits<float>::quiet_NaN();
  JsonWriter w(JsonStyle::Compact);
  // Layout comes from the writer's style, so the pretty profile writer gives compact text here.
  write_profile_pretty(p, w);
  EXPECT_NE(w.text().find(R"("rect":[null,0.5,0.25,1.0])"), std::string::npos);
  JsonWriter wv(JsonStyle::Compact);
  write_voice_config(v, wv);
  EXPECT_NE(wv.text().find(R"("gain_db":null)"), std::string::npos);
}

TEST(LibraryRecords, ProfileExportIsPrettyAndEndsWithBrace) {
  Profile p;
  p.id = "p";
  // Profile fields come out in declaration order with their defaults, and the text ends at the
  // closing brace with no trailing newline.
  EXPECT_EQ(profile_to_pretty_json(p),
            "{\n  \"id\": \"p\",\n  \"name\": \"默认方案\",\n  \"vendor\": 1046,\n  \"product\": 1538,\n"
            "  \"buttons\": [],\n  \"app_layers\": [],\n  \"version\": 1\n}");
}

}  // namespace
}  // namespace zx
