// Pure rules of the phone page: what the status record shows, the port check, the interface list, the
// editor frame's address, the backup file name and the window messages exchanged with the editor frame.
import type { PhoneApp, PhoneClient, PhoneStatus } from "../bridge/types";
import { current_locale, tf, tr, type Locale } from "../i18n/language";

export type PhoneView = "connect" | "configs";

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const phone_clients = (s: PhoneStatus): PhoneClient[] => list<PhoneClient>(s.clients).filter((c) => c && typeof c === "object");
export const phone_apps = (s: PhoneStatus): PhoneApp[] =>
  list<PhoneApp>(s.apps).filter((a) => a && typeof a.id === "string" && typeof a.path === "string");
export const phone_ips = (s: PhoneStatus): string[] => list<unknown>(s.all_ips).filter((ip): ip is string => typeof ip === "string");

// Phones that finished pairing; a stopped service has none.
export function authed_count(s: PhoneStatus): number {
  if (s.running !== true) return 0;
  return phone_clients(s).filter((c) => c.authed === true).length;
}

// An "ios" or "android" phone is connected: the push-to-talk row shows and the network card says so.
export const has_app_phone = (s: PhoneStatus) => phone_clients(s).some((c) => c.client_kind === "ios" || c.client_kind === "android");

export function badge(s: PhoneStatus): { tone: "ok" | "accent" | "bad"; text: string } {
  const n = authed_count(s);
  if (s.running !== true) return { tone: "bad", text: tr("服务未运行", "Service stopped") };
  if (n > 0) return { tone: "ok", text: tf("已连接 {n} 台手机", "{n} phone(s) connected", { n }) };
  return { tone: "accent", text: tr("等待手机扫码", "Waiting for phone") };
}

export function kind_label(client: PhoneClient): string {
  if (client.authed !== true) return tr("正在握手…", "Connecting…");
  switch (client.client_kind) {
    case "weixin":
      return tr("微信小程序", "WeChat Mini-Program");
    case "ios":
      return "iPhone / iPad";
    case "android":
      return tr("安卓手机", "Android");
    default:
      return tr("手机客户端", "Phone");
  }
}

export function step_headline(s: PhoneStatus): string {
  if (s.running !== true) return tr("局域网服务未运行", "LAN service stopped");
  const authed = phone_clients(s).filter((c) => c.authed === true);
  if (authed.length === 1) return tf("已连接：{kind}", "Connected: {kind}", { kind: kind_label(authed[0]) });
  if (authed.length > 1) return tf("已同时连接 {n} 台手机", "{n} phones connected", { n: authed.length });
  return tr("在小程序首页点「扫码连接」扫左码", 'Scan Left QR via "Scan to Connect"');
}

// Hour and minute today, else month, day, hour and minute, in the interface language's format.
export function connect_time(ms: unknown, now: Date = new Date(), locale: Locale = current_locale()): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms <= 0) return "";
  const at = new Date(ms);
  const today = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  const options: Intl.DateTimeFormatOptions = today
    ? { hour: "2-digit", minute: "2-digit" }
    : { month: "numeric", day: "numeric", hour: "2-digit", minute: "2-digit" };
  return new Intl.DateTimeFormat(locale, options).format(at);
}

export function client_line(client: PhoneClient, now?: Date): string {
  const peer = typeof client.peer === "string" ? client.peer : "";
  if (client.authed !== true) return peer;
  const t = connect_time(client.connected_at_ms, now);
  return t ? `${peer} · ${tf("连入于 {t}", "since {t}", { t })}` : peer;
}

export const group_token = (token: unknown) => (typeof token === "string" ? (token.match(/.{1,4}/g) ?? []).join(" ") : "");

export const address_text = (s: PhoneStatus) => `${s.host_ip ?? ""}:${s.port ?? ""}`;

// The port field: an integer in 1024..65535 written in digits, else null (checked before any command).
export function parse_port(text: unknown): number | null {
  const t = typeof text === "string" ? text.trim() : typeof text === "number" ? String(text) : "";
  if (!/^\d{1,5}$/.test(t)) return null;
  const n = Number(t);
  return n >= 1024 && n <= 65535 ? n : null;
}

export const initial_port_text = (s: PhoneStatus) => String(s.preferred_port || s.port || "");

export function port_description(s: PhoneStatus): string {
  if (s.running === true && s.port !== s.preferred_port) {
    return tf("首选端口 {want} 被占用，当前实际使用 {cur}", "Preferred port {want} busy; currently bound to {cur}", {
      want: s.preferred_port,
      cur: s.port,
    });
  }
  return tf("当前监听端口 {cur}", "Currently listening on port {cur}", { cur: s.port });
}

// The interface list: "automatic" (value "") first, then every address; disabled with fewer than two.
export function interface_choice(s: PhoneStatus): { disabled: boolean; options: { value: string; label: string }[]; selected: string } {
  const ips = phone_ips(s);
  const first = ips[0] ?? (typeof s.host_ip === "string" ? s.host_ip : "");
  const options = [
    { value: "", label: tf("自动选择（{ip}）", "Automatic ({ip})", { ip: first }) },
    ...ips.map((ip) => ({ value: ip, label: ip })),
  ];
  const preferred = typeof s.preferred_ip === "string" && ips.includes(s.preferred_ip) ? s.preferred_ip : "";
  return { disabled: ips.length < 2, options, selected: preferred };
}

