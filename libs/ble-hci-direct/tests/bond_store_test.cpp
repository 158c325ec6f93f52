/*
 * Tests the JSON bond store, which loads, parses, formats and saves records of paired remotes with
 * their keys and GATT layout. Saved text is compared with a fixed expected text and with the
 * output of the jq tool, so the writer's layout must match jq's two-space form. Loads must
 * round-trip, unknown keys are dropped, missing optional keys take defaults, and every structural
 * fault gets one error prefix. Saves go through an exclusively created temporary file named with
 * the process id and a counter. The tests cover taken names, a folder at the target path, and the
 * 0600 mode of saved files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bonds/bond_store.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string read_text(const std::filesystem::path& path) {
  // Reads the file byte for byte; a missing file gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What `jq --indent 2 .` prints for a file, less its final newline.
std::string jq_pretty(const std::filesystem::path& path) {
  // Runs jq through the shell on the quoted path, so jq must be on the path; if the pipe cannot
  // open, the result is empty and the comparison fails.
  const std::string command = "jq --indent 2 . '" + path.string() + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Keeps only the permission bits; if stat fails, the zeroed struct gives 0.
  return st.st_mode & 0777;
}

// Fills every field, with a quote in the name and pairs and triples in the layout, so the expected
// text checks string escaping and every nested array shape.
BleBondRecord full_record() {
  BleBondRecord r;
  r.address = "aa:bb:cc:dd:ee:01";
  r.address_type = "random";
  r.name = "Voice \"Remote\"";
  r.vendor = 0x1915;
  r.product = 0xEEEE;
  r.ltk_hex = "00112233445566778899aabbccddeeff";
  r.ediv = 4660;
  r.rand_hex = "0102030405060708";
  r.voice_protocol = VoiceProtocol::AtvVoice;
  r.last_used_ms = 1718000000123;
  GattLayout g;
  g.version = 2;
  g.report_map = {5, 1, 9, 6};
  g.report_map_handle = 27;
  g.input_reports = {{30, 1}, {34, 2}};
  g.input_cccds = {{31, 1}};
  g.notifying_non_input = {{40, 3, {41, 42}}};
  g.firmware = "V1.2";
  g.atv_handles = std::array<std::uint16_t, 3>{60, 62, 65};
  g.atv_rx_cccds = {63};
  g.battery_handle = 70;
  g.battery_cccds = {71};
  r.gatt_layout = g;
  return r;
}

// What `jq --indent 2 .` prints for the saved store, less its final newline.
constexpr std::string_view kFullRecordText = R"({
  "bonds": {
    "AA:BB:CC:DD:EE:01": {
      "address": "aa:bb:cc:dd:ee:01",
      "address_type": "random",
      "name": "Voice \"Remote\"",
      "vendor": 6421,
      "product": 61166,
      "ltk_hex": "00112233445566778899aabbccddeeff",
      "ediv": 4660,
      "rand_hex": "0102030405060708",
      "voice_protocol": "atv_voice",
      "last_used_ms": 1718000000123,
      "gatt_layout": {
        "version": 2,
        "report_map": [
          5,
          1,
          9,
          6
        ],
        "report_map_handle": 27,
        "firmware_handle": null,
        "input_reports": [
          [
            30,
            1
          ],
          [
            34,
            2
          ]
        ],
        "input_cccds": [
          [
            31,
            1
          ]
        ],
        "notifying_non_input": [
          [
            40,
            3,
            [
              41,
              42
            ]
          ]
        ],
        "cmd_handle": null,
        "firmware": "V1.2",
        "pnp_raw": [],
        "atv_handles": [
          60,
          62,
          65
        ],
        "atv_rx_cccds": [
          63
        ],
        "atv_ctl_cccds": [],
        "battery_handle": 70,
        "battery_cccds": [
          71
        ]
      }
    }
  }
})";

class BondStoreTest : public ::testing::Test {
 protected:
  std::filesystem::path store() const { return dir.path() / "data" / "ble-bonds.json"; }
  testing::ScratchDir dir;
};

TEST_F(BondStoreTest, AMissingFileIsAnEmptyStoreAndAnEmptyStoreIsThreeLines) {
  // A missing file loads as an empty store, not an error; the saved empty store has no trailing
  // newline.
  EXPECT_EQ(load_bond_store(store()), BleBondStore{});
  ASSERT_TRUE(save_bond_store(store(), BleBondStore{}));
  EXPECT_EQ(read_text(store()), "{\n  \"bonds\": {}\n}");
  EXPECT_EQ(jq_pretty(store()), read_text(store()));
  EXPECT_EQ(mode_of(store()), 0600u);
}

TEST_F(BondStoreTest, AFullRecordIsWrittenInTheFileLayoutAndReadsBack) {
  BleBondStore bonds;
  // The map key is bond_key of the address, upper-case in the written text, while the record keeps
  // the lower-case address.
  bonds.bonds[bond_key(full_record().address)] = full_record();
  ASSERT_TRUE(save_bond_store(store(), bonds));
  // Unset optional handles are written as null and empty lists as [], and loading gives back an
  // equal store.
  EXPECT_EQ(read_text(store()), kFullRecordText);
  EXPECT_EQ(jq_pretty(store()), kFullRecordText);
  EXPECT_EQ(load_bond_store(store()), bonds);
}

TEST_F(BondStoreTest, RecordsAreWrittenInKeyOrderAndDefaultsFillOptionalKeys) {
  const std::string text = R"({"bonds": {
    "B": {"address": "b", "address_type": "public", "name": "", "ltk_hex": "", "ediv": 1, "rand_hex": "",
          "voice_protocol": null, "gatt_layout": null, "extra": [1]},
    "A": {"address": "a", "address_type": "public", "name": "", "ltk_hex": "", "ediv": 2, "rand_hex": "",
          "gatt_layout": {}}}}  )";
  // Optional keys may be missing or null: vendor defaults to 0, null voice_protocol and
  // gatt_layout stay empty, and an empty gatt_layout object becomes a default layout. Whitespace
  // after the document is accepted.
  auto parsed = parse_bond_store(text);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->bonds.at("B").vendor, 0);
  EXPECT_FALSE(parsed->bonds.at("B").voice_protocol);
  EXPECT_FALSE(parsed->bonds.at("B").gatt_layout);
  EXPECT_EQ(parsed->bonds.at("A").gatt_layout, GattLayout{});
  // Records are written in key order, the unknown "extra" key is dropped, and an empty
  // voice_protocol is left out.
  const std::string written = format_bond_store(*parsed);
  EXPECT_LT(written.find("\"A\""), written.find("\"B\""));
  EXPECT_EQ(written.find("extra"), std::string::npos);
  EXPECT_EQ(written.find("voice_protocol"), std::string::npos);
}

TEST_F(BondStoreTest, FaultsAnywhereMakeTheStoreCorrupt) {
  const std::string record =
      R"("address": "a", "address_type": "public", "name": "", "ltk_hex": "", "rand_hex": "")";
  // Each text breaks one rule: no bonds object, a root that is an array, trailing text, a
  // duplicate key at any level, a missing ediv, a report-map byte above 255, an ediv above 65535,
  // an atv_handles list not three long, or an unknown voice protocol.
  const std::vector<std::string> bad{
      "{}",
      "[]",
      R"({"bonds": {}} trailing)",
      R"({"bonds": {}, "bonds": {}})",
      R"({"bonds": {"A": {)" + record + R"(}}})",  // no ediv
      R"({"bonds": {"A": {)" + record + R"(, "ediv": 1, "ediv": 1}}})",
      R"({"bonds": {"A": {)" + record + R"(, "ediv": 1, "gatt_layout": {"version": 1, "version": 1}}}})",
      R"({"bonds": {"A": {)" + record + R"(, "ediv": 1, "gatt_layout": {"report_map": [1, 256]}}}})",
      R"({"bonds": {"A": {)" + record + R"(, "ediv": 65536}}})",
      R"({"bonds": {"A": {)" + record + R"(, "ediv": 1, "gatt_layout": {"atv_handles": [1, 2]}}}})",
      R"({"bonds": {"A": {)" + record + R"(, "ediv": 1, "voice_protocol": "morse"}}})",
  };
  for (const auto& text : bad) {
    auto parsed = parse_bond_store(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_THAT(parsed.error(), StartsWith("配对库 JSON 已损坏：")) << text;
  }
  // The missing-key error names the key, and load_bond_store reports a corrupt file with the same
  // prefix.
  EXPECT_THAT(parse_bond_store("{}").error(), HasSubstr("bonds"));
  std::filesystem::create_directories(store().parent_path());
  std::ofstream(store()) << "{}";
  EXPECT_THAT(load_bond_store(store()).error(), StartsWith("配对库 JSON 已损坏："));
}

TEST_F(BondStoreTest, SixteenTakenTemporaryNamesLeaveTheStoreUnchanged) {
  BleBondStore one;
  one.bonds["A"] = full_record();
  ASSERT_TRUE(save_bond_store(store(), one));
  const std::string before = read_text(store());
  // The counter goes on from where the last save left it (1 here); take every name it could reach.
  const std::string pid = std::to_string(::getpid());
  // Names have the form .ble-bonds.json.<pid>.<counter>.tmp; 64 placeholders cover counters 0 to
  // 63.
  for (std::uint64_t c = 0; c < 64; ++c) {
    const auto name = store().parent_path() / (".ble-bonds.json." + pid + "." + std::to_string(c) + ".tmp");
    std::ofstream(name) << "taken";
  }
  // With no free name the save fails before touching the store, which keeps its previous text.
  EXPECT_EQ(save_bond_store(store(), BleBondStore{}),
            std::unexpected(std::string("无法创建独占临时配对库文件")));
  EXPECT_EQ(read_text(store()), before);
  // The next save goes on with the following counter values.
  for (std::uint64_t c = 0; c < 64; ++c)
    std::filesystem::remove(store().parent_path() /
                            (".ble-bonds.json." + pid + "." + std::to_string(c) + ".tmp"));
  // Once the names are freed the save succeeds, and the directory holds only the store, so no
  // temporary file remains.
  ASSERT_TRUE(save_bond_store(store(), BleBondStore{}));
  EXPECT_EQ(read_text(store()), "{\n  \"bonds\": {}\n}");
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store().parent_path()))
    left += entry.path().filename() != "ble-bonds.json";
  EXPECT_EQ(left, 0u);
}

TEST_F(BondStoreTest, AFolderInTheStoresPlaceIsAnErrorAndLeavesNoTemporaryFile) {
  // A directory at the store's path makes the save fail. The data directory then holds just that
  // folder, so no temporary file was left behind, and loading the folder fails too.
  std::filesystem::create_directories(store());
  auto saved = save_bond_store(store(), BleBondStore{});
  ASSERT_FALSE(saved);
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(store().parent_path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(load_bond_store(store()));
}

}  // namespace
}  // namespace zx
