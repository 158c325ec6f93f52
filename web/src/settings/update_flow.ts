// The software update flow: the manual check, download with progress, install and skip. Kept for the
// page's lifetime so reopening the dialog after a download offers the install at once.
import * as commands from "../bridge/commands";
import type { ReleaseInfo, UpdateCheck, UpdateSettings } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { Store } from "../state/store";
import { is_cancelled } from "./file_rules";

export interface UpdateProgress {
  stage: string;
  downloaded_bytes: number;
  total_bytes: number | null;
  percent: number;
  message: string;
}

export interface DownloadedUpdate {
  version?: string;
  sha256?: string;
  sha256_verified?: boolean;
  signature_verified?: boolean;
  size_bytes?: number;
  backup_path?: string;
}

export interface UpdateView {
  check: UpdateCheck | null;
  settings: UpdateSettings | null;
  checking: boolean;
  open: boolean;
  busy: boolean;
  installing: boolean;
  error: string;
  progress: UpdateProgress | null;
  downloaded: DownloadedUpdate | null;
}

const message_of = (e: unknown) => (e instanceof Error ? e.message : String(e));
const num = (v: unknown, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);

export function read_progress(payload: unknown): UpdateProgress | null {
  if (!payload || typeof payload !== "object") return null;
  const o = payload as Record<string, unknown>;
  const total = typeof o.total_bytes === "number" && Number.isFinite(o.total_bytes) && o.total_bytes > 0 ? o.total_bytes : null;
  return {
    stage: typeof o.stage === "string" ? o.stage : "",
    downloaded_bytes: Math.max(0, num(o.downloaded_bytes)),
    total_bytes: total,
    percent: Math.max(0, Math.min(100, num(o.percent))),
    message: typeof o.message === "string" ? o.message : "",
  };
}

export const update_available = (c: UpdateCheck | null) => !!(c && c.available && c.release && !c.skipped);

export class UpdateFlow {
  readonly view = new Store<UpdateView>({
    check: null,
    settings: null,
    checking: false,
    open: false,
    busy: false,
    installing: false,
    error: "",
    progress: null,
    downloaded: null,
  });

  constructor(private notify: (text: string, isError?: boolean) => void) {}

  get(): UpdateView {
    return this.view.get();
  }
  private set(patch: Partial<UpdateView>): void {
    this.view.set({ ...this.view.get(), ...patch });
  }

  set_check(check: UpdateCheck): void {
    this.set({ check });
  }
  set_settings(settings: UpdateSettings): void {
    this.set({ settings });
  }
  open(): void {
    this.set({ open: true });
  }
  close(): void {
    const v = this.get();
    if (v.busy || v.installing) return;
    this.set({ open: false });
  }
  on_progress(payload: unknown): void {
    const p = read_progress(payload);
    if (p && this.get().busy) this.set({ progress: p });
  }

  async check_updates(openWhenFound: boolean): Promise<void> {
    this.set({ checking: true, error: "" });
    try {
      const check = await commands.check_for_update(null);
      this.set({ check });
      if (check.available && check.release) {
        if (openWhenFound) this.set({ open: true });
        this.notify(tf("发现新版本 v{ver}，可一键备份并升级", "New version v{ver} available — back up and update in one click", { ver: check.release.version }));
      } else {
        this.notify(tf("当前已是最新版本（v{ver}）", "You're up to date (v{ver})", { ver: check.current_version }));
      }
    } catch (e) {
      const text = translate_message(message_of(e));
      this.set({ error: text });
      this.notify(tf("检查更新失败：{err}", "Update check failed: {err}", { err: text }), true);
    } finally {
      this.set({ checking: false });
    }
  }

  async download(): Promise<void> {
    const release = this.get().check?.release;
    if (!release || this.get().busy) return;
    this.set({
      busy: true,
      error: "",
      downloaded: null,
      progress: {
        stage: "backing_up",
        downloaded_bytes: 0,
        total_bytes: num(release.size_bytes) > 0 ? num(release.size_bytes) : null,
        percent: 0,
        message: tr("正在准备自动备份与下载…", "Preparing automatic backup and download…"),
      },
    });
    try {
      const answer = (await commands.download_update(release)) as DownloadedUpdate;
      this.set({ downloaded: answer ?? {} });
      const ver = answer?.version ?? release.version;
      this.notify(
        answer?.sha256_verified
          ? tf("新版本 v{ver} 已下载并通过完整性校验", "v{ver} downloaded and SHA-256 verified", { ver })
          : tf("新版本 v{ver} 已下载完成，请确认后安装", "v{ver} downloaded — confirm to install", { ver }),
      );
    } catch (e) {
      const raw = message_of(e);
      if (is_cancelled(raw)) {
        this.notify(tr("已取消下载更新", "Update download canceled"));
      } else {
        const text = translate_message(raw);
        this.set({ error: text, installing: false });
        this.notify(tf("下载更新失败：{err}", "Update download failed: {err}", { err: text }), true);
      }
    } finally {
      this.set({ busy: false });
    }
  }

  cancel(): void {
    void commands.cancel_update_download();
  }

  async install(): Promise<void> {
    this.set({ error: "", installing: true });
    try {
      await commands.install_downloaded_update();
      this.notify(tr("正在启动官方安装向导并退出当前程序…", "Launching installer and closing app…"));
    } catch (e) {
      const text = translate_message(message_of(e));
      this.set({ error: text, installing: false });
      this.notify(tf("启动安装程序失败：{err}", "Failed to launch installer: {err}", { err: text }), true);
    }
  }

  async skip(): Promise<void> {
    const release: ReleaseInfo | null | undefined = this.get().check?.release;
    if (!release) return;
    try {
      const settings = await commands.set_update_settings({ skippedVersion: release.version });
      const check = this.get().check;
      this.set({ settings, check: check ? { ...check, skipped: true } : check, open: false });
      this.notify(
        tf("已忽略 v{ver} 提醒，后续发布更新版本时仍会通知你", "Skipped v{ver} reminder — you'll still be notified for newer releases", { ver: release.version }),
      );
    } catch (e) {
      this.notify(tf("保存更新偏好失败：{err}", "Failed to save update preference: {err}", { err: translate_message(message_of(e)) }), true);
    }
  }

  async open_release_page(): Promise<void> {
    const url = this.get().check?.release?.release_url;
    if (typeof url !== "string" || url === "") return;
    try {
      await commands.open_external_url(url);
    } catch (e) {
      this.notify(translate_message(message_of(e)), true);
    }
  }
}
