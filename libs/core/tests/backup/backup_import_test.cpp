#include "backup/backup_import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "backup/backup_document.hpp"
#include "backup/backup_export.hpp"
#include "backup_fixtures.hpp"
#include "model/key_ids.hpp"
#include "store/config_store.hpp"
#include "support/expected_matchers.hpp"
#include "util/uuid.hpp"

namespace zx {
namespace {

using ::testing::Eq;
using ::testing::StartsWith;
using zx::testing::IsErr;
using zx::testing::IsOk;
using Json = nlohmann::json;

std::string remote_json(const std::string& id) {
  return remote_to_pretty_json(test::make_backup_remote(id, false));
}

std::string backup_text(const std::string& remotes, const std::string& extra) {
  return R"({"format":"zentravox.backup.v1","schema_version":2,"exported_at":1,"remotes":[)" + remotes + "]" +
         extra + "}";
}

TEST(ImportReader, RefusesWithTheMessageOfTheFirstFailingRule) {
  const std::string one = remote_json("r1");
  const std::string two = one + "," + remote_json("r2");
  const std::pair<std::string, std::string> cases[] = {
      {"[1]", "导入文件必须是 JSON 对象"},
      {R"({"format":"x.v9"})", "不支持的备份格式：x.v9"},
      {R"({"format":1})", "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）"},
      {R"({"version":2,"profiles":[]})", "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）"},
      {R"({"buttons":{}})", "无法识别的配置文件格式（支持完整备份、remotes.json 或单方案配置）"},
      {R"({"format":"zentravox.backup.v1","remotes":{}})", "备份文件缺少遥控器配置"},
      {backup_text(one, R"(,"active":3)"), "备份文件中的 active 字段格式无效（必须为字符串）"},
      {backup_text(one, R"(,"active":"zz")"), "备份文件中的 active 遥控器标识不存在"},
      {backup_text(one, R"(,"scope":"Library")"), "备份文件中的 scope 字段无效（仅支持 library 或 remote）"},
      {backup_text(two, R"(,"scope":"remote")"), "单遥控器备份（scope=remote）必须且只能包含 1 只遥控器"},
      {backup_text("", R"(,"scope":"remote")"), "单遥控器备份（scope=remote）必须且只能包含 1 只遥控器"},
      {backup_text(two, R"(,"settings":[])"), "备份文件中的 settings 字段格式无效（必须为 JSON 对象）"},
      {backup_text(two, R"(,"chat_focus":"x")"), "备份文件中的 chat_focus 字段格式无效（必须为 JSON 对象）"},
      {backup_text(one, R"(,"settings":{"a":1})"),
       "单遥控器备份（scope=remote）不允许携带全局 settings 或 chat_focus 字段"},
      {backup_text(one, R"(,"chat_focus":{})"),
       "单遥控器备份（scope=remote）不允许携带全局 settings 或 chat_focus 字段"},
      {R"({"format":"zentravox.backup.v1","remotes":[3]})", "遥控器格式无效"},
      {std::string(30'000'001, ' '), "导入文件超过 30 MB 上限"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_THAT(read_import_text(text, "darwin"), IsErr(Eq("配置文件解析失败：" + message)))
        << text.substr(0, 200);
  }
  EXPECT_THAT(read_import_text("{\"format\":", "darwin"),
              IsErr(StartsWith("配置文件解析失败：configuration JSON error: ")));
  EXPECT_THAT(read_import_text(R"({"buttons":[{"id":3}]})", "darwin"),
              IsErr(StartsWith("配置文件解析失败：configuration JSON error: ")));
}

TEST(ImportReader, ScopeDefaultsFromTheNumberOfRemotesAndEmptySettingsPass) {
  const std::string one = remote_json("r1");
  const auto single = read_import_text(backup_text(one, R"(,"settings":{})"), "darwin");
  ASSERT_THAT(single, IsOk());
  EXPECT_EQ(single->scope, "remote");
  const auto pair = read_import_text(backup_text(one + "," + remote_json("r2"), ""), "darwin");
  ASSERT_THAT(pair, IsOk());
  EXPECT_EQ(pair->scope, "library");
  EXPECT_EQ(pair->remotes.size(), 2u);
}

TEST(ImportReader, KeyIdsComeBackFromRawPacketsWhereTheyCan) {
  Remote remote = test::make_backup_remote("r1", false);
  auto& buttons = remote.profiles[0].buttons;
  struct Case {
    std::string role;
    std::uint32_t page;
    std::uint32_t usage;
    std::string trigger;
  };
  const Case cases[] = {{"", 7, 40, "hid:7:40"}, {"ok", 12, 233, "hid:12:233"},
                        {"", 9, 1, "hid:9:1"},   {"", 8, 40, ""},
                        {"", 7, 0, ""},          {"", 12, 65536, ""}};
  buttons.clear();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Button b = test::make_button("b" + std::to_string(i), "");
    b.role = cases[i].role;
    b.raw_packet =
        RawKeyPacket{"captured", "usb_direct", 1, 2, {}, {}, cases[i].page, cases[i].usage, "00", "00"};
    buttons.push_back(b);
  }
  const auto set = read_import_text(backup_text(remote_to_pretty_json(remote), ""), "darwin");
  ASSERT_THAT(set, IsOk());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(set->remotes[0].profiles[0].buttons[i].trigger, cases[i].trigger) << i;
  }
}

TEST(ImportSummaryCount, CountsWhatTheSetCarries) {
  Remote remote = test::make_backup_remote("r1", false);
  remote.profiles[0].image = "  ";
  remote.profiles.push_back(test::make_backup_profile("p2", 1, 2));
  remote.profiles[1].image = "aGk=";
  remote.profiles[1].buttons[0].raw_packet = RawKeyPacket{"captured", "", 0, 0, {}, {}, {}, {}, "01", ""};
  remote.profiles[1].buttons.push_back(test::make_button("p2-b2", "hid:7:41"));
  remote.profiles[1].buttons.back().raw_packet = RawKeyPacket{};
  ImportSet set;
  set.remotes = {remote, test::make_backup_remote("r2", false)};
  EXPECT_EQ(count_import_summary(set), (ImportSummary{2, 3, 4, 1, 1}));
  ImportSet profile_set;
  profile_set.profile = remote.profiles[1];
  EXPECT_EQ(count_import_summary(profile_set), (ImportSummary{0, 1, 2, 1, 1}));
}

TEST(MergeSettings, ReplaceTakesTheImportMergeOverwritesTopLevelKeys) {
  const Json current{{"keep", 1}, {"deep", Json{{"a", 1}, {"b", 2}}}};
  Json replaced = current;
  merge_settings(std::nullopt, replaced, true);
  EXPECT_EQ(replaced, Json::object());
  Json merged = current;
  merge_settings(Json{{"deep", Json{{"a", 9}}}, {"new", true}}, merged, false);
  EXPECT_EQ(merged, (Json{{"keep", 1}, {"deep", Json{{"a", 9}}}, {"new", true}}));
  Json untouched = current;
  merge_settings(std::nullopt, untouched, false);
  EXPECT_EQ(untouched, current);
}

// ---- Applying and saving ------------------------------------------------------------------------

ChatFocusConfig existing_chat_focus() {
  ChatFocusConfig config;
  config.enabled = true;
  ChatFocusAppEntry qq;
  qq.name = "QQ";
  config.apps["com.tencent.qq"] = qq;
  return config;
}

ChatFocusConfig imported_chat_focus() {
  ChatFocusConfig config;
  config.enabled = true;
  config.voice_auto_focus = false;
  return config;
}

RemoteLibrary existing_library() {
  RemoteLibrary library;
  library.remotes = {test::make_backup_remote("a", false), test::make_backup_remote("b", false)};
  library.active = "b";
  library.settings = Json{{"keep", 1}, {"shared", "old"}};
  return library;
}

// The running state of one test: a configuration directory and what the engine holds of it.
struct Running {
  test::ScratchDir dir;
  RemoteLibrary library;
  std::optional<std::string> library_error;
  std::optional<std::string> chat_error;
  std::optional<std::string> library_revision;
  std::optional<std::string> chat_revision;

