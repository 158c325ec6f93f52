import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { demo_phone_status } from "../src/bridge/demo_data";
import type { PhoneStatus } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import {
  allowed_items,
  authed_count,
  backup_caption,
  backup_file_name,
  badge,
  client_line,
  connect_time,
  frame_src,
  group_token,
  installed_items,
  interface_choice,
  is_program_path,
  kind_label,
  parse_port,
  picked_message,
  port_description,
  read_frame_message,
  step_headline,
  with_app,
} from "../src/phone/phone_rules";

const status = (patch: Partial<PhoneStatus> = {}): PhoneStatus => ({ ...demo_phone_status(), running: true, enabled: true, ...patch });
const client = (kind: string, authed: boolean, at = 0) => ({ conn_id: at, client_kind: kind, peer: `192.0.2.9:${5000 + at}`, connected_at_ms: at, authed });

beforeEach(() => set_language_pref("zh-CN", { store: false }));
afterEach(() => set_language_pref("zh-CN", { store: false }));

describe("phone page rules", () => {
  it.each([
    ["80", null],
    ["1.5", null],
    ["1023", null],
    ["1024", 1024],
    [" 8765 ", 8765],
    ["65535", 65535],
    ["65536", null],
    ["70000", null],
    ["0", null],
    ["", null],
    ["-2000", null],
    ["2e3", null],
    ["8765abc", null],
  ])("port %j reads as %j", (text, want) => {
    expect(parse_port(text)).toBe(want);
  });

  it("the interface list: disabled with one address, automatic first, the preferred address only when listed", () => {
    const one = interface_choice(status({ all_ips: ["192.0.2.7"], host_ip: "192.0.2.7" }));
    expect(one.disabled).toBe(true);
    expect(one.options.map((o) => o.label)).toEqual(["自动选择（192.0.2.7）", "192.0.2.7"]);
    expect(one.selected).toBe("");
    const none = interface_choice(status({ all_ips: [], host_ip: "127.0.0.1" }));
    expect(none.options[0].label).toBe("自动选择（127.0.0.1）");
    const two = interface_choice(status({ all_ips: ["192.0.2.10", "192.0.2.24"], preferred_ip: "192.0.2.24" }));
    expect(two.disabled).toBe(false);
    expect(two.selected).toBe("192.0.2.24");
    expect(interface_choice(status({ preferred_ip: "198.51.100.1" })).selected).toBe("");
  });

  it("badge, headline and kinds count only paired phones of a running service", () => {
    const phones = status({ clients: [client("weixin", true, 1), client("ios", true, 2), client("", false, 3)] });
    expect(authed_count(phones)).toBe(2);
    expect(badge(phones)).toEqual({ tone: "ok", text: "已连接 2 台手机" });
    expect(step_headline(phones)).toBe("已同时连接 2 台手机");
    expect(step_headline(status({ clients: [client("android", true, 1)] }))).toBe("已连接：安卓手机");
    expect(badge(status({ clients: [] }))).toEqual({ tone: "accent", text: "等待手机扫码" });
    const stopped = status({ running: false, clients: [client("ios", true, 1)] });
    expect(badge(stopped)).toEqual({ tone: "bad", text: "服务未运行" });
    expect(step_headline(stopped)).toBe("局域网服务未运行");
    expect([client("weixin", true), client("ios", true), client("android", true), client("desktop", true), client("ios", false)].map(kind_label)).toEqual([
      "微信小程序",
      "iPhone / iPad",
      "安卓手机",
      "手机客户端",
      "正在握手…",
    ]);
    set_language_pref("en", { store: false });
    expect(badge(phones).text).toBe("2 phone(s) connected");
  });

  it("connection times: hour and minute today, with the date otherwise; a handshake shows only its peer", () => {
    const now = new Date(2026, 11, 15, 18, 0);
    expect(connect_time(new Date(2026, 11, 15, 9, 5).getTime(), now, "en")).toMatch(/09:05/);
    expect(connect_time(new Date(2026, 11, 14, 9, 5).getTime(), now, "en")).toMatch(/12\/14.*09:05/);
    expect(connect_time(0, now)).toBe("");
    const at = new Date(2026, 11, 15, 9, 5).getTime();
    expect(client_line({ peer: "192.0.2.9:5001", authed: true, connected_at_ms: at }, now)).toMatch(/^192\.0\.2\.9:5001 · 连入于 .*09:05/);
    expect(client_line({ peer: "192.0.2.9:5001", authed: false, connected_at_ms: at }, now)).toBe("192.0.2.9:5001");
  });

  it("the pairing code in groups of four, the port line", () => {
    expect(group_token("3f9a6c21d84e07b5")).toBe("3f9a 6c21 d84e 07b5");
    expect(group_token("abcdef")).toBe("abcd ef");
    expect(port_description(status({ port: 8766, preferred_port: 8765 }))).toBe("首选端口 8765 被占用，当前实际使用 8766");
    expect(port_description(status({ port: 8765, preferred_port: 8765 }))).toBe("当前监听端口 8765");
    expect(port_description(status({ running: false, port: 8765, preferred_port: 9000 }))).toBe("当前监听端口 8765");
  });

  it("the frame address carries the bound port, the token and the language, and opens the list page", () => {
    const src = frame_src(status({ port: 8766, token: "a b&c" }), "en");
    const url = new URL(src, "zentravox://localhost/");
    expect(src.startsWith("phone-editor/index.html?")).toBe(true);
    expect(Object.fromEntries(url.searchParams)).toEqual({ embed: "desktop", port: "8766", token: "a b&c", lang: "en", theme: "light" });
    expect(url.hash).toBe("#/pages/configs/configs");
    expect(new URL(frame_src(status(), "zh-CN"), "http://x/").searchParams.get("lang")).toBe("zh");
  });

  it("the backup file name and caption", () => {
    expect(backup_file_name(new Date(2026, 0, 5, 23, 59))).toBe("Zentravox-phone-panels-2026-01-05.json");
    expect(backup_caption(status({ pending_import: 3, phone_modes: { custom_count: 1, updated_at_ms: 5 } }))).toBe(
      "已有 3 套导入面板待发送，手机连上后自动合并",
    );
    expect(backup_caption(status({ phone_modes: { custom_count: 2, updated_at_ms: Date.UTC(2026, 0, 5) } }))).toMatch(/^已保存 2 套自定义面板（最近更新：.+）$/);
    expect(backup_caption(status({ phone_modes: { custom_count: 2, updated_at_ms: 0 } }))).toMatch(/^尚未保存自定义面板/);
    expect(backup_caption(status())).toMatch(/^尚未保存自定义面板/);
  });

  it.each([
    ["/Applications/Foo Bar.app", true],
    ["/Applications/Foo Bar.APP/", true],
    ["C:/Tools/Editor.exe", true],
    ["C:\\Links\\Editor.lnk\\", true],
    ["/Users/me/notes.md", false],
    ["/Users/me/Documents", false],
    ["/Users/me/app", false],
  ])("%s is a program: %s", (path, want) => {
    expect(is_program_path(path)).toBe(want);
  });

  it("allowed and installed items are filtered by kind, search and what is already allowed", () => {
    const apps = [
      { id: "safari", name: "Safari", path: "/Applications/Safari.app" },
      { id: "notes", name: "Notes", path: "/Users/me/notes.md" },
    ];
    expect(allowed_items(apps, "app", "").map((a) => a.id)).toEqual(["safari"]);
    expect(allowed_items(apps, "file", "").map((a) => a.id)).toEqual(["notes"]);
    expect(allowed_items(apps, "app", "APPLICATIONS").map((a) => a.id)).toEqual(["safari"]);
    expect(allowed_items(apps, "file", "zzz")).toEqual([]);
    const installed = [
      { name: "Safari", path: "/Applications/Safari.app" },
      { name: "Music", path: "/Applications/Music.app" },
    ];
    expect(installed_items(installed, apps, "")).toEqual([{ name: "Music", path: "/Applications/Music.app" }]);
    expect(installed_items(installed, apps, "applications")).toEqual([]);
  });

  it("an added item replaces the one with its id or joins the list", () => {
    const s = status();
    expect(with_app(s, { id: "safari", name: "Web", path: "/x.app" }).apps).toEqual([{ id: "safari", name: "Web", path: "/x.app" }]);
    expect(with_app(s, { id: "music", name: "Music", path: "/m.app" }).apps.map((a) => a.id)).toEqual(["safari", "music"]);
  });
});

