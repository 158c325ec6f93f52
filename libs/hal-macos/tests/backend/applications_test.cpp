/*
 * Tests the macOS applications backend through the MacBackendTest fixture. Tool stubs installed by
 * path record each call's argv, a fake workspace sets the frontmost bundle id, and a fake event
 * source records posted key events. The tests cover reducing osascript errors, the exact script
 * text and arguments sent, guarding arguments, opening apps and files, window commands, path
 * choosing and running or listing shortcuts. When a tool is started without being waited for, the
 * tests use wait_for_calls before reading its record.
 */
#include "backend/applications.hpp"

#include <gtest/gtest.h>

#include "backend/apple_script.hpp"
#include "mac_backend_fixture.hpp"

namespace zx::testing {
namespace {

class ApplicationsTest : public MacBackendTest {
 protected:
  // A folder standing for an application bundle.
  std::string make_app(const std::string& name) {
    // The folder lies under the stubs root, so it is absolute and exists, which opening requires
    // (see OnlyExistingAbsolutePathsAreOpened).
    const auto path = stubs.root() / "apps" / name;
    std::filesystem::create_directories(path);
    return path.string();
  }
};

// The message is the text after the last "execution error: ", minus one trailing " (-N)", so the
// nested case gives "c (-1)". Empty text, blank text and codes -1719 and -25211 give a fixed
// accessibility-permission message, and -1743 gives the automation one. Text with no marker is
// only trimmed, and invalid bytes become U+FFFD.
TEST(OsascriptError, ReducesToTheUsersSentence) {
  struct Case {
    std::string stderr_text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"0:90: execution error: 没有可关闭的窗口 (-2700)\n", "没有可关闭的窗口"},
      {"", "系统操作未成功，请确认已开启辅助功能权限"},
      {" \r\n", "系统操作未成功，请确认已开启辅助功能权限"},
      {"execution error: x (-1719)", "系统操作未成功，请确认已开启辅助功能权限"},
      {"0:1: execution error: y (-25211)", "系统操作未成功，请确认已开启辅助功能权限"},
      {"execution error: Not authorized to send Apple events to System Events. (-1743)",
       "系统操作未成功，请在「隐私与安全性 → 自动化」里允许本软件控制 System Events"},
      {"execution error: Finder got an error: Can’t get window 1. (-1728)",
       "Finder got an error: Can’t get window 1."},
      {"  plain failure text  ", "plain failure text"},
      {"a execution error: b execution error: c (-1) (-2)", "c (-1)"},
      {"execution error: bad \xff bytes (-5)\r\n", "bad \xEF\xBF\xBD bytes"},
      {"ends with a paren (no number)", "ends with a paren (no number)"},
  };
  for (const Case& c : cases) EXPECT_EQ(reduce_osascript_error(c.stderr_text), c.message) << c.stderr_text;
}

TEST_F(ApplicationsTest, ScriptsReachOsascriptByteForByteAsOneArgument) {
  stubs.install("/usr/bin/osascript", StubAnswer().with_stdout(""));
  workspace->set_frontmost_bundle_id("com.apple.Safari");
  // plutil answers in lower case while the frontmost id is "com.apple.Safari", yet the hide script
  // runs: the app still counts as being in front.
  stubs.install("/usr/bin/plutil", StubAnswer().with_stdout("com.apple.safari\n"));
  const std::string app = make_app("Safari.app");
  ASSERT_TRUE(backend->show_or_hide_app(app).has_value());
  ASSERT_TRUE(backend->window_command(WindowCommand::Minimize).has_value());
  ASSERT_TRUE(backend->window_command(WindowCommand::Close).has_value());
  ASSERT_TRUE(backend->choose_path("file").has_value());
  ASSERT_TRUE(backend->choose_path("folder").has_value());
  ASSERT_TRUE(backend->choose_path("app").has_value());
  const auto calls = stubs.calls("/usr/bin/osascript");
  ASSERT_EQ(calls.size(), 6u);
  // The lengths pin each script constant, so any edit to a script fails here.
  const std::vector<std::pair<std::string_view, std::size_t>> expected = {
      {kHideAppScript, 157},    {kMinimizeWindowScript, 255}, {kCloseWindowScript, 428},
      {kChooseFileScript, 113}, {kChooseFolderScript, 118},   {kChooseAppScript, 206}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    ASSERT_GE(calls[i].argv.size(), 2u);
    EXPECT_EQ(calls[i].argv[0], "-e");
    EXPECT_EQ(calls[i].argv[1], expected[i].first);
    EXPECT_EQ(calls[i].argv[1].size(), expected[i].second);
  }
  // The hide script gets the bundle id as its argument; no other script gets one.
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-e", std::string(kHideAppScript), "com.apple.safari"}));
  // Only the hide script takes an extra argument.
  for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_EQ(calls[i].argv.size(), 2u);
  // plutil was asked for the identifier of that bundle.
  const auto plutil = stubs.calls("/usr/bin/plutil");
  ASSERT_EQ(plutil.size(), 1u);
  EXPECT_EQ(plutil[0].argv, (std::vector<std::string>{"-extract", "CFBundleIdentifier", "raw", "-o", "-",
                                                      app + "/Contents/Info.plist"}));
}

// A failing osascript's stderr becomes the error. With no osascript installed at all, the error
// starts with a fixed prefix.
TEST_F(ApplicationsTest, OsascriptFailuresAndMissingTool) {
  stubs.install("/usr/bin/osascript",
                StubAnswer().with_stderr("0:90: execution error: 没有可收起的窗口 (-2700)").with_status(1));
  EXPECT_EQ(backend->window_command(WindowCommand::Minimize).error(), "没有可收起的窗口");
  ToolStubs empty;
  const auto bare = backend_with_tools(empty);
  EXPECT_TRUE(bare->window_command(WindowCommand::Close).error().starts_with("无法执行系统自动化指令："));
}

// After the script, osascript still reads words starting with "-" as its own options; a bundle identifier
// comes from the application's files, so one that looks like an option is refused.
TEST_F(ApplicationsTest, AnIdentifierThatLooksLikeAnOptionNeverReachesOsascript) {
  stubs.install("/usr/bin/osascript", StubAnswer().with_stdout(""));
  stubs.install("/usr/bin/plutil", StubAnswer().with_stdout("-lJavaScript\n"));
  // The odd id is also frontmost, so the hide path is taken; the refusal comes before any
  // osascript call.
  workspace->set_frontmost_bundle_id("-lJavaScript");
  const std::string app = make_app("Odd.app");
  EXPECT_EQ(backend->show_or_hide_app(app).error(), "系统自动化指令的参数不能以“-”开头：-lJavaScript");
  EXPECT_TRUE(stubs.calls("/usr/bin/osascript").empty());
}

// The first call has no identifier because plutil fails; in the second the identifier differs from
// the frontmost one. Both end in "open -a".
TEST_F(ApplicationsTest, AppNotInFrontOrWithoutIdentifierIsOpened) {
  stubs.install("/usr/bin/open");
  stubs.install("/usr/bin/plutil", StubAnswer().with_status(1));  // no readable Info.plist
  workspace->set_frontmost_bundle_id("com.apple.Safari");
  const std::string app = make_app("Safari.app");
  ASSERT_TRUE(backend->show_or_hide_app(app).has_value());
  stubs.install("/usr/bin/plutil", StubAnswer().with_stdout("com.apple.Notes"));
  ASSERT_TRUE(backend->show_or_hide_app(app).has_value());
  // open is started without being waited for, so the record is polled.
  const auto calls = stubs.wait_for_calls("/usr/bin/open", 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-a", app}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{"-a", app}));
}

TEST_F(ApplicationsTest, OnlyExistingAbsolutePathsAreOpened) {
  stubs.install("/usr/bin/open");
  stubs.install("/usr/bin/plutil", StubAnswer().with_status(1));
  // Option-like, relative, empty and nonexistent paths are refused by both methods without running
  // open.
  for (const std::string bad : {"-a", "--help", "relative/App.app", "", "/no/such/App.app"}) {
    EXPECT_EQ(backend->show_or_hide_app(bad).error(), "找不到应用：" + bad);
    EXPECT_EQ(backend->open_target(bad, std::nullopt).error(), "找不到文件：" + bad);
  }
  const std::string folder = make_app("Docs");
  // open is not waited for: each call is awaited before the next, so the record keeps the call order.
  ASSERT_TRUE(backend->open_target(folder, std::string("TextEdit")).has_value());
  ASSERT_EQ(stubs.wait_for_calls("/usr/bin/open", 1).size(), 1u);
  ASSERT_TRUE(backend->open_target(folder, std::nullopt).has_value());
  const auto calls = stubs.wait_for_calls("/usr/bin/open", 2);
  ASSERT_EQ(calls.size(), 2u);
  // With an app name, open gets "-a name path"; without one, only the path.
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"-a", "TextEdit", folder}));
  EXPECT_EQ(calls[1].argv, (std::vector<std::string>{folder}));
}

