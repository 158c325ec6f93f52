// Backup files: exporting the library, a remote or a profile as a downloaded JSON file, and importing
// such a file (or an older configuration file) into the library.
import { library_warnings } from "../actions/action_texts";
import * as commands from "../bridge/commands";
import type { RemoteLibrary } from "../bridge/types";
import type { AppServices } from "../app/app_context";
import { active_profile, active_remote } from "../app/remote_view";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { backup_file_name, download_text, import_message, profile_file_name, replaces_empty_library } from "./file_rules";

const message_of = (e: unknown) => (e instanceof Error ? e.message : String(e));
// The largest file the chooser reads; larger ones are refused before anything is sent.
export const MAX_IMPORT_BYTES = 64 * 1024 * 1024;

type Services = Pick<AppServices, "feedback" | "library" | "dialogs">;

export async function export_backup(s: Services, which: "all" | string | null, now = new Date()): Promise<void> {
  const lib = s.library.get().library;
  const remote = which === "all" ? null : which ? lib.remotes.find((r) => r.id === which) ?? null : active_remote(lib);
  if (which !== "all" && !remote) return;
  try {
    const text = await commands.export_remote_backup_json(remote ? "remote" : "library", remote ? remote.id : null);
    download_text(text, backup_file_name(remote ? remote.name : null, now));
    s.feedback.notify(
      remote
        ? tf("已导出「{name}」完整备份（含照片、配置与按键初始报文）", 'Exported full backup of "{name}" (photo, mappings, and raw packets)', { name: remote.name })
        : tr("已导出全部遥控器完整备份（含照片、配置与按键初始报文）", "Exported full backup of all remotes (photos, mappings, and raw packets)"),
    );
  } catch (e) {
    s.feedback.notify(tf("导出失败：{err}", "Export failed: {err}", { err: translate_message(message_of(e)) }), true);
  }
}

export async function export_profile(s: Services): Promise<void> {
  const profile = active_profile(active_remote(s.library.get().library));
  if (!profile) return;
  try {
    const text = await commands.export_profile_json(profile.id);
    download_text(text, profile_file_name(profile.name));
    s.feedback.notify(tf("已导出配置方案「{name}」", 'Exported profile "{name}"', { name: profile.name }));
  } catch (e) {
    s.feedback.notify(tf("导出失败：{err}", "Export failed: {err}", { err: translate_message(message_of(e)) }), true);
  }
}

// Reads the chosen file and imports it; `onImported` gets the library the program saved.
export async function import_backup_file(s: Services, file: File, onImported: (library: RemoteLibrary) => void): Promise<void> {
  let text: string;
  try {
    if (file.size > MAX_IMPORT_BYTES) throw new Error(tr("文件过大", "File too large"));
    text = await file.text();
  } catch (e) {
    s.feedback.notify(tf("导入失败：{err}", "Import failed: {err}", { err: translate_message(message_of(e)) }), true);
    return;
  }
  // The question is skipped only on a library the page has read and that holds nothing to lose.
  const view = s.library.get();
  const basis = s.library.import_basis();
  let replace: boolean;
  if (view.committed !== null && view.library.remotes.length === 0) {
    replace = replaces_empty_library(text);
  } else {
    const choice = await new Promise<"replace" | "add" | "cancel">((resolve) => {
      void s.dialogs
        .confirm({
          title: tr("导入配置备份", "Import Backup"),
          description: tr(
            "支持完整备份、旧版配置文件或单方案文件（自动恢复照片、按键动作与初始报文）。选择覆盖当前配置，还是作为新增保留？",
            "Supports full backups, legacy configs, and single profiles (photos, mappings, and raw packets included). Replace existing config or add alongside it?",
          ),
          confirmLabel: tr("覆盖当前", "Replace Current"),
          secondary: { label: tr("保留为新增", "Add as New"), onClick: () => resolve("add") },
        })
        .then((ok) => resolve(ok ? "replace" : "cancel"));
    });
    if (choice === "cancel") return;
    replace = choice === "replace";
  }
  try {
    const answer = await s.library.import_after_saves(basis, async (expectedRevision) => {
      const answer = await commands.import_backup_json(text, replace, expectedRevision);
      if (!answer || typeof answer !== "object" || !commands.is_library(answer.library)) throw new Error("import_backup_json: unexpected answer");
      return { ...answer, revision: typeof answer.revision === "string" ? answer.revision : null };
    });
    const library = answer.library;
    s.feedback.notify(import_message(answer.summary, library_warnings(library)));
    onImported(library);
  } catch (e) {
    s.feedback.notify(tf("导入失败：{err}", "Import failed: {err}", { err: translate_message(message_of(e)) }), true);
  }
}