describe("editor frame messages", () => {
  const frame = {} as Window;
  const other = {} as Window;
  const origin = "zentravox://localhost";
  const msg = (data: unknown, source: unknown = frame, from = origin) => read_frame_message({ data, source, origin: from }, frame, origin);

  it("accepts only the frame's window and the page's own origin", () => {
    expect(msg({ quobble: "pick-app", reqId: 7, what: "app" })).toEqual({ kind: "pick-app", reqId: 7, what: "app" });
    expect(msg({ quobble: "editing", on: true })).toEqual({ kind: "editing", on: true });
    expect(msg({ quobble: "pick-app", reqId: 7, what: "app" }, other)).toBeNull();
    expect(msg({ quobble: "pick-app", reqId: 7, what: "app" }, window)).toBeNull();
    expect(msg({ quobble: "pick-app", reqId: 7, what: "app" }, frame, "http://evil.example")).toBeNull();
    expect(read_frame_message({ data: { quobble: "editing", on: true }, source: frame, origin }, null, origin)).toBeNull();
  });

  it.each([
    [null],
    ["pick-app"],
    [[1, 2]],
    [{ quobble: "pick-app", reqId: "7", what: "app" }],
    [{ quobble: "pick-app", reqId: Number.NaN, what: "app" }],
    [{ quobble: "pick-app", reqId: 7, what: "folder" }],
    [{ quobble: "pick-app", reqId: 7 }],
    [{ quobble: "editing", on: "yes" }],
    [{ quobble: "picked-app", reqId: 7, app: null }],
    [{ type: "pick-app", reqId: 7, what: "app" }],
  ])("ignores %j", (data) => {
    expect(msg(data)).toBeNull();
  });

  it("the answer carries the request's id, and program tells an application from a file", () => {
    expect(picked_message(41, { id: "safari", name: "Safari", path: "/Applications/Safari.app" })).toEqual({
      quobble: "picked-app",
      reqId: 41,
      app: { id: "safari", name: "Safari", program: true },
    });
    expect(picked_message(42, { id: "notes", name: "notes", path: "/Users/me/notes.md" }).app).toEqual({ id: "notes", name: "notes", program: false });
    expect(picked_message(43, null)).toEqual({ quobble: "picked-app", reqId: 43, app: null });
  });
});