TEST_F(ApplicationsTest, WindowCommandsRefuseWhileThisProgramIsInFront) {
  stubs.install("/usr/bin/osascript");
  // The id is trimmed before being compared with this program's own id.
  workspace->set_frontmost_bundle_id(" org.zentravox.desktop\n");
  // Every command value, 9 included, is refused; neither osascript nor key events are used.
  for (const int command : {0, 1, 2, 9}) {
    EXPECT_EQ(backend->window_command(static_cast<WindowCommand>(command)).error(),
              "当前前台是本软件；请切到要操作的应用后再按遥控器");
  }
  EXPECT_TRUE(stubs.calls("/usr/bin/osascript").empty());
  EXPECT_TRUE(events->posted().empty());

  workspace->set_frontmost_bundle_id("com.apple.TextEdit");
  // Quitting goes out as two posted key events, not through osascript.
  ASSERT_TRUE(backend->window_command(static_cast<WindowCommand>(9)).has_value());  // any other value quits
  const auto list = events->posted();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].event.key_code, 12);
  EXPECT_EQ(list[0].event.flags, 0x100008u);
}

// The fixture starts with no frontmost id. Blank ids give nullopt, and others are trimmed with
// invalid bytes replaced by U+FFFD.
TEST_F(ApplicationsTest, FrontmostBundleIdIsDecodedAndTrimmed) {
  EXPECT_EQ(backend->frontmost_bundle_id(), std::nullopt);
  workspace->set_frontmost_bundle_id(std::nullopt);
  EXPECT_EQ(backend->frontmost_bundle_id(), std::nullopt);
  workspace->set_frontmost_bundle_id("  ");
  EXPECT_EQ(backend->frontmost_bundle_id(), std::nullopt);
  workspace->set_frontmost_bundle_id(" com.x\xff \n");
  EXPECT_EQ(backend->frontmost_bundle_id(), "com.x\xEF\xBF\xBD");
}

