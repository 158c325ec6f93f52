/*
 * Exercises backup and profile import. The JSON commands and backup_import_parser parse a
 * document, merge it into or replace the engine's library, and save remotes.json and, for some
 * documents, chat-focus.json. They then hand the new library and revision to the engine, publish a
 * library change outside the engine lock, and call the sync callback. Running builds a fresh
 * configuration directory and an engine loaded from it for each case, and passes the engine's
 * revision as the one the importer chose on. A matrix checks each document kind against merge and
 * replace, with and without an existing library; refusal tests check that failed imports leave
 * every file and the directory listing untouched.
 */
#include "library_commands/import_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "backup/backup_document.hpp"
#include "backup/backup_export.hpp"
#include "backup/backup_fixtures.hpp"
#include "engine/engine_lock.hpp"
#include "engine/engine_state.hpp"
#include "engine/source_handles.hpp"
#include "engine/ui_publisher.hpp"
#include "model/key_ids.hpp"
#include "store/config_store.hpp"
#include "store/store_messages.hpp"
#include "store/store_test_support.hpp"
#include "support/expected_matchers.hpp"
#include "support/fake_backend.hpp"
#include "util/uuid.hpp"

namespace zx {
namespace {

// An import refused because another program changed the file, which the program has taken over since.
constexpr std::string_view kTakenOver =
    "导入备份写入失败：配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新操作一次";

using ::testing::Eq;
using zx::testing::IsErr;
using zx::testing::IsOk;
using Json = nlohmann::json;

// Publisher that fails the test if it is called while the calling thread holds the engine lock. It
// counts LibraryChanged notifications so tests can tell whether the engine's library was announced
// as replaced.
class CountingPublisher final : public UiPublisher {
 public:
  explicit CountingPublisher(SharedEngine& engine) : engine_(engine) {}
  void publish_ui_events(const UiNotifications& notifications) override {
    EXPECT_FALSE(engine_.held_by_this_thread()) << "published under the engine lock";
    for (const auto& note : notifications) library_changes += std::holds_alternative<LibraryChanged>(note);
  }
  int library_changes = 0;

 private:
  SharedEngine& engine_;
};

// A remotes file of one remote, r1, with a single USB connection and one empty profile, p1, which
// is active at both levels. Both import commands accept it as raw JSON.
constexpr std::string_view kLibraryFile = R"({"version":2,"remotes":[{"id":"r1","name":"客厅","connections":[
  {"transport":"USB","vendor":1046,"product":1538}],"profiles":[{"id":"p1","name":"默认","buttons":[]}],
  "active_profile_id":"p1"}],"active":"r1"})";

// A replacing import through the command answers a summary and a 64-character revision, and the
// engine takes over both the library and that revision. One library change is published, the sync
// callback runs once and remotes.json exists. Afterwards two refused profile imports, one
// unparsable and one without "replace", publish nothing more.
TEST(ImportCommandsTest, AReplacingImportIsSavedAndTakenOverByTheEngine) {
  test::ScratchDir dir;
  testing::FakeBackend backend;
  SharedEngine engine(load_engine_state(dir.path()));
  CountingPublisher publisher(engine);
  SourceHandles sources;
  int syncs = 0;
  // The sync callback only counts its calls; the import calls it with the new library.
  LibraryCommandRuntime runtime{engine, publisher, sources, backend, [&](const RemoteLibrary&) { ++syncs; }};

  const auto reply = import_backup_json({{"rawJson", kLibraryFile}, {"replace", true}}, runtime);
  ASSERT_TRUE(reply) << reply.error();
  const auto parsed = nlohmann::json::parse(*reply);
  EXPECT_EQ(parsed.at("summary").at("imported_remotes"), 1);
  EXPECT_EQ(parsed.at("revision").get<std::string>().size(), 64u);
  engine.with_lock([&](EngineState& e) {
    ASSERT_EQ(e.library.remotes.size(), 1u);
    EXPECT_EQ(e.library.remotes[0].name, "客厅");
    EXPECT_EQ(e.revisions.remotes, parsed.at("revision").get<std::string>());
  });
  EXPECT_EQ(publisher.library_changes, 1);
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(test::read_bytes(dir.path() / "remotes.json"));

  const auto profile_reply = import_profile_json({{"rawJson", "not json"}, {"replace", false}}, runtime);
  ASSERT_FALSE(profile_reply);
  EXPECT_TRUE(profile_reply.error().starts_with("配置文件解析失败：")) << profile_reply.error();
  EXPECT_FALSE(import_profile_json({{"rawJson", kLibraryFile}}, runtime));  // "replace" missing
  EXPECT_EQ(publisher.library_changes, 1);
}

