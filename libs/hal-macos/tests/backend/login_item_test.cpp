/*
 * Tests the LaunchAgent property list the backend writes to start the program at login with
 * --start-hidden. It covers writing and removing the file, reading whether it is enabled, and
 * refreshing an existing file so its ProgramArguments gain the switch. The fixture points the
 * workspace's home and executable at paths under the temporary root. plistutil and Python's
 * plistlib then check that the written XML parses. Other cases cover paths XML cannot hold, a link
 * at the agent's path, a missing home or executable, and files refresh must leave alone.
 */
#include "backend/login_item.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mac_backend_fixture.hpp"
#include "process/process_runner.hpp"

namespace zx::testing {
namespace {

// The path holds &, an apostrophe, < and > so the written XML must escape characters. The expected
// output below shows &, < and > escaped and the apostrophe kept.
constexpr std::string_view kProgram =
    "/Applications/Tom & Jerry's <Apps>/Zentravox.app/Contents/MacOS/Zentravox";

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary so line endings are compared byte for byte; a missing file
  // yields an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LoginItemTest : public MacBackendTest {
 protected:
  // Every test starts with a home and an executable set, so both the agent's path and the program
  // path are known.
  LoginItemTest() {
    workspace->set_home_directory(home.string());
    workspace->set_executable_path(std::string(kProgram));
  }
  void write_agent(const std::string& text) {
    std::filesystem::create_directories(agent.parent_path());
    std::ofstream(agent, std::ios::binary) << text;
  }

