/*
 * Checks, in one table, the message refused_write_text builds for each writer from the kind of
 * refusal and from what a read after the refusal found. A damaged library or chat-focus file gives
 * writer-specific text that starts with the refusal's own message; the profile switch instead puts
 * that message after its prefix. Stale and Changed refusals give the shared taken-over text, and
 * import, profile switch and chat-focus save put a prefix in front of it. A read error found
 * afterwards takes the place of the refusal's message, and a Failed refusal passes its message
 * through.
 */
#include "engine/write_refusal_text.hpp"

#include <gtest/gtest.h>

namespace zx {
namespace {

using Kind = WriteRefusal::Kind;

// The read error that a read after the refusal reports; only the cases that pass it in their
// AfterRefusal use it.
constexpr const char* kReadError =
    "读取现有配置文件失败（已保护原文件未被覆盖）：configuration JSON error: x";
constexpr const char* kConflict =
    "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改";
// Expected for Stale and Changed refusals when no read error follows. A page save shows it bare
// and other writers put their own prefix in front; the refusal's own message, such as kConflict,
// never appears in it.
constexpr const char* kTakenOver =
    "配置文件已被其他程序或操作修改，现已载入其最新内容；请在最新内容上重新操作一次";
// Starts with the whole of kReadError, so the expected text is built from the read error passed in
// afterwards and not from the Changed refusal's kConflict message.
constexpr const char* kUnreadableNow =
    "读取现有配置文件失败（已保护原文件未被覆盖）：configuration JSON error: "
    "x。为避免覆盖原文件，已阻止写入；"
    "请点击「重新检测」，再点「备份原文件并重置」";

// Every writer's refusal as the user reads it. At a damaged start (the banner is shown) each keeps its own
// text, which names the banner's backup. After another program's change the files are taken over, so the
// user makes the change again rather than "refresh"; a file that stopped reading since names the way out
// that works without a banner.
TEST(RefusedWriteText, EachWriterInEachSituation) {
  struct Case {
    const char* name;
    RefusedWriter writer;
    WriteRefusal refusal;
    // Left empty when the read after the refusal went well; otherwise it holds that read's error,
    // which changes the text the user sees.
    AfterRefusal after;
    std::string text;
  };
  const Case cases[] = {
      {"page save at a damaged start",
       RefusedWriter::PageSave,
       {Kind::LibraryUnreadable, "坏了"},
       {},
       "坏了。为避免覆盖原文件，已阻止直接保存；请先修复或备份恢复原 remotes.json。"},
      {"import at a damaged start",
       RefusedWriter::Import,
       {Kind::LibraryUnreadable, "坏了"},
       {},
       "坏了。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。"},
      {"voice HUD switch at a damaged start",
       RefusedWriter::VoiceHudSetting,
       {Kind::LibraryUnreadable, "坏了"},
       {},
       "坏了。为避免覆盖损坏的原配置，已阻止写入界面设置；请先备份或修复原 remotes.json。"},
      {"setup guide at a damaged start",
       RefusedWriter::OnboardingSetting,
       {Kind::LibraryUnreadable, "坏了"},
       {},
       "坏了。为避免覆盖损坏的原配置，已阻止写入引导状态；请先备份或修复原 remotes.json。"},
      {"settings at a damaged start",
       RefusedWriter::SettingsSave,
       {Kind::LibraryUnreadable, "坏了"},
       {},
       "坏了。为避免覆盖原文件，已阻止写入；请先备份或修复原 remotes.json。"},
      {"profile switch at a damaged start",
       RefusedWriter::ProfileSwitch,
       {Kind::LibraryUnreadable, "坏了"},
       {},
       "切换配置方案失败（原配置文件存在读取错误，请先修复或备份恢复）：坏了"},
      {"chat-focus save on a damaged chat-focus file",
       RefusedWriter::ChatFocusSave,
       {Kind::ChatFocusUnreadable, "聊天坏了"},
       {},
       "聊天坏了。为避免覆盖原文件，已阻止保存；请先备份或修复 chat-focus.json。"},
      {"import on a damaged chat-focus file",
       RefusedWriter::Import,
       {Kind::ChatFocusUnreadable, "聊天坏了"},
       {},
       "聊天坏了。为避免覆盖损坏的 chat-focus.json，请先备份或修复后再导入。"},
      {"page save behind the program", RefusedWriter::PageSave, {Kind::Stale, "stale"}, {}, kTakenOver},
      {"page save on a changed file", RefusedWriter::PageSave, {Kind::Changed, kConflict}, {}, kTakenOver},
      {"import on a changed file",
       RefusedWriter::Import,
       {Kind::Changed, kConflict},
       {},
       std::string("导入备份写入失败：") + kTakenOver},
      {"profile switch on a changed file",
       RefusedWriter::ProfileSwitch,
       {Kind::Changed, kConflict},
       {},
       std::string("切换配置方案失败（配置已被外部修改）：") + kTakenOver},
      {"chat-focus save on a changed file",
       RefusedWriter::ChatFocusSave,
       {Kind::Stale, "stale"},
       {},
       std::string("保存聊天输入框设置失败：") + kTakenOver},
      {"page save on a file damaged since it was read",
       RefusedWriter::PageSave,
       {Kind::Changed, kConflict},
       {kReadError},
       kUnreadableNow},
      {"import on a file damaged since it was read",
       RefusedWriter::Import,
       {Kind::Changed, kConflict},
       {kReadError},
       std::string("导入备份写入失败：") + kUnreadableNow},
      {"voice HUD switch on a file damaged since it was read",
       RefusedWriter::VoiceHudSetting,
       {Kind::Changed, kConflict},
       {kReadError},
       kUnreadableNow},
      {"page save that the disk refused",
       RefusedWriter::PageSave,
       {Kind::Failed, "configuration I/O error: 磁盘已满"},
       {},
       "configuration I/O error: 磁盘已满"},
      {"profile switch that the disk refused",
       RefusedWriter::ProfileSwitch,
       {Kind::Failed, "configuration I/O error: 磁盘已满"},
       {},
       "切换配置方案失败（配置已被外部修改）：configuration I/O error: 磁盘已满"},
  };
  for (const Case& c : cases) {
    // Labels any mismatch with the case's name, so a failing row in the loop still shows which
    // situation it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refused_write_text(c.writer, c.refusal, c.after), c.text);
  }
}

}  // namespace
}  // namespace zx