  explicit Running(bool existing) {
    if (!existing) return;
    library = existing_library();
    const std::string chat = *write_chat_focus_config_json(existing_chat_focus());
    auto saved =
        save_library_and_chat_focus_checked(dir.path(), library, "darwin", chat, std::nullopt, std::nullopt);
    if (!saved) std::abort();
    library_revision = saved->library_revision;
    chat_revision = saved->chat_revision;
  }
  ImportTarget target() const {
    return {dir.path(), library, library_error, chat_error, library_revision, chat_revision, "darwin"};
  }
  std::optional<std::string> file(const char* name) const { return test::read_bytes(dir / name); }
};

enum class Doc { LibraryBackup, BareLibraryBackup, RemoteBackup, RemotesFile, Profile };
enum class ChatFile { Absent, Unchanged, Default, Imported };

std::string document(Doc doc) {
  switch (doc) {
    case Doc::LibraryBackup: {
      RemoteLibrary source;
      source.remotes = {test::make_backup_remote("a", false), test::make_backup_remote("n2", false)};
      source.active = "n2";
      source.settings = Json{{"shared", "new"}, {"add", 2}};
      return *encode_backup_json(
          build_library_backup(source, *chat_focus_to_value(imported_chat_focus()), "1.0.0", 1), "darwin");
    }
    case Doc::BareLibraryBackup: {
      RemoteLibrary source;
      source.remotes = {test::make_backup_remote("n1", false)};
      source.active = "n1";
      return *encode_backup_json(build_library_backup(source, std::nullopt, "", 1), "darwin");
    }
    case Doc::RemoteBackup:
      return *encode_backup_json(build_remote_backup(test::make_backup_remote("n1", false), 1), "darwin");
    case Doc::RemotesFile: {
      RemoteLibrary source;
      source.remotes = {test::make_backup_remote("n1", false)};
      source.active = "n1";
      source.settings = Json{{"file", 1}};
      return library_to_pretty_json(source);
    }
    case Doc::Profile: {
      Profile profile = test::make_backup_profile("p-new", kReceiverVendor, kReceiverProduct);
      profile.name = "导入方案";
      return profile_to_pretty_json(profile);
    }
  }
  return {};
}

struct Cell {
  std::string name;
  Doc doc;
  bool existing;
  bool replace;
  std::vector<std::string> remote_ids;  // "*" stands for a fresh UUID
  int active_index;                     // -1: no active remote
  Json settings;
  ChatFile chat;
  std::function<void(const RemoteLibrary&)> more = nullptr;
};

TEST(ImportMatrix, EachCellGivesItsLibraryAndItsFiles) {
  const Json kept{{"keep", 1}, {"shared", "old"}};
  const Json imported{{"shared", "new"}, {"add", 2}};
  const Cell cells[] = {
      {"library backup, merge",
       Doc::LibraryBackup,
       true,
       false,
       {"a", "b", "*", "n2"},
       3,
       Json{{"keep", 1}, {"shared", "new"}, {"add", 2}},
       ChatFile::Imported},
      {"library backup, replace",
       Doc::LibraryBackup,
       true,
       true,
       {"a", "n2"},
       1,
       imported,
       ChatFile::Imported},
      {"library backup, merge into empty",
       Doc::LibraryBackup,
       false,
       false,
       {"a", "n2"},
       1,
       imported,
       ChatFile::Imported},
      {"library backup, replace empty",
       Doc::LibraryBackup,
       false,
       true,
       {"a", "n2"},
       1,
       imported,
       ChatFile::Imported},
      {"bare library backup, merge",
       Doc::BareLibraryBackup,
       true,
       false,
       {"a", "b", "n1"},
       2,
       kept,
       ChatFile::Unchanged},
      {"bare library backup, replace",
       Doc::BareLibraryBackup,
       true,
       true,
       {"n1"},
       0,
       Json::object(),
       ChatFile::Default,
       [](const RemoteLibrary& l) { EXPECT_TRUE(l.remotes[0].voice.auto_focus); }},
      {"remote backup, merge",
       Doc::RemoteBackup,
       true,
       false,
       {"a", "b", "n1"},
       2,
       kept,
       ChatFile::Unchanged},
      {"remote backup, replace",
       Doc::RemoteBackup,
       true,
       true,
       {"a", "b"},
       1,
       kept,
       ChatFile::Unchanged,
       [](const RemoteLibrary& l) { EXPECT_EQ(l.remotes[1].name, "遥控器 n1"); }},
      {"remote backup, merge into empty",
       Doc::RemoteBackup,
       false,
       false,
       {"n1"},
       0,
       Json::object(),
       ChatFile::Absent},
      {"remote backup, replace empty",
       Doc::RemoteBackup,
       false,
       true,
       {"n1"},
       0,
       Json::object(),
       ChatFile::Absent},
      {"remotes file, merge",
       Doc::RemotesFile,
       true,
       false,
       {"a", "b", "n1"},
       2,
       Json{{"keep", 1}, {"shared", "old"}, {"file", 1}},
       ChatFile::Unchanged},
      {"remotes file, replace",
       Doc::RemotesFile,
       true,
       true,
       {"n1"},
       0,
       Json{{"file", 1}},
       ChatFile::Default},
      {"profile, merge",
       Doc::Profile,
       true,
       false,
       {"a", "b"},
       1,
       kept,
       ChatFile::Unchanged,
       [](const RemoteLibrary& l) {
         ASSERT_EQ(l.remotes[1].profiles.size(), 2u);
         EXPECT_EQ(l.remotes[1].profiles[1].id, "p-new");
         EXPECT_EQ(l.remotes[1].active_profile_id, "p-new");
       }},
      {"profile, replace",
       Doc::Profile,
       true,
       true,
       {"a", "b"},
       1,
       kept,
       ChatFile::Unchanged,
       [](const RemoteLibrary& l) {
         ASSERT_EQ(l.remotes[1].profiles.size(), 1u);
         EXPECT_EQ(l.remotes[1].profiles[0].id, "b-p1");
         EXPECT_EQ(l.remotes[1].profiles[0].name, "导入方案");
       }},
      {"profile, merge into empty",
       Doc::Profile,
       false,
       false,
       {"*"},
       0,
       Json::object(),
       ChatFile::Absent,
       [](const RemoteLibrary& l) {
         const Remote& r = l.remotes[0];
         EXPECT_EQ(r.name, "导入方案");
         EXPECT_EQ(r.voice_protocol, VoiceProtocol::Usb04160602);
         EXPECT_EQ(r.active_profile_id, "p-new");
         ASSERT_EQ(r.connections.size(), 1u);
         EXPECT_EQ(r.connections[0].vendor, kReceiverVendor);
       }},
      {"profile, replace empty", Doc::Profile, false, true, {"*"}, 0, Json::object(), ChatFile::Absent},
  };
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.name);
    Running running(cell.existing);
    const auto chat_before = running.file(kChatFocusFile);
    const auto result = backup_import_parser(document(cell.doc), cell.replace, running.target());
    ASSERT_THAT(result, IsOk());
    const RemoteLibrary& lib = result->library;