  const std::filesystem::path home = stubs.root() / "home";
  const std::filesystem::path agent = home / "Library/LaunchAgents/org.zentravox.desktop.plist";
};

TEST_F(LoginItemTest, WritesTheGoldenFileThatPropertyListReadersAccept) {
  EXPECT_FALSE(backend->login_item_enabled());
  ASSERT_TRUE(backend->write_login_item(true).has_value());
  EXPECT_TRUE(backend->login_item_enabled());
  // Compared byte for byte with the golden file in the tests' fixtures folder.
  EXPECT_EQ(read(agent), read(std::filesystem::path(ZX_TEST_DIR) / "../fixtures/backend/login_item.plist"));

  // Through the binary form and back: plistutil parsed every element.
  const std::string binary = (stubs.root() / "agent.bin").string();
  // Converting to binary and back makes plistutil reparse every element. The searches then pin the
  // label, the escaped program path followed by the switch, and RunAtLoad.
  auto to_binary = run_process("/usr/bin/plistutil", {"-i", agent.string(), "-f", "bin", "-o", binary});
  ASSERT_TRUE(to_binary && to_binary->succeeded());
  auto back = run_process("/usr/bin/plistutil", {"-i", binary, "-f", "xml"});
  ASSERT_TRUE(back && back->succeeded());
  const std::string& xml = back->stdout_bytes;
  EXPECT_NE(xml.find("<key>Label</key>\n\t<string>org.zentravox.desktop</string>"), std::string::npos) << xml;
  EXPECT_NE(
      xml.find("<string>/Applications/Tom &amp; Jerry's &lt;Apps&gt;/Zentravox.app/Contents/MacOS/Zentravox"
               "</string>\n\t\t<string>--start-hidden</string>\n\t</array>"),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<key>RunAtLoad</key>\n\t<true/>"), std::string::npos) << xml;

  const std::string script =
      "import plistlib,sys\n"
      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
      "assert d['Label']=='org.zentravox.desktop', d\n"
      "assert d['ProgramArguments']==[sys.argv[2],'--start-hidden'], d\n"
      "assert d['RunAtLoad'] is True, d\n";
  // plistlib reads the file independently and compares the unescaped program path with kProgram
  // itself.
  auto python = run_process("/usr/bin/python3", {"-c", script, agent.string(), std::string(kProgram)});
  ASSERT_TRUE(python.has_value());
  EXPECT_TRUE(python->succeeded()) << python->stderr_bytes;
}

// XML 1.0 cannot hold U+0001..U+001F other than tab, line feed and carriage return, and a carriage return
// reads back as a line feed: a program path with one of those would give a LaunchAgent that runs nothing.
TEST_F(LoginItemTest, AProgramPathThatCannotBeWrittenIsRefused) {
  // Each control character is refused before anything is written, so no agent file appears and the
  // item stays off.
  for (const std::string bad : {"\x01", "\x08", "\x0b", "\x1f", "\r"}) {
    SCOPED_TRACE(static_cast<int>(bad[0]));
    workspace->set_executable_path("/Applications/Zen" + bad + "travox.app/Contents/MacOS/Zentravox");
    EXPECT_EQ(backend->write_login_item(true).error(),
              "程序路径含有无法写入登录项的控制字符，请把 Zentravox 移到名称普通的文件夹后重试");
    EXPECT_FALSE(std::filesystem::exists(agent));
    EXPECT_FALSE(backend->login_item_enabled());
  }
  // Tab and line feed are written and read back unchanged.
  const std::string odd = "/Applications/Zen\ttra\nvox.app/Contents/MacOS/Zentravox";
  workspace->set_executable_path(odd);
  ASSERT_TRUE(backend->write_login_item(true).has_value());
  const std::string script =
      "import plistlib,sys\n"
      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
      "assert d['ProgramArguments']==[sys.argv[2],'--start-hidden'], d\n";
  auto python = run_process("/usr/bin/python3", {"-c", script, agent.string(), odd});
  ASSERT_TRUE(python.has_value());
  EXPECT_TRUE(python->succeeded()) << python->stderr_bytes;
}

TEST_F(LoginItemTest, DisableRemovesAndMissingFileIsFine) {
  // Switching off with no file present succeeds, and switching off after switching on removes the
  // file.
  ASSERT_TRUE(backend->write_login_item(false).has_value());
  ASSERT_TRUE(backend->write_login_item(true).has_value());
  ASSERT_TRUE(backend->write_login_item(false).has_value());
  EXPECT_FALSE(std::filesystem::exists(agent));
  EXPECT_FALSE(backend->login_item_enabled());
}

TEST_F(LoginItemTest, WithoutHomeOrExecutablePath) {
  workspace->set_executable_path(std::nullopt);
  // With no executable path, the program path falls back to the default bundle location under
  // /Applications.
  ASSERT_TRUE(backend->write_login_item(true).has_value());
  EXPECT_NE(read(agent).find("<string>/Applications/Zentravox.app/Contents/MacOS/Zentravox</string>"),
            std::string::npos);
  workspace->set_home_directory(std::nullopt);
  // Without a home, switching on and off both fail with the same error, while refresh reports
  // false rather than an error.
  EXPECT_EQ(backend->write_login_item(true).error(), "无法定位用户目录");
  EXPECT_EQ(backend->write_login_item(false).error(), "无法定位用户目录");
  EXPECT_FALSE(backend->login_item_enabled());
  EXPECT_EQ(backend->refresh_login_item(), BackendResult<bool>(false));
}

TEST_F(LoginItemTest, RefreshAddsTheSwitchOnceInTheFilesOwnLayout) {
  struct Case {
    std::string name;
    std::string before;
    std::string after;
  };
  // Refresh appends --start-hidden after the last string, copying that line's indentation. When
  // the closing tag shares the last element's line, it moves onto a line of its own. The added
  // line feeds are plain \n even in a file that uses \r\n.
  const std::vector<Case> cases = {
      {"one per line",
       "<dict>\n<key>ProgramArguments</key>\n<array>\n\t\t<string>/A &amp; "
       "B/x</string>\n\t</array>\n</dict>\n",
       "<dict>\n<key>ProgramArguments</key>\n<array>\n\t\t<string>/A &amp; "
       "B/x</string>\n\t\t<string>--start-hidden</"
       "string>\n\t</array>\n</dict>\n"},
      {"one line", "<key>ProgramArguments</key><array><string>/x</string></array>",
       "<key>ProgramArguments</key><array><string>/x</string><string>--start-hidden</string></array>"},
      {"closing tag on the last element's line",
       "<key>ProgramArguments</key>\r\n<array>\r\n  <string>/x</string></array>",
       "<key>ProgramArguments</key>\r\n<array>\r\n  <string>/x</string>\n  "
       "<string>--start-hidden</string>\n</array>"},
  };
  for (const Case& c : cases) {
    write_agent(c.before);
    auto first = backend->refresh_login_item();
    ASSERT_TRUE(first.has_value()) << c.name;
    EXPECT_TRUE(*first) << c.name;
    EXPECT_EQ(read(agent), c.after) << c.name;
    EXPECT_EQ(backend->refresh_login_item(), BackendResult<bool>(false))
        << c.name;  // a second changes nothing
    EXPECT_EQ(read(agent), c.after) << c.name;
  }
}

// The LaunchAgent is the program's own file: a link found at its path is replaced by the new file, and
// the file the link names is left as it was, whether the login item is switched on or refreshed.
TEST_F(LoginItemTest, ALinkAtTheAgentsPathIsReplacedNotWrittenThrough) {
  const std::string theirs = "<key>ProgramArguments</key><array><string>/x</string></array>";
  const std::filesystem::path elsewhere = home / "elsewhere.plist";
  struct Case {
    const char* name;
    bool refresh;
  };
  // Both paths run: switching on and refreshing must each replace the link with a regular file.
  for (const Case& c : {Case{"switched on", false}, Case{"refreshed", true}}) {
    SCOPED_TRACE(c.name);
    // Removing first clears the file left by the previous case; remove on a missing path just
    // returns false.
    std::filesystem::remove(agent);
    std::filesystem::create_directories(agent.parent_path());
    std::ofstream(elsewhere, std::ios::binary) << theirs;
    std::filesystem::create_symlink(elsewhere, agent);
    if (c.refresh) {
      ASSERT_TRUE(backend->refresh_login_item().has_value());
    } else {
      ASSERT_TRUE(backend->write_login_item(true).has_value());
    }
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(agent)));
    EXPECT_NE(read(agent).find("--start-hidden"), std::string::npos);
    EXPECT_EQ(read(elsewhere), theirs);
  }
}

