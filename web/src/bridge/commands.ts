// Wrappers of the program's front-end commands. In preview mode each answers from the demo data where it
// has a preview answer; in the desktop program a failure (also "Command … not found", for a name the
// program does not know) is a failure like any other and the wrapper's fallback applies where it has one.
import { invoke_command, is_desktop, PREVIEW_MODE_ERROR } from "./bridge";
import {
  BUILTIN_COMMON_ACTIONS,
  demo_backup_text,
  demo_detected_devices,
  demo_library,
  demo_source_status,
  demo_update_settings,
} from "./demo_data";
import { preview_phone } from "./preview_phone";
import type {
  AudioOutputDevice,
  CommonAction,
  DetectedDevice,
  HudSnapshot,
  KeyTopupStatus,
  LibrarySnapshot,
  PermissionStatus,
  PhoneApp,
  PhoneStatus,
  RawAction,
  RemoteLibrary,
  SourceStatus,
  UpdateCheck,
  UpdateSettings,
} from "./types";
import { tr } from "../i18n/language";

const preview = () => !is_desktop();
const is_object = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

function preview_error(): Error {
  return new Error(PREVIEW_MODE_ERROR);
}

async function with_fallback<T>(call: () => Promise<T>, check: (v: unknown) => boolean, fallback: () => T): Promise<T> {
  if (preview()) return fallback();
  try {
    const value = await call();
    return check(value) ? value : fallback();
  } catch {
    return fallback();
  }
}

async function ignore_failure(name: string, args: Record<string, unknown> = {}): Promise<void> {
  if (preview()) return;
  try {
    await invoke_command(name, args);
  } catch {
    /* this command's failures are not shown */
  }
}

async function nothing_in_preview(name: string, args: Record<string, unknown> = {}): Promise<void> {
  if (preview()) return;
  await invoke_command(name, args);
}

// A wrongly shaped answer is a failure: the page then keeps what it had.
function shaped<T>(value: unknown, check: (v: unknown) => boolean, name: string): T {
  if (!check(value)) throw new Error(`${name}: unexpected answer`);
  return value as T;
}

// Library store

export function is_library(v: unknown): v is RemoteLibrary {
  return is_object(v) && Array.isArray(v.remotes) && (v.settings === undefined || is_object(v.settings));
}

export async function load_library_snapshot(): Promise<LibrarySnapshot> {
  if (preview()) return { library: demo_library(), revision: null };
  const answer = await invoke_command("load_library_snapshot");
  const snapshot = shaped<LibrarySnapshot>(answer, (v) => is_object(v) && is_library(v.library), "load_library_snapshot");
  const library = snapshot.library;
  return {
    library: { version: library.version ?? 2, active: library.active ?? "", remotes: library.remotes, settings: library.settings ?? {} },
    revision: typeof snapshot.revision === "string" ? snapshot.revision : null,
  };
}

export async function recover_corrupt_config(): Promise<string | null> {
  if (preview()) return null;
  const answer = await invoke_command("recover_corrupt_config");
  return typeof answer === "string" && answer !== "" ? answer : null;
}

export async function save_library(library: RemoteLibrary, expectedRevision: string | null): Promise<string | null> {
  if (preview()) return expectedRevision ?? null;
  const answer = await invoke_command("save_library", { library, expectedRevision });
  return typeof answer === "string" ? answer : null;
}

export async function list_mac_shortcuts(): Promise<string[]> {
  return with_fallback(
    () => invoke_command<string[]>("list_mac_shortcuts"),
    (v) => Array.isArray(v) && v.every((s) => typeof s === "string"),
    () => ["专注模式", "晚安模式"],
  );
}

export async function list_common_actions(): Promise<CommonAction[]> {
  return with_fallback(
    () => invoke_command<CommonAction[]>("list_common_actions"),
    (v) => Array.isArray(v) && v.every((a) => is_object(a) && typeof a.target === "string" && typeof a.name === "string"),
    () => BUILTIN_COMMON_ACTIONS.map((a) => ({ ...a })),
  );
}

export async function rectify_remote_photo(rgba: number[], width: number, height: number, corners: [number, number][]) {
  return invoke_command<{ rgba: number[]; width: number; height: number }>("rectify_remote_photo", { rgba, width, height, corners });
}

export async function test_action(action: RawAction): Promise<void> {
  return nothing_in_preview("test_action", { action });
}

export async function export_remote_backup_json(scope: string, remoteId: string | null): Promise<string> {
  if (preview()) return demo_backup_text(scope, remoteId);
  return String(await invoke_command("export_remote_backup_json", { scope, remoteId }));
}

export async function export_profile_json(profileId: string): Promise<string> {
  if (preview()) return demo_backup_text("remote", "demo-remote");
  return String(await invoke_command("export_profile_json", { profileId }));
}

