// Random sequences against the real library commands, engine and store on a real folder: the window's
// saves, undo, imports, a settings save, recovery, "重新检测", the control channel's reload, the engine's own
// write (a remote's profile-switch key, as the headless program makes it) and a restart of the program,
// mixed with other programs: valid rewrites by hand or by the command-line client, truncations, mends,
// a swap of the file for a link into a dotfiles folder, an editor's save landing between one of our
// writers' read and its rename, and a two-file commit killed between its journal and its renames (followed
// by a later access that finds it). After every step:
//   - bytes of "remotes.json" change only in another program's step, in a write of ours that named their
//     revision, or in the completion of a killed commit whose journal named them;
//   - a file that does not read is replaced only after a copy of it, with the mode it had then, went to
//     "backups";
//   - after a step that read the file, the running library is what the file holds whenever it reads;
//   - the library the program and the page hold for the file's revision is the library on disk: a restart
//     shows it (a file that does not read stands only for the empty library of a damaged start).
// The seed of a failing sequence is printed; ZX_SEQUENCE_SEED=<seed> replays it alone, and
// ZX_SEQUENCE_RUNS=<n> runs that many from seed 1 (or from the seed given).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backup/backup_document.hpp"
#include "backup/backup_fixtures.hpp"
#include "cli/config_commands.hpp"
#include "cli/remote_profile_commands.hpp"
#include "engine/library_change.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/import_commands.hpp"
#include "library_commands/library_commands.hpp"
#include "library_commands/library_recovery.hpp"
#include "model/library.hpp"
#include "store/commit_fault.hpp"
#include "store/config_load.hpp"
#include "store/config_store.hpp"
#include "store/revision.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The shell's publishing as the program does it: "library_changed" reaches the page (which reloads in a
// later step), and a take-over asked for by one of the engine's own refused writes is carried out at once,
// after the engine lock was released, as the program does in either shell.
class ProgramPublisher final : public UiPublisher {
 public:
  void publish_ui_events(const UiNotifications& notifications) override {
    bool take_over = false;
    for (const auto& note : notifications) {
      library_changed |= std::holds_alternative<LibraryChanged>(note);
      take_over |= std::holds_alternative<TakeOverFiles>(note);
    }
    if (take_over && runtime != nullptr) {
      took_over = true;
      take_over_changed_files(*runtime);
    }
  }
  LibraryCommandRuntime* runtime = nullptr;
  bool library_changed = false;
  bool took_over = false;
};

// The editor whose save lands between one of our writers' read and its rename (the store's seam).
std::optional<std::string> g_seam_bytes;
std::filesystem::path g_seam_file;
bool g_seam_landed = false;
void editor_saves_in_the_window(const std::filesystem::path& replaced) {
  if (g_seam_landed || !g_seam_bytes || replaced != g_seam_file) return;
  g_seam_landed = true;
  test::write_bytes(replaced, *g_seam_bytes);
}

// A commit killed between its journal and its renames: "remotes.json" as the journal names it.
struct KilledCommit {
  std::string from;
  std::string to;
};

std::optional<KilledCommit> journal_on_disk(const std::filesystem::path& config) {
  const auto text = test::read_bytes(config / kCommitJournalFile);
  if (!text) return std::nullopt;
  const auto journal = nlohmann::json::parse(*text, nullptr, false);
  if (!journal.is_object() || !journal.contains(kRemotesFile)) return std::nullopt;
  const auto& entry = journal[kRemotesFile];
  return KilledCommit{entry.value("from", ""), entry.value("to", "")};
}

CommitFault kill_at_write_chat(CommitStep step) {
  return step == CommitStep::WriteChat ? CommitFault::ExitBeforeRename : CommitFault::None;
}
CommitFault kill_at_write_remotes(CommitStep step) {
  return step == CommitStep::WriteRemotes ? CommitFault::ExitBeforeRename : CommitFault::None;
}

std::optional<std::uint64_t> env_number(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return std::strtoull(text, nullptr, 10);
}

std::string revision_of(const std::optional<std::string>& bytes) {
  return bytes ? sha256_hex(*bytes) : std::string(kMissingRevision);
}

bool reads(const std::string& bytes) {
  return read_remotes_text(bytes).has_value();
}

// One sequence: the program on its configuration folder, the page's view of it, and what the test knows
// of the files.
class Sequence {
 public:
  explicit Sequence(std::uint64_t seed) : random_(seed) {
    fs::create_directories(config_);
    fs::create_directories(dotfiles_);
    start_program();
  }

