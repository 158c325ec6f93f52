/*
 * Tests the parsing of LE Advertising Report events and of the advertising data inside them, the
 * score that ranks a device as a likely remote, and the table that merges reports by address.
 * Events and AD structures come from the simulated remote's builders. Single bytes are then
 * overwritten to fake lying lengths and counts.
 */
#include <gtest/gtest.h>

#include "collector/ble_scan.hpp"
#include "sim/sim_remote.hpp"

namespace zx {
namespace {

using testing::ad_appearance;
using testing::ad_hid_uuid;
using testing::ad_name;
using testing::advertising_report;
using Bytes = std::vector<std::uint8_t>;

// Joins AD structures in order, so tests can place two name structures either way round.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(AdvertisingReports, ReadsTheAddressMostSignificantFirstAndTheSignedRssi) {
  // The 48-bit address 0xAABBCCDDEEFF prints most significant byte first, and RSSI -60 comes back
  // signed.
  const auto reports =
      parse_advertising_reports(advertising_report(0xAABBCCDDEEFFULL, 1, ad_name("Remote"), -60));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].address, "AA:BB:CC:DD:EE:FF");
  EXPECT_EQ(reports[0].address_type, 1);
  EXPECT_EQ(reports[0].rssi, -60);
  EXPECT_EQ(parse_advertising_data(reports[0].data).name, "Remote");
}

TEST(AdvertisingReports, LyingCountsAndLengthsStopAtTheEndOfThePacket) {
  Bytes event = advertising_report(0x010203040506ULL, 0, ad_name("A"), -40);
  // Byte 3 of the event is the report count; only the one report actually present is returned.
  event[3] = 255;  // many more reports announced than present
  EXPECT_EQ(parse_advertising_reports(event).size(), 1u);
  Bytes overrun = advertising_report(0x010203040506ULL, 0, ad_name("A"), -40);
  // Byte 12 is the first report's data length; a length running past the packet drops that report.
  overrun[12] = 200;  // data length past the end
  EXPECT_TRUE(parse_advertising_reports(overrun).empty());
  // Neither a header that announces no complete report nor one whose length byte claims more than
  // follows yields a report.
  EXPECT_TRUE(parse_advertising_reports(Bytes{0x3E, 0x01, 0x02}).empty());
  EXPECT_TRUE(parse_advertising_reports(Bytes{0x3E, 0x0B, 0x01, 0x00, 0x00, 0x00}).empty());
}

TEST(AdvertisingData, NamesHidUuidAndAppearance) {
  // A complete name always wins; a shortened one only fills an empty name.
  EXPECT_EQ(parse_advertising_data(concat({ad_name("Sh", false), ad_name("Complete")})).name, "Complete");
  EXPECT_EQ(parse_advertising_data(concat({ad_name("Complete"), ad_name("Sh", false)})).name, "Complete");
  EXPECT_EQ(parse_advertising_data(ad_name("  padded  ")).name, "padded");
  EXPECT_FALSE(parse_advertising_data(ad_name("   ")).name);
  // Type 0x09 with bytes that are not valid UTF-8 gives no name.
  EXPECT_FALSE(parse_advertising_data(Bytes{0x03, 0x09, 0xC3, 0x28}).name);  // not UTF-8
  const auto data =
      parse_advertising_data(concat({Bytes{0x05, 0x03, 0x0F, 0x18, 0x12, 0x18}, ad_appearance(0x03C1)}));
  EXPECT_TRUE(data.has_hid_uuid);
  EXPECT_EQ(data.appearance, 0x03C1);
  // A structure running past the end ends the walk; what came before it stays.
  const auto cut = parse_advertising_data(concat({ad_hid_uuid(), Bytes{0x09, 0x09, 'x'}}));
  EXPECT_TRUE(cut.has_hid_uuid);
  EXPECT_FALSE(cut.name);
  // Appearance needs two bytes, so a single byte gives none.
  EXPECT_FALSE(parse_advertising_data(Bytes{0x02, 0x19, 0x80}).appearance);  // too short
}

TEST(ScanScore, Table) {
  struct Case {
    std::optional<std::string> name;
    bool hid;
    std::optional<std::uint16_t> appearance;
    std::uint8_t score;
  };
  // Scores run from 0 to 2, and a HID UUID alone reaches 2. With appearance 0x0180 the name
  // decides: "Remote" scores 2 but "Stick" scores 1.
  const Case cases[] = {
      {std::nullopt, true, std::nullopt, 2},  {std::nullopt, false, std::nullopt, 0},
      {"My Remote", false, 0x0180, 2},        {"Stick", false, 0x0180, 1},
      {"remote", false, 0x03C3, 1},           {"Remote", false, 0x0180, 2},
      {"FIBER box", false, std::nullopt, 1},  {"Android TV", false, std::nullopt, 1},
      {"Headphones", false, std::nullopt, 0}, {"Keyboard", false, 0x03C1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scan_score(c.name, c.hid, c.appearance), c.score) << c.name.value_or("<none>");
  }
}

TEST(ScanTable, MergesByAddressAndOrdersByScoreThenRssi) {
  ScanTable table;
  // Each report goes through the real parser, so merging sees what a scan would.
  const auto merge = [&](std::uint64_t address, const Bytes& data, std::int8_t rssi, std::uint8_t type = 1) {
    for (const auto& r : parse_advertising_reports(advertising_report(address, type, data, rssi)))
      table.merge(r);
  };
  merge(0x000000000002ULL, ad_name("Rem", false), -70, 0);
  // For the same address again, the complete name and the newer RSSI replace the first report's,
  // but the address type does not.
  merge(0x000000000002ULL, ad_name("TV Remote"), -50, 1);
  merge(0x000000000003ULL, ad_hid_uuid(), -90);
  merge(0x000000000004ULL, Bytes{}, -30);          // nameless, score 0: not listed
  merge(0x000000000005ULL, ad_name("Lamp"), -20);  // named, score 0: listed last
  merge(0x000000000006ULL, ad_name("box"), -50);   // equal score and rssi: key order
  const auto results = table.results();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].address, "00:00:00:00:00:03");
  // Without a name, the listing shows a placeholder built from the address.
  EXPECT_EQ(results[0].name, "BLE 设备 (00:00:00:00:00:03)");
  EXPECT_EQ(results[0].score, 2);
  EXPECT_EQ(results[1].name, "TV Remote");
  EXPECT_EQ(results[1].rssi, -50);
  EXPECT_EQ(results[1].address_type, "public");  // the first report's type stays
  // Address 0x06 ties 0x02 on score and RSSI and follows it by address.
  EXPECT_EQ(results[2].address, "00:00:00:00:00:06");
  EXPECT_EQ(results[3].name, "Lamp");
  EXPECT_EQ(results[3].score, 0);
}

}  // namespace
}  // namespace zx
