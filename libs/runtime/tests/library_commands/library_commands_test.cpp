#include "library_commands/library_commands.hpp"
#include "library_commands/library_recovery.hpp"

#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_messages.hpp"
#include "library_commands/library_command_messages.hpp"
#include "store/config_files.hpp"
#include "store/config_load.hpp"
#include "store/store_messages.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::ScratchDir;
using test::write_bytes;

class RecordingPublisher final : public UiPublisher {
 public:
  explicit RecordingPublisher(SharedEngine& engine) : engine_(engine) {}
  void publish_ui_events(const UiNotifications& notifications) override {
    EXPECT_FALSE(engine_.held_by_this_thread()) << "published under the engine lock";
    published.insert(published.end(), notifications.begin(), notifications.end());
  }
  bool saw_library_changed() const {
    return std::ranges::any_of(
        published, [](const UiNotification& n) { return std::holds_alternative<LibraryChanged>(n); });
  }
  UiNotifications published;

 private:
  SharedEngine& engine_;
};

const std::string kCorrupt = "{\"version\": 2, \"remotes\": [tru";

// A library as the page sends it: one remote with the given name.
nlohmann::json named_library(std::string_view name) {
  return nlohmann::json{
      {"version", 2},
      {"active", "r"},
      {"remotes",
       {{{"id", "r"},
         {"name", name},
         {"connections", {{{"transport", "USB"}, {"vendor", 1046}, {"product", 1538}}}},
         {"profiles", {{{"id", "p"}, {"name", "日常"}, {"buttons", nlohmann::json::array()}}}}}}}};
}

// The refusal's text, or what was answered instead, so that a failed expectation shows it.
std::string refusal(const CommandResult& result) {
  return result ? "answered " + *result : result.error();
}

// The page's edit: the library shown with its remote renamed.
nlohmann::json renamed_remote(nlohmann::json library, std::string_view name) {
  library["remotes"][0]["name"] = name;
  return library;
}

// `text` with its first `from` replaced by `to`.
std::string renamed(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class LibraryCommandsTest : public ::testing::Test {
 protected:
  void start() {
    engine = std::make_unique<SharedEngine>(load_engine_state(dir.path()));
    publisher = std::make_unique<RecordingPublisher>(*engine);
    runtime = std::make_unique<LibraryCommandRuntime>(LibraryCommandRuntime{
        *engine, *publisher, sources, backend, [this](const RemoteLibrary&) { ++syncs; }});
  }
  std::string revision() { return *get_library_revision({}, *runtime); }
  // The page's save of a library with one remote named `name`, on the revision the engine holds.
  CommandResult save_named(std::string_view name) {
    return save_library(
        {{"library", named_library(name)}, {"expectedRevision", nlohmann::json::parse(revision())}},
        *runtime);
  }

  ScratchDir dir;
  testing::FakeBackend backend;
  SourceHandles sources;
  std::unique_ptr<SharedEngine> engine;
  std::unique_ptr<RecordingPublisher> publisher;
  std::unique_ptr<LibraryCommandRuntime> runtime;
  int syncs = 0;
};

TEST_F(LibraryCommandsTest, CorruptFileIsKeptUntilRecoveredThenSavedOver) {
  write_bytes(dir / "remotes.json", kCorrupt);
  start();
  const auto loaded = load_library({}, *runtime);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with("读取现有配置文件失败（已保护原文件未被覆盖）：")) << loaded.error();
  EXPECT_FALSE(load_library_snapshot({}, *runtime).has_value());
  const std::string digest = revision();
  EXPECT_EQ(digest.size(), 66u);  // a quoted SHA-256

  const nlohmann::json save_args = {{"library", nlohmann::json::object()},
                                    {"expectedRevision", nlohmann::json::parse(digest)}};
  const auto refused = save_library(save_args, *runtime);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      refused.error().ends_with("。为避免覆盖原文件，已阻止直接保存；请先修复或备份恢复原 remotes.json。"));
  EXPECT_EQ(read_bytes(dir / "remotes.json"), kCorrupt);

  const auto copy = recover_corrupt_config({}, *runtime, 1'700'000'000);
  ASSERT_TRUE(copy.has_value());
  const fs::path copy_path = nlohmann::json::parse(*copy).get<std::string>();
  EXPECT_EQ(copy_path, dir / "backups" / "remotes-corrupt-1700000000.json");
  EXPECT_EQ(read_bytes(copy_path), kCorrupt);
  EXPECT_EQ(read_bytes(dir / "remotes.json"), kCorrupt);
  EXPECT_TRUE(publisher->saw_library_changed());

  // A second recovery in the same second keeps the first copy.
  const auto second = recover_corrupt_config({}, *runtime, 1'700'000'000);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(nlohmann::json::parse(*second).get<std::string>(),
            (dir / "backups" / "remotes-corrupt-1700000000-2.json").string());
  EXPECT_EQ(read_bytes(copy_path), kCorrupt);
  // Nothing was read at this start: the damaged file waits for the user's first save.
  EXPECT_EQ(read_bytes(dir / "remotes.json"), kCorrupt);

  ASSERT_TRUE(load_library({}, *runtime).has_value());
  const auto saved = save_library(save_args, *runtime);
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_NE(read_bytes(dir / "remotes.json"), kCorrupt);
  EXPECT_EQ(*saved, revision());
  EXPECT_EQ(syncs, 1);

  // The answered revision saves again.
  const auto again = save_library(
      {{"library", nlohmann::json::object()}, {"expectedRevision", nlohmann::json::parse(*saved)}}, *runtime);
  EXPECT_TRUE(again.has_value());
}