  void run(int steps) {
    for (int i = 0; i < steps && !::testing::Test::HasFailure(); ++i) step(i);
  }

 private:
  enum class Step {
    PageSave,
    PageUndo,
    Import,
    SettingsSave,
    Recover,
    Recheck,
    PageReload,
    ControlReload,
    OwnWrite,
    Restart,
    OutsideRewrite,
    CliWrite,
    Truncate,
    Mend,
    LinkSwap,
    EditorInTheWindow,
    KilledCommit,
  };
  static constexpr const char* kStepNames[] = {"page save",
                                               "page undo",
                                               "import",
                                               "settings",
                                               "recover",
                                               "重新检测",
                                               "page reload on library_changed",
                                               "control reload",
                                               "the engine's own write (profile key)",
                                               "restart",
                                               "outside rewrite",
                                               "command-line client",
                                               "truncate",
                                               "mend",
                                               "link swap",
                                               "an editor's save inside one of our writes",
                                               "a two-file commit killed after its journal"};

  // The program starts on the folder as it is (a restart keeps nothing of the last run), and its window
  // takes its first look.
  void start_program() {
    runtime_.reset();
    engine_ = std::make_unique<SharedEngine>(load_engine_state(config_));
    runtime_ = std::make_unique<LibraryCommandRuntime>(
        LibraryCommandRuntime{*engine_, publisher_, sources_, backend_, [](const RemoteLibrary&) {}});
    publisher_.runtime = runtime_.get();
    page_library_.reset();
    page_revision_.reset();
    own_revision_.reset();
    undo_.reset();
    event_pending_ = false;
    look();
  }

  fs::path remotes() const { return config_ / "remotes.json"; }
  std::optional<std::string> on_disk() const { return test::read_bytes(remotes()); }
  std::string next_name(const char* prefix) { return prefix + std::to_string(++names_); }
  int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  void step(int index) {
    const auto kind = static_cast<Step>(pick(static_cast<int>(std::size(kStepNames))));
    SCOPED_TRACE(::testing::Message() << "step " << index << ": " << kStepNames[static_cast<int>(kind)]);
    const std::optional<std::string> before = on_disk();
    const bool was_link = fs::is_symlink(remotes());
    const unsigned mode_before = test::file_mode(remotes());
    // A killed commit waiting for the next lock holder, which completes it only over the bytes it names.
    const std::optional<KilledCommit> killed = journal_on_disk(config_);
    // What a write of ours named as the bytes it replaces; none for a step that writes nothing of ours.
    std::optional<std::string> named;
    bool ours = true;
    bool read_the_file = false;
    publisher_.library_changed = false;
    publisher_.took_over = false;
    switch (kind) {
      case Step::PageSave: {
        named = page_revision_.value_or(std::string(kMissingRevision));
        read_the_file = !page_save();
        break;
      }
      case Step::PageUndo:
        if (!undo_) return;
        named = own_revision_.value_or(std::string(kMissingRevision));
        read_the_file = !page_undo();
        break;
      case Step::Import:
        named = page_revision_.value_or(std::string(kMissingRevision));
        read_the_file = !import();
        break;
      case Step::SettingsSave:
        named = engine_->lock()->revisions.remotes.value_or(std::string(kMissingRevision));
        read_the_file = settings_save() == SettingsOutcome::RefusedAndRead;
        break;
      case Step::Recover:
        // A damaged file it copied is written over with the library the program runs.
        named = revision_of(before);
        ASSERT_TRUE(recover_corrupt_config({}, *runtime_, ++seconds_).has_value());
        record_new_copies(mode_before);
        read_the_file = true;
        break;
      case Step::Recheck:
        look();
        read_the_file = true;
        break;
      case Step::PageReload:
        if (!event_pending_) return;
        reload_on_event();
        read_the_file = true;
        break;
      case Step::ControlReload:
        (void)reload_config_from_disk(*runtime_);
        read_the_file = true;
        break;
      case Step::OwnWrite:
        named = own_write();
        read_the_file = publisher_.took_over;
        break;
      case Step::Restart:
        start_program();
        read_the_file = true;
        break;
      case Step::OutsideRewrite:
        ours = false;
        outside_rewrite();
        break;
      case Step::CliWrite:
        ours = false;
        (void)cli_write();
        break;
      case Step::Truncate:
        ours = false;
        if (!before || before->size() < 2) return;
        test::write_bytes(remotes(), before->substr(0, 1 + pick(static_cast<int>(before->size()) - 1)));
        break;
      case Step::Mend:
        ours = false;
        if (!last_good_) return;
        test::write_bytes(remotes(), *last_good_);
        break;
      case Step::LinkSwap:
        ours = false;
        link_swap(before);
        break;
      case Step::EditorInTheWindow:
        ours = false;
        editor_in_the_window();
        break;
      case Step::KilledCommit:
        ours = false;
        kill_a_commit();
        break;
    }
    event_pending_ |= publisher_.library_changed;
    const std::optional<std::string> after = on_disk();
    if (after && reads(*after)) last_good_ = after;
    // A killed commit found by this step's lock is completed only over the bytes its journal names, and
    // otherwise dropped; what our write then replaced is what the completion left.
    std::optional<std::string> base = before;
    if (ours && killed && !journal_on_disk(config_) && revision_of(before) == killed->from) {
      base = after == before ? before : std::optional<std::string>();
      if (revision_of(after) == killed->to) base = after;
      if (!base) {
        // Completed, then written over by our own write: the write named what the completion left.
        ASSERT_TRUE(named.has_value()) << "a step that writes nothing changed remotes.json";
        EXPECT_EQ(*named, killed->to) << "replaced bytes its writer had not seen";
        expect_engine_holds_the_file(after);
        expect_held_library_is_on_disk();
        return;
      }
    }
    if (!ours || after == base) {
      if (ours && read_the_file) expect_engine_holds_the_file(after);
      expect_held_library_is_on_disk();
      return;
    }
    // A write of ours replaced the bytes: it named them, and a damaged file was copied first.
    ASSERT_TRUE(named.has_value()) << "a step that writes nothing changed remotes.json";
    EXPECT_EQ(*named, revision_of(base)) << "replaced bytes its writer had not seen";
    if (base && !reads(*base)) expect_copied(*base);
    if (was_link) {
      EXPECT_TRUE(fs::is_symlink(remotes())) << "the link was replaced by a plain file";
    }
    expect_engine_holds_the_file(after);
    expect_held_library_is_on_disk();
  }

