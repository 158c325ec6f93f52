/*
 * Tests list_shortcut_names against a throwaway shell script that stands in for the tool. The
 * script records its arguments and prints scripted output. Names are trimmed, blank lines are
 * dropped and repeats keep their first position. Invalid UTF-8 is replaced, and a failing or
 * missing tool gives an empty list. decode_utf8_lossy is checked on its own at the end.
 */
#include "backend/shortcut_names.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "backend/tool_output.hpp"

namespace {

namespace fs = std::filesystem;

// A stand-in for the Shortcuts tool: a script in a fresh folder that records its arguments and prints
// the given output.
class FakeShortcutsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name go into the folder name, so parallel runs and separate tests
    // never share files.
    dir_ = fs::temp_directory_path() / ("zx-shortcuts-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // output_printf is pasted inside single quotes as a printf format, so "\\n" in C++ becomes \n
  // for printf. A single quote inside it would break the script.
  std::string write_tool(const std::string& output_printf, int exit_code) {
    const fs::path tool = dir_ / "shortcuts";
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "printf '%s\\n' \"$@\" > '" << (dir_ / "args").string() << "'\n"
                        << "printf '" << output_printf << "'\n"
                        << "exit " << exit_code << "\n";
    // owner_all includes the execute bit, which the tool needs to run.
    fs::permissions(tool, fs::perms::owner_all);
    return tool.string();
  }
  std::string recorded_args() {
    std::ifstream in(dir_ / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
};

TEST_F(FakeShortcutsTool, ListsTrimmedDistinctNamesInToolOrder) {
  // Trace: "  Zeta ", "Alpha\r" and the blank or tab-only lines reduce to Zeta and Alpha; the
  // later Zeta and Alpha are repeats and are dropped.
  const auto tool = write_tool("  Zeta \\n\\nAlpha\\r\\n\\t\\nZeta\\n晚安模式\\nAlpha\\n   \\n", 0);
  const std::vector<std::string> expected = {"Zeta", "Alpha", "晚安模式"};
  EXPECT_EQ(zx::list_shortcut_names(tool), expected);
  // The tool is run with the single argument "list".
  EXPECT_EQ(recorded_args(), "list\n");
}

TEST_F(FakeShortcutsTool, ReplacesInvalidUtf8) {
  const auto tool = write_tool("ok\\n\\377bad\\n", 0);
  const std::vector<std::string> expected = {"ok",
                                             "\xEF\xBF\xBD"
                                             "bad"};
  EXPECT_EQ(zx::list_shortcut_names(tool), expected);
}

TEST_F(FakeShortcutsTool, FailingToolGivesAnEmptyList) {
  // A non-zero exit discards the output it printed.
  const auto tool = write_tool("Alpha\\n", 1);
  EXPECT_TRUE(zx::list_shortcut_names(tool).empty());
}

TEST_F(FakeShortcutsTool, MissingToolGivesAnEmptyList) {
  EXPECT_TRUE(zx::list_shortcut_names((dir_ / "absent").string()).empty());
}

TEST(ToolOutput, LossyDecoding) {
  // A valid two-byte sequence passes through unchanged.
  EXPECT_EQ(zx::decode_utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
  EXPECT_EQ(zx::decode_utf8_lossy("\xC3"), "\xEF\xBF\xBD");
  EXPECT_EQ(zx::decode_utf8_lossy("\xE4\xBD"), "\xEF\xBF\xBD");  // truncated sequence: one mark
  // Unlike the truncated case, each byte of an encoded surrogate becomes its own mark.
  EXPECT_EQ(zx::decode_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