    ASSERT_EQ(lib.remotes.size(), cell.remote_ids.size());
    for (std::size_t i = 0; i < lib.remotes.size(); ++i) {
      if (cell.remote_ids[i] == "*") {
        EXPECT_TRUE(looks_like_uuid(lib.remotes[i].id)) << lib.remotes[i].id;
      } else {
        EXPECT_EQ(lib.remotes[i].id, cell.remote_ids[i]);
      }
    }
    EXPECT_EQ(lib.active, cell.active_index < 0 ? std::string() : lib.remotes[cell.active_index].id);
    EXPECT_EQ(lib.settings, cell.settings);
    if (cell.more) cell.more(lib);

    // "remotes.json" holds exactly the answered library, at the answered revision.
    EXPECT_EQ(running.file(kRemotesFile), library_to_pretty_json(lib));
    EXPECT_THAT(remotes_revision(running.dir.path()), testing::IsOkAnd(Eq(result->library_revision)));

    const auto chat_after = running.file(kChatFocusFile);
    switch (cell.chat) {
      case ChatFile::Absent:
        EXPECT_FALSE(chat_after);
        EXPECT_FALSE(result->chat_focus);
        break;
      case ChatFile::Unchanged:
        EXPECT_EQ(chat_after, chat_before);
        EXPECT_FALSE(result->chat_focus);
        break;
      case ChatFile::Default:
        EXPECT_EQ(chat_after, *write_chat_focus_config_json(ChatFocusConfig{}));
        EXPECT_EQ(result->chat_focus, ChatFocusConfig{});
        break;
      case ChatFile::Imported:
        EXPECT_EQ(chat_after, *write_chat_focus_config_json(imported_chat_focus()));
        EXPECT_EQ(result->chat_focus, imported_chat_focus());
        EXPECT_FALSE(active_remote(lib)->voice.auto_focus);
        break;
    }
  }
}