// `expectedRevision`: the revision of the library the user chose to replace or add to (null when the page
// has read none); the program refuses the import when the file is no longer that.
export async function import_backup_json(rawJson: string, replace: boolean, expectedRevision: string | null) {
  return invoke_command<{ library: RemoteLibrary; revision: string | null; summary: Record<string, number> }>(
    "import_backup_json",
    { rawJson, replace, expectedRevision },
  );
}

// Mapping engine

export async function get_hud_snapshot(): Promise<HudSnapshot> {
  return with_fallback(
    () => invoke_command<HudSnapshot>("get_hud_snapshot"),
    (v) => is_object(v) && typeof v.kind === "string",
    () => ({ kind: "hidden" }),
  );
}

export const hud_report_size = (kind: string, width: number, height: number) =>
  nothing_in_preview("hud_report_size", { kind, width, height });
export const hud_click_grid_cell = (index: number) => nothing_in_preview("hud_click_grid_cell", { index });
export const emergency_stop_voice = () => nothing_in_preview("emergency_stop_voice");

// Desktop shell

export const retry_connection = () => nothing_in_preview("retry_connection");

export async function get_source_status(): Promise<SourceStatus> {
  if (preview()) return demo_source_status();
  return shaped<SourceStatus>(
    await invoke_command("get_source_status"),
    (v) => is_object(v) && is_object(v.keys) && is_object(v.voice),
    "get_source_status",
  );
}

export async function list_detected_devices(): Promise<DetectedDevice[]> {
  if (preview()) return demo_detected_devices();
  return shaped(await invoke_command("list_detected_devices"), Array.isArray, "list_detected_devices");
}

export async function list_unlisted_devices(): Promise<unknown[]> {
  if (preview()) return [];
  return shaped(await invoke_command("list_unlisted_devices"), Array.isArray, "list_unlisted_devices");
}

export async function list_bt_dongles(): Promise<{ vendor: number; product: number; label: string }[]> {
  if (preview()) return [];
  return shaped(await invoke_command("list_bt_dongles"), Array.isArray, "list_bt_dongles");
}

export const scan_ble_remotes = (durationMs = 5000) => invoke_command<unknown[]>("scan_ble_remotes", { durationMs });
export const connect_ble_remote = (address: string, addressType: string, name: string) =>
  invoke_command<Record<string, unknown>>("connect_ble_remote", { address, addressType, name });

export interface LearnTarget {
  targetVendor: number | null;
  targetProduct: number | null;
  targetBleAddress: string | null;
  targetTransport: "ble" | "usb" | null;
  targetSourceId: string | null;
}

let learn_chain: Promise<void> = Promise.resolve();

// Chained: each call starts only after the one before finished, so the last one wins in the program too.
export function set_learn_mode(enabled: boolean, target: Partial<LearnTarget> = {}): Promise<void> {
  const args = {
    enabled,
    targetVendor: target.targetVendor ?? null,
    targetProduct: target.targetProduct ?? null,
    targetBleAddress: target.targetBleAddress ?? null,
    targetTransport: target.targetTransport ?? null,
    targetSourceId: target.targetSourceId ?? null,
  };
  learn_chain = learn_chain.then(() => ignore_failure("set_learn_mode", args));
  return learn_chain;
}

export async function remote_batteries(): Promise<Record<string, number>> {
  return with_fallback(() => invoke_command<Record<string, number>>("remote_batteries"), is_object, () => ({}));
}

export async function key_topup_status(): Promise<KeyTopupStatus> {
  return with_fallback(
    () => invoke_command<KeyTopupStatus>("key_topup_status"),
    is_object,
    () => ({ supported: false, installed: false }),
  );
}

export const install_key_topup = () => invoke_command<string>("install_key_topup");
export const uninstall_key_topup = () => invoke_command<string>("uninstall_key_topup");

export async function get_permissions_status(): Promise<PermissionStatus> {
  if (preview()) {
    return {
      accessibility_granted: true,
      input_monitoring_granted: true,
      virtual_mic_installed: true,
      driver_service_installed: false,
      platform: "darwin",
    };
  }
  return shaped(await invoke_command("get_permissions_status"), is_object, "get_permissions_status");
}

export const open_permission_settings = (kind: string) => nothing_in_preview("open_permission_settings", { kind });

export async function get_autostart(): Promise<boolean> {
  if (preview()) return false;
  return (await invoke_command("get_autostart")) === true;
}

export const set_autostart = (enabled: boolean) => nothing_in_preview("set_autostart", { enabled });

export async function list_audio_output_devices(): Promise<AudioOutputDevice[]> {
  return with_fallback(() => invoke_command<AudioOutputDevice[]>("list_audio_output_devices"), Array.isArray, () => []);
}

