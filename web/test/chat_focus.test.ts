import { beforeEach, describe, expect, it } from "vitest";
import type { ChatFocusConfig } from "../src/bridge/types";
import { set_language_pref } from "../src/i18n/language";
import {
  badge_text,
  ChatFocusModel,
  composer_line,
  entry_line,
  next_choice,
  read_config,
  status_for,
  status_tone,
  type ChatFocusCommands,
} from "../src/voice/chat_focus";
import { deferred } from "./mock_bridge";

const WECHAT = "com.tencent.xinWeChat";

function fake(opts: Partial<ChatFocusCommands> = {}) {
  const saves: { config: ChatFocusConfig; expectedRevision: string | null }[] = [];
  const notes: [string, boolean][] = [];
  const commands: ChatFocusCommands = {
    get_snapshot: async () => ({ config: { enabled: false, voice_auto_focus: true, apps: {} }, revision: "rev0" }),
    reload_snapshot: async () => ({ config: { enabled: true, voice_auto_focus: true, apps: {} }, revision: "rev9" }),
    save: async (config, expectedRevision) => {
      saves.push({ config: JSON.parse(JSON.stringify(config)), expectedRevision });
      return `rev${saves.length}`;
    },
    statuses: async () => [],
    running_apps: async () => [
      { app_id: WECHAT, name: "微信", pid: 1 },
      { app_id: "com.apple.Safari", name: "Safari", pid: 2 },
    ],
    ...opts,
  };
  const model = new ChatFocusModel(commands, (text, isError) => notes.push([text, isError]));
  return { model, saves, notes, commands };
}

beforeEach(() => set_language_pref("zh-CN", { store: false }));

