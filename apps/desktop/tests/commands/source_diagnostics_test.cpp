/*
 * Tests the diagnostics commands get_source_status, get_diagnostics_bundle and export_logs on the
 * system-command fixture, comparing them with the library calls collect_diagnostics_report,
 * build_diagnostics_text, bundle_log_folders and bundle_log_paths. export_logs is followed from
 * its answer, a path, to the written file: the folder and name it is written to, its header and
 * status section, and the tails of the chosen logs in path order. Further tests cover odd entries
 * in the log folders, links placed at the bundle's own name, and a missing or unusable Desktop.
 * The /usr/bin/open stub records the call that reveals the new file.
 */
#include "commands/source_diagnostics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "system_command_fixture.hpp"

namespace zx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// An empty string is not counted as digits, so a missing timestamp fails the check.
bool all_digits(const std::string& text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

class SourceDiagnosticsTest : public testing::SystemCommandTest {
 protected:
  void SetUp() override {
    SystemCommandTest::SetUp();
    // Installing the open stub records the reveal call instead of running the real tool.
    stubs_.install("/usr/bin/open");
    shell_->set_desktop_dir(home() / "Desktop");
  }

  void set_source_id(const std::string& id) {
    with_engine([&](EngineState& engine) { engine.status.source_id = id; });
  }

  // The written bundle: its path (the answer) and its text.
  std::pair<std::filesystem::path, std::string> export_bundle() {
    // Returns an empty path and text when the answer is not a JSON string, so later checks fail
    // instead of throwing.
    const auto answer = call_json("export_logs");
    if (!answer.is_string()) return {};
    const std::filesystem::path path = answer.get<std::string>();
    return {path, read_file(path)};
  }

  // Capture logs sit under the tool root, not under HOME, which makes bundle collect from two
  // separate folders.
  std::filesystem::path capture_logs() const { return stubs_.root() / "Library" / "Logs" / "Zentravox"; }
};

// The live status keeps the id; the report for export never names a Bluetooth remote.
TEST_F(SourceDiagnosticsTest, OnlyTheExportedReportRedactsBluetoothIds) {
  struct Case {
    std::string id;
    std::string reported;
  };
  // Every Bluetooth id with something after "ble:" is reported as redacted, whatever follows. A
  // bare "ble:" and a USB id are reported unchanged.
  for (const Case& c : std::vector<Case>{{"ble:AA:BB:CC:DD:EE:FF", "ble:[redacted]"},
                                         {"ble:system", "ble:[redacted]"},
                                         {"ble:dongle", "ble:[redacted]"},
                                         {"ble:", "ble:"},
                                         {"usb:0416:0602", "usb:0416:0602"}}) {
    set_source_id(c.id);
    EXPECT_EQ(call_json("get_source_status")["source_id"], c.id);
    const auto answer = call("get_diagnostics_bundle");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(nlohmann::json::parse(*answer)["source_status"]["source_id"], c.reported) << c.id;
    // The library report redacts in the same way, so the command and the report cannot drift
    // apart.
    EXPECT_EQ(collect_diagnostics_report(*runtime_).source_status.source_id, c.reported);
  }
}

// One writer: the compact answer has the indented report's keys, order and values, and no white space.
TEST_F(SourceDiagnosticsTest, TheBundleCommandIsTheIndentedReportMadeCompact) {
  with_engine([](EngineState& engine) {
    engine.recent_events.push(AppStartedEvent{"1.0.0", "darwin"});
    engine.recent_events.push(CollectorEvent{CollectorStage::NoDevice, std::nullopt, std::nullopt});
  });
  const auto answer = call("get_diagnostics_bundle");
  ASSERT_TRUE(answer.has_value());
  const std::string pretty = build_diagnostics_text(collect_diagnostics_report(*runtime_));
  // Builds the compact form of the indented report by dropping spaces and newlines outside JSON
  // strings. A quote toggles in_string unless the byte before it is a backslash.
  std::string squeezed;
  bool in_string = false;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    const char c = pretty[i];
    if (c == '"' && (i == 0 || pretty[i - 1] != '\\')) in_string = !in_string;
    if (!in_string && (c == ' ' || c == '\n')) continue;
    squeezed += c;
  }
  EXPECT_EQ(*answer, squeezed);
  EXPECT_THAT(*answer, HasSubstr(R"("recent_events":[{"event":"app_started")"));
  EXPECT_THAT(*answer, HasSubstr(R"({"event":"collector","stage":"no_device"})"));
  // The status command answers compact JSON as well, with source_id as its first key.
  EXPECT_THAT(call("get_source_status").value_or(""), ::testing::StartsWith(R"({"source_id":)"));
}

