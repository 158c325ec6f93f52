// The update dialog: the release, its notes, download progress, the verification result and install.
import { useRef } from "preact/hooks";
import { Button } from "../components/buttons";
import { use_modal } from "../components/modal";
import { Pill } from "../components/pill";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { use_store } from "../state/store";
import { bar_width, format_size, release_date } from "./file_rules";
import type { UpdateFlow } from "./update_flow";

const MAX_NOTE_LINES = 400;

export function UpdateDialog(props: { flow: UpdateFlow }) {
  const v = use_store(props.flow.view);
  if (!v.open || !v.check?.release) return null;
  return <OpenUpdateDialog flow={props.flow} />;
}

function OpenUpdateDialog(props: { flow: UpdateFlow }) {
  const v = use_store(props.flow.view);
  const root = useRef<HTMLDivElement>(null);
  const flow = props.flow;
  // Closing refuses while a download or the installer runs.
  use_modal(root, { onCancel: () => flow.close() });
  const release = v.check?.release;
  if (!release) return null;
  const running = v.busy || v.installing;
  const size = format_size(release.size_bytes);
  const meta = [`v${v.check?.current_version ?? ""} → v${release.version}`, release_date(release.published_at), size].filter((s) => s !== "").join(" · ");
  const notes = typeof release.notes === "string" ? release.notes : "";
  const lines = notes.trim() === "" ? null : notes.split(/\r?\n/).slice(0, MAX_NOTE_LINES);
  const unsigned = release.signature_verified === false;
  const p = v.progress;
  const d = v.downloaded;
  const progressText = p
    ? p.total_bytes !== null
      ? `${format_size(p.downloaded_bytes) || "0 B"} / ${format_size(p.total_bytes)} · ${Math.round(p.percent)}%`
      : p.downloaded_bytes > 0
        ? format_size(p.downloaded_bytes)
        : ""
    : "";
  return (
    <div
      class="zx-modal-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) flow.close();
      }}
    >
      <div ref={root} class="zx-modal zx-update-dialog" role="dialog" aria-modal="true" aria-label={tr("软件更新", "Software Update")}>
        <div class="zx-modal-head">
          <h2 class="zx-modal-title">{tf("发现新版本 v{ver}", "Update Available: v{ver}", { ver: release.version })}</h2>
          <Button small disabled={running} onClick={() => flow.close()}>
            {tr("关闭", "Close")}
          </Button>
        </div>
        <p class="zx-muted" data-update-meta>
          {meta}
        </p>
        <div class="zx-update-notes">
          {lines
            ? lines.map((line, i) => <div key={i}>{line === "" ? " " : line}</div>)
            : tr("本次更新包含功能改进与稳定性修复，建议升级到最新版本。", "This release includes improvements and stability fixes. Updating is recommended.")}
        </div>
        {!v.busy && !d && (
          <p class={unsigned ? "zx-warn-box" : "zx-muted"}>
            {unsigned
              ? tr(
                  "当前发布源未附带覆盖本平台安装包的官方数字签名，出于安全原因已禁用应用内自动下载；请点击左下角前往官方发布页核对后手动下载。",
                  "This release does not include a publisher signature for this platform, so in-app auto-download is disabled for safety. Open the Release page to verify and download manually.",
                )
              : tr(
                  "升级前将自动备份你的全部遥控器配置、照片与按键初始报文到本机 backups 目录，并通过官方发布者数字签名与 SHA-256 校验。",
                  "All remotes, photos, and raw key reports are automatically backed up to your local backups folder before upgrading, and the download is verified via publisher signature and SHA-256.",
                )}
          </p>
        )}
        {v.busy && p && (
          <div class="zx-update-progress">
            <p>{translate_message(p.message)}</p>
            {progressText && <p class="zx-muted" data-update-size>{progressText}</p>}
            <div class="zx-progress" role="progressbar" aria-label={tr("更新下载进度", "Update download progress")} aria-valuenow={Math.round(p.percent)}>
              <div class="zx-progress-fill" style={{ width: `${bar_width(p.percent)}%` }} />
            </div>
          </div>
        )}
        {d && !v.busy && (
          <div class="zx-update-done">
            {d.sha256_verified === true && d.signature_verified !== false ? (
              <Pill tone="ok" text={tr("发布者签名与 SHA-256 校验通过", "Publisher signature & SHA-256 verified")} />
            ) : (
              <Pill tone="warn" text={tr("未通过完整校验", "Verification incomplete")} />
            )}
            <span class="zx-muted"> {format_size(d.size_bytes)}</span>
            {d.backup_path && (
              <p>{tr("✓ 升级前配置已自动备份，升级如有异常可随时一键导入恢复。", "✓ Pre-update backup saved — you can restore anytime if anything goes wrong.")}</p>
            )}
            <p>{tr("安装包指纹（SHA-256）", "Installer Fingerprint (SHA-256)")}</p>
            <pre class="zx-mono">{d.sha256 ?? ""}</pre>
            <p class="zx-muted">
              {tr(
                "点击「立即安装并退出」后，本程序将安全释放遥控器并启动官方安装向导完成更新。",
                "Clicking Install & Quit safely releases your remote and launches the official installer.",
              )}
            </p>
          </div>
        )}
        {v.error && (
          <div class="zx-warn-box" role="alert">
            {v.error}
          </div>
        )}
        <div class="zx-modal-actions">
          {release.release_url && !running && (
            <Button onClick={() => void flow.open_release_page()}>{tr("在浏览器打开发布页", "Open Release Page")}</Button>
          )}
          {v.busy ? (
            <Button onClick={() => flow.cancel()}>{tr("取消下载", "Cancel Download")}</Button>
          ) : d ? (
            <>
              <Button disabled={v.installing} onClick={() => flow.close()}>
                {tr("稍后安装", "Install Later")}
              </Button>
              <Button variant="primary" disabled={v.installing} onClick={() => void flow.install()}>
                {v.installing ? tr("正在启动安装向导…", "Launching Installer…") : tr("立即安装并退出", "Install & Quit")}
              </Button>
            </>
          ) : (
            <>
              <Button onClick={() => void flow.skip()}>{tr("忽略此版本", "Skip Version")}</Button>
              <Button onClick={() => flow.close()}>{tr("稍后再说", "Remind Me Later")}</Button>
              {unsigned ? (
                <Button variant="primary" onClick={() => void flow.open_release_page()}>
                  {tr("前往发布页手动下载", "Download on Release Page")}
                </Button>
              ) : (
                <Button variant="primary" onClick={() => void flow.download()}>
                  {tr("立即下载并升级", "Download & Update")}
                </Button>
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
