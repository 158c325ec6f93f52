/*
 * Tests the export commands. Each call receives a BackupExportSource snapshot of the library, the
 * chat focus config, optional load errors and the platform name, plus JSON arguments. scope and
 * remoteId decide between a library document and a single-remote document. Load errors block only
 * the library export. Exported copies get the default photo and derived packets, while profile
 * exports stay plain.
 */
#include "backup/backup_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup/default_remote_photo.hpp"
#include "backup_fixtures.hpp"
#include "json/json_parse.hpp"
#include "support/expected_matchers.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::StartsWith;
using zx::testing::IsErr;
using zx::testing::IsOk;
using Json = nlohmann::json;

// The library holds receiver remote rx0 and other remote ot0; a set error string stands for a
// damaged file on disk.
struct ExportFixture : ::testing::Test {
  RemoteLibrary library = test::make_backup_library(1, 1);
  ChatFocusConfig chat_focus;
  std::optional<std::string> library_error;
  std::optional<std::string> chat_error;

  BackupExportSource source() const { return {library, chat_focus, library_error, chat_error, "darwin"}; }
  std::expected<std::string, std::string> backup(const Json& args) const {
    // Every backup export is stamped with exported_at 42.
    return export_remote_backup_json(args, source(), 42);
  }
};

TEST_F(ExportFixture, ScopeAndRemoteIdChooseTheDocument) {
  library.active = "ot0";
  struct Case {
    Json args;
    std::string scope;   // of the document; empty when an error is expected
    std::string active;  // the document's "active" or the error
  };
  // Trace: scope is trimmed, and a blank scope counts as absent. A non-blank remoteId implies
  // remote scope unless scope is "library". A blank remoteId exports the active remote, and a null
  // remoteId counts as absent. Scope is case-sensitive, and the remoteId is trimmed before both
  // the lookup and the error text.
  const Case cases[] = {
      {Json::object(), "library", "ot0"},
      {Json{{"scope", " remote "}}, "remote", "ot0"},
      {Json{{"scope", "  "}, {"remoteId", "rx0"}}, "remote", "rx0"},
      {Json{{"remoteId", "   "}}, "remote", "ot0"},
      {Json{{"remoteId", " rx0 "}}, "remote", "rx0"},
      {Json{{"remoteId", "rx0"}, {"scope", "library"}}, "library", "ot0"},
      {Json{{"remoteId", nullptr}}, "library", "ot0"},
      {Json{{"scope", "Remote"}}, "", "不支持的导出范围：Remote"},
      {Json{{"remoteId", "nope "}}, "", "找不到指定的遥控器（nope），请刷新列表后重试"},
      {Json{{"scope", 3}}, "",
       "invalid args `scope` for command `export_remote_backup_json`: invalid type: integer `3`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    const auto text = backup(c.args);
    if (c.scope.empty()) {
      EXPECT_THAT(text, IsErr(Eq(c.active))) << c.args.dump();
      continue;
    }
    ASSERT_THAT(text, IsOk()) << c.args.dump();
    const Json doc = *parse_json(*text);
    EXPECT_EQ(doc["scope"], c.scope) << c.args.dump();
    EXPECT_EQ(doc["active"], c.active) << c.args.dump();
    EXPECT_EQ(doc["exported_at"], 42);
    // A library document carries both remotes and chat_focus; a remote document carries one remote
    // and no chat_focus.
    EXPECT_EQ(doc["remotes"].size(), c.scope == "library" ? 2u : 1u);
    EXPECT_EQ(doc.contains("chat_focus"), c.scope == "library");
  }
}

TEST_F(ExportFixture, ReceiverProfilesCarryTheDefaultPhotoOthersStayBlank) {
  const Json doc = *parse_json(*backup(Json::object()));
  EXPECT_EQ(doc["remotes"][0]["profiles"][0]["image"], default_remote_photo_base64());
  // Padded base64 length is ceil(n / 3) × 4; for example a 100-byte PNG gives 136 characters.
  EXPECT_EQ(doc["remotes"][0]["profiles"][0]["image"].get<std::string>().size(),
            (default_remote_photo_png().size() + 2) / 3 * 4);
  // The non-receiver profile has no image key at all, not an empty string.
  EXPECT_FALSE(doc["remotes"][1]["profiles"][0].contains("image"));
  // The running library is not changed by exporting.
  EXPECT_EQ(library.remotes[0].profiles[0].image, "");
}

TEST_F(ExportFixture, DamagedFilesBlockOnlyTheLibraryExport) {
  library_error = "坏了";
  EXPECT_THAT(backup(Json::object()), IsErr(Eq("主配置文件已损坏，无法导出完整备份：坏了")));
  // A damaged main file does not stop a single-remote export.
  EXPECT_THAT(backup(Json{{"scope", "remote"}}), IsOk());
  library_error.reset();
  chat_error = "也坏了";
  EXPECT_THAT(backup(Json::object()),
              IsErr(Eq("chat-focus.json 已损坏，无法导出完整备份（避免写入默认值）：也坏了")));
}

TEST_F(ExportFixture, WithoutActiveRemoteTheRemotePathFails) {
  library.active.clear();
  // Both the remote export and a profile export with a blank id need an active remote.
  EXPECT_THAT(backup(Json{{"scope", "remote"}}), IsErr(Eq("当前没有选中遥控器")));
  EXPECT_THAT(export_profile_json(Json{{"profileId", ""}}, source()), IsErr(Eq("当前没有选中遥控器")));
}

TEST_F(ExportFixture, ValidationFailureOfARemoteIsReturnedUnchanged) {
  library.remotes[1].name = "";
  const auto text = backup(Json::object());
  ASSERT_FALSE(text);
  EXPECT_FALSE(text.error().empty());
  // Validation covers only the exported remotes, so exporting the valid rx0 alone still works.
  EXPECT_THAT(backup(Json{{"remoteId", "rx0"}}), IsOk());
}

TEST_F(ExportFixture, ProfileExportIsThePlainProfile) {
  Remote& remote = library.remotes[0];
  remote.profiles.push_back(test::make_backup_profile("second", kReceiverVendor, kReceiverProduct));
  remote.active_profile_id = "second";

  // A blank profileId picks the active profile, "second", of the active remote rx0.
  const auto active = export_profile_json(Json{{"profileId", "  "}}, source());
  ASSERT_THAT(active, IsOk());
  EXPECT_EQ(*active, profile_to_pretty_json(remote.profiles[1]));
  // No default photo and no derived packets in a profile export.
  EXPECT_EQ(active->find("\"image\""), std::string::npos);
  EXPECT_EQ(active->find("raw_packet"), std::string::npos);

  EXPECT_THAT(export_profile_json(Json{{"profileId", " rx0-p1 "}}, source()),
              testing::IsOkAnd(Eq(profile_to_pretty_json(remote.profiles[0]))));
  EXPECT_THAT(export_profile_json(Json{{"profileId", "zzz"}}, source()),
              IsErr(Eq("找不到指定的配置方案，请刷新后重试")));
  EXPECT_THAT(
      export_profile_json(Json::object(), source()),
      IsErr(Eq("invalid args `profileId` for command `export_profile_json`: missing field `profileId`")));
  remote.profiles[1].name = "";
  // Clearing the name makes the profile fail validation, and that error does not come from
  // argument parsing.
  EXPECT_THAT(export_profile_json(Json{{"profileId", ""}}, source()),
              IsErr(::testing::Not(StartsWith("invalid"))));
}

}  // namespace
}  // namespace zx