TEST_F(SourceDiagnosticsTest, WithoutLogsTheBundleHoldsTheHeaderAndTheStatus) {
  const auto [path, text] = export_bundle();
  EXPECT_EQ(path.parent_path(), home() / "Desktop");
  const std::string prefix = "Zentravox-日志-";
  const std::string file = path.filename().string();
  ASSERT_TRUE(file.starts_with(prefix) && file.ends_with(".txt")) << file;
  // The part between the prefix and the four bytes of ".txt" must be the Unix second, all digits.
  EXPECT_TRUE(all_digits(file.substr(prefix.size(), file.size() - prefix.size() - 4))) << file;
  const std::string label = "导出时间（Unix）";
  const std::size_t at = text.find(label);
  ASSERT_NE(at, std::string::npos) << text;
  // Cuts from just after the label up to the end of its line, giving the export second written in
  // the header.
  const std::string seconds = text.substr(at + label.size(), text.find('\n', at) - at - label.size());
  EXPECT_TRUE(all_digits(seconds)) << seconds;
  // Without logs, the file is exactly the fixed header, the status section built from the live
  // report, and one final newline.
  const std::string expected =
      "Zentravox 诊断日志\n版本 1.0.0  平台 darwin  导出时间（Unix）" + seconds +
      "\n内容：诊断状态与各日志末尾，不含录音、输入或识别出的文字。\n\n== 诊断状态 ==\n" +
      build_diagnostics_text(collect_diagnostics_report(*runtime_)) + "\n";
  EXPECT_EQ(text, expected);
  // Finder selects the new file.
  const auto opened = stubs_.wait_for_calls("/usr/bin/open", 1);
  ASSERT_EQ(opened.size(), 1u);
  // -R makes open reveal the bundle's path instead of opening it.
  EXPECT_THAT(opened[0].argv, ElementsAre("-R", path.string()));
}