// Pretty JSON of one backup remote with the given id, used to assemble backups by hand.
std::string remote_json(const std::string& id) {
  return remote_to_pretty_json(test::make_backup_remote(id, false));
}

// Joins remote objects into a backup document by hand. extra is spliced in right after the remotes
// array, so a non-empty extra must begin with a comma, e.g. R"(,"chat_focus":{…})".
std::string backup_text(const std::string& remotes, const std::string& extra) {
  return R"({"format":"zentravox.backup.v1","schema_version":2,"exported_at":1,"remotes":[)" + remotes + "]" +
         extra + "}";
}

// Chat focus saved before the import: enabled, with one app entry, so a file left unchanged can be
// told apart from a default one.
ChatFocusConfig existing_chat_focus() {
  ChatFocusConfig config;
  config.enabled = true;
  ChatFocusAppEntry qq;
  qq.name = "QQ";
  config.apps["com.tencent.qq"] = qq;
  return config;
}

// Chat focus carried by the library backup. Its voice_auto_focus of false lets the matrix check
// that the import also sets the active remote's voice.auto_focus.
ChatFocusConfig imported_chat_focus() {
  ChatFocusConfig config;
  config.enabled = true;
  config.voice_auto_focus = false;
  return config;
}

// Library on disk before an import: remotes a and b, with b active, and settings keep and shared.
// The imported documents reuse the id a and set shared, so both id collisions and settings merges
// show.
RemoteLibrary existing_library() {
  RemoteLibrary library;
  library.remotes = {test::make_backup_remote("a", false), test::make_backup_remote("b", false)};
  library.active = "b";
  library.settings = Json{{"keep", 1}, {"shared", "old"}};
  return library;
}

// One test's running program: a configuration directory, the engine that loaded it and the import's view
// of the runtime. The importer has seen what the engine holds unless a case says otherwise.
struct Running {
  test::ScratchDir dir;
  ::zx::testing::FakeBackend backend;
  SourceHandles sources;
  // Held by pointer so that start can rebuild them. The publisher refers to the engine and the
  // runtime refers to both, so each must outlive whatever refers to it.
  std::unique_ptr<SharedEngine> engine;
  std::unique_ptr<CountingPublisher> publisher;
  std::unique_ptr<LibraryCommandRuntime> runtime;
  int syncs = 0;

  // When existing is true, the library and chat-focus files are written before the engine loads,
  // so the engine starts with them and their revision. A failed setup save aborts the test binary.
  explicit Running(bool existing) {
    if (existing) {
      const std::string chat = *write_chat_focus_config_json(existing_chat_focus());
      auto saved = save_library_and_chat_focus_checked(dir.path(), existing_library(), "darwin", chat,
                                                       std::nullopt, std::nullopt);
      if (!saved) std::abort();
    }
    start();
  }
  // Builds the engine from the directory, then the publisher on it, then the runtime on both; this
  // order follows those references.
  void start() {
    engine = std::make_unique<SharedEngine>(load_engine_state(dir.path()));
    publisher = std::make_unique<CountingPublisher>(*engine);
    runtime = std::make_unique<LibraryCommandRuntime>(LibraryCommandRuntime{
        *engine, *publisher, sources, backend, [this](const RemoteLibrary&) { ++syncs; }});
  }
  // The remotes revision the engine currently holds, read under its lock.
  std::optional<std::string> seen() { return engine->lock()->revisions.remotes; }
  // Imports as if the importer had seen the engine's current revision, so no outside change is
  // detected unless a case makes one.
  std::expected<ImportResult, std::string> import(const std::string& text, bool replace) {
    return backup_import_parser(*runtime, text, replace, seen());
  }
  // The file's bytes, or nullopt when the file is absent.
  std::optional<std::string> file(const char* name) const { return test::read_bytes(dir / name); }
};

// Another program rewrites "remotes.json" while the program runs: the first remote gets `name`.
void rewrite_outside(Running& running, const std::string& name) {
  // Saves straight to the directory, bypassing the engine, so the engine's revision no longer
  // matches the file.
  RemoteLibrary library = existing_library();
  library.remotes[0].name = name;
  if (!save_library_checked(running.dir.path(), library, "darwin", std::nullopt)) std::abort();
}