export async function check_audio_device_ready(outputDevice: string | null): Promise<{ ok: true } | { ok: false; error: string }> {
  if (preview()) return { ok: true };
  try {
    await invoke_command("check_audio_device_ready", { outputDevice });
    return { ok: true };
  } catch (error) {
    return { ok: false, error: (error as Error).message };
  }
}

// `wav`: the file's bytes as one standard base64 text (the program also takes a list of byte values, but a
// minute of audio as such a list is larger than a bridge message may be).
export async function start_wav_test(wav: string): Promise<number> {
  if (preview()) throw new Error(tr("预览模式不支持录音测试", "Recording test is unavailable in browser preview"));
  return Number(await invoke_command("start_wav_test", { wav }));
}

export const stop_wav_test = () => nothing_in_preview("stop_wav_test");

export async function get_diagnostics_bundle(): Promise<unknown> {
  if (preview()) return { version: "1.0.0", platform: "preview", source_status: demo_source_status(), recent_events: [] };
  return invoke_command("get_diagnostics_bundle");
}

export async function export_logs(): Promise<string> {
  if (preview()) throw new Error(tr("预览模式不支持导出日志", "Log export is unavailable in browser preview"));
  return String(await invoke_command("export_logs"));
}

export const open_logs_dir = () => nothing_in_preview("open_logs_dir");