// Trailing newlines and slashes are dropped, but the root stays "/". Empty output gives success
// with nullopt rather than an error.
TEST_F(ApplicationsTest, ChoosePathOutputs) {
  struct Case {
    std::string output;
    std::optional<std::string> path;
  };
  for (const Case& c : std::vector<Case>{{"/Users/me/Documents/\n", "/Users/me/Documents"},
                                         {"/Users/me/a.txt", "/Users/me/a.txt"},
                                         {"/Applications/Safari.app//", "/Applications/Safari.app"},
                                         {"/", "/"},
                                         {"//", "/"},
                                         {"\n", std::nullopt},
                                         {"", std::nullopt}}) {
    stubs.install("/usr/bin/osascript", StubAnswer().with_stdout(c.output));
    auto chosen = backend->choose_path("folder");
    ASSERT_TRUE(chosen.has_value()) << c.output;
    EXPECT_EQ(*chosen, c.path) << c.output;
  }
}

// Names over 120 characters, with control characters, blank, empty or starting with "-" are
// refused before the tool is started.
TEST_F(ApplicationsTest, ShortcutNamesBreakingTheLimitsStartNothing) {
  stubs.install("/usr/bin/shortcuts");
  for (const std::string& bad : {std::string(121, 'x'), std::string("a\tb"), std::string("   "),
                                 std::string(""), std::string("-x"), std::string("--help")}) {
    EXPECT_EQ(backend->run_shortcut(bad).error(), "invalid shortcut name") << bad;
  }
  EXPECT_EQ(stubs.started("/usr/bin/shortcuts"), 0u);
}