enum class Doc { LibraryBackup, BareLibraryBackup, RemoteBackup, RemotesFile, Profile };
// Expected chat-focus outcome. Absent means no file and no chat focus in the result, and Unchanged
// means the file keeps its bytes and the result has none. Default and Imported mean the file and
// the result both carry that configuration.
enum class ChatFile { Absent, Unchanged, Default, Imported };

std::string document(Doc doc) {
  switch (doc) {
    // Remotes a and n2, with n2 active, settings that overlap existing_library on shared, and the
    // imported chat focus.
    case Doc::LibraryBackup: {
      RemoteLibrary source;
      source.remotes = {test::make_backup_remote("a", false), test::make_backup_remote("n2", false)};
      source.active = "n2";
      source.settings = Json{{"shared", "new"}, {"add", 2}};
      return *encode_backup_json(
          build_library_backup(source, *chat_focus_to_value(imported_chat_focus()), "1.0.0", 1), "darwin");
    }
    // A library backup with no chat focus and no settings.
    case Doc::BareLibraryBackup: {
      RemoteLibrary source;
      source.remotes = {test::make_backup_remote("n1", false)};
      source.active = "n1";
      return *encode_backup_json(build_library_backup(source, std::nullopt, "", 1), "darwin");
    }
    case Doc::RemoteBackup:
      return *encode_backup_json(build_remote_backup(test::make_backup_remote("n1", false), 1), "darwin");
    // A plain library file rather than a backup document, with its own settings.
    case Doc::RemotesFile: {
      RemoteLibrary source;
      source.remotes = {test::make_backup_remote("n1", false)};
      source.active = "n1";
      source.settings = Json{{"file", 1}};
      return library_to_pretty_json(source);
    }
    // A lone profile for the receiver ids, with a name that shows where it lands.
    case Doc::Profile: {
      Profile profile = test::make_backup_profile("p-new", kReceiverVendor, kReceiverProduct);
      profile.name = "导入方案";
      return profile_to_pretty_json(profile);
    }
  }
  // Reached only for a value outside the enum's listed ones.
  return {};
}

struct Cell {
  std::string name;
  Doc doc;
  bool existing;
  bool replace;
  std::vector<std::string> remote_ids;  // "*" stands for a fresh UUID
  int active_index;                     // -1: no active remote
  // Expected settings of the resulting library.
  Json settings;
  ChatFile chat;
  // Extra checks on the resulting library, or null when there are none.
  std::function<void(const RemoteLibrary&)> more = nullptr;
};