TEST_F(LibraryCommandsTest, RecoveryWithoutAFileAnswersNull) {
  start();
  EXPECT_EQ(recover_corrupt_config({}, *runtime, 5), "null");
  EXPECT_EQ(revision(), "\"missing\"");
  const auto snapshot = nlohmann::json::parse(*load_library_snapshot({}, *runtime));
  EXPECT_EQ(snapshot["revision"], "missing");
  EXPECT_EQ(snapshot.begin().key(), "library");
}

// A page behind the engine is refused and reloads; the user is told to make the change again on what it
// then shows. The file stays as it is.
TEST_F(LibraryCommandsTest, StaleRevisionIsRefusedAndThePageReloads) {
  start();
  ASSERT_TRUE(save_library({{"library", nlohmann::json::object()}}, *runtime).has_value());
  const auto before = read_bytes(dir / "remotes.json");
  publisher->published.clear();
  const auto stale =
      save_library({{"library", nlohmann::json::object()}, {"expectedRevision", "0000"}}, *runtime);
  ASSERT_FALSE(stale.has_value());
  EXPECT_EQ(stale.error(), engine_msg::kChangedAndTakenOver);
  EXPECT_EQ(read_bytes(dir / "remotes.json"), before);
  EXPECT_TRUE(publisher->saw_library_changed());
}

// A save naming no revision comes from a page that read no library ("+ 添加设备" from the damaged-library
// view): it may create "remotes.json", never replace one. A file still damaged is answered with its read
// error and the way out of it; one mended meanwhile is taken over and shown, and its remotes stay.
TEST_F(LibraryCommandsTest, ASaveNamingNoRevisionOnlyCreatesTheFile) {
  start();
  ASSERT_TRUE(save_named("客厅").has_value());
  const std::string original = read_bytes(dir / "remotes.json").value_or("");
  for (const bool mended : {false, true}) {
    SCOPED_TRACE(mended ? "mended" : "damaged");
    write_bytes(dir / "remotes.json", original.substr(0, 28));
    ASSERT_FALSE(load_library_snapshot({}, *runtime).has_value());
    if (mended) write_bytes(dir / "remotes.json", original);
    const auto on_disk = read_bytes(dir / "remotes.json");
    publisher->published.clear();

    const auto refused = save_library({{"library", named_library("新设备")}}, *runtime);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              mended ? std::string(engine_msg::kChangedAndTakenOver)
                     : engine_msg::fill_message(engine_msg::kUnreadableSinceRead,
                                                {refusal(load_library_snapshot({}, *runtime))}));
    EXPECT_EQ(read_bytes(dir / "remotes.json"), on_disk);
    EXPECT_EQ(publisher->saw_library_changed(), mended);
  }
  fs::remove(dir / "remotes.json");
  EXPECT_TRUE(save_library({{"library", named_library("新设备")}}, *runtime).has_value());
}

