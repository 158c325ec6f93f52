// Random sequences against the real library commands, engine and store on a real folder: the window's
// saves, undo, imports, a settings save, recovery, "重新检测" and the control channel's reload, mixed with
// another program's valid rewrites, truncations, mends and a swap of the file for a link into a dotfiles
// folder. After every step:
//   - bytes of "remotes.json" change only in another program's step, or in a write of ours that named
//     their revision;
//   - a file that does not read is replaced only after a copy of it, with its mode, went to "backups";
//   - after a step that read the file, the running library is what the file holds whenever it reads.
// The seed of a failing sequence is printed; ZX_SEQUENCE_SEED=<seed> replays it alone, and
// ZX_SEQUENCE_RUNS=<n> runs that many from seed 1 (or from the seed given).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backup/backup_document.hpp"
#include "backup/backup_fixtures.hpp"
#include "engine/library_change.hpp"
#include "library_commands/config_reload.hpp"
#include "library_commands/import_commands.hpp"
#include "library_commands/library_commands.hpp"
#include "library_commands/library_recovery.hpp"
#include "model/library.hpp"
#include "store/config_load.hpp"
#include "store/config_store.hpp"
#include "store/revision.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"

namespace zx {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class CountingPublisher final : public UiPublisher {
 public:
  void publish_ui_events(const UiNotifications& notifications) override {
    for (const auto& note : notifications) library_changed |= std::holds_alternative<LibraryChanged>(note);
  }
  bool library_changed = false;
};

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
    engine_ = std::make_unique<SharedEngine>(load_engine_state(config_));
    runtime_ = std::make_unique<LibraryCommandRuntime>(
        LibraryCommandRuntime{*engine_, publisher_, sources_, backend_, [](const RemoteLibrary&) {}});
    look();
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
    OutsideRewrite,
    Truncate,
    Mend,
    LinkSwap,
  };
  static constexpr const char* kStepNames[] = {"page save",
                                               "page undo",
                                               "import",
                                               "settings",
                                               "recover",
                                               "重新检测",
                                               "page reload on library_changed",
                                               "control reload",
                                               "outside rewrite",
                                               "truncate",
                                               "mend",
                                               "link swap"};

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
    // What a write of ours named as the bytes it replaces; none for a step that writes nothing of ours.
    std::optional<std::string> named;
    bool ours = true;
    bool read_the_file = false;
    publisher_.library_changed = false;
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
        read_the_file = !settings_save();
        break;
      case Step::Recover:
        // A damaged file it copied is written over with the library the program runs.
        named = revision_of(before);
        ASSERT_TRUE(recover_corrupt_config({}, *runtime_, ++seconds_).has_value());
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
      case Step::OutsideRewrite:
        ours = false;
        outside_rewrite();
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
    }
    event_pending_ |= publisher_.library_changed;
    const std::optional<std::string> after = on_disk();
    if (after && reads(*after)) last_good_ = after;
    if (!ours || after == before) {
      if (ours && read_the_file) expect_engine_holds_the_file(after);
      return;
    }
    // A write of ours replaced the bytes: it named them, and a damaged file was copied first.
    ASSERT_TRUE(named.has_value()) << "a step that writes nothing changed remotes.json";
    EXPECT_EQ(*named, revision_of(before)) << "replaced bytes its writer had not seen";
    if (before && !reads(*before)) expect_copied(*before, mode_before);
    if (was_link) {
      EXPECT_TRUE(fs::is_symlink(remotes())) << "the link was replaced by a plain file";
    }
    expect_engine_holds_the_file(after);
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
                {"profiles", {{{"id", id + "-p"}, {"name", "日常"}, {"buttons", Json::array()}}}},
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
  // before the files are taken over when the save is refused.
  bool settings_save() {
    auto engine = engine_->lock();
    if (engine->library_load_error) return false;
    if (!engine->library.settings.is_object()) engine->library.settings = Json::object();
    const Json previous = engine->library.settings;
    engine->library.settings["show_voice_hud"] = pick(2) == 0;
    auto saved = save_library_settings(*engine, "darwin");
    if (saved) return true;
    engine->library.settings = previous;
    event_pending_ |=
        !take_over_after_refusal_locked(*engine, *runtime_, saved.error()).notifications.empty();
    return false;
  }

  void outside_rewrite() {
    RemoteLibrary library;
    const int count = 1 + pick(2);
    for (int i = 0; i < count; ++i) {
      Remote remote = test::make_backup_remote(next_name("o"), false);
      remote.name = next_name("外部");
      library.remotes.push_back(remote);
    }
    library.active = library.remotes[0].id;
    if (pick(2) == 0) {
      // The command-line client: through the store, under its lock.
      ASSERT_TRUE(save_library_checked(config_, library, "darwin", std::nullopt).has_value());
    } else {
      test::write_bytes(remotes(), library_to_pretty_json(library));  // a hand edit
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

  void expect_copied(const std::string& damaged, unsigned mode) {
    bool found = false;
    if (fs::exists(config_ / "backups")) {
      for (const auto& entry : fs::directory_iterator(config_ / "backups")) {
        if (test::read_bytes(entry.path()) == damaged) {
          found = true;
          EXPECT_EQ(test::file_mode(entry.path()), mode) << entry.path();
        }
      }
    }
    EXPECT_TRUE(found) << "a damaged file was replaced without a copy";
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
  CountingPublisher publisher_;
  std::unique_ptr<SharedEngine> engine_;
  std::unique_ptr<LibraryCommandRuntime> runtime_;

  std::optional<Json> page_library_;          // what the page shows; none while its look failed
  std::optional<std::string> page_revision_;  // the revision it last read or saved
  std::optional<std::string> own_revision_;   // the revision of its own last save, which its undo names
  std::optional<Json> undo_;
  bool event_pending_ = false;

  std::optional<std::string> last_good_;  // the newest bytes that read, for a mend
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
