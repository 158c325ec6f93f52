// Editors and sync tools save the configuration files without taking the store's lock, so one may save
// while a command is writing. The store's seam puts such a save exactly between the command's last look
// at the file and its rename: the command must make its change again on what the editor saved (or, when
// the file keeps changing, refuse), and never write over it.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "cli/action_argument.hpp"
#include "cli/backup_commands.hpp"
#include "cli/cli_messages.hpp"
#include "cli/key_commands.hpp"
#include "cli/remote_profile_commands.hpp"
#include "cli_test_support.hpp"
#include "store/atomic_file.hpp"
#include "store/commit_fault.hpp"

namespace zx::testing {
namespace {

using Json = nlohmann::json;

// The editor the seam runs: it saves `file` (by writing a new file and renaming it into place, as editors
// and sync tools do) on the next `saves_left` writes that are about to replace it; -1 on every one.
struct Editor {
  std::string file;
  int saves_left = 0;
  int saves = 0;
  std::function<std::string(const std::string& current, int save)> edit;
  std::string last_saved;
};
Editor g_editor;

void editor_saves(const fs::path& replaced) {
  if (replaced.filename() != g_editor.file || g_editor.saves_left == 0) return;
  if (g_editor.saves_left > 0) --g_editor.saves_left;
  ++g_editor.saves;
  g_editor.last_saved = g_editor.edit(read_whole_file(replaced), g_editor.saves);
  const fs::path temp = replaced.parent_path() / (".editor-" + replaced.filename().string());
  std::ofstream(temp, std::ios::binary) << g_editor.last_saved;
  fs::rename(temp, replaced);
}

// A valid library with the editor's mark in its settings.
std::string marked_library(const std::string& current, int save) {
  Json library = Json::parse(current);
  library["settings"]["editor_mark"] = save;
  return library.dump(2);
}

const std::string kImportFile = "import.json";
const std::string kImportedChatFocus = R"({"enabled":true,"voice_auto_focus":false,"apps":{}})";

// One changing command run in this process, and what its change leaves in the library once it is made.
struct Writer {
  const char* name;
  std::function<CliResult(const fs::path& dir, const fs::path& root)> run;
  std::function<void(const Json& library)> check_change;
  bool writes_chat_focus = false;
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> all = {
      {"remotes use",
       [](const fs::path& dir, const fs::path&) { return use_remote(dir, false, "bt-remote"); },
       [](const Json& library) { EXPECT_EQ(library["active"], "bt-remote"); }},
      {"keys set",
       [](const fs::path& dir, const fs::path&) {
         auto action = parse_action_arg(R"({"kind":"shortcut","keys":["cmd","s"]})");
         EXPECT_TRUE(action);
         return set_key_action(dir, false, *action, "A", Gesture::kTap);
       },
       [](const Json& library) {
         EXPECT_EQ(library["remotes"][0]["profiles"][0]["buttons"][0]["action"],
                   (Json{{"kind", "shortcut"}, {"keys", {"cmd", "s"}}}));
       }},
      {"import-backup restoring chat-focus settings",
       [](const fs::path& dir, const fs::path& root) -> CliResult {
         auto document = read_import_document(root / kImportFile, false);
         if (!document) return std::unexpected(document.error());
         return import_backup_file(dir, false, *document);
       },
       [](const Json& library) {
         ASSERT_EQ(library["remotes"].size(), 3u);
         EXPECT_EQ(library["remotes"][2]["id"], "imported");
       },
       true},
  };
  return all;
}

class OutsideEdit : public CliProgramTest {
 protected:
  void SetUp() override {
    CliProgramTest::SetUp();
    std::ofstream(root_ / kImportFile, std::ios::binary)
        << R"({"format":"zentravox.backup.v1","scope":"library","remotes":[{"id":"imported","name":"导入",)"
           R"("connections":[{"transport":"USB","vendor":1,"product":2}],)"
           R"("profiles":[{"id":"p","name":"P","buttons":[]}]}],"chat_focus":)"
        << kImportedChatFocus << "}";
  }
  void TearDown() override {
    set_replace_seam(nullptr);
    set_commit_fault_hook(nullptr);
    CliProgramTest::TearDown();
  }