// Another program (a text editor, a sync tool) rewrites "remotes.json" while the program runs: the next
// edit is refused and leaves the file alone, the program takes the file over and tells the page, and the
// edit after that, made on what the page then shows, lands in the file.
TEST_F(LibraryCommandsTest, AnOutsideRewriteIsTakenOverAndTheNextSaveLands) {
  start();
  const auto first = save_named("客厅");
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string outside = renamed(read_bytes(dir / "remotes.json").value_or(""), "客厅", "书房");
  write_bytes(dir / "remotes.json", outside);
  publisher->published.clear();
  const int syncs_before = syncs;

  const auto refused = save_library(
      {{"library", named_library("卧室")}, {"expectedRevision", nlohmann::json::parse(*first)}}, *runtime);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), engine_msg::kChangedAndTakenOver);
  EXPECT_EQ(read_bytes(dir / "remotes.json"), outside);  // the outside edit survives
  EXPECT_TRUE(publisher->saw_library_changed());
  EXPECT_EQ(syncs, syncs_before + 1);
  const auto snapshot = nlohmann::json::parse(*load_library_snapshot({}, *runtime));
  EXPECT_EQ(snapshot["library"]["remotes"][0]["name"], "书房");
  EXPECT_NE(snapshot["revision"], nlohmann::json::parse(*first));

  const auto second = save_library(
      {{"library", named_library("卧室")}, {"expectedRevision", snapshot["revision"]}}, *runtime);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(read_bytes(dir / "remotes.json").value_or("").find("卧室"), std::string::npos);
}

// Another program leaves "remotes.json" unreadable for a while (a hand edit with a stray comma, a file
// caught half-written). Saves are refused with the read error (during the session with the way out,
// "重新检测" then "备份原文件并重置") and write nothing, the page's look at the library reports the damage,
// and nothing of that is kept: once the file is mended the page's next look takes it over and an edit
// made on it lands.
TEST_F(LibraryCommandsTest, AFileUnreadableForAWhileIsTakenOverOnceMended) {
  struct Case {
    const char* name;
    bool damaged_at_start;
  };
  for (const Case& c : {Case{"during the session", false}, Case{"since start-up", true}}) {
    SCOPED_TRACE(c.name);
    start();
    const auto first = save_named("客厅");
    ASSERT_TRUE(first.has_value()) << first.error();
    const std::string original = read_bytes(dir / "remotes.json").value_or("");
    const std::string damaged = original.substr(0, 28);
    write_bytes(dir / "remotes.json", damaged);
    if (c.damaged_at_start) start();
    const auto read = load_config_state(dir.path());
    ASSERT_FALSE(read.library.has_value());
    const std::string read_error =
        engine_msg::fill_message(engine_msg::kLibraryReadFailed, {read.library.error().display()});
    publisher->published.clear();

    // The page holds the revision it last saw (none when its first look failed).
    const nlohmann::json page_revision =
        c.damaged_at_start ? nlohmann::json() : nlohmann::json::parse(*first);
    const auto refused =
        save_library({{"library", named_library("卧室")}, {"expectedRevision", page_revision}}, *runtime);
    EXPECT_EQ(refusal(refused),
              c.damaged_at_start ? engine_msg::fill_message(engine_msg::kSaveBlockedByLoadError, {read_error})
                                 : engine_msg::fill_message(engine_msg::kUnreadableSinceRead, {read_error}));
    EXPECT_EQ(read_bytes(dir / "remotes.json"), damaged);
    EXPECT_EQ(refusal(load_library_snapshot({}, *runtime)), read_error);
    EXPECT_TRUE(publisher->published.empty());
    EXPECT_EQ(engine->lock()->library_load_error.has_value(), c.damaged_at_start);
    if (!c.damaged_at_start) {
      EXPECT_EQ(revision(), *first);  // the store goes on refusing to write over the file
    }

    const std::string mended = renamed(original, "客厅", "外部四");
    write_bytes(dir / "remotes.json", mended);
    const auto snapshot_text = load_library_snapshot({}, *runtime);
    ASSERT_TRUE(snapshot_text.has_value()) << snapshot_text.error();
    const auto snapshot = nlohmann::json::parse(*snapshot_text);
    EXPECT_EQ(snapshot["library"]["remotes"][0]["name"], "外部四");
    EXPECT_TRUE(publisher->saw_library_changed());
    EXPECT_EQ(read_bytes(dir / "remotes.json"), mended);

    const auto saved = save_library({{"library", renamed_remote(snapshot["library"], "卧室")},
                                     {"expectedRevision", snapshot["revision"]}},
                                    *runtime);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_NE(read_bytes(dir / "remotes.json").value_or("").find("卧室"), std::string::npos);
  }
}