  // The page's look ("重新检测", and the first look): a failure leaves it knowing no library.
  void look() {
    const auto answer = load_library_snapshot({}, *runtime_);
    if (!answer) {
      page_library_.reset();
      page_revision_.reset();
      undo_.reset();
      return;
    }
    take_snapshot(Json::parse(*answer));
  }

  void take_snapshot(const Json& snapshot) {
    std::optional<std::string> revision;
    if (snapshot["revision"].is_string()) revision = snapshot["revision"].get<std::string>();
    // Reading back its own save keeps the undo; anything else is another writer's state.
    if (revision != own_revision_) undo_.reset();
    page_library_ = snapshot["library"];
    page_revision_ = revision;
  }

  // "library_changed" arrives: the page reads the library again; a failure keeps what it shows.
  void reload_on_event() {
    event_pending_ = false;
    const auto answer = load_library_snapshot({}, *runtime_);
    if (answer) take_snapshot(Json::parse(*answer));
  }

  Json remote(const std::string& id, const std::string& name) {
    return Json{{"id", id},
                {"name", name},
                {"connections", {{{"transport", "USB"}, {"vendor", 1046}, {"product", 1538}}}},
                {"profiles",
                 {{{"id", id + "-p"}, {"name", "日常"}, {"buttons", Json::array()}},
                  {{"id", id + "-q"}, {"name", "游戏"}, {"buttons", Json::array()}}}},
                {"active_profile_id", id + "-p"}};
  }

  // An edit on what the page shows: a rename (undoable), a new remote or a removed one (not undoable). A
  // page that read no library can only add a remote to an empty one ("+ 添加设备" from the banner).
  bool page_save() {
    Json library = page_library_.value_or(Json{{"version", 2}, {"active", ""}, {"remotes", Json::array()}});
    bool undoable = false;
    const auto count = library["remotes"].size();
    const int edit = count == 0 ? 1 : pick(3);
    if (edit == 0) {
      library["remotes"][0]["name"] = next_name("页面");
      undoable = true;
    } else if (edit == 1 || count == 1) {
      const std::string id = next_name("r");
      library["remotes"].push_back(remote(id, next_name("新设备")));
      library["active"] = id;
    } else {
      library["remotes"].erase(library["remotes"].size() - 1);
      library["active"] = library["remotes"][0]["id"];
    }
    Json args{{"library", library}, {"expectedRevision", page_revision_ ? Json(*page_revision_) : Json()}};
    const auto answer = save_library(args, *runtime_);
    if (!answer) return false;
    if (undoable) {
      undo_ = page_library_;
    } else {
      undo_.reset();
    }
    page_library_ = library;
    page_revision_ = Json::parse(*answer).get<std::string>();
    own_revision_ = page_revision_;
    return true;
  }

