/*
 * Tests the backup document layer. It checks the embedded default remote photo, both as a PNG and
 * as it is applied to profiles. It compares the encoded JSON of a fixed library byte for byte
 * against a stored golden file. It also checks what the builders put in a document, and that
 * encode_backup_json refuses invalid backups with a message-kind error in a fixed order of checks.
 */
#include "backup/backup_document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "backup/default_remote_photo.hpp"
#include "backup_fixtures.hpp"
#include "chat_focus/chat_focus_config.hpp"
#include "json/json_parse.hpp"
#include "support/expected_matchers.hpp"
#include "util/base64.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using zx::testing::IsErr;
using zx::testing::IsOk;
using Json = nlohmann::json;

// Reads four bytes as a big-endian number. The cast to unsigned char keeps high bytes from
// sign-extending; for example 00 00 01 00 gives 256.
std::uint32_t read_be32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(DefaultRemotePhoto, DecodesFromBase64ToAnRgbaPngOfTheStatedSize) {
  const std::string text = default_remote_photo_base64();
  // Padded base64 without line breaks is the form decode_base64_strict accepts.
  EXPECT_EQ(text.size() % 4, 0u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  const auto png = decode_base64_strict(text);
  ASSERT_TRUE(png);
  // The PNG signature (8) plus the IHDR length (4), type (4), data (13) and CRC (4) come to 33
  // bytes.
  ASSERT_GT(png->size(), 33u);
  EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(png->substr(12, 4), "IHDR");
  // Width and height follow the 8-byte signature, 4-byte length and 4-byte chunk type, at offsets
  // 16 and 20.
  EXPECT_EQ(read_be32(*png, 16), kDefaultRemotePhotoWidth);
  EXPECT_EQ(read_be32(*png, 20), kDefaultRemotePhotoHeight);
  EXPECT_EQ(static_cast<int>((*png)[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<int>((*png)[25]), 6);  // colour type: RGB with alpha
  // The last chunk, IEND, has no data, so its type sits 8 bytes from the end, just before its
  // 4-byte CRC.
  EXPECT_EQ(png->substr(png->size() - 8, 4), "IEND");
}

TEST(EmbedDefaultPhoto, OnlyBlankProfilesOfTheBuiltInReceiverGetIt) {
  // Each fixture remote already starts with its own profile at index 0 and a blank image.
  std::vector<Remote> remotes{test::make_backup_remote("rx", true), test::make_backup_remote("ot", false)};
  remotes[0].profiles.push_back(test::make_backup_profile("kept", kReceiverVendor, kReceiverProduct));
  remotes[0].profiles.back().image = "aGVsbG8=";
  remotes[0].profiles.push_back(test::make_backup_profile("blank", 0x1111, 0x2222));
  remotes[0].profiles.back().image = " \n";
  // A profile of the receiver inside a remote of another device.
  remotes[1].profiles.push_back(test::make_backup_profile("own", kReceiverVendor, kReceiverProduct));

  // Outcome: blank means empty or whitespace only. A blank profile gets the photo when its remote
  // is a receiver remote or when the profile has the receiver's ids. A set image is kept.
  embed_default_remote_photo(remotes);
  const std::string photo = default_remote_photo_base64();
  EXPECT_EQ(remotes[0].profiles[0].image, photo);
  EXPECT_EQ(remotes[0].profiles[1].image, "aGVsbG8=");
  EXPECT_EQ(remotes[0].profiles[2].image, photo);
  EXPECT_EQ(remotes[1].profiles[0].image, "");
  EXPECT_EQ(remotes[1].profiles[1].image, photo);
}

// Chat focus settings for the golden file: two apps keyed by bundle id, one with specs and a
// free-form JSON locator, one with page scrolling only.
ChatFocusConfig golden_chat_focus() {
  ChatFocusConfig config;
  config.enabled = true;
  ChatFocusAppEntry wechat;
  wechat.name = "微信";
  wechat.mode = "manual";
  wechat.spec = UiElementSpec{"WeChat", "AXTextArea", "", "struct:0/2/1"};
  wechat.locator = Json{{"kind", "old"}, {"at", Json::array({1, 2})}};
  wechat.history_spec = UiElementSpec{"", "AXScrollArea", "消息", "struct:0/1"};
  config.apps["com.tencent.xinWeChat"] = wechat;
  ChatFocusAppEntry slack;
  slack.name = "Slack";
  slack.page_scroll = true;
  config.apps["com.tinyspeck.slackmacgap"] = slack;
  return config;
}

// Holds a receiver remote with a photo and a captured packet, plus nested settings whose keys are
// out of alphabetical order. The golden text therefore pins how the writer orders and nests keys.
RemoteLibrary golden_library() {
  RemoteLibrary library;
  Remote remote = test::make_backup_remote("rx0", true);
  remote.profiles[0].image = "aGVsbG8=";
  Button learned = test::make_button("rx0-b2", "hid:12:233");
  learned.raw_packet = RawKeyPacket{"captured", "usb_direct", kReceiverVendor, kReceiverProduct, 1, 3,
                                    12,         233,          "03e900",        "030000"};
  remote.profiles[0].buttons.push_back(learned);
  library.remotes.push_back(remote);
  library.active = "rx0";
  library.settings = Json{{"zeta", 1}, {"alpha", Json{{"y", true}, {"b", Json::array({1, 2})}}}};
  return library;
}

TEST(BackupDocument, GoldenLibraryDocumentIsWrittenByteForByte) {
  // A fixed version and export time keep the output the same on every run.
  LibraryBackup backup = build_library_backup(golden_library(), *chat_focus_to_value(golden_chat_focus()),
                                              "1.0.0", 1'700'000'000);
  embed_default_remote_photo(backup.remotes);
  const auto text = encode_backup_json(backup, "darwin");
  ASSERT_THAT(text, IsOk());
  // Setting ZX_UPDATE_GOLDEN rewrites the fixture from the current output before comparing, so the
  // comparison then passes.
  if (std::getenv("ZX_UPDATE_GOLDEN"))
    test::write_bytes(test::backup_fixture("golden_library_backup.json"), *text);
  EXPECT_EQ(*text,
            test::read_bytes(test::backup_fixture("golden_library_backup.json")).value_or("(missing)"));
}

TEST(BackupDocument, BuildersFillWhatTheDocumentCarries) {
  const RemoteLibrary empty;
  // With an empty version, no active remote, no settings and no chat focus, those keys are left
  // out of the document.
  const auto empty_text = encode_backup_json(build_library_backup(empty, std::nullopt, "", 5), "darwin");
  ASSERT_THAT(empty_text, IsOk());
  EXPECT_EQ(*empty_text, R"({
  "format": "zentravox.backup.v1",
  "schema_version": 2,
  "exported_at": 5,
  "scope": "library",
  "remotes": []
})");

  const RemoteLibrary library = test::make_backup_library(1, 1);
  // The remote backup uses the remote's own id as active and fills in the version itself, though
  // no version is passed.
  const LibraryBackup remote_backup = build_remote_backup(library.remotes[1], 9);
  EXPECT_EQ(remote_backup.scope, "remote");
  EXPECT_EQ(remote_backup.active, "ot0");
  EXPECT_EQ(remote_backup.app_version, "1.0.0");
  EXPECT_FALSE(remote_backup.settings);
  EXPECT_FALSE(remote_backup.chat_focus);
  ASSERT_EQ(remote_backup.remotes.size(), 1u);
  // The button without a learned packet travels with a derived one; the library is not changed.
  const auto& packet = remote_backup.remotes[0].profiles[0].buttons[0].raw_packet;
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->source, "derived");
  EXPECT_FALSE(library.remotes[1].profiles[0].buttons[0].raw_packet);

  RemoteLibrary with_empty_settings = library;
  with_empty_settings.settings = Json::object();
  // An empty settings object counts as no settings.
  EXPECT_FALSE(build_library_backup(with_empty_settings, std::nullopt, "1.0.0", 1).settings);
}

// Each case breaks one rule. The remote validation case has no fixed message, so only the error
// kind is checked for it.
TEST(BackupDocument, ChecksRefuseInOrder) {
  auto library_of = [](int n) {
    return build_library_backup(test::make_backup_library(0, n), std::nullopt, "1", 1);
  };
  struct Case {
    std::string name;
    LibraryBackup backup;
    std::string message;
  };
  std::vector<Case> cases;
  {
    LibraryBackup b = library_of(1);
    b.format = "zentravox.backup.v2";
    cases.push_back({"format", b, "不支持的备份文件格式"});
  }
  {
    LibraryBackup b = library_of(0);
    b.scope = "remote";
    cases.push_back({"remote scope without remote", b, "备份文件需包含 1–24 只遥控器"});
  }
  // 25 is one over the limit, and the 24-remote backup at the end must still encode.
  cases.push_back({"25 remotes", library_of(25), "备份文件最多包含 24 只遥控器"});
  {
    LibraryBackup b = library_of(0);
    b.active = "gone";
    cases.push_back({"active without remotes", b, "备份文件中的 active 遥控器标识不存在"});
  }
  {
    LibraryBackup b = library_of(2);
    b.remotes[1].name = "";
    cases.push_back({"remote validation", b, ""});
  }
  {
    LibraryBackup b = library_of(2);
    b.remotes[1].id = b.remotes[0].id;
    cases.push_back({"duplicate ids", b, "备份文件中的遥控器标识重复"});
  }
  {
    LibraryBackup b = library_of(3);
    // Example: 3 × 11,000,000 image bytes come to 33 MB, over the 30 MB limit; two such remotes
    // would stay under it.
    for (auto& remote : b.remotes) remote.profiles[0].image = std::string(11'000'000, 'A');
    cases.push_back({"over 30 MB", b, "备份文件超过 30 MB，请适当压缩遥控器图片大小"});
  }
  for (const auto& c : cases) {
    const auto text = encode_backup_json(c.backup, "darwin");
    ASSERT_FALSE(text) << c.name;
    EXPECT_EQ(text.error().kind, ConfigStoreError::Kind::Message) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(text.error().text, c.message) << c.name;
    }
  }
  EXPECT_THAT(encode_backup_json(library_of(24), "darwin"), IsOk());
}

}  // namespace
}  // namespace zx