// "备份原文件并重置" acts on the file as it is when pressed: one mended meanwhile is taken over, never
// copied as damaged nor overwritten; one still damaged is copied byte for byte and the library that ran
// before, which the page goes on showing, is written over it, so that a restart finds it too.
TEST_F(LibraryCommandsTest, RecoveryActsOnTheFileAsItIsWhenPressed) {
  struct Case {
    const char* name;
    bool mended;
    const char* shown;  // the remote's name the page then shows, and the file then holds
  };
  for (const Case& c : {Case{"mended meanwhile", true, "外部四"}, Case{"still damaged", false, "客厅"}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "backups");
    start();
    ASSERT_TRUE(save_named("客厅").has_value());
    const std::string original = read_bytes(dir / "remotes.json").value_or("");
    write_bytes(dir / "remotes.json", original.substr(0, 28));
    ASSERT_FALSE(load_library_snapshot({}, *runtime).has_value());  // the page shows the damaged library
    const std::string on_disk = c.mended ? renamed(original, "客厅", "外部四") : original.substr(0, 28);
    write_bytes(dir / "remotes.json", on_disk);
    publisher->published.clear();

    const auto answer = recover_corrupt_config({}, *runtime, 1'700'000'000);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    if (c.mended) {
      EXPECT_EQ(*answer, "null");
      EXPECT_EQ(read_bytes(dir / "remotes.json"), on_disk);
      EXPECT_TRUE(!fs::exists(dir / "backups") || fs::is_empty(dir / "backups"));
    } else {
      const fs::path copy = nlohmann::json::parse(*answer).get<std::string>();
      EXPECT_EQ(copy, dir / "backups" / "remotes-corrupt-1700000000.json");
      EXPECT_EQ(read_bytes(copy), on_disk);
      EXPECT_EQ(read_bytes(dir / "remotes.json"), original);
    }
    EXPECT_TRUE(publisher->saw_library_changed());
    // What the next start reads.
    const LoadedConfig restarted = load_config_state(dir.path());
    ASSERT_TRUE(restarted.library.has_value()) << restarted.library.error().display();
    EXPECT_EQ(restarted.library->remotes.at(0).name, c.shown);

    const auto snapshot_text = load_library_snapshot({}, *runtime);
    ASSERT_TRUE(snapshot_text.has_value()) << snapshot_text.error();
    const auto snapshot = nlohmann::json::parse(*snapshot_text);
    EXPECT_EQ(snapshot["library"]["remotes"][0]["name"], c.shown);
    const auto saved = save_library({{"library", renamed_remote(snapshot["library"], "卧室")},
                                     {"expectedRevision", snapshot["revision"]}},
                                    *runtime);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_NE(read_bytes(dir / "remotes.json").value_or("").find("卧室"), std::string::npos);
  }
}

// "备份原文件并重置" on an owner-only damaged file makes an owner-only copy: the copy takes the mode of the
// file read, whether it is read whole or (too large to read) copied as it is, and when "remotes.json" is
// a link to it (which stays; the next save writes through it).
TEST_F(LibraryCommandsTest, TheRecoveryCopyKeepsTheModeOfTheDamagedFile) {
  struct Case {
    const char* name;
    bool linked;
    bool too_large;
    mode_t mode;
  };
  const Case cases[] = {
      {"owner-only", false, false, 0600},
      {"group-readable", false, false, 0640},
      {"owner-only behind a link", true, false, 0600},
      {"too large, owner-only behind a link", true, true, 0600},
  };
  struct MaskGuard {
    mode_t old;
    ~MaskGuard() { ::umask(old); }
  } mask{::umask(0)};  // a copy made with default bits would be world-writable
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "backups");
    fs::remove_all(dir / "dotfiles");
    fs::remove(dir / "remotes.json");
    fs::create_directories(dir / "dotfiles");
    const fs::path file = c.linked ? dir / "dotfiles" / "remotes.json" : dir / "remotes.json";
    if (c.too_large) {
      write_bytes(file, kCorrupt);
      fs::resize_file(file, kMaxConfigBytes + 1);
    } else {
      write_bytes(file, kCorrupt);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    if (c.linked) fs::create_symlink("dotfiles/remotes.json", dir / "remotes.json");
    start();
    ASSERT_FALSE(load_library({}, *runtime).has_value());

    const auto answer = recover_corrupt_config({}, *runtime, 1'700'000'000);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const fs::path copy = nlohmann::json::parse(*answer).get<std::string>();
    EXPECT_EQ(copy, dir / "backups" / "remotes-corrupt-1700000000.json");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(copy)));
    EXPECT_EQ(fs::file_size(copy), fs::file_size(file));
    EXPECT_EQ(test::file_mode(copy), static_cast<unsigned>(c.mode));
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir / "remotes.json")), c.linked);

    const auto saved = save_library(
        {{"library", named_library("客厅")}, {"expectedRevision", nlohmann::json::parse(revision())}},
        *runtime);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir / "remotes.json")), c.linked);
    EXPECT_NE(read_bytes(file).value_or("").find("客厅"), std::string::npos);
    EXPECT_EQ(test::file_mode(file), static_cast<unsigned>(c.mode));
  }
}