TEST_F(SourceDiagnosticsTest, EachLogGivesItsLastBytesInPathOrderWithoutTheLearnLogs) {
  // 300,000 bytes whose kept part begins inside a three-byte character.
  const std::size_t cut = 300'000 - kBundleLogTailBytes;
  std::string big = std::string(cut - 1, 'a') + "中" + std::string(300'000 - cut - 2, 'b');
  ASSERT_EQ(big.size(), 300'000u);
  write_file(default_logs() / "hud.log", big);
  write_file(default_logs() / "hud.log.1", "older hud\n");
  write_file(default_logs() / "hud.log.2", "second rotation\n");
  write_file(default_logs() / "notes.txt", "not a log\n");
  for (const char* learn : {"learn.log", "learn.log.1", "hid-learn.log", "hid-learn.log.1"})
    write_file(default_logs() / learn, "pressed: secret\n");
  write_file(capture_logs() / "capture.log", "capture line\n");
  write_file(capture_logs() / "capture.log.1", "capture older\n");

  const auto [path, text] = export_bundle();
  const auto section = [&](const std::filesystem::path& log) { return "\n== " + log.string() + "（末尾 "; };
  // The two orphan continuation bytes each appear as U+FFFD, followed by all 262142 bytes of 'b',
  // and the header gives the 262144 bytes kept.
  EXPECT_THAT(text,
              HasSubstr(section(default_logs() / "hud.log") + "262144 字节）==\n\xEF\xBF\xBD\xEF\xBF\xBD" +
                        std::string(300'000 - cut - 2, 'b') + "\n== "));
  EXPECT_THAT(text, HasSubstr(section(default_logs() / "hud.log.1") + "10 字节）==\nolder hud\n"));
  EXPECT_THAT(text, HasSubstr(section(capture_logs() / "capture.log") + "13 字节）==\ncapture line\n"));
  EXPECT_THAT(text, HasSubstr("capture older"));
  // A log's first rotation (.1) is kept but a second (.2) is not. A name that is not a .log, and
  // every learn log, are left out.
  EXPECT_THAT(text, Not(HasSubstr("second rotation")));
  EXPECT_THAT(text, Not(HasSubstr("not a log")));
  EXPECT_THAT(text, Not(HasSubstr("secret")));

  // Both folders sorted together, component by component.
  std::vector<std::filesystem::path> logs = {default_logs() / "hud.log", default_logs() / "hud.log.1",
                                             capture_logs() / "capture.log",
                                             capture_logs() / "capture.log.1"};
  // path::compare orders the paths component by component, so the sections of both folders must
  // appear in that one order.
  std::ranges::sort(logs, [](const auto& a, const auto& b) { return a.compare(b) < 0; });
  std::size_t at = 0;
  for (const auto& log : logs) {
    const std::size_t found = text.find(section(log), at);
    ASSERT_NE(found, std::string::npos) << log;
    // Searching on from just after each match proves the order; a section found out of order is
    // missed and fails the assertion.
    at = found + 1;
  }
  EXPECT_EQ(bundle_log_paths(bundle_log_folders(runtime_->tools)), logs);
}

// What sits in a log folder under a log's name without being a log is skipped, never followed or waited
// on; a huge sparse log costs its last 256 KiB; a name that is not UTF-8 is shown with U+FFFD.
TEST_F(SourceDiagnosticsTest, OddEntriesAreSkippedOrTailReadNeverBlocking) {
  // A directory, a FIFO and a symlink to a private file all carry a log's name. Reading the FIFO
  // would block, so it must be skipped without opening it.
  std::filesystem::create_directories(default_logs() / "folder.log");
  ASSERT_EQ(::mkfifo((default_logs() / "pipe.log").c_str(), 0600), 0);
  write_file(home() / "secret.txt", "private key\n");
  std::filesystem::create_symlink(home() / "secret.txt", default_logs() / "link.log");
  { std::ofstream sparse(default_logs() / "sparse.log", std::ios::binary); }
  // A 2 GB sparse file reads as zeros, and only its last 262144 bytes appear in the bundle.
  std::filesystem::resize_file(default_logs() / "sparse.log", 2'000'000'000);
  // The byte 0xE9 alone is not valid UTF-8, so the name shows with U+FFFD in its place.
  write_file(default_logs() / "caf\xE9.log", "latin-1 name\n");

  const auto [path, text] = export_bundle();
  EXPECT_THAT(text, Not(HasSubstr("folder.log")));
  EXPECT_THAT(text, Not(HasSubstr("pipe.log")));
  EXPECT_THAT(text, Not(HasSubstr("private key")));
  EXPECT_THAT(text, HasSubstr((default_logs() / "sparse.log").string() + "（末尾 262144 字节）==\n" +
                              std::string(kBundleLogTailBytes, '\0')));
  EXPECT_THAT(text, HasSubstr((default_logs() / "caf").string() +
                              "\xEF\xBF\xBD.log（末尾 13 字节）==\nlatin-1 name\n"));
}

// The bundle is a new file of the program's own: a link someone put at its name (the name holds the
// second it is written, so links wait at the names of the seconds around now) is replaced, and the file
// it names is left as it was.
TEST_F(SourceDiagnosticsTest, ALinkAtTheBundlesNameIsReplacedNotWrittenThrough) {
  const std::filesystem::path victim = home() / "victim.txt";
  write_file(victim, "mine");
  std::filesystem::create_directories(home() / "Desktop");
  const auto now = static_cast<long long>(::time(nullptr));
  // The name carries the export second, so links are placed at every second from two before to
  // thirty after now to cover whichever second the write takes.
  for (long long second = now - 2; second <= now + 30; ++second) {
    std::filesystem::create_symlink(
        victim, home() / "Desktop" / ("Zentravox-日志-" + std::to_string(second) + ".txt"));
  }
  const auto [path, text] = export_bundle();
  ASSERT_FALSE(path.empty());
  // symlink_status checks the entry itself rather than its target, proving the link at that name
  // was replaced by a regular file.
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(path)));
  EXPECT_THAT(text, HasSubstr("== 诊断状态 =="));
  EXPECT_EQ(read_file(victim), "mine");
}

TEST_F(SourceDiagnosticsTest, TheBundleGoesHomeWithoutADesktopAndFailsWithNeither) {
  // With the Desktop lookup failing, the bundle falls back to HOME.
  shell_->set_desktop_dir(std::unexpected(std::string("no Desktop folder")));
  const auto [path, text] = export_bundle();
  EXPECT_EQ(path.parent_path(), home());
  EXPECT_THAT(text, HasSubstr("== 诊断状态 =="));

  ::unsetenv("HOME");
  // Without HOME as well, there is no folder left, and the command answers with this error text.
  EXPECT_EQ(call("export_logs"), std::unexpected(std::string("找不到桌面文件夹：无法定位用户目录")));
  ::setenv("HOME", home().c_str(), 1);

  // A Desktop that is a file cannot take the bundle.
  write_file(home() / "Desktop", "a file");
  shell_->set_desktop_dir(home() / "Desktop");
  const auto failed = call("export_logs");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), ::testing::StartsWith("保存日志失败："));
}

}  // namespace
}  // namespace zx