// The browser-tab fallback is for preview only: in the desktop program the program's address rule decides
// and its refusal is shown, so no address gets around it.
export async function open_external_url(url: string): Promise<void> {
  if (preview()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  await invoke_command("open_external_url", { url });
}

export const open_backups_folder = () => ignore_failure("open_backups_folder");
export const set_voice_hud_enabled = (enabled: boolean) => nothing_in_preview("set_voice_hud_enabled", { enabled });
export const set_onboarding_completed = (completed: boolean) => ignore_failure("set_onboarding_completed", { completed });
export const set_ui_locale = (locale: string) => ignore_failure("set_ui_locale", { locale });

// Updater

export async function get_update_settings(): Promise<UpdateSettings> {
  return with_fallback(() => invoke_command<UpdateSettings>("get_update_settings"), is_object, demo_update_settings);
}

export async function set_update_settings(patch: { autoCheck?: boolean; feedUrl?: string; skippedVersion?: string }) {
  if (preview()) {
    const base = demo_update_settings();
    return {
      ...base,
      ...(patch.autoCheck !== undefined ? { auto_check: patch.autoCheck } : {}),
      ...(patch.feedUrl !== undefined ? { feed_url: patch.feedUrl } : {}),
      ...(patch.skippedVersion !== undefined ? { skipped_version: patch.skippedVersion } : {}),
    };
  }
  return invoke_command<UpdateSettings>("set_update_settings", patch);
}

export async function check_for_update(customFeedUrl: string | null = null): Promise<UpdateCheck> {
  if (preview()) {
    return {
      current_version: "1.0.0",
      platform_target: "macos-arm64",
      available: false,
      skipped: false,
      feed_url: demo_update_settings().default_feed_url,
      release: null,
    };
  }
  return shaped(await invoke_command("check_for_update", { customFeedUrl }), is_object, "check_for_update");
}

export const download_update = (release: unknown) => invoke_command<Record<string, unknown>>("download_update", { release });
export const cancel_update_download = () => ignore_failure("cancel_update_download");
export const install_downloaded_update = () => invoke_command("install_downloaded_update");

// Phone remote

function phone_call(name: string, args: Record<string, unknown> = {}): Promise<PhoneStatus> {
  if (preview()) return Promise.resolve(preview_phone.call(name, args) as PhoneStatus);
  return invoke_command<PhoneStatus>(name, args).then((v) => shaped(v, is_object, name));
}

export const phone_remote_status = () => phone_call("phone_remote_status");
export const phone_remote_set_enabled = (enabled: boolean) => phone_call("phone_remote_set_enabled", { enabled });
export const phone_remote_update_settings = (patch: Record<string, unknown>) =>
  phone_call("phone_remote_update_settings", { patch });
export const phone_remote_regenerate_token = () => phone_call("phone_remote_regenerate_token");
export const phone_remote_restart = () => phone_call("phone_remote_restart");
export const phone_remote_disconnect_all = () => phone_call("phone_remote_disconnect_all");
export const phone_remote_clear_modes = () => phone_call("phone_remote_clear_modes");

export async function phone_remote_add_app(name: string, path: string): Promise<PhoneApp> {
  if (preview()) return preview_phone.call("phone_remote_add_app", { name, path }) as PhoneApp;
  return invoke_command<PhoneApp>("phone_remote_add_app", { name, path });
}

export async function phone_remote_remove_app(id: string): Promise<unknown> {
  if (preview()) return preview_phone.call("phone_remote_remove_app", { id });
  return invoke_command("phone_remote_remove_app", { id });
}

export async function phone_remote_export_modes_json(): Promise<string> {
  if (preview()) return preview_phone.call("phone_remote_export_modes_json", {}) as string;
  return String(await invoke_command("phone_remote_export_modes_json"));
}

export async function phone_remote_import_modes_json(jsonText: string): Promise<{ count: number; delivered: number }> {
  if (preview()) return preview_phone.call("phone_remote_import_modes_json", { jsonText }) as { count: number; delivered: number };
  return invoke_command("phone_remote_import_modes_json", { jsonText });
}

// Chat focus and UI automation

export async function probe_ui_element(targetApp: string | null, op: "press" | "focus" | "composer" | "history") {
  if (preview()) {
    const role = op === "focus" || op === "composer" ? "AXTextArea" : op === "history" ? "AXScrollArea" : "AXButton";
    const label = op === "focus" || op === "composer" ? "聊天输入框" : op === "history" ? "聊天记录区域" : "示例按钮";
    return {
      application: targetApp ?? "com.apple.Safari",
      spec: { app_name: targetApp ? "目标应用" : "Safari", role, label, signature: "preview-sig-001" },
    };
  }
  return invoke_command<{ application: string; spec: Record<string, string> } | null>("probe_ui_element", { targetApp, op });
}

export async function list_running_apps() {
  if (preview()) {
    return [
      { app_id: "com.tencent.xinWeChat", name: "微信", pid: 1001 },
      { app_id: "com.apple.Safari", name: "Safari 浏览器", pid: 1002 },
      { app_id: "com.microsoft.VSCode", name: "VS Code", pid: 1003 },
    ];
  }
  return shaped<{ app_id: string; name: string; pid: number }[]>(await invoke_command("list_running_apps"), Array.isArray, "list_running_apps");
}

export async function list_launchable_apps() {
  if (preview()) {
    return [
      { name: "Safari", path: "/Applications/Safari.app", source: "running" },
      { name: "Notes", path: "/Applications/Notes.app", source: "desktop" },
      { name: "Music", path: "/Applications/Music.app", source: "desktop" },
      { name: "Calculator", path: "/Applications/Calculator.app", source: "start_menu" },
    ];
  }
  return shaped<{ name: string; path: string; source: string }[]>(await invoke_command("list_launchable_apps"), Array.isArray, "list_launchable_apps");
}

export async function list_app_menus(application: string) {
  if (preview()) {
    return [
      { path: ["文件", "新建标签页"], display: "文件 → 新建标签页", shortcut: "⌘T" },
      { path: ["显示", "隐藏侧边栏"], display: "显示 → 隐藏侧边栏", shortcut: "⌥⌘S" },
      { path: ["窗口", "最小化"], display: "窗口 → 最小化", shortcut: "⌘M" },
    ];
  }
  return shaped<{ path: string[]; display: string; shortcut: string }[]>(
    await invoke_command("list_app_menus", { application }),
    Array.isArray,
    "list_app_menus",
  );
}

export async function pick_path_dialog(kind: string): Promise<string> {
  if (preview()) return kind === "app" ? "/Applications/Notes.app" : kind === "folder" ? "~/Documents" : "~/notes.md";
  return String(await invoke_command("pick_path_dialog", { kind }));
}

export async function get_foreground_app(): Promise<string> {
  return with_fallback(() => invoke_command<string>("get_foreground_app"), (v) => typeof v === "string", () => "com.apple.Safari");
}

const empty_chat_focus = () => ({ config: { enabled: false, voice_auto_focus: true, apps: {} }, revision: null });

export async function get_chat_focus_snapshot() {
  if (preview()) return empty_chat_focus();
  return shaped<{ config: Record<string, unknown>; revision: string | null }>(
    await invoke_command("get_chat_focus_snapshot"),
    is_object,
    "get_chat_focus_snapshot",
  );
}

export async function reload_chat_focus_snapshot() {
  if (preview()) return empty_chat_focus();
  return shaped<{ config: Record<string, unknown>; revision: string | null }>(
    await invoke_command("reload_chat_focus_snapshot"),
    is_object,
    "reload_chat_focus_snapshot",
  );
}

export async function save_chat_focus_config(config: unknown, expectedRevision: string | null): Promise<string | null> {
  if (preview()) return expectedRevision ?? null;
  const answer = await invoke_command("save_chat_focus_config", { config, expectedRevision });
  return typeof answer === "string" ? answer : null;
}

export async function get_chat_focus_status(): Promise<unknown[]> {
  return with_fallback(() => invoke_command<unknown[]>("get_chat_focus_status"), Array.isArray, () => []);
}

export { preview_error };