// A start that failed (no instance lock, no control channel) keeps saves refused whatever the file holds;
// only the user's recovery lifts that.
TEST_F(LibraryCommandsTest, AFailedStartKeepsSavesRefusedUntilRecovered) {
  start();
  const auto first = save_named("客厅");
  ASSERT_TRUE(first.has_value()) << first.error();
  const std::string failure = "无法获取单实例锁或发布本地控制通道（已停止启动后台采集以避免多开冲突）：x";
  {
    auto locked = engine->lock();
    locked->library_load_error = failure;
    locked->start_failed = true;
  }
  EXPECT_EQ(refusal(load_library_snapshot({}, *runtime)), failure);
  const nlohmann::json edit = {{"library", named_library("卧室")},
                               {"expectedRevision", nlohmann::json::parse(*first)}};
  EXPECT_EQ(refusal(save_library(edit, *runtime)),
            engine_msg::fill_message(engine_msg::kSaveBlockedByLoadError, {failure}));

  EXPECT_EQ(recover_corrupt_config({}, *runtime, 5), "null");
  EXPECT_TRUE(load_library_snapshot({}, *runtime).has_value());
  EXPECT_TRUE(save_library(edit, *runtime).has_value());
}

TEST_F(LibraryCommandsTest, BadArgumentsNameTheArgument) {
  start();
  struct Case {
    const char* name;
    nlohmann::json args;
    const char* argument;
  };
  const Case cases[] = {
      {"no library", nlohmann::json::object(), "library"},
      {"fractional version", {{"library", {{"version", 2.5}}}}, "library"},
      {"protocol in capitals",
       {{"library",
         {{"remotes",
           {{{"name", "r"},
             {"connections", nlohmann::json::array()},
             {"profiles", nlohmann::json::array()},
             {"voice_protocol", "USB-0416-0602"}}}}}}},
       "library"},
      {"revision of the wrong type",
       {{"library", nlohmann::json::object()}, {"expectedRevision", 7}},
       "expectedRevision"},
  };
  for (const Case& c : cases) {
    const auto result = save_library(c.args, *runtime);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(result.error().starts_with(std::string("invalid args `") + c.argument +
                                           "` for command `save_library`: "))
        << c.name << ": " << result.error();
  }
  EXPECT_FALSE(fs::exists(dir / "remotes.json"));
}

TEST(BackupEntries, OlderFirstThenNameAndVanishedFilesFirst) {
  ScratchDir dir;
  for (const char* name : {"a.json", "b.json", "c.json"}) write_bytes(dir / name, "{}");
  const auto set_time = [&](const char* name, long seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes((dir / name).c_str(), times), 0);
  };
  set_time("a.json", 2000);
  set_time("b.json", 1000);
  set_time("c.json", 1000);
  const BackupEntry a{"a.json", dir / "a.json"};
  const BackupEntry b{"b.json", dir / "b.json"};
  const BackupEntry c{"c.json", dir / "c.json"};
  const BackupEntry gone{"z.json", dir / "z.json"};
  EXPECT_TRUE(compare_backup_entries(b, a));
  EXPECT_TRUE(compare_backup_entries(b, c));
  EXPECT_FALSE(compare_backup_entries(c, b));
  EXPECT_TRUE(compare_backup_entries(gone, b));
  EXPECT_FALSE(compare_backup_entries(a, gone));
}

}  // namespace
}  // namespace zx