describe("chat-focus section", () => {
  it("before the snapshot has loaded nothing is saved and every change is refused", async () => {
    const snapshot = deferred<{ config: unknown; revision: unknown }>();
    const h = fake({ get_snapshot: () => snapshot.promise });
    const loading = h.model.load();
    for (const change of [() => h.model.set_enabled(true), () => h.model.set_voice_auto_focus(false), () => h.model.add_chosen(), () => h.model.remove(WECHAT)]) {
      expect(await change()).toBe(false);
    }
    h.model.start_learning(WECHAT, "composer");
    expect(h.model.get().learning).toBeNull();
    expect(h.saves).toEqual([]);
    expect(h.notes.at(-1)).toEqual(["配置尚未加载完成，已阻止覆盖原文件，请先重试加载。", true]);
    snapshot.resolve({ config: { enabled: false, apps: {} }, revision: "rev0" });
    await loading;
    expect(await h.model.set_enabled(true)).toBe(true);
    expect(h.saves).toEqual([{ config: { enabled: true, voice_auto_focus: true, apps: {} }, expectedRevision: "rev0" }]);
  });

  it("a failed read locks editing with its message; retrying re-reads the file", async () => {
    const h = fake({ get_snapshot: () => Promise.reject("读取 chat-focus.json 失败（已保护原文件未被覆盖）：bad") });
    await h.model.load();
    expect(h.model.get()).toMatchObject({ loaded: false, loadError: "读取 chat-focus.json 失败（已保护原文件未被覆盖）：bad" });
    expect(await h.model.set_enabled(true)).toBe(false);
    await h.model.load(true);
    expect(h.model.get()).toMatchObject({ loaded: true, loadError: null, revision: "rev9" });
    expect(h.model.get().config.enabled).toBe(true);
  });

  it("two quick changes are saved one after the other, the second with the first's returned revision", async () => {
    const first = deferred<string | null>();
    const calls: (string | null)[] = [];
    const h = fake({
      save: (_c, rev) => {
        calls.push(rev);
        return calls.length === 1 ? first.promise : Promise.resolve("rev2");
      },
    });
    await h.model.load();
    const a = h.model.set_enabled(true);
    const b = h.model.set_voice_auto_focus(false);
    await Promise.resolve();
    expect(calls).toEqual(["rev0"]);
    first.resolve("rev1");
    expect(await Promise.all([a, b])).toEqual([true, true]);
    expect(calls).toEqual(["rev0", "rev1"]);
    expect(h.model.get().revision).toBe("rev2");
  });

  it("the first save failing and the second succeeding leaves the second on screen", async () => {
    let n = 0;
    const h = fake({ save: () => (++n === 1 ? Promise.reject("聊天输入框配置文件已被外部修改，请刷新后再保存以避免覆盖外部更改") : Promise.resolve("rev2")) });
    await h.model.load();
    const a = h.model.set_enabled(true);
    const b = h.model.set_voice_auto_focus(false);
    expect(await Promise.all([a, b])).toEqual([false, true]);
    expect(h.model.get().config).toMatchObject({ enabled: true, voice_auto_focus: false });
    expect(h.notes.map((n) => n[1])).toEqual([true, false]);
  });

  it("a failed save with no newer change goes back to the last saved configuration", async () => {
    let n = 0;
    const h = fake({ save: () => (++n === 2 ? Promise.reject("保存聊天输入框设置失败：disk full") : Promise.resolve(`rev${n}`)) });
    await h.model.load();
    await h.model.set_enabled(true);
    expect(await h.model.set_voice_auto_focus(false)).toBe(false);
    expect(h.model.get().config).toEqual({ enabled: true, voice_auto_focus: true, apps: {} });
    expect(h.notes.at(-1)).toEqual(["保存聊天输入框设置失败：disk full", true]);
  });

  it("adding takes the chosen running app and moves on to the next addable one", async () => {
    const h = fake();
    await h.model.load();
    expect(h.model.get().chosen).toBe(WECHAT);
    await h.model.add_chosen();
    expect(h.saves.at(-1)!.config.apps).toEqual({ [WECHAT]: { name: "微信", mode: "auto", enabled: true } });
    expect(h.model.get().chosen).toBe("com.apple.Safari");
    expect(h.notes.at(-1)).toEqual(["已将「微信」加入聊天输入框聚焦列表", false]);
  });

  it.each([
    ["com.apple.Safari", [], "com.apple.Safari"],
    ["com.apple.Safari", ["com.apple.Safari"], WECHAT],
    ["gone", ["com.apple.Safari"], WECHAT],
    ["gone", [WECHAT], "com.apple.Safari"],
    ["gone", ["COM.TENCENT.XINWECHAT", "com.apple.safari"], WECHAT],
  ])("the app to add, chosen %s with %j listed, is %s", (chosen, listed, expected) => {
    const running = [
      { app_id: WECHAT, name: "微信", pid: 1 },
      { app_id: "com.apple.Safari", name: "Safari", pid: 2 },
    ];
    const apps = Object.fromEntries((listed as string[]).map((k) => [k, { name: k, mode: "auto", enabled: true }]));
    expect(next_choice(chosen as string, running, { enabled: false, voice_auto_focus: true, apps })).toBe(expected);
  });

  it("a learned input box makes the entry manual with the picked spec and no locator; a history area sits beside it", async () => {
    const h = fake({
      get_snapshot: async () => ({
        config: { enabled: true, voice_auto_focus: true, apps: { [WECHAT]: { name: "微信", mode: "manual", enabled: false, locator: { path: [1, 2] } } } },
        revision: "rev0",
      }),
    });
    await h.model.load();
    h.model.start_learning(WECHAT, "composer");
    expect(h.model.get().learning).toEqual({ app: WECHAT, name: "微信", kind: "composer" });
    await h.model.learned({ app_name: "微信", role: "AXTextArea", label: "输入", signature: "struct:abc" });
    expect(h.saves.at(-1)!.config.apps[WECHAT]).toEqual({
      name: "微信",
      mode: "manual",
      enabled: true,
      spec: { app_name: "微信", role: "AXTextArea", label: "输入", signature: "struct:abc" },
    });
    h.model.start_learning(WECHAT, "history");
    await h.model.learned({ role: "AXScrollArea", signature: "struct:h" });
    expect(h.saves.at(-1)!.config.apps[WECHAT].history_spec).toEqual({ role: "AXScrollArea", signature: "struct:h" });
    expect(h.notes.at(-1)).toEqual(["已学会「微信」的聊天记录区域", false]);
    await h.model.reset_composer(WECHAT);
    expect(h.saves.at(-1)!.config.apps[WECHAT]).toMatchObject({ mode: "auto" });
    expect(h.saves.at(-1)!.config.apps[WECHAT].spec).toBeUndefined();
  });

  it("learning for an application not listed adds it first", async () => {
    const h = fake();
    await h.model.load();
    h.model.start_learning("com.apple.Safari", "composer");
    await h.model.learned({ role: "AXTextField", signature: "struct:s" });
    expect(h.saves.at(-1)!.config.apps["com.apple.Safari"]).toMatchObject({ name: "Safari", mode: "manual", enabled: true });
  });

  it("a failed app list warns and keeps the saved allow list editable", async () => {
    const h = fake({ running_apps: () => Promise.reject("AX error") });
    await h.model.load();
    expect(h.model.get()).toMatchObject({ loaded: true, appsWarning: "AX error", running: [], chosen: "" });
    await h.model.refresh_apps();
    expect(h.notes.at(-1)).toEqual(["AX error", true]);
  });

  it("reads odd snapshots without throwing: unknown keys, 500 applications, bad entries", () => {
    const apps: Record<string, unknown> = { bad: 7, nameless: { mode: "weird" } };
    for (let i = 0; i < 500; i++) apps[`com.example.app${i}`] = { name: `App ${i}`, mode: "auto", enabled: i % 2 === 0, extra: [i] };
    const config = read_config({ enabled: "yes", whatever: 1, apps });
    expect(Object.keys(config.apps)).toHaveLength(501);
    expect(config.apps.nameless).toMatchObject({ name: "nameless", mode: "auto", enabled: true });
    expect(config.apps["com.example.app1"].extra).toEqual([1]);
    expect(config.enabled).toBe(false);
    expect(badge_text({ ...config, enabled: true })).toBe("已启用（251）");
    expect(read_config(null)).toEqual({ enabled: false, voice_auto_focus: true, apps: {} });
  });
});

