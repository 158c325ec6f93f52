/*
 * Tests the Realtek firmware path of the dongle code: naming the chip from LMP subversion, ROM
 * version and USB product id, cutting one patch out of an epatch image, picking patch and config
 * files from a folder, and sending a patch as HCI 0xFC20 fragments. The helpers build
 * little-endian epatch images in memory, so single header bytes can be corrupted by offset. The
 * download fixture opens a simulated dongle in SetUp and reads back the parameters of each 0xFC20
 * command the simulator received, in send order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "dongle/rtk_firmware.hpp"
#include "support/ble_rig.hpp"

namespace zx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::BleRig;

// Creates the parent folders first, so nested paths under a scratch folder can be written; bytes
// go out unchanged in binary mode.
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian: 0x1234 appends 0x34, then 0x12.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Also little-endian: the version 0xA1B2C3D4 becomes D4 C3 B2 A1, which is the tail expected on
// every extracted patch.
void put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A multi-entry epatch: one patch per chip id, patch k filled with 0x10 + k.
Bytes epatch(const std::vector<std::uint16_t>& chip_ids, std::uint16_t patch_len = 8,
             std::optional<std::uint16_t> count = {}) {
  const std::size_t n = chip_ids.size();
  Bytes b{'R', 'e', 'a', 'l', 't', 'e', 'c', 'h'};
  put32(b, 0xA1B2C3D4);
  // An explicit count is written in place of the table size without changing the table, so tests
  // can announce counts the table does not hold.
  put16(b, count.value_or(static_cast<std::uint16_t>(n)));
  for (auto id : chip_ids) put16(b, id);
  for (std::size_t k = 0; k < n; ++k) put16(b, patch_len);
  // Offsets are absolute. There are 14 header bytes (8 signature, 4 version, 2 count), plus 8
  // table bytes per entry (id, length, offset). For three entries the bodies start at 38, so with
  // the default length 8 patch 1 sits at 46.
  const std::size_t bodies = 14 + 8 * n;
  for (std::size_t k = 0; k < n; ++k) put32(b, static_cast<std::uint32_t>(bodies + k * patch_len));
  for (std::size_t k = 0; k < n; ++k) b.insert(b.end(), patch_len, static_cast<std::uint8_t>(0x10 + k));
  // A fixed four-byte trailer follows the bodies, so the last patch does not end the file.
  b.insert(b.end(), {0x51, 0x04, 0xFD, 0x77});
  return b;
}

TEST(RtkChip, ChosenByLmpSubversionThenProductAndRom) {
  struct Case {
    std::uint16_t lmp;
    std::optional<std::uint8_t> rom;
    std::uint16_t product;
    const char* chip;
  };
  // The same LMP subversion 0x8761 splits by product and ROM version. Without a ROM version the
  // product decides, and an unknown subversion such as 0x1234 is resolved by product alone.
  for (const Case& c :
       {Case{0x8761, 1, 0x8761, "rtl8761a"}, Case{0x8761, 1, 0x8771, "rtl8761b"},
        Case{0x8761, 3, 0x8771, "rtl8761c"}, Case{0x8761, {}, 0xC82C, "rtl8761c"},
        Case{0x8852, {}, 0x1234, "rtl8852a"}, Case{0x8852, 2, 0, "rtl8852b"}, Case{0x8852, 3, 0, "rtl8852c"},
        Case{0x8723, 2, 0, "rtl8723d"}, Case{0x8723, {}, 0xD723, "rtl8723d"}, Case{0x8723, 1, 0, "rtl8723b"},
        Case{0x8821, 2, 0, "rtl8821c"}, Case{0x8822, 2, 0, "rtl8822b"}, Case{0x1234, {}, 0xB761, "rtl8761b"},
        Case{0x1234, {}, 0xC820, "rtl8821c"}}) {
    EXPECT_EQ(rtk_chip_for(c.lmp, c.rom, c.product), std::string(c.chip)) << c.chip;
  }
  // When neither the subversion nor the product is known, the error names both in hex.
  const auto unsupported = rtk_chip_for(0x1234, 1, 0x1234);
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(rtk_error_text(unsupported.error()), "unsupported 0BDA Bluetooth chip (lmp=0x1234, pid=0x1234)");
}

TEST(RtkEpatch, ThePatchOfTheRomVersionGetsTheFirmwareVersionAtItsEnd) {
  // With ROM version 2 the entry with chip id 3 is taken, which is the third patch, filled with
  // 0x12. Its last four bytes are replaced by the firmware version from the header.
  auto patch = parse_rtk_epatch(epatch({1, 2, 3}), 2);
  ASSERT_TRUE(patch);
  EXPECT_EQ(*patch, (Bytes{0x12, 0x12, 0x12, 0x12, 0xD4, 0xC3, 0xB2, 0xA1}));
  const Bytes single{'R', 'e', 'a', 'l', 't', 'e', 'c', 'h', 1, 2, 3};
  // An image holding only the signature and three bytes is returned unchanged, even without a ROM
  // version.
  EXPECT_EQ(parse_rtk_epatch(single, std::nullopt), single);
}

TEST(RtkEpatch, BadImagesAreErrorsNeverReadsPastTheFile) {
  auto text = [](const std::expected<Bytes, RtkError>& r) {
    return r ? std::string("ok") : rtk_error_text(r.error());
  };
  EXPECT_EQ(text(parse_rtk_epatch(Bytes{'X', 'e', 'a', 'l'}, 1)), "invalid firmware header");
  // A ROM version is required even when the table holds a single entry.
  EXPECT_EQ(text(parse_rtk_epatch(epatch({1}), std::nullopt)),
            "ROM version unavailable for multi-entry epatch image");
  EXPECT_EQ(text(parse_rtk_epatch(epatch({1, 2}), 8)), "no epatch entry matching ROM version 8");
  // Announced counts of 0 and 65 are both rejected while the table holds one entry.
  EXPECT_EQ(text(parse_rtk_epatch(epatch({1}, 8, 0), 0)), "invalid firmware header");
  EXPECT_EQ(text(parse_rtk_epatch(epatch({1}, 8, 65), 0)), "invalid firmware header");
  // A 3-byte patch cannot take the 4-byte version at its end.
  EXPECT_EQ(text(parse_rtk_epatch(epatch({1}, 3), 0)), "invalid firmware header");
  Bytes past = epatch({1});
  // For one entry the offset table starts at 18 (14 header bytes, 2 id, 2 length). Putting 0xF0 in
  // its low byte points to 240 in a 34-byte image.
  past[14 + 4] = 0xF0;  // offset of patch 0 far past the end
  EXPECT_EQ(text(parse_rtk_epatch(past, 0)), "invalid firmware header");
  Bytes n_too_big = epatch({1});
  // Index 12 is the low byte of the entry count.
  n_too_big[12] = 5;  // five entries announced, the table holds one
  EXPECT_EQ(text(parse_rtk_epatch(n_too_big, 0)), "invalid firmware header");
}

TEST(RtkSelect, FilesAreTriedInOrderAndAMissingImageIsNamed) {
  testing::ScratchDir dir;
  // With an empty folder, the error names the chip chosen from the ids rather than a file.
  auto missing = select_rtk_firmware(dir.path(), 0x8761, 1, 0x8771);
  ASSERT_FALSE(missing);
  EXPECT_EQ(rtk_error_text(missing.error()), "missing firmware file for rtl8761b");
  // Both rtl8761bu files are unusable: the patch has a wrong signature and the config has only 5
  // bytes. Each is passed over for its rtl8761b file.
  write_file(dir.path() / "rtl8761bu_fw.bin",
             Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 0, 0, 0});
  // Chip id 2 matches ROM version 1, so the single patch, filled with 0x10, is taken.
  write_file(dir.path() / "rtl8761b_fw.bin", epatch({2}));
  write_file(dir.path() / "rtl8761bu_config.bin", Bytes{0x55, 0xAB, 0x23, 0x87, 0x00});  // too short
  write_file(dir.path() / "rtl8761b_config.bin", Bytes{0x55, 0xAB, 0x23, 0x87, 0x01, 0x00, 0x09});
  auto chosen = select_rtk_firmware(dir.path(), 0x8761, 1, 0x8771);
  ASSERT_TRUE(chosen) << rtk_error_text(chosen.error());
  EXPECT_EQ(chosen->patch, (Bytes{0x10, 0x10, 0x10, 0x10, 0xD4, 0xC3, 0xB2, 0xA1}));
  // Unlike the patch, the config file comes back whole.
  EXPECT_EQ(chosen->config, (Bytes{0x55, 0xAB, 0x23, 0x87, 0x01, 0x00, 0x09}));
}

TEST(RtkDownload, FragmentIndexesRestartAtOneAndTheLastCarriesBitSeven) {
  const auto three = rtk_fragment_indexes(3);
  // Indexes count up from 0, and the last one gets bit 7, so three fragments end with 2 | 0x80.
  EXPECT_EQ(three, (Bytes{0x00, 0x01, 0x82}));
  const auto many = rtk_fragment_indexes(131);
  ASSERT_EQ(many.size(), 131u);
  EXPECT_EQ(many[127], 0x7F);
  // After 0x7F the count restarts at 1, not 0, so fragment 131 is 3 | 0x80 = 0x83.
  EXPECT_EQ(many[128], 0x01);
  EXPECT_EQ(many[129], 0x02);
  EXPECT_EQ(many[130], 0x83);
}

class RtkDownloadOnDongle : public ::testing::Test {
 protected:
  // Every test needs an open dongle; open() returns an empty text on success.
  void SetUp() override { ASSERT_EQ(rig.open(), ""); }
  std::vector<Bytes> fragments() const {
    std::vector<Bytes> out;
    // Only the vendor download command 0xFC20 is kept, in the order the simulator received it.
    for (const auto& c : rig.sim->commands())
      if (c.opcode() == 0xFC20) out.push_back(c.params());
    return out;
  }
  BleRig rig;
};

TEST_F(RtkDownloadOnDongle, AnImageOfWholeFragmentsEndsWithAnEmptyOne) {
  // 504 = 2 × 252, giving two full fragments of one index byte plus 252 data bytes, then a
  // fragment holding only the final index 0x82.
  Bytes image(504);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(download_rtk_patch(image, *rig.dongle, rig.cancel, std::nullopt), 3u);
  const auto sent = fragments();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].size(), 253u);
  EXPECT_EQ(sent[0][0], 0x00);
  EXPECT_EQ(sent[0][1], 0x00);
  EXPECT_EQ(sent[1][0], 0x01);
  // Byte i of the image holds i mod 256, so the second fragment's first data byte is 252.
  EXPECT_EQ(sent[1][1], 252 & 0xFF);
  EXPECT_EQ(sent[2], Bytes{0x82});
}

TEST_F(RtkDownloadOnDongle, EchoesAreComparedWithoutBitSeven) {
  // 130 × 252 bytes give 130 full fragments plus the empty last one, 131 in all, so the indexes
  // wrap past 0x7F.
  const Bytes image(130 * 252, 0x5A);
  // The simulator echoes 0x82 for index 2, and the download still passes because bit 7 is left out
  // of the comparison.
  rig.sim->echo_instead(0x02, 0x82);
  EXPECT_EQ(download_rtk_patch(image, *rig.dongle, rig.cancel, std::nullopt), 131u);
  Bytes indexes;
  for (const auto& f : fragments()) indexes.push_back(f[0]);
  ASSERT_EQ(indexes.size(), 131u);
  EXPECT_EQ(Bytes(indexes.end() - 4, indexes.end()), (Bytes{0x7F, 0x01, 0x02, 0x83}));
  // An echo that differs below bit 7 stops the download at the third fragment, the first one with
  // index 2.
  rig.sim->echo_instead(0x02, 0x03);
  EXPECT_EQ(download_rtk_patch(image, *rig.dongle, rig.cancel, std::nullopt),
            std::unexpected(std::string("蓝牙固件分片 3/131 索引不匹配 (expected=0x02, got=0x03)")));
}

TEST_F(RtkDownloadOnDongle, RefusalsAndEmptyImagesStopTheDownload) {
  // An empty image is an error of its own.
  EXPECT_EQ(download_rtk_patch({}, *rig.dongle, rig.cancel, std::nullopt),
            std::unexpected(std::string("蓝牙固件内容为空")));
  // A 10-byte image is one fragment, 1/1, with no empty fragment after it. A Command Complete with
  // status 0x01 refuses it.
  rig.sim->reply(0xFC20, testing::SimReply{testing::SimReply::Kind::Complete, {0x01}, 0});
  EXPECT_EQ(download_rtk_patch(Bytes(10, 1), *rig.dongle, rig.cancel, std::nullopt),
            std::unexpected(std::string("蓝牙固件分片 1/1 控制器拒绝 (status=0x01)")));
  // Status 0 with no echoed index byte is also an error.
  rig.sim->reply(0xFC20, testing::SimReply{testing::SimReply::Kind::Complete, {0x00}, 0});
  EXPECT_EQ(download_rtk_patch(Bytes(10, 1), *rig.dongle, rig.cancel, std::nullopt),
            std::unexpected(std::string("蓝牙固件分片 1/1 响应缺少确认索引字节")));
  // A controller that never answers ends in the HCI command timeout, which is quoted in the error.
  rig.sim->hang(true);
  EXPECT_EQ(download_rtk_patch(Bytes(10, 1), *rig.dongle, rig.cancel, std::nullopt),
            std::unexpected(std::string("蓝牙固件分片 1/1 发送失败：HCI 命令 0xFC20 超时")));
}

}  // namespace
}  // namespace zx