// Worked case: a library backup merged into a and b. The imported a collides with the existing a
// and is kept under a fresh UUID after a and b, with n2 following, so the imported active n2 sits
// at index 3. Settings merge key by key: imported values win, keep stays and add joins. A replace
// keeps only the document's remotes and settings.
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
         // Merging a profile adds it to the active remote, b, after b's own profile and makes it
         // the active profile.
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
         // Replacing a profile swaps out the active remote's only profile. The id b-p1 stays,
         // while the content, here the name, comes from the import.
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
         // With no library, a profile import builds a remote under a fresh UUID, named after the
         // profile, with voice protocol Usb04160602 and one connection to the receiver vendor.
         const Remote& r = l.remotes[0];
         EXPECT_EQ(r.name, "导入方案");
         EXPECT_EQ(r.voice_protocol, VoiceProtocol::Usb04160602);
         EXPECT_EQ(r.active_profile_id, "p-new");
         ASSERT_EQ(r.connections.size(), 1u);
         EXPECT_EQ(r.connections[0].vendor, kReceiverVendor);
       }},
      {"profile, replace empty", Doc::Profile, false, true, {"*"}, 0, Json::object(), ChatFile::Absent},
  };
  // Each cell runs in its own directory and engine, and compares chat-focus.json before and after
  // the import.
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.name);
    Running running(cell.existing);
    const auto chat_before = running.file(kChatFocusFile);
    const auto result = running.import(document(cell.doc), cell.replace);
    ASSERT_THAT(result, IsOk());
    const RemoteLibrary& lib = result->library;

    // Ids are checked by position. In "remote backup, replace" the result stays a and b, so a
    // single-remote replace rewrites the active slot b, whose name then comes from the import.
    ASSERT_EQ(lib.remotes.size(), cell.remote_ids.size());
    for (std::size_t i = 0; i < lib.remotes.size(); ++i) {
      // A fresh UUID cannot be predicted, so only its form is checked.
      if (cell.remote_ids[i] == "*") {
        EXPECT_TRUE(looks_like_uuid(lib.remotes[i].id)) << lib.remotes[i].id;
      } else {
        EXPECT_EQ(lib.remotes[i].id, cell.remote_ids[i]);
      }
    }
    // An active_index of -1 means no remote is active, so the library's active id must be empty.
    EXPECT_EQ(lib.active, cell.active_index < 0 ? std::string() : lib.remotes[cell.active_index].id);
    EXPECT_EQ(lib.settings, cell.settings);
    if (cell.more) cell.more(lib);

    // "remotes.json" holds exactly the answered library, at the answered revision.
    EXPECT_EQ(running.file(kRemotesFile), library_to_pretty_json(lib));
    // The revision read back from disk must equal the one the import answered, which is the
    // revision the engine takes over.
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
        // The imported chat focus's voice_auto_focus, false, is copied onto the active remote.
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
  // Library backup of n remotes, m0 to m(n-1); m0 is active only when n is at least one.
  auto many = [](int n) {
    RemoteLibrary source;
    for (int i = 0; i < n; ++i)
      source.remotes.push_back(test::make_backup_remote("m" + std::to_string(i), false));
    if (n > 0) source.active = "m0";
    return *encode_backup_json(build_library_backup(source, std::nullopt, "", 1), "darwin");
  };
  // Adds n remotes to the engine's library in memory only, leaving the file and its revision as
  // they were. For example, grow(21) on top of a and b makes 23, so merging two more would pass
  // 24.
  auto grow = [](int n) {
    return [n](Running& r) {
      for (int i = 0; i < n; ++i)
        r.engine->lock()->library.remotes.push_back(test::make_backup_remote("g" + std::to_string(i), false));
    };
  };
  auto none = [](Running&) {};
  const Case cases[] = {
      {"merge past 24 remotes", [&] { return many(2); }, false, grow(21),
       "导入后遥控器数量将超过上限（最多 24 只）"},
      {"nothing to import", [&] { return many(0); }, false, none, "备份文件中没有可导入的遥控器"},
      {"profile merge into a full remote", [] { return document(Doc::Profile); }, false,
       [](Running& r) {
         // Remote b already holds b-p1, so 23 more profiles make 24 and the imported profile would
         // be the 25th.
         for (int i = 0; i < 23; ++i)
           r.engine->lock()->library.remotes[1].profiles.push_back(
               test::make_backup_profile("f" + std::to_string(i), 1, 2));
       },
       "每只遥控器最多保存 24 个配置方案"},
      {"profile without active remote", [] { return document(Doc::Profile); }, true,
       [](Running& r) { r.engine->lock()->library.active = "gone"; }, "缺少当前遥控器"},
      {"damaged remotes.json", [] { return document(Doc::Profile); }, false,
       [](Running& r) { r.engine->lock()->library_load_error = "读取失败"; },
       "读取失败。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。"},
      {"damaged chat-focus.json that would be written", [] { return document(Doc::LibraryBackup); }, true,
       [](Running& r) { r.engine->lock()->chat_focus_load_error = "坏"; },
       "坏。为避免覆盖损坏的 chat-focus.json，请先备份或修复后再导入。"},
      {"invalid chat focus",
       [] {
         // enabled is the number 1, not a boolean, so the chat focus is refused before anything is
         // written.
         return backup_text(remote_json("r1") + "," + remote_json("r2"),
                            R"(,"chat_focus":{"enabled":1,"apps":{}})");
       },
       true, none, "备份中的聊天聚焦配置无效：chat-focus 配置缺少布尔字段 enabled"},
      {"merge after another process changed remotes.json", [] { return document(Doc::RemoteBackup); }, false,
       [](Running& r) { rewrite_outside(r, "外部"); }, std::string(kTakenOver)},
      {"two imported remotes with one id",
       [] { return backup_text(remote_json("r1") + "," + remote_json("r1"), ""); }, true, none,
       "导入备份写入失败：遥控器标识无效"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Running running(true);
    c.prepare(running);
    // The whole listing is compared so that any temporary or backup file left behind shows up.
    const auto before = test::list_dir(running.dir.path());
    const auto remotes_before = running.file(kRemotesFile);
    const auto chat_before = running.file(kChatFocusFile);
    const std::string text = c.text();
    const auto result = running.import(text, c.replace);
    EXPECT_THAT(result, IsErr(Eq(c.message)));
    EXPECT_EQ(test::list_dir(running.dir.path()), before);
    EXPECT_EQ(running.file(kRemotesFile), remotes_before);
    EXPECT_EQ(running.file(kChatFocusFile), chat_before);
  }
}

