#include "gtk/file_refusal.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "engine/engine_state.hpp"
#include "shell/headless_shell.hpp"
#include "shell/live_runtime.hpp"
#include "store/store_test_support.hpp"
#include "support/fake_backend.hpp"
#include "support/test_phone_server.hpp"
#include "ui_language/ui_language.hpp"

namespace zx {
namespace {

// What the chooser says of each file it refuses, in both languages of the page: a plain sentence, never the
// system's English text with its error number.
TEST(FileRefusal, SaysWhyAFileCannotBeUsedInThePagesLanguage) {
  test::ScratchDir dir;
  const std::string file = (dir.path() / "photo.png").string();
  std::ofstream(file) << "png";
  const std::string pipe = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string chinese;
    std::string english;
  };
  const std::vector<Case> cases = {
      {(dir.path() / "gone.png").string(), "找不到这个文件，它可能已被移动、改名或删除。",
       "This file does not exist. It may have been moved, renamed or deleted."},
      {file + "/inside.png", "找不到这个文件，它可能已被移动、改名或删除。",
       "This file does not exist. It may have been moved, renamed or deleted."},
      {dir.path().string(), "这是一个文件夹，请选择其中的文件。",
       "This is a folder. Choose a file inside it."},
      // A named pipe has no writer: the chooser must not wait for one.
      {pipe, "这不是普通文件，无法读取。", "This is not a regular file and cannot be read."},
      {"/dev/null", "这不是普通文件，无法读取。", "This is not a regular file and cannot be read."},
  };
  for (const Case& c : cases) {
    const auto refusal = file_refusal(c.path);
    ASSERT_TRUE(refusal.has_value()) << c.path;
    EXPECT_EQ(refusal_text(*refusal, false), c.chinese) << c.path;
    EXPECT_EQ(refusal_text(*refusal, true), c.english) << c.path;
  }
  EXPECT_FALSE(file_refusal(file).has_value());
}

// This machine's tests run as root, which reads every file: the errors that permissions and other faults
// give are told from their numbers.
TEST(FileRefusal, ErrorNumbersBecomeSentences) {
  struct Case {
    int error;
    std::string chinese;
    std::string english;
  };
  const std::vector<Case> cases = {
      {EACCES, "没有读取这个文件的权限。", "You have no permission to read this file."},
      {EPERM, "没有读取这个文件的权限。", "You have no permission to read this file."},
      {ENOENT, "找不到这个文件，它可能已被移动、改名或删除。",
       "This file does not exist. It may have been moved, renamed or deleted."},
      {ENXIO, "这不是普通文件，无法读取。", "This is not a regular file and cannot be read."},
      {EIO, "无法读取这个文件。", "This file cannot be read."},
      {ELOOP, "无法读取这个文件。", "This file cannot be read."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal_text(refusal_for_errno(c.error), false), c.chinese) << c.error;
    EXPECT_EQ(refusal_text(refusal_for_errno(c.error), true), c.english) << c.error;
  }
}

// The language is the one the page last told the program; before it has, the system's.
TEST(FileRefusal, FollowsTheLanguageThePageTold) {
  HeadlessShell shell;
  EXPECT_EQ(page_language_english(shell), detect_system_language());
  auto runtime = make_live_runtime(EngineState{}, std::make_shared<testing::FakeBackend>(),
                                   testing::recording_phone_server("phone-remote.json"), system_clock());
  shell.manage(runtime);
  EXPECT_EQ(page_language_english(shell), detect_system_language());
  runtime->ui_locale.store(ui_locale_value("zh-CN"));
  EXPECT_FALSE(page_language_english(shell));
  runtime->ui_locale.store(ui_locale_value("en"));
  EXPECT_TRUE(page_language_english(shell));
}

}  // namespace
}  // namespace zx