  bool page_undo() {
    const Json library = *undo_;
    undo_.reset();
    Json args{{"library", library}, {"expectedRevision", own_revision_ ? Json(*own_revision_) : Json()}};
    const auto answer = save_library(args, *runtime_);
    if (!answer) return false;
    page_library_ = library;
    page_revision_ = Json::parse(*answer).get<std::string>();
    own_revision_ = page_revision_;
    return true;
  }

  bool import() {
    const std::string text = *encode_backup_json(
        build_remote_backup(test::make_backup_remote(next_name("imp"), false), 1), "darwin");
    const bool replace = pick(2) == 0;
    const auto result = backup_import_parser(*runtime_, text, replace, page_revision_);
    if (!result) return false;
    undo_.reset();
    page_library_ = Json::parse(library_to_compact_json(result->library));
    page_revision_ = result->library_revision;
    return true;
  }

  // As the interface settings commands do it: the key is set on the running library, saved, and put back
  // before the files are taken over when the save is refused. A damaged start refuses it before anything
  // is read.
  enum class SettingsOutcome { Saved, RefusedAndRead, RefusedUnread };
  SettingsOutcome settings_save() {
    auto engine = engine_->lock();
    if (engine->library_load_error) return SettingsOutcome::RefusedUnread;
    if (!engine->library.settings.is_object()) engine->library.settings = Json::object();
    const Json previous = engine->library.settings;
    engine->library.settings["show_voice_hud"] = pick(2) == 0;
    auto saved = save_library_settings(*engine, "darwin");
    if (saved) return SettingsOutcome::Saved;
    engine->library.settings = previous;
    event_pending_ |=
        !take_over_after_refusal_locked(*engine, *runtime_, saved.error()).notifications.empty();
    return SettingsOutcome::RefusedAndRead;
  }

  // A library another program writes: one or two remotes of two profiles each.
  RemoteLibrary outside_library() {
    RemoteLibrary library;
    const int count = 1 + pick(2);
    for (int i = 0; i < count; ++i) {
      Remote remote = test::make_backup_remote(next_name("o"), false);
      remote.name = next_name("外部");
      Profile second = remote.profiles.front();
      second.id = remote.id + "-p2";
      second.name = "第二方案";
      remote.profiles.push_back(second);
      library.remotes.push_back(remote);
    }
    library.active = library.remotes[0].id;
    return library;
  }

  void outside_rewrite() {
    if (pick(2) == 0) {
      // A sync tool: through the store, under its lock, naming what it read.
      const std::string read = remotes_revision(config_).value_or(std::string(kMissingRevision));
      (void)save_library_checked(config_, outside_library(), "darwin", read);
    } else {
      test::write_bytes(remotes(), library_to_pretty_json(outside_library()));  // a hand edit
    }
  }

  // The command-line client switches the remote or the profile, or migrates the file: its own read,
  // change and write (with the store's lock, and made again when an editor saved meanwhile). Gives whether
  // it wrote.
  bool cli_write() {
    const auto library = read_remotes_text(on_disk().value_or(""));
    const Remote* active = library ? active_remote(*library) : nullptr;
    CliResult result;
    if (active != nullptr && library->remotes.size() > 1 && pick(2) == 0) {
      const auto& remotes = library->remotes;
      result = use_remote(config_, false,
                          remotes[static_cast<std::size_t>(pick(static_cast<int>(remotes.size())))].id);
    } else if (active != nullptr && !active->profiles.empty()) {
      const auto& profiles = active->profiles;
      result = use_profile(config_, false,
                           profiles[static_cast<std::size_t>(pick(static_cast<int>(profiles.size())))].id);
    } else {
      result = migrate_config(config_, false);
    }
    // Done, or refused on a file that does not read (or that kept changing); never anything else.
    if (!result) {
      EXPECT_TRUE(result.error().code == 3 || result.error().code == 4 || result.error().code == 5)
          << result.error().message;
    }
    return result.has_value();
  }