// The editor frame's address: the bound port and the token in the query, the list page in the fragment.
export function frame_src(s: PhoneStatus, locale: Locale = current_locale()): string {
  const query = new URLSearchParams({
    embed: "desktop",
    port: String(s.port),
    token: typeof s.token === "string" ? s.token : "",
    lang: locale === "en" ? "en" : "zh",
    theme: "light",
  });
  return `phone-editor/index.html?${query.toString()}#/pages/configs/configs`;
}

export const EDITOR_PROBE_URL = "phone-editor/index.html";

export function backup_file_name(now: Date = new Date()): string {
  const pad = (v: number) => String(v).padStart(2, "0");
  return `Zentravox-phone-panels-${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}.json`;
}

interface ModesSummary {
  custom_count: number;
  updated_at_ms: number;
}

export function stored_modes(s: PhoneStatus): ModesSummary | null {
  const m = s.phone_modes as Record<string, unknown> | null | undefined;
  if (!m || typeof m !== "object") return null;
  const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return { custom_count: n(m.custom_count), updated_at_ms: n(m.updated_at_ms) };
}

export const pending_count = (s: PhoneStatus) =>
  typeof s.pending_import === "number" && Number.isFinite(s.pending_import) ? s.pending_import : 0;

export function backup_caption(s: PhoneStatus, locale: Locale = current_locale()): string {
  const pending = pending_count(s);
  if (pending > 0) {
    return tf("已有 {n} 套导入面板待发送，手机连上后自动合并", "{n} imported panel(s) queued for the next phone connection", { n: pending });
  }
  const stored = stored_modes(s);
  if (stored && stored.updated_at_ms > 0) {
    const t = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(new Date(stored.updated_at_ms));
    return tf("已保存 {n} 套自定义面板（最近更新：{t}）", "{n} custom panel(s) saved (updated {t})", { n: stored.custom_count, t });
  }
  return tr(
    "尚未保存自定义面板（默认提供标准触控、体感飞鼠、PPT 演示、编程四套面板）",
    "Using the 4 built-in starter panels (Touchpad, Air Mouse, Presentation, Coding)",
  );
}

export function import_message(result: { count?: unknown; delivered?: unknown }): string {
  const n = typeof result.count === "number" ? result.count : 0;
  return typeof result.delivered === "number" && result.delivered > 0
    ? tf("已导入 {n} 套自定义面板，并同步到当前连接的手机", "Imported {n} custom panel(s) and synced to connected phone(s)", { n })
    : tf("已导入 {n} 套自定义面板，手机下次连上时会自动加入", "Imported {n} custom panel(s); they will merge automatically when your phone connects", { n });
}

// An allow-list item is an application when its path, without trailing slashes, ends in ".app", ".exe"
// or ".lnk" (any case); anything else is a file or a folder.
export const is_program_path = (path: string) => /\.(app|exe|lnk)$/i.test(path.replace(/[\\/]+$/, ""));

export type PickWhat = "app" | "file";

export function allowed_items(apps: PhoneApp[], what: PickWhat, search: string): PhoneApp[] {
  const q = search.trim().toLowerCase();
  return apps.filter(
    (a) => is_program_path(a.path) === (what === "app") && (!q || a.name.toLowerCase().includes(q) || a.path.toLowerCase().includes(q)),
  );
}

export interface InstalledApp {
  name: string;
  path: string;
}

export function installed_items(installed: InstalledApp[], allowed: PhoneApp[], search: string): InstalledApp[] {
  const q = search.trim().toLowerCase();
  const taken = new Set(allowed.map((a) => a.path));
  return installed.filter((a) => !taken.has(a.path) && (!q || a.name.toLowerCase().includes(q)));
}

// Window messages with the editor frame. Both sides name the page's own origin as the target; a page whose
// origin cannot be named (an opaque one) uses "/", which means the same.
export function own_origin(): string {
  const origin = typeof window !== "undefined" ? window.location.origin : "";
  return origin && origin !== "null" ? origin : "/";
}

export type FrameMessage = { kind: "editing"; on: boolean } | { kind: "pick-app"; reqId: number; what: PickWhat };

// Accepts only messages from the frame's own window and this page's origin, with a known shape.
export function read_frame_message(
  event: { source: unknown; origin: string; data: unknown },
  frame: Window | null | undefined,
  origin: string = typeof window !== "undefined" ? window.location.origin : "",
): FrameMessage | null {
  if (!frame || event.source !== frame || event.origin !== origin) return null;
  const data = event.data;
  if (!data || typeof data !== "object") return null;
  const d = data as Record<string, unknown>;
  if (d.quobble === "editing" && typeof d.on === "boolean") return { kind: "editing", on: d.on };
  if (d.quobble === "pick-app" && typeof d.reqId === "number" && Number.isFinite(d.reqId) && (d.what === "app" || d.what === "file")) {
    return { kind: "pick-app", reqId: d.reqId, what: d.what };
  }
  return null;
}

export function picked_message(reqId: number, app: PhoneApp | null) {
  return {
    quobble: "picked-app",
    reqId,
    app: app ? { id: app.id, name: app.name, program: is_program_path(app.path) } : null,
  };
}

// The status with one allow-list item put in (replacing the item with the same id).
export function with_app(s: PhoneStatus, app: PhoneApp): PhoneStatus {
  const apps = phone_apps(s);
  const at = apps.findIndex((a) => a.id === app.id);
  return { ...s, apps: at >= 0 ? apps.map((a, i) => (i === at ? app : a)) : [...apps, app] };
}