  void start_editor(const std::string& file, int saves,
                    std::function<std::string(const std::string&, int)> edit = marked_library) {
    g_editor = Editor{file, saves, 0, std::move(edit), {}};
    set_replace_seam(editor_saves);
  }
  void fresh_files() {
    install("library.json", "remotes.json");
    write("chat-focus.json", R"({"enabled":false,"voice_auto_focus":true,"apps":{}})");
  }
  bool leftovers() const {
    for (const auto& [name, bytes] : snapshot()) {
      if (name.find(".tmp-") != std::string::npos || name.ends_with(".pending") ||
          name == ".zentravox-commit.journal")
        return true;
    }
    return false;
  }
};

TEST_F(OutsideEdit, AChangeIsMadeAgainOnWhatAnEditorSavedMeanwhile) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    fresh_files();
    start_editor("remotes.json", 1);
    const CliResult result = writer.run(dir_, root_);
    set_replace_seam(nullptr);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(g_editor.saves, 1);
    const Json library = Json::parse(read("remotes.json"));
    EXPECT_EQ(library["settings"]["editor_mark"], 1) << "the editor's save was written over";
    writer.check_change(library);
    if (writer.writes_chat_focus) {
      EXPECT_EQ(Json::parse(read("chat-focus.json")), Json::parse(kImportedChatFocus));
    }
    EXPECT_FALSE(leftovers());
  }
}

TEST_F(OutsideEdit, AFileThatKeepsChangingRefusesTheChangeAndKeepsTheEditorsBytes) {
  for (const Writer& writer : writers()) {
    SCOPED_TRACE(writer.name);
    fresh_files();
    const std::string chat_focus_before = read("chat-focus.json");
    start_editor("remotes.json", -1);
    const CliResult result = writer.run(dir_, root_);
    set_replace_seam(nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, 4);
    EXPECT_EQ(result.error().message, cli_text::kKeptChanging);
    EXPECT_EQ(result.error().hint, cli_text::kKeptChangingHint);
    EXPECT_GT(g_editor.saves, 1) << "the change was not made again";
    EXPECT_EQ(read("remotes.json"), g_editor.last_saved);
    EXPECT_EQ(read("chat-focus.json"), chat_focus_before);
    EXPECT_FALSE(leftovers());
  }
}

// The second file of a two-file commit: what the editor saved there is what the change is made on again,
// so a settings file it left damaged is refused by the import's own guard rather than overwritten.
TEST_F(OutsideEdit, AnImportSeesTheChatFocusFileAnEditorSavedMeanwhile) {
  const Writer& import = writers().back();
  struct Case {
    const char* name;
    std::string saved;
    bool imported;
  };
  const Case cases[] = {
      {"valid settings", R"({"enabled":true,"voice_auto_focus":true,"apps":{}})", true},
      {"damaged settings", R"({"enabled":tr)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_files();
    const std::string library_before = read("remotes.json");
    start_editor("chat-focus.json", 1, [&](const std::string&, int) { return c.saved; });
    const CliResult result = import.run(dir_, root_);
    set_replace_seam(nullptr);
    EXPECT_EQ(g_editor.saves, 1);
    if (c.imported) {
      ASSERT_TRUE(result) << result.error().message;
      import.check_change(Json::parse(read("remotes.json")));
      EXPECT_EQ(Json::parse(read("chat-focus.json")), Json::parse(kImportedChatFocus));
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, 4);
      EXPECT_TRUE(result.error().message.starts_with(cli_text::kExistingChatFocusCorrupt))
          << result.error().message;
      EXPECT_EQ(read("remotes.json"), library_before);
      EXPECT_EQ(read("chat-focus.json"), c.saved);
    }
    EXPECT_FALSE(leftovers());
  }
}

// When the editor's save stops a two-file commit and putting the old library back fails too, the new
// library stays on disk: making the change again on it would import the remotes a second time.
TEST_F(OutsideEdit, AChangeLeftOnDiskByAFailedRollbackIsNotMadeTwice) {
  const Writer& import = writers().back();
  fresh_files();
  start_editor("chat-focus.json", 1, [](const std::string&, int) {
    return R"({"enabled":true,"voice_auto_focus":true,"apps":{}})";
  });
  set_commit_fault_hook([](CommitStep step) {
    return step == CommitStep::RollbackRemotes ? CommitFault::Fail : CommitFault::None;
  });
  const CliResult result = import.run(dir_, root_);
  set_commit_fault_hook(nullptr);
  set_replace_seam(nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, 5);
  EXPECT_TRUE(result.error().message.starts_with(cli_text::kSaveFailed)) << result.error().message;
  import.check_change(Json::parse(read("remotes.json")));
  EXPECT_EQ(read("chat-focus.json"), g_editor.last_saved);
}

}  // namespace
}  // namespace zx::testing