  // The engine's own write: a remote's profile-switch key, while no window is there to reload. A refusal
  // for bytes it had not seen makes the program take the files over, and the next press lands on them.
  // Gives the revision the press that wrote named.
  std::optional<std::string> own_write() {
    bool damaged_start = false;
    for (int press = 0; press < 2; ++press) {
      const bool editor_had_saved = g_seam_landed;
      UiNotifications notifications;
      std::expected<void, std::string> switched;
      std::optional<std::string> seen;
      {
        auto engine = engine_->lock();
        if (press == 0) damaged_start = engine->library_load_error.has_value();
        seen = engine->revisions.remotes.value_or(std::string(kMissingRevision));
        switched = switch_profile(*engine, 0, backend_, notifications);
      }
      publisher_.publish_ui_events(notifications);
      if (switched) return seen;
      last_refusal_ = switched.error();
      // An editor's save inside this press is refused like any other change it had not seen; a damaged
      // start stays refused until the user re-detects; a file that does not read is not taken over.
      const auto file = on_disk();
      if (g_seam_landed != editor_had_saved || damaged_start || !file || !reads(*file)) return std::nullopt;
    }
    // Whatever the shell, the program took the file it had not seen over, so the next press lands on it.
    ADD_FAILURE() << "the press after a refused one was refused too: " << last_refusal_;
    return std::nullopt;
  }

  // An editor saves "remotes.json" while one of our writers has read it and is writing its new file.
  void editor_in_the_window() {
    g_seam_bytes = library_to_pretty_json(outside_library());
    g_seam_file = fs::is_symlink(remotes()) ? resolve_write_target(remotes()).value_or(remotes()) : remotes();
    g_seam_landed = false;
    set_replace_seam(editor_saves_in_the_window);
    bool cli_wrote = false;
    switch (pick(5)) {
      case 0:
        (void)page_save();
        break;
      case 1:
        (void)settings_save();
        break;
      case 2:
        own_write();
        break;
      case 3:
        cli_wrote = cli_write();
        break;
      default:
        (void)import();
        break;
    }
    set_replace_seam(nullptr);
    if (g_seam_landed && cli_wrote) {
      // The client made its change again on the editor's save: the editor's remotes are all there.
      const auto saved = read_remotes_text(*g_seam_bytes);
      const auto now = read_remotes_text(on_disk().value_or(""));
      ASSERT_TRUE(now.has_value());
      EXPECT_EQ(remote_names(Json::parse(library_to_compact_json(*now))["remotes"]),
                remote_names(Json::parse(library_to_compact_json(*saved))["remotes"]))
          << "the command-line client wrote over an editor's save made meanwhile";
    } else if (g_seam_landed) {
      // Whatever our writer did, the editor's bytes are what the file holds.
      EXPECT_EQ(on_disk(), g_seam_bytes) << "a write of ours landed over an editor's save made meanwhile";
    }
    g_seam_bytes.reset();
  }

  // Another program's two-file commit (a command-line import) killed after its journal and pending copies
  // are in place, before one of its renames; half the time an editor then saves "remotes.json".
  void kill_a_commit() {
    if (fs::exists(config_ / kCommitJournalFile)) return;
    const RemoteLibrary library = outside_library();
    const std::string chat = "{\"apps\":[],\"n\":" + std::to_string(++names_) + "}";
    const CommitFaultHook kill = pick(2) == 0 ? kill_at_write_remotes : kill_at_write_chat;
    const fs::path config = config_;
    const int status = test::run_in_fork([&] {
      set_commit_fault_hook(kill);
      return save_library_and_chat_focus_checked(config, library, "darwin", std::string_view(chat),
                                                 std::nullopt, std::nullopt)
                 ? 0
                 : 1;
    });
    if (status != kCommitFaultExitStatus) return;  // refused (a damaged file it could not read, say)
    if (pick(2) == 0) test::write_bytes(remotes(), library_to_pretty_json(outside_library()));
  }

  // The backups a recovery made, with the mode the file had when each was made.
  void record_new_copies(unsigned mode) {
    if (!fs::exists(config_ / "backups")) return;
    for (const auto& entry : fs::directory_iterator(config_ / "backups")) {
      if (copy_modes_.contains(entry.path())) continue;
      copy_modes_[entry.path()] = mode;
      EXPECT_EQ(test::file_mode(entry.path()), mode) << "the copy is not as private as the file";
    }
  }

