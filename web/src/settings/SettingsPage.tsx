// "通用设置": language and appearance, remote connections, permissions, start-up and overlays, updates,
// backups and diagnostics. Every change takes effect at once.
import { useEffect, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { KeyTopupStatus, PermissionStatus, Remote, RemoteLibrary, SourceStatus } from "../bridge/types";
import type { AppServices } from "../app/app_context";
import { Button, LinkButton, Select, TextInput } from "../components/buttons";
import { Card, Disclosure, SettingRow } from "../components/card";
import { Pill } from "../components/pill";
import { Segmented } from "../components/segmented";
import { Switch } from "../components/switch";
import { language_pref, normalize_language, resolve_language, set_language_pref, tf, tr, type LanguagePref } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { use_store } from "../state/store";
import { normalize_theme, resolve_theme, set_theme_pref, theme_pref, type ThemePref } from "../theme/theme";
import type { PermissionKind } from "../setup_guide/permission_op";
import { update_available, type UpdateFlow } from "./update_flow";
import { ChatFocusCard } from "../voice/ChatFocusCard";
import { update_voice_settings } from "../voice/voice_rules";

export const OVERLAY_DEFAULTS = {
  nine_position: "input",
  nine_fallback: "bottom_right",
  nine_compact: false,
  voice_position: "top_right",
  opacity: 88,
} as const;

const PLACEMENTS = ["input", "top_left", "top_right", "bottom_left", "bottom_right"] as const;
const CORNERS = ["top_left", "top_right", "bottom_left", "bottom_right"] as const;

export function placement_label(p: string): string {
  switch (p) {
    case "input":
      return tr("输入框旁", "Near Caret");
    case "top_left":
      return tr("左上", "Top Left");
    case "top_right":
      return tr("右上", "Top Right");
    case "bottom_left":
      return tr("左下", "Bottom Left");
    default:
      return tr("右下", "Bottom Right");
  }
}

// The stored overlay settings with the defaults filled in and out-of-range values replaced.
export function input_overlays(settings: Record<string, unknown> | undefined) {
  const raw = settings?.input_overlays;
  const o = raw && typeof raw === "object" && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const pick = <T extends string>(v: unknown, allowed: readonly T[], d: T): T => (allowed.includes(v as T) ? (v as T) : d);
  const opacity = typeof o.opacity === "number" && Number.isFinite(o.opacity) ? Math.round(Math.min(100, Math.max(65, o.opacity))) : OVERLAY_DEFAULTS.opacity;
  return {
    nine_position: pick(o.nine_position, PLACEMENTS, OVERLAY_DEFAULTS.nine_position),
    nine_fallback: pick(o.nine_fallback, CORNERS, OVERLAY_DEFAULTS.nine_fallback),
    nine_compact: typeof o.nine_compact === "boolean" ? o.nine_compact : OVERLAY_DEFAULTS.nine_compact,
    voice_position: pick(o.voice_position, PLACEMENTS, OVERLAY_DEFAULTS.voice_position),
    opacity,
  };
}

export interface SettingsPageProps {
  services: AppServices;
  library: RemoteLibrary;
  corrupt: boolean;
  permissions: PermissionStatus | null;
  dongles: { label?: string }[];
  topup: KeyTopupStatus | null;
  autostart: boolean;
  source: SourceStatus | null;
  remote: Remote | null;
  update: UpdateFlow;
  refreshTopup: () => Promise<void>;
  setAutostartShown: (v: boolean) => void;
  openPermission: (kind: PermissionKind) => void;
  openGuide: () => void;
  exportAll: () => void;
  importBackup: () => void;
}

const message_of = (e: unknown) => translate_message(e instanceof Error ? e.message : String(e));

export function SettingsPage(props: SettingsPageProps) {
  const { services, library: lib, corrupt } = props;
  const notify = services.feedback.notify;
  const settings = lib.settings ?? {};
  const upd = use_store(props.update.view);
  const [feed, setFeed] = useState(upd.settings?.feed_url ?? "");
  const [opacity, setOpacity] = useState<number | null>(null);
  const [diag, setDiag] = useState("");
  const [hudOn, setHudOn] = useState(settings.show_voice_hud !== false);
  const overlays = input_overlays(settings as Record<string, unknown>);
  useEffect(() => setFeed(upd.settings?.feed_url ?? ""), [upd.settings?.feed_url]);
  useEffect(() => setHudOn(settings.show_voice_hud !== false), [settings.show_voice_hud]);
  const canSave = !corrupt && props.services.library.get().committed !== null;

  const saveSettings = (patch: Record<string, unknown>, message: string) => {
    if (!canSave) {
      notify(message);
      return;
    }
    const current = services.library.get().library;
    void services.library.save({ ...current, settings: { ...(current.settings ?? {}), ...patch } }, message);
  };

  const chooseLanguage = (value: LanguagePref) => {
    set_language_pref(value);
    const resolved = resolve_language(value);
    void commands.set_ui_locale(resolved);
    const message =
      resolved === "en"
        ? value === "auto"
          ? "Language set to Follow System (English)"
          : "Language switched to English"
        : value === "auto"
          ? "界面语言已设为跟随系统（简体中文）"
          : "界面语言已切换为简体中文";
    saveSettings({ language: value }, message);
  };

  const chooseTheme = (value: ThemePref) => {
    set_theme_pref(value);
    const message =
      value === "auto" ? tr("外观已设为跟随系统", "Appearance set to Follow System") : value === "dark" ? tr("已切换为深色外观", "Switched to Dark appearance") : tr("已切换为浅色外观", "Switched to Light appearance");
    saveSettings({ theme: value }, message);
  };

  const saveOverlay = (key: keyof typeof OVERLAY_DEFAULTS, value: unknown) => {
    const current = services.library.get().library;
    const stored = current.settings?.input_overlays;
    const base = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
    saveSettings({ input_overlays: { ...base, [key]: value } }, tr("已保存浮层设置", "Overlay preferences saved"));
  };

  const commitOpacity = () => {
    if (opacity === null) return;
    const v = opacity;
    setOpacity(null);
    if (v !== overlays.opacity) saveOverlay("opacity", v);
  };

  const topupAction = async (install: boolean) => {
    try {
      const answer = install ? await commands.install_key_topup() : await commands.uninstall_key_topup();
      notify(translate_message(String(answer)));
      await props.refreshTopup();
    } catch (e) {
      notify(message_of(e), true);
    }
  };

  const setAutostart = async (next: boolean) => {
    props.setAutostartShown(next);
    try {
      await commands.set_autostart(next);
      notify(next ? tr("已开启登录后自动启动", "Launch at login enabled") : tr("已关闭登录后自动启动", "Launch at login disabled"));
    } catch (e) {
      props.setAutostartShown(!next);
      notify(message_of(e), true);
    }
  };

  const setHud = async (next: boolean) => {
    try {
      await commands.set_voice_hud_enabled(next);
      setHudOn(next);
      services.library.view.set({
        ...services.library.get(),
        library: { ...services.library.get().library, settings: { ...(services.library.get().library.settings ?? {}), show_voice_hud: next } },
      });
      notify(next ? tr("已开启语音输入状态浮窗", "Voice status floating HUD enabled") : tr("已关闭语音输入状态浮窗", "Voice status floating HUD disabled"));
    } catch (e) {
      notify(tf("保存失败：{err}", "Save failed: {err}", { err: message_of(e) }), true);
    }
  };

  const setLayers = (next: boolean) => {
    if (!canSave) return;
    void update_voice_settings(services.library, { app_layers_enabled: next });
  };

  const updateSettings = async (patch: { autoCheck?: boolean; feedUrl?: string; skippedVersion?: string }, ok: string, failZh = "保存失败：{err}", failEn = "Save failed: {err}") => {
    try {
      const s = await commands.set_update_settings(patch);
      props.update.set_settings(s);
      if (patch.feedUrl !== undefined) setFeed(typeof s.feed_url === "string" ? s.feed_url : "");
      // An empty `ok` is the feed address's own message, which depends on what the program kept.
      if (ok !== "") notify(ok);
      else notify(s.feed_url ? tr("已保存自定义更新源地址", "Saved custom update feed URL") : tr("已恢复默认官方更新源", "Restored official update source"));
    } catch (e) {
      notify(tf(failZh, failEn, { err: message_of(e) }), true);
    }
  };

  const copyDiagnostics = async () => {
    try {
      const bundle = await commands.get_diagnostics_bundle();
      const text = JSON.stringify(bundle, null, 2);
      setDiag(text);
      if (navigator.clipboard) await navigator.clipboard.writeText(text).catch(() => {});
      notify(tr("已复制脱敏诊断信息到剪贴板，可直接发给 AI 分析", "Sanitized diagnostics copied to clipboard — ready to paste into an AI assistant"));
    } catch (e) {
      notify(message_of(e), true);
    }
  };

  const langPref = normalize_language(language_pref());
  const themePref = normalize_theme(theme_pref());
  const perms = props.permissions;
  const available = update_available(upd.check);
  const version = upd.settings?.current_version ?? upd.check?.current_version ?? "";
  const readOnlyUi = tr("当前配置文件处于损坏只读保护状态，请先备份恢复原配置后再修改界面设置。", "Config is in read-only recovery mode — back up and reset before changing UI settings.");

  return (
    <div class="zx-page zx-settings" data-page="settings">
      <Card
        title={tr("语言与外观", "Language & Appearance")}
        caption={tr(
          "切换主界面、浮窗与系统托盘菜单的显示语言，以及浅色 / 深色外观，修改后立即生效。",
          "Switch the display language for the app, floating HUD, and system tray menu, and the light / dark appearance, immediately.",
        )}
      >
        <SettingRow
          title={tr("显示语言", "Display Language")}
          description={
            langPref === "auto"
              ? tf("当前跟随系统语言（{lang}）。", "Following your system language ({lang}).", { lang: resolve_language("auto") === "en" ? "English" : "简体中文" })
              : tr("已手动固定显示语言，随时可切回跟随系统。", "Language is pinned manually — switch back to Follow System anytime.")
          }
        >
          <Segmented
            compact
            label={tr("界面语言", "Display language")}
            value={langPref}
            onChange={chooseLanguage}
            options={[
              { value: "auto", label: tr("跟随系统", "System") },
              { value: "zh-CN", label: "简体中文" },
              { value: "en", label: "English" },
            ]}
          />
        </SettingRow>
        <SettingRow
          title={tr("外观", "Appearance")}
          description={
            themePref === "auto"
              ? tf("当前跟随系统（{mode}）。", "Following your system ({mode}).", { mode: resolve_theme("auto") === "dark" ? tr("深色", "Dark") : tr("浅色", "Light") })
              : tr("已手动固定深浅色，随时可切回跟随系统。", "Appearance is pinned manually — switch back to Follow System anytime.")
          }
        >
          <Segmented
            compact
            label={tr("外观", "Appearance")}
            value={themePref}
            onChange={chooseTheme}
            options={[
              { value: "auto", label: tr("跟随系统", "System") },
              { value: "light", label: tr("浅色", "Light") },
              { value: "dark", label: tr("深色", "Dark") },
            ]}
          />
        </SettingRow>
      </Card>

      {(props.dongles.length > 0 || props.topup?.supported) && (
        <Card
          title={tr("遥控器连接", "Remote Connections")}
          caption={tr(
            "蓝牙遥控器的补键组件和外接蓝牙棒在这里；按键防冲突自动生效。",
            "Manage the Bluetooth Key Top-Up helper and external Bluetooth dongles here; key conflict prevention is automatic.",
          )}
        >
          {props.dongles.length > 0 && (
            <SettingRow
              title={tr("外接蓝牙接收棒", "External USB Bluetooth Dongle")}
              description={tf(
                "已检测到 {n} 个外接蓝牙棒，可在「添加遥控器」中直接扫描配对蓝牙遥控器。",
                'Detected {n} external Bluetooth dongle(s) — scan and pair remotes in "Add Remote".',
                { n: props.dongles.length },
              )}
            >
              <Pill tone="ok" text={tr("已发现", "Detected")} />
            </SettingRow>
          )}
          {props.topup?.supported && (
            <SettingRow
              title={tr("补键组件", "Bluetooth Key Top-Up")}
              description={tr(
                "谷歌遥控器（含各种兼容款）等部分蓝牙遥控器，按键会被 macOS 丢掉，只有个别键有反应。装一次补键组件（系统描述文件，只打开蓝牙日志）就能补回，这台 Mac 上的遥控器共用；用不到可以不装，也可随时移除。",
                "Some Bluetooth remotes (such as Google TV remotes and clones) have keys dropped by macOS. Installing this helper profile once recovers the dropped keys for all remotes on this Mac; optional and removable anytime.",
              )}
            >
              <Pill tone={props.topup.installed ? "ok" : "neutral"} text={props.topup.installed ? tr("已生效", "Active") : tr("未安装", "Not Installed")} />
              {props.topup.installed ? (
                <Button small onClick={() => void topupAction(false)}>
                  {tr("移除", "Remove")}
                </Button>
              ) : (
                <Button small variant="primary" onClick={() => void topupAction(true)}>
                  {tr("一键安装", "Install")}
                </Button>
              )}
              <Button small onClick={() => void props.refreshTopup()}>
                {tr("重新检测", "Re-detect")}
              </Button>
            </SettingRow>
          )}
        </Card>
      )}

      {perms && (
        <Card
          title={tr("系统授权", "System Permissions")}
          caption={tr(
            "若之前装过旧版，系统设置里已勾着 Zentravox 但仍显示「未授权」（macOS 更新后旧签名条目会失效，只拨开关不会刷新），点右侧「已勾选仍未生效？」即可自动清除旧记录并重新添加。",
            'Upgrading from an older build? If Zentravox is already checked in System Settings yet still shows unauthorized, macOS may hold a stale signature entry — click "Still not working?" to reset and re-add it.',
          )}
        >
          <SettingRow title={tr("辅助功能权限", "Accessibility Permission")} description={tr("用于替你执行快捷键、切换应用与输入文本。", "Required to trigger shortcuts, switch apps, and type text.")}>
            <Pill tone={perms.accessibility_granted ? "ok" : "bad"} text={perms.accessibility_granted ? tr("已授权", "Granted") : tr("未授权", "Not Granted")} />
            {!perms.accessibility_granted && (
              <Button
                small
                title={tr("清除旧版本失效的辅助功能记录并重新添加当前版本", "Reset stale Accessibility entry from an older build and re-add this version")}
                onClick={() => props.openPermission("reset_accessibility")}
              >
                {tr("已勾选仍未生效？", "Enabled but not working?")}
              </Button>
            )}
            <Button small onClick={() => props.openPermission("accessibility")}>
              {tr("前往授权", "Grant")}
            </Button>
          </SettingRow>
          <SettingRow
            title={tr("输入监控权限", "Input Monitoring Permission")}
            description={tr(
              "用于读取通用 USB 与蓝牙遥控器的按键信号（授权后若系统提示重启请允许）。",
              "Required to read button presses from standard USB and Bluetooth remotes (allow restart if prompted).",
            )}
          >
            <Pill tone={perms.input_monitoring_granted ? "ok" : "bad"} text={perms.input_monitoring_granted ? tr("已授权", "Granted") : tr("未授权", "Not Granted")} />
            {!perms.input_monitoring_granted && (
              <Button small onClick={() => props.openPermission("reset_input_monitoring")}>
                {tr("已勾选仍未生效？", "Enabled but not working?")}
              </Button>
            )}
            <Button small onClick={() => props.openPermission("input_monitoring")}>
              {tr("前往授权", "Grant")}
            </Button>
            <Button
              small
              title={tr("在访达中定位当前运行的 Zentravox，便于手动拖入系统设置", "Reveal the running Zentravox app in Finder so you can drag it into System Settings")}
              onClick={() => props.openPermission("reveal_app")}
            >
              {tr("在访达中显示", "Reveal in Finder")}
            </Button>
          </SettingRow>
        </Card>
      )}

      <Card
        title={tr("启动与默认行为", "Startup & Behavior")}
        caption={tr(
          "控制登录自启、语音状态浮窗、前台自动切层与上手引导，修改后立即生效。",
          "Control launch at login, floating overlays, automatic app layers, and setup guide — applies immediately.",
        )}
      >
        <SettingRow
          title={tr("快速上手引导与按键实测", "Quick Setup Guide & Key Test")}
          description={tr(
            "随时重新打开分步上手向导，检查本机准备状态并实测遥控器按键通路。",
            "Reopen the step-by-step setup guide anytime to check prerequisites and verify remote key input.",
          )}
        >
          <Button small onClick={props.openGuide}>
            {tr("打开上手引导", "Open Setup Guide")}
          </Button>
        </SettingRow>
        <SettingRow
          title={tr("登录后自动启动", "Launch at Login")}
          description={tr(
            "开机后静默驻留后台，关闭窗口不会退出；随手拿起遥控器即可使用。",
            "Starts quietly in the background at login and stays in the tray when closed so your remote is always ready.",
          )}
        >
          <Switch label={tr("登录后自动启动", "Launch at Login")} checked={props.autostart} onChange={(v) => void setAutostart(v)} />
        </SettingRow>
        <SettingRow
          title={tr("语音输入时显示状态浮窗", "Show Voice Status Overlay")}
          description={
            corrupt
              ? readOnlyUi
              : tr(
                  "按下语音键或正在收音时，在屏幕上显示轻量状态与音量提示；关闭后静默触发语音，不弹出状态条。",
                  "Displays a lightweight floating status and level bar while speaking; turn off for silent voice triggering.",
                )
          }
        >
          <Switch label={tr("语音输入时显示状态浮窗", "Show Voice Status Overlay")} checked={hudOn} disabled={corrupt} onChange={(v) => void setHud(v)} />
        </SettingRow>
        <SettingRow
          title={tr("九键浮层位置", "T9 Overlay Position")}
          description={tr("默认显示在正在输入的光标下方；读不到输入框时放到所选角落。", "Appears below the active text caret by default; falls back to the selected corner when caret position is unavailable.")}
        >
          <Select small aria-label={tr("九键浮层位置", "T9 Overlay Position")} value={overlays.nine_position} onChange={(e) => saveOverlay("nine_position", (e.currentTarget as HTMLSelectElement).value)}>
            {PLACEMENTS.map((p) => (
              <option key={p} value={p}>
                {placement_label(p)}
              </option>
            ))}
          </Select>
          <Select small aria-label={tr("备用角落", "Fallback corner")} value={overlays.nine_fallback} onChange={(e) => saveOverlay("nine_fallback", (e.currentTarget as HTMLSelectElement).value)}>
            {CORNERS.map((p) => (
              <option key={p} value={p}>
                {tf("备用：{label}", "Fallback: {label}", { label: placement_label(p) })}
              </option>
            ))}
          </Select>
        </SettingRow>
        <SettingRow title={tr("精简候选条", "Compact Candidate Bar")} description={tr("九键浮层只显示一行候选字，占用更少屏幕。", "Show a single compact row of candidates in the T9 overlay.")}>
          <Switch label={tr("精简候选条", "Compact Candidate Bar")} checked={overlays.nine_compact} onChange={(v) => saveOverlay("nine_compact", v)} />
        </SettingRow>
        <SettingRow title={tr("语音浮层位置", "Voice HUD Position")} description={tr("录音状态默认固定在屏幕右上角。", "Recording status pill is pinned to the top-right corner by default.")}>
          <Select small aria-label={tr("语音浮层位置", "Voice HUD Position")} value={overlays.voice_position} onChange={(e) => saveOverlay("voice_position", (e.currentTarget as HTMLSelectElement).value)}>
            {PLACEMENTS.map((p) => (
              <option key={p} value={p}>
                {placement_label(p)}
              </option>
            ))}
          </Select>
        </SettingRow>
        <SettingRow
          title={tr("浮层底板不透明度", "Overlay Opacity")}
          description={tr("九键、语音等浮层的底板透明程度（65%–100%）。", "Background opacity for T9, voice, and grid floating overlays (65%–100%).")}
        >
          <input
            type="range"
            min={65}
            max={100}
            step={1}
            aria-label={tr("浮层底板不透明度", "Overlay Opacity")}
            value={opacity ?? overlays.opacity}
            onInput={(e) => setOpacity(Number((e.currentTarget as HTMLInputElement).value))}
            onPointerUp={commitOpacity}
            onKeyUp={commitOpacity}
          />
          <span data-opacity>{overlays.opacity}%</span>
        </SettingRow>
        {props.remote && (
          <SettingRow
            title={tr("按前台应用自动切换按键层", "Auto-Switch Key Layer by Foreground App")}
            description={tr("切换到已配置专属层的软件时自动生效，未覆盖的按键继续继承全局默认。", "Automatically activates per-app overrides when switching apps; unmapped keys inherit the global layer.")}
          >
            <Switch label={tr("按前台应用自动切换按键层", "Auto-Switch Key Layer by Foreground App")} checked={props.remote.voice?.app_layers_enabled !== false} onChange={setLayers} />
          </SettingRow>
        )}
      </Card>

      <ChatFocusCard notify={notify} />

      <Card
        title={tr("软件更新", "Software Updates")}
        caption={tr(
          "应用内检查新版本并下载官方安装包；升级前会自动备份全部遥控器配置、照片与按键报文。",
          "Check for updates and download official installers in-app; automatically backs up remotes, photos, and bindings before upgrading.",
        )}
        badge={version ? <Pill tone={available ? "accent" : "neutral"} text={`v${version}`} /> : undefined}
      >
        <SettingRow
          title={tf("当前版本：Zentravox {ver}", "Current Version: Zentravox {ver}", { ver: version })}
          description={
            available
              ? tf("发现新版本 v{ver}，点击右侧即可自动备份原配置并下载升级。", "New version v{ver} is available — click to back up your config and upgrade.", { ver: upd.check?.release?.version ?? "" })
              : upd.check
                ? tr("已是最新版本。", "You're already on the latest version.")
                : tr("检查官方发布页或自定义更新源是否有新版本。", "Check GitHub Releases or your custom update feed for new versions.")
          }
        >
          {available && (
            <Button small variant="primary" onClick={() => props.update.open()}>
              {tr("下载并升级", "Download & Upgrade")}
            </Button>
          )}
          <Button small disabled={upd.checking} onClick={() => void props.update.check_updates(true)}>
            {upd.checking ? tr("正在检查…", "Checking…") : tr("检查更新", "Check for Updates")}
          </Button>
        </SettingRow>
        <SettingRow
          title={tr("启动时自动检查新版本", "Check for Updates on Launch")}
          description={
            corrupt
              ? tr("当前配置文件处于损坏只读保护状态，请先备份恢复原配置后再修改更新设置。", "Config is in read-only recovery mode — back up and reset before changing update settings.")
              : tr(
                  "每次打开软件后静默检查一次；仅在发现新版本时轻提示，不会打断当前操作。",
                  "Checks silently once at startup and shows a non-intrusive badge only when a newer version is available.",
                )
          }
        >
          <Switch
            label={tr("启动时自动检查新版本", "Check for Updates on Launch")}
            checked={upd.settings?.auto_check !== false}
            disabled={corrupt}
            onChange={(v) =>
              void updateSettings({ autoCheck: v }, v ? tr("已开启启动时自动检查更新", "Automatic update checks enabled") : tr("已关闭启动时自动检查更新", "Automatic update checks disabled"))
            }
          />
        </SettingRow>
        <Disclosure label={tr("更新源与升级前自动备份", "Update Source & Pre-Upgrade Backups")}>
          <label class="zx-field">
            <span>{tr("自定义更新源地址（HTTPS，留空使用官方发布页）", "Custom Update Feed URL (HTTPS; leave blank for official GitHub Releases)")}</span>
            <TextInput type="url" value={feed} disabled={corrupt} placeholder={upd.settings?.default_feed_url ?? ""} onInput={(e) => setFeed((e.currentTarget as HTMLInputElement).value)} />
          </label>
          <div class="zx-row">
            <Button small disabled={corrupt} onClick={() => void updateSettings({ feedUrl: feed.trim(), skippedVersion: "" }, "")}>
              {tr("保存地址", "Save URL")}
            </Button>
            {upd.settings?.feed_url && (
              <Button
                small
                disabled={corrupt}
                onClick={() => void updateSettings({ feedUrl: "", skippedVersion: "" }, tr("已恢复默认官方更新源", "Restored official update source"), "恢复失败：{err}", "Restore failed: {err}")}
              >
                {tr("恢复默认", "Reset")}
              </Button>
            )}
          </div>
          <p class="zx-muted">
            {tr("升级前自动备份保存位置（保留最近 10 份）", "Pre-upgrade automatic backups folder (keeps the latest 10)")}{" "}
            <LinkButton onClick={() => void commands.open_backups_folder()}>{tr("打开备份目录", "Open Backups Folder")}</LinkButton>
          </p>
        </Disclosure>
      </Card>

      <Card
        title={tr("配置备份与恢复", "Backup & Restore")}
        caption={tr(
          "完整保存遥控器配置、照片、语音设置与每颗按键的原始报文，升级或重装时可随时一键导入恢复。",
          "Save remotes, photos, voice settings and every key's raw report; restore in one click after upgrading or reinstalling.",
        )}
      >
        <SettingRow
          title={tr("导出完整配置备份", "Export Full Backup")}
          description={tr("保存全部遥控器的设置、照片、语音配置以及每颗按键的原始报文，升级前建议留一份。", "Save all remotes, photos, voice settings, and raw key packets into a single JSON file.")}
        >
          <Button small disabled={corrupt || services.library.get().committed === null} onClick={props.exportAll}>
            {tr("导出全部备份…", "Export Full Backup…")}
          </Button>
        </SettingRow>
        <SettingRow
          title={tr("导入备份恢复配置", "Import & Restore Backup")}
          description={tr("支持完整备份文件、旧版配置文件或单方案导出文件；重装或清空后也可直接恢复。", "Supports full backups, legacy configs, and single profiles — restore cleanly after reinstalling.")}
        >
          <Button small onClick={props.importBackup}>
            {tr("导入配置备份…", "Import Backup…")}
          </Button>
        </SettingRow>
      </Card>

      <Card
        title={tr("诊断与技术详情", "Diagnostics & Technical Details")}
        caption={tr("只包含脱敏状态与错误码，绝不记录按键内容、录音或个人路径。", "Contains only redacted status and error codes — never keystrokes, audio, or personal paths.")}
      >
        <SettingRow
          title={tr("一键复制脱敏诊断", "Copy Sanitized Diagnostics")}
          description={tr("遇到设备识别或语音异常时，复制诊断信息发给 AI 即可快速定位。", "Copy a sanitized hardware/runtime report to paste into an AI assistant for quick troubleshooting.")}
        >
          <Button small onClick={() => void copyDiagnostics()}>
            {tr("复制诊断信息给 AI", "Copy Diagnostics for AI")}
          </Button>
        </SettingRow>
        <SettingRow
          title={tr("诊断日志", "Diagnostic Logs")}
          description={tr(
            "出问题时导出一份日志发给开发者：诊断状态和各日志的末尾，不含录音、输入或识别出的文字。",
            "Export a diagnostic log file for developers (status + recent log tails; never contains audio or typed text).",
          )}
        >
          <Button
            small
            onClick={async () => {
              try {
                const path = await commands.export_logs();
                notify(tf("日志已保存到桌面：{path}", "Logs saved to Desktop: {path}", { path }));
              } catch (e) {
                notify(message_of(e), true);
              }
            }}
          >
            {tr("导出日志", "Export Logs")}
          </Button>
          <Button small onClick={() => void commands.open_logs_dir().catch(() => {})}>
            {tr("打开日志位置", "Open Logs Folder")}
          </Button>
        </SettingRow>
        <Disclosure label={tr("查看底层连接详情", "Inspect Low-Level Connection Details")}>
          <p>{tr("当前信号来源", "Active Signal Source")}</p>
          <pre class="zx-mono">{props.source?.source_id ?? ""}</pre>
          {diag && <pre class="zx-mono">{diag}</pre>}
        </Disclosure>
      </Card>
    </div>
  );
}