// The program's side of chat-focus.json: a save must name the revision the program holds, and the file must
// still be what the program last read; after a refusal the program has taken over whatever the file holds.
function program(start: ChatFocusConfig) {
  const STALE = "聊天输入框配置已被其他操作或外部进程修改，请刷新后再保存以避免覆盖外部更改";
  const CHANGED = "保存聊天输入框设置失败：聊天输入框配置文件已被外部修改，请刷新后再保存以避免覆盖外部更改";
  let n = 0;
  const file: { config: ChatFocusConfig | null; revision: string } = { config: start, revision: "f0" };
  const engine = { config: start, revision: "f0" };
  const take_over = () => {
    if (file.config === null) return Promise.reject("读取 chat-focus.json 失败：expected value at line 1");
    Object.assign(engine, { config: file.config, revision: file.revision });
    return Promise.resolve({ config: JSON.parse(JSON.stringify(engine.config)), revision: engine.revision });
  };
  const commands: Partial<ChatFocusCommands> = {
    get_snapshot: async () => ({ config: JSON.parse(JSON.stringify(engine.config)), revision: engine.revision }),
    reload_snapshot: take_over,
    save: async (config, expected) => {
      if (expected !== engine.revision) throw STALE;
      if (file.revision !== engine.revision) {
        if (file.config !== null) Object.assign(engine, { config: file.config, revision: file.revision });
        throw CHANGED;
      }
      Object.assign(file, { config: JSON.parse(JSON.stringify(config)), revision: `f${++n}` });
      Object.assign(engine, file);
      return file.revision;
    },
  };
  return { file, commands, edit: (config: ChatFocusConfig | null) => Object.assign(file, { config, revision: `hand-${++n}` }) };
}