TEST(ImportRefusals, NothingIsWrittenWhenAnImportIsRefused) {
  struct Case {
    std::string name;
    std::function<std::string()> text;
    bool replace;
    std::function<void(Running&)> prepare;
    std::string message;
  };
  auto many = [](int n) {
    RemoteLibrary source;
    for (int i = 0; i < n; ++i)
      source.remotes.push_back(test::make_backup_remote("m" + std::to_string(i), false));
    if (n > 0) source.active = "m0";
    return *encode_backup_json(build_library_backup(source, std::nullopt, "", 1), "darwin");
  };
  auto grow = [](int n) {
    return [n](Running& r) {
      for (int i = 0; i < n; ++i)
        r.library.remotes.push_back(test::make_backup_remote("g" + std::to_string(i), false));
    };
  };
  auto none = [](Running&) {};
  const Case cases[] = {
      {"merge past 24 remotes", [&] { return many(2); }, false, grow(21),
       "导入后遥控器数量将超过上限（最多 24 只）"},
      {"nothing to import", [&] { return many(0); }, false, none, "备份文件中没有可导入的遥控器"},
      {"profile merge into a full remote", [] { return document(Doc::Profile); }, false,
       [](Running& r) {
         for (int i = 0; i < 23; ++i)
           r.library.remotes[1].profiles.push_back(test::make_backup_profile("f" + std::to_string(i), 1, 2));
       },
       "每只遥控器最多保存 24 个配置方案"},
      {"profile without active remote", [] { return document(Doc::Profile); }, true,
       [](Running& r) { r.library.active = "gone"; }, "缺少当前遥控器"},
      {"damaged remotes.json", [] { return document(Doc::Profile); }, false,
       [](Running& r) { r.library_error = "读取失败"; },
       "读取失败。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。"},
      {"damaged chat-focus.json that would be written", [] { return document(Doc::LibraryBackup); }, true,
       [](Running& r) { r.chat_error = "坏"; },
       "坏。为避免覆盖损坏的 chat-focus.json，请先备份或修复后再导入。"},
      {"invalid chat focus",
       [] {
         return backup_text(remote_json("r1") + "," + remote_json("r2"),
                            R"(,"chat_focus":{"enabled":1,"apps":{}})");
       },
       true, none, "备份中的聊天聚焦配置无效：chat-focus 配置缺少布尔字段 enabled"},
      {"merge after another process changed remotes.json", [] { return document(Doc::RemoteBackup); }, false,
       [](Running& r) { r.library_revision = "0000"; },
       "导入备份写入失败：配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改"},
      {"two imported remotes with one id",
       [] { return backup_text(remote_json("r1") + "," + remote_json("r1"), ""); }, true, none,
       "导入备份写入失败：遥控器标识无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running running(true);
    c.prepare(running);
    const auto before = test::list_dir(running.dir.path());
    const auto remotes_before = running.file(kRemotesFile);
    const auto chat_before = running.file(kChatFocusFile);
    const std::string text = c.text();
    const auto result = backup_import_parser(text, c.replace, running.target());
    EXPECT_THAT(result, IsErr(Eq(c.message)));
    EXPECT_EQ(test::list_dir(running.dir.path()), before);
    EXPECT_EQ(running.file(kRemotesFile), remotes_before);
    EXPECT_EQ(running.file(kChatFocusFile), chat_before);
  }
}

TEST(ImportRefusals, ReplaceOverwritesAFileChangedByAnotherProcess) {
  Running running(true);
  running.library_revision = "0000";
  running.chat_revision = "1111";
  EXPECT_THAT(backup_import_parser(document(Doc::LibraryBackup), true, running.target()), IsOk());
}

TEST(ImportRoundTrip, ExportThenReplaceIntoAFreshDirectoryGivesTheSameLibrary) {
  RemoteLibrary library = test::make_backup_library(2, 1);
  library.remotes[0].profiles[0].buttons.push_back(test::make_button("learned", "hid:12:233"));
  library.remotes[0].profiles[0].buttons.back().raw_packet = RawKeyPacket{
      "captured", "usb_direct", kReceiverVendor, kReceiverProduct, 1, 3, 12, 233, "03e900", "030000"};
  library.active = "ot0";
  library.settings = Json{{"language", "zh"}};
  const ChatFocusConfig chat = existing_chat_focus();
  const std::optional<std::string> no_error;
  const BackupExportSource source{library, chat, no_error, no_error, "darwin"};
  const auto text = export_remote_backup_json(Json::object(), source, 7);
  ASSERT_THAT(text, IsOk());

  Running fresh(false);
  const auto result = backup_import_parser(*text, true, fresh.target());
  ASSERT_THAT(result, IsOk());

  // Equal, apart from what the export adds: derived packets and the default photo.
  RemoteLibrary expected = library;
  for (Remote& remote : expected.remotes) remote = fill_derived_raw_packets(remote);
  embed_default_remote_photo(expected.remotes);
  active_remote(expected)->voice.auto_focus = chat.voice_auto_focus;
  EXPECT_EQ(result->library, expected);
  EXPECT_EQ(result->chat_focus, chat);
  EXPECT_EQ(fresh.file(kChatFocusFile), *write_chat_focus_config_json(chat));
  EXPECT_EQ(result->summary, (ImportSummary{3, 3, 4, 4, 2}));
}

TEST(ImportReplies, CompactLibrarySummaryAndRevision) {
  ImportResult result;
  result.library = test::make_backup_library(0, 1);
  result.library_revision = "abc";
  result.summary = ImportSummary{1, 2, 3, 4, 5};
  const std::string library = library_to_compact_json(result.library);
  EXPECT_EQ(import_backup_reply_json(result),
            "{\"library\":" + library +
                ",\"summary\":{\"imported_remotes\":1,\"imported_profiles\":2,\"imported_buttons\":3,"
                "\"raw_packets_present\":4,\"photos_present\":5},\"revision\":\"abc\"}");
  EXPECT_EQ(import_profile_reply_json(result), library);
}

}  // namespace
}  // namespace zx