  // The user keeps the file in a dotfiles folder and links it: a link to a new copy of what is there.
  void link_swap(const std::optional<std::string>& current) {
    const std::string name = next_name("remotes-") + ".json";
    test::write_bytes(dotfiles_ / name, current.value_or(last_good_.value_or("{}")));
    ::chmod((dotfiles_ / name).c_str(), 0600);
    fs::remove(remotes());
    fs::create_symlink(fs::path("..") / "dotfiles" / name, remotes());
  }

  // A copy of the damaged bytes exists, with the mode its file had when it was made (the same bytes may
  // have been copied from a file of another mode before a link swap moved them).
  void expect_copied(const std::string& damaged) {
    bool found = false;
    for (const auto& [path, mode] : copy_modes_) {
      if (test::read_bytes(path) != damaged) continue;
      found = true;
      EXPECT_EQ(test::file_mode(path), mode) << path;
    }
    EXPECT_TRUE(found) << "a damaged file was replaced without a copy";
  }

  // The remotes of a library as the page shows them in the sidebar: ids and names.
  static std::vector<std::pair<std::string, std::string>> remote_names(const Json& remotes) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const Json& remote : remotes) names.emplace_back(remote.value("id", ""), remote.value("name", ""));
    return names;
  }

  // What the program and the page hold for the file's revision is the library on disk, so a restart shows
  // it. A file that does not read stands only for the empty library of a damaged start: nothing to lose.
  void expect_held_library_is_on_disk() {
    const std::optional<std::string> bytes = on_disk();
    const std::string revision = revision_of(bytes);
    const auto library = bytes ? read_remotes_text(*bytes) : std::expected<RemoteLibrary, ConfigStoreError>{};
    {
      auto engine = engine_->lock();
      if (engine->revisions.remotes == revision) {
        if (library) {
          EXPECT_EQ(library_to_compact_json(engine->library), library_to_compact_json(*library));
        } else {
          EXPECT_TRUE(engine->library.remotes.empty()) << "the program holds a library that is on no disk";
        }
      }
    }
    if (page_library_ && page_revision_ == revision) {
      if (library) {
        EXPECT_EQ(remote_names((*page_library_)["remotes"]),
                  remote_names(Json::parse(library_to_compact_json(*library))["remotes"]));
      } else {
        EXPECT_TRUE((*page_library_)["remotes"].empty()) << "the page shows a library that is on no disk";
      }
    }
  }

  void expect_engine_holds_the_file(const std::optional<std::string>& bytes) {
    if (!bytes) return;
    auto library = read_remotes_text(*bytes);
    if (!library) return;
    auto engine = engine_->lock();
    EXPECT_EQ(library_to_compact_json(engine->library), library_to_compact_json(*library));
    EXPECT_EQ(engine->revisions.remotes, sha256_hex(*bytes));
  }

  test::ScratchDir scratch_;
  fs::path config_ = scratch_.path() / "config";
  fs::path dotfiles_ = scratch_.path() / "dotfiles";
  std::mt19937_64 random_;
  ::zx::testing::FakeBackend backend_;
  SourceHandles sources_;
  ProgramPublisher publisher_;
  std::unique_ptr<SharedEngine> engine_;
  std::unique_ptr<LibraryCommandRuntime> runtime_;

  std::optional<Json> page_library_;          // what the page shows; none while its look failed
  std::optional<std::string> page_revision_;  // the revision it last read or saved
  std::optional<std::string> own_revision_;   // the revision of its own last save, which its undo names
  std::optional<Json> undo_;
  bool event_pending_ = false;

  std::optional<std::string> last_good_;     // the newest bytes that read, for a mend
  std::map<fs::path, unsigned> copy_modes_;  // every recovery copy, with its file's mode when it was made
  std::string last_refusal_;
  std::uint64_t seconds_ = 1'700'000'000;
  int names_ = 0;
};

TEST(WriteGuardSequences, NoWriteReplacesBytesItsWriterHasNotSeen) {
  // The same seeds on every run, so that a red run is a fault to replay and not bad luck.
  const std::optional<std::uint64_t> given = env_number("ZX_SEQUENCE_SEED");
  const std::uint64_t first = given.value_or(1);
  const std::uint64_t runs = env_number("ZX_SEQUENCE_RUNS").value_or(given ? 1 : 200);
  for (std::uint64_t i = 0; i < runs && !HasFailure(); ++i) {
    const std::uint64_t seed = first + i;
    SCOPED_TRACE(::testing::Message() << "replay with ZX_SEQUENCE_SEED=" << seed);
    Sequence(seed).run(20);
  }
}

}  // namespace
}  // namespace zx
