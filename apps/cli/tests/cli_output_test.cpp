/*
 * Checks that print_outcome turns a CliResult, either a JSON answer or a CliError, into a
 * PrintedOutcome of standard output text, standard error text and exit status, down to the exact
 * bytes. In text mode an answer whose "message" is a string prints only that message. Any other
 * answer prints as pretty JSON with sorted keys. Errors go to standard error with an optional hint
 * line in text mode, and to standard output as an error object in JSON mode. In every case the
 * status is the error's code, and control characters from outside text are escaped in both modes.
 */
#include "cli/cli_output.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

TEST(CliOutput, AnAnswerWithAMessagePrintsOnlyTheMessageInTextMode) {
  const CliResult answer =
      nlohmann::json{{"ok", true}, {"message", "已切换到遥控器「甲」。"}, {"warning", "w"}};
  // The "ok" and "warning" fields are dropped in text mode: only the message and a newline reach
  // standard output.
  EXPECT_EQ(print_outcome(answer, false).out, "已切换到遥控器「甲」。\n");
  // In JSON mode the same answer prints whole, indented by two spaces, with its keys in byte order
  // (message, ok, warning).
  EXPECT_EQ(print_outcome(answer, true).out,
            "{\n  \"message\": \"已切换到遥控器「甲」。\",\n  \"ok\": true,\n  \"warning\": \"w\"\n}\n");
}

// A "message" that is a number is not a text message, so even text mode falls back to the JSON
// form.
TEST(CliOutput, AnswersWithoutATextMessagePrintAsSortedPrettyJson) {
  const CliResult answer = nlohmann::json{
      {"z", nlohmann::json::array()}, {"a", nlohmann::json::object()}, {"message", 5}, {"B", "\"\\\n\x01/é"}};
  const PrintedOutcome printed = print_outcome(answer, false);
  EXPECT_EQ(printed.out,
            "{\n  \"B\": \"\\\"\\\\\\n\\u0001/é\",\n  \"a\": {},\n  \"message\": 5,\n  \"z\": []\n}\n");
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(printed.status, 0);
}

TEST(CliOutput, ErrorsInTextModeGoToStandardError) {
  const CliResult with_hint =
      std::unexpected(CliError{"找不到遥控器「x」。", "用 remotes list 查看遥控器 id。", 3});
  const PrintedOutcome a = print_outcome(with_hint, false);
  EXPECT_EQ(a.out, "");
  // A non-empty hint prints on its own line after the message, prefixed with "提示：".
  EXPECT_EQ(a.err, "找不到遥控器「x」。\n提示：用 remotes list 查看遥控器 id。\n");
  EXPECT_EQ(a.status, 3);

  const CliResult no_hint = std::unexpected(CliError{"没有可用配置方案。", "", 3});
  // An empty hint adds no second line.
  EXPECT_EQ(print_outcome(no_hint, false).err, "没有可用配置方案。\n");
}

TEST(CliOutput, ErrorsWithJsonAreAnObjectOnStandardOutputWithAnEmptyHintKept) {
  const CliResult error = std::unexpected(CliError{"配置校验失败：x", "", 4});
  const PrintedOutcome printed = print_outcome(error, true);
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(printed.status, 4);
  // In JSON mode an empty hint is still written as "", and the object also carries "mode" and
  // "ok": false. Nothing goes to standard error.
  EXPECT_EQ(
      printed.out,
      "{\n  \"error\": {\n    \"code\": 4,\n    \"hint\": \"\",\n    \"message\": \"配置校验失败：x\"\n  },\n"
      "  \"mode\": \"offline\",\n  \"ok\": false\n}\n");
}

// Text from outside (a reply's message, a refusal's reason) never carries an escape sequence to the
// terminal, in either mode.
TEST(CliOutput, EscapeSequencesFromOutsideArePrintedEscaped) {
  const CliResult answer = nlohmann::json{{"message", "done\x1b]0;owned\x07\x1b[2J"}};
  EXPECT_EQ(print_outcome(answer, false).out, "done\\u{1b}]0;owned\\u{7}\\u{1b}[2J\n");

  const CliResult refused = std::unexpected(CliError{"桌面端拒绝重载：\x1b[31mno\xc2\x9b", "hint\x7f", 6});
  EXPECT_EQ(print_outcome(refused, false).err, "桌面端拒绝重载：\\u{1b}[31mno\\u{9b}\n提示：hint\\u{7f}\n");
  const std::string json = print_outcome(refused, true).out;
  EXPECT_EQ(json.find('\x1b'), std::string::npos);
  EXPECT_NE(json.find("\\u001b[31mno\\u009b"), std::string::npos) << json;
  EXPECT_NE(json.find("hint\\u007f"), std::string::npos) << json;
  // Parsing the printed JSON gives back the exact original bytes, so the escaping loses nothing.
  EXPECT_EQ(nlohmann::json::parse(json)["error"]["message"], "桌面端拒绝重载：\x1b[31mno\xc2\x9b");
}

}  // namespace
}  // namespace zx