describe("chat-focus.json edited by hand while the page is open", () => {
  const SAFARI = { "com.apple.Safari": { name: "Safari", mode: "auto" as const, enabled: true } };

  it("the refused save shows the file as it is now, and the next change lands on it", async () => {
    const p = program({ enabled: false, voice_auto_focus: true, apps: {} });
    const h = fake(p.commands);
    await h.model.load();
    p.edit({ enabled: false, voice_auto_focus: true, apps: SAFARI });
    expect(await h.model.set_enabled(true)).toBe(false);
    expect(h.notes.at(-1)).toEqual(["保存聊天输入框设置失败：聊天输入框配置文件已被外部修改，请刷新后再保存以避免覆盖外部更改", true]);
    expect(h.model.get()).toMatchObject({ loaded: true, config: { enabled: false, apps: SAFARI } });
    expect(await h.model.set_enabled(true)).toBe(true);
    expect(p.file.config).toEqual({ enabled: true, voice_auto_focus: true, apps: SAFARI });
  });

  it("a change queued behind the refused one is refused too, and only then is the file shown", async () => {
    const p = program({ enabled: false, voice_auto_focus: true, apps: {} });
    const h = fake(p.commands);
    await h.model.load();
    p.edit({ enabled: false, voice_auto_focus: true, apps: SAFARI });
    const first = h.model.set_enabled(true);
    const second = h.model.set_voice_auto_focus(false);
    expect(await Promise.all([first, second])).toEqual([false, false]);
    expect(p.file.config).toEqual({ enabled: false, voice_auto_focus: true, apps: SAFARI });
    expect(h.model.get()).toMatchObject({ loaded: true, config: { enabled: false, voice_auto_focus: true, apps: SAFARI } });
  });

  it("a file that no longer reads locks editing with the read error", async () => {
    const p = program({ enabled: false, voice_auto_focus: true, apps: {} });
    const h = fake(p.commands);
    await h.model.load();
    p.edit(null);
    expect(await h.model.set_enabled(true)).toBe(false);
    expect(h.model.get()).toMatchObject({ loaded: false, loading: false, loadError: "读取 chat-focus.json 失败：expected value at line 1" });
    expect(await h.model.set_enabled(true)).toBe(false);
    expect(h.notes.at(-1)).toEqual(["配置尚未加载完成，已阻止覆盖原文件，请先重试加载。", true]);
  });
});

describe("chat-focus texts", () => {
  it.each([
    [{ enabled: true, voice_auto_focus: false, apps: {} }, "已启用（自动）"],
    [{ enabled: true, voice_auto_focus: true, apps: { a: { name: "a", mode: "auto", enabled: false } } }, "已启用（自动）"],
    [{ enabled: false, voice_auto_focus: true, apps: {} }, "仅语音前聚焦"],
    [{ enabled: false, voice_auto_focus: false, apps: {} }, "未开启"],
  ])("badge of %j is %s", (config, text) => expect(badge_text(config as ChatFocusConfig)).toBe(text));

  it.each([
    [{ spec: { role: "AXTextArea", signature: "abc123" } }, "输入框：旧版学习记录，容易失效，请点「重新学习输入框」学一次"],
    [{ spec: { role: "AXTextArea", label: "消息", signature: "struct:x" } }, "输入框：已学习（消息）"],
    [{ spec: { role: "AXTextArea", signature: "struct:x" } }, "输入框：已学习（AXTextArea）"],
    [{ mode: "manual", locator: { any: 1 } }, "检测到旧版手动定位规则，请点「重新学习输入框」完成升级"],
    [{ mode: "auto", locator: { any: 1 } }, "输入框：自动识别"],
    [{}, "输入框：自动识别"],
  ])("input-box line of %j", (fields, text) => {
    expect(composer_line({ name: "x", mode: "auto", enabled: true, ...fields })).toBe(text);
  });

  it("joins the history line", () => {
    expect(entry_line({ name: "x", mode: "auto", enabled: true, history_spec: { role: "r", signature: "struct:h" } })).toBe("输入框：自动识别 · 聊天记录区域：已学习");
  });

  it("finds a status by exact id first, then ignoring case; tones by code", () => {
    const statuses = [
      { app: "com.tencent.xinwechat", code: "already", message: "lower" },
      { app: WECHAT, code: "restored", message: "exact" },
    ];
    expect(status_for(WECHAT, statuses)!.message).toBe("exact");
    expect(status_for("COM.TENCENT.XINWECHAT", statuses)!.message).toBe("lower");
    expect(status_for("other", statuses)).toBeNull();
    expect(["restored", "already", "manual_needed", "rebind", "unavailable", "mystery"].map(status_tone)).toEqual(["ok", "ok", "warn", "warn", "warn", null]);
  });
});