// Replace as well as merge builds on the library the importer chose on: another program's change since
// then is refused and taken over, and the import made on what is there then lands.
TEST(ImportRefusals, AReplaceAfterAnotherProgramChangedTheFileIsRefusedThenLands) {
  // seen is captured before another program rewrites the file, so the import chooses on a stale
  // revision. The import is refused, the outside file stays, and the engine loads its content and
  // announces one change. A second import, made on the new revision, is then written.
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replace" : "merge");
    Running running(true);
    const std::optional<std::string> seen = running.seen();
    rewrite_outside(running, "外部");
    const auto outside = running.file(kRemotesFile);
    // Reset so that only the change published by the refused import is counted.
    running.publisher->library_changes = 0;

    const auto refused = backup_import_parser(*running.runtime, document(Doc::LibraryBackup), replace, seen);
    EXPECT_THAT(refused, IsErr(Eq(std::string(kTakenOver))));
    EXPECT_EQ(running.file(kRemotesFile), outside);
    EXPECT_EQ(running.publisher->library_changes, 1);
    EXPECT_EQ(running.engine->lock()->library.remotes[0].name, "外部");

    EXPECT_THAT(running.import(document(Doc::LibraryBackup), replace), IsOk());
    EXPECT_NE(running.file(kRemotesFile), outside);
  }
}

// The page's look at a file damaged during the session fails, so the page knows no library and imports
// naming none. A file still damaged is refused, naming "重新检测" and "备份原文件并重置" as the way out, and
// stays byte for byte; one mended meanwhile is refused as changed and taken over, and the remotes it holds
// stay. Nothing is copied.
TEST(ImportRefusals, AnImportFromTheDamagedLibraryViewNeverReplacesTheFile) {
  // Cutting the file to its first 28 bytes makes the snapshot fail. The mended case restores the
  // original bytes before importing with no seen revision, once as a replace and once as a merge.
  for (const bool mended : {false, true}) {
    SCOPED_TRACE(mended ? "mended before the import" : "still damaged");
    Running running(true);
    const std::string original = running.file(kRemotesFile).value_or("");
    test::write_bytes(running.dir / kRemotesFile, original.substr(0, 28));
    ASSERT_FALSE(load_library_snapshot({}, *running.runtime));
    if (mended) test::write_bytes(running.dir / kRemotesFile, original);
    const auto on_disk = running.file(kRemotesFile);
    running.publisher->library_changes = 0;

    for (const bool replace : {true, false}) {
      const auto result =
          backup_import_parser(*running.runtime, document(Doc::RemoteBackup), replace, std::nullopt);
      ASSERT_FALSE(result);
      if (mended) {
        EXPECT_EQ(result.error(), kTakenOver);
      } else {
        EXPECT_THAT(result.error(), ::testing::StartsWith(
                                        "导入备份写入失败：读取现有配置文件失败（已保护原文件未被覆盖）："));
        EXPECT_THAT(result.error(),
                    ::testing::EndsWith(
                        "。为避免覆盖原文件，已阻止写入；请点击「重新检测」，再点「备份原文件并重置」"));
      }
      EXPECT_EQ(running.file(kRemotesFile), on_disk);
    }
    EXPECT_FALSE(std::filesystem::exists(running.dir / "backups"));
    EXPECT_EQ(running.publisher->library_changes > 0, mended);
    if (mended) {
      // The taken-over file still holds both remotes, a and b.
      const auto snapshot = Json::parse(*load_library_snapshot({}, *running.runtime));
      EXPECT_EQ(snapshot["library"]["remotes"].size(), 2u);
    }
  }
}

// Exports a library that has a learned button with a raw packet, together with a chat focus, then
// replaces into an empty directory. The result equals the source once the export's additions are
// applied, and the chat focus and its file come back as well.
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
  const auto result = fresh.import(*text, true);
  ASSERT_THAT(result, IsOk());

  // Equal, apart from what the export adds: derived packets and the default photo.
  RemoteLibrary expected = library;
  for (Remote& remote : expected.remotes) remote = fill_derived_raw_packets(remote);
  embed_default_remote_photo(expected.remotes);
  // The import copies the chat focus's voice_auto_focus onto the active remote, as in the matrix,
  // so the expected library does the same.
  active_remote(expected)->voice.auto_focus = chat.voice_auto_focus;
  EXPECT_EQ(result->library, expected);
  EXPECT_EQ(result->chat_focus, chat);
  EXPECT_EQ(fresh.file(kChatFocusFile), *write_chat_focus_config_json(chat));
  EXPECT_EQ(result->summary, (ImportSummary{3, 3, 4, 4, 2}));
}

}  // namespace
}  // namespace zx