TEST_F(LoginItemTest, RefreshLeavesOddFilesAlone) {
  // Files refresh must not touch: an empty argument array, a missing ProgramArguments key, an
  // unclosed string or array, the switch already present, a byte that is not UTF-8, and an empty
  // file.
  const std::vector<std::string> files = {
      "<key>ProgramArguments</key><array></array>",
      "<key>ProgramArguments</key>\n<array>\n</array>\n",
      "<key>Program</key><array><string>/x</string></array>",
      "<key>ProgramArguments</key><array><string>/x</array>",
      "<key>ProgramArguments</key><array><string>/x</string>",
      "<key>ProgramArguments</key><array><string>--start-hidden</string></array>",
      "<key>ProgramArguments</key><array><string>/x\xff</string></array>",
      "",
  };
  for (const std::string& f : files) {
    write_agent(f);
    EXPECT_EQ(backend->refresh_login_item(), BackendResult<bool>(false)) << f;
    EXPECT_EQ(read(agent), f);
  }
  std::filesystem::remove(agent);
  // A missing agent file is not an error; refresh reports false.
  EXPECT_EQ(backend->refresh_login_item(), BackendResult<bool>(false));
}

TEST_F(LoginItemTest, RefreshComparesUnescapedValues) {
  // Both strings would read as --start-hidden if numeric references were decoded. Refresh compares
  // without decoding them, so neither matches and the switch is added.
  write_agent(
      "<key>ProgramArguments</key><array><string>&#45;-start-hidden</string><string>--start&#45;hidden"
      "</string></array>");
  EXPECT_EQ(backend->refresh_login_item(), BackendResult<bool>(true));  // numeric references are not decoded
  write_agent("<key>ProgramArguments</key><array><string>/x</string><string>--start-hidden</string></array>");
  EXPECT_EQ(backend->refresh_login_item(), BackendResult<bool>(false));
}

}  // namespace
}  // namespace zx::testing
