// Pure rules of the update dialog and the backup files: sizes and dates as shown, export file names,
// whether an import into an empty library replaces it, and the import message.
import { current_locale, tf, tr } from "../i18n/language";

export function format_size(bytes: unknown): string {
  const n = typeof bytes === "number" ? bytes : Number.NaN;
  if (!Number.isFinite(n) || n <= 0) return "";
  if (n < 1024) return `${Math.round(n)} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(1)} MB`;
}

export function release_date(published: unknown): string {
  if (typeof published !== "string" || published === "") return "";
  const t = Date.parse(published);
  if (!Number.isFinite(t)) return published.slice(0, 10);
  const d = new Date(t);
  const pad = (v: number) => String(v).padStart(2, "0");
  return `${String(d.getFullYear()).padStart(4, "0")}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export const bar_width = (percent: unknown) => {
  const p = typeof percent === "number" && Number.isFinite(percent) ? Math.min(100, percent) : 0;
  return Math.max(4, p);
};

// A download counts as cancelled only on the updater's own cancellation text.
export const CANCELLED_TEXT = "已取消下载";
export const is_cancelled = (message: string) => message.trim() === CANCELLED_TEXT;

export const safe_file_part = (name: string) => name.replace(/[\\/:*?"<>|]/g, "-");

export function date_stamp(now: Date): string {
  const pad = (v: number) => String(v).padStart(2, "0");
  return `${now.getFullYear()}${pad(now.getMonth() + 1)}${pad(now.getDate())}`;
}

export function backup_file_name(remoteName: string | null, now: Date): string {
  if (remoteName === null) return tr("Zentravox-全部配置备份-", "Zentravox-full-backup-") + date_stamp(now) + ".json";
  return safe_file_part(remoteName) + tr("-完整备份-", "-backup-") + date_stamp(now) + ".json";
}

export const profile_file_name = (profileName: string) => safe_file_part(profileName) + tr("-按键配置.json", "-profile.json");

// Into an empty library: a whole-library backup, or an older whole-configuration file, replaces it.
export function replaces_empty_library(text: string): boolean {
  let value: unknown;
  try {
    value = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch {
    return false;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return false;
  const o = value as Record<string, unknown>;
  if (o.scope === "library") return true;
  return o.format !== "zentravox.backup.v1" && Array.isArray(o.remotes);
}

export function import_message(summary: unknown, warnings: string): string {
  const s = summary && typeof summary === "object" ? (summary as Record<string, unknown>) : {};
  const count = (k: string) => (typeof s[k] === "number" && Number.isFinite(s[k]) && (s[k] as number) > 0 ? (s[k] as number) : 0);
  const parts: string[] = [];
  const add = (k: string, zh: string, en: string) => {
    const n = count(k);
    if (n > 0) parts.push(tf(zh, en, { n }));
  };
  add("imported_remotes", "{n} 只遥控器", "{n} remote(s)");
  add("imported_profiles", "{n} 套方案", "{n} profile(s)");
  add("photos_present", "{n} 张照片", "{n} photo(s)");
  add("raw_packets_present", "{n} 条按键初始报文", "{n} raw key packet(s)");
  const en = current_locale() === "en";
  const details = parts.length === 0 ? "" : en ? ` (${parts.join(", ")})` : `（含 ${parts.join("、")}）`;
  const tail = warnings ? tr("。", ". ") + warnings : "";
  return tr("已导入配置备份", "Imported backup") + details + tail;
}

// Offers a text as a file download from the page.
export function download_text(text: string, name: string, type = "application/json"): void {
  const url = URL.createObjectURL(new Blob([text], { type }));
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  a.rel = "noopener";
  a.style.display = "none";
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