// The stub holds the process open. run_shortcut returns success while it is still running, so the
// later stderr and status 3 never become an error.
TEST_F(ApplicationsTest, ShortcutStillRunningSucceedsAtOnce) {
  stubs.install("/usr/bin/shortcuts",
                StubAnswer().with_stderr(std::string(100000, 'e')).with_status(3).holding());
  ASSERT_TRUE(backend->run_shortcut(" Morning  ").has_value());
  stubs.release("/usr/bin/shortcuts");
  const auto calls = stubs.wait_for_calls("/usr/bin/shortcuts", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"run", " Morning  "}));  // the name unchanged
}

// The waiter passed in blocks until the child ends, so the outcome is judged after exit. Status 0
// succeeds; otherwise trimmed stderr, when present, replaces the exit code in the message.
TEST_F(ApplicationsTest, FinishedShortcutOutcomes) {
  struct Case {
    StubAnswer answer;
    std::optional<std::string> error;
  };
  const std::vector<Case> cases = {
      {StubAnswer().with_status(0), std::nullopt},
      {StubAnswer().with_status(3), "shortcuts runner failed: 快捷指令「X」运行失败（退出码 3）"},
      {StubAnswer().with_stderr(" 找不到快捷指令 \r\n").with_status(1),
       "shortcuts runner failed: 快捷指令「X」运行失败：找不到快捷指令"},
  };
  for (const Case& c : cases) {
    ToolStubs tools;
    tools.install("/usr/bin/shortcuts", c.answer);
    const ToolRoot root(tools.root());
    // A fresh ToolRoot per case gives each case its own stubbed tool, while the other ports come
    // from the fixture.
    const MacPorts ports{*events, *accessibility, *workspace,       *audio, clock,
                         keys,    clicks,         scroll_direction, root};
    auto r = run_shortcut(ports, "X", [](const ObservedChild& child) { child.wait_until_ended(); });
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

// A signal end names the signal number and its name, but any stderr text takes the place of that
// description.
TEST(ShortcutFailureText, SignalEndsAreDescribed) {
  EXPECT_EQ(shortcut_failure_text("X", {.exited = false, .status = 9}, ""),
            "快捷指令「X」运行失败（signal: 9 (SIGKILL)）");
  EXPECT_EQ(shortcut_failure_text("X", {.exited = false, .status = 9}, "boom"),
            "快捷指令「X」运行失败：boom");
}

// With no shortcuts tool, running fails with the runner prefix and listing is empty. The list
// output is split into lines and trimmed, blank lines and repeated names are dropped, and the
// first order is kept.
TEST_F(ApplicationsTest, MissingShortcutsToolAndListing) {
  auto r = backend->run_shortcut("X");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("shortcuts runner failed: ")) << r.error();
  EXPECT_TRUE(backend->shortcut_names().empty());
  stubs.install("/usr/bin/shortcuts", StubAnswer().with_stdout("A\nB\r\n\n  A  \nC"));
  EXPECT_EQ(backend->shortcut_names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(stubs.calls("/usr/bin/shortcuts").back().argv, (std::vector<std::string>{"list"}));
}

}  // namespace
}  // namespace zx::testing
