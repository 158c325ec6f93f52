import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PanelStore } from "../src/panels/store";
import { ConfigsPage, NEED_COMPUTER_MS } from "../src/pages/ConfigsPage";
import { EditorPage, LEAVE_AFTER_DISCARD_MS, LEAVE_AFTER_SAVE_MS } from "../src/pages/EditorPage";
import { BackStack, installHistoryBack, requestBack, type PagesEnv } from "../src/pages/env";
import { applyLook, isPhoneDevice, LOOK_CHANGED } from "../src/pages/look";
import { MESSAGES, translator } from "../src/pages/messages";
import { Provide } from "../src/pages/Pages";
import { LIBRARY } from "../src/pages/library";
import { MemoryStorage, recordingConnection, type RecordingConnection } from "./memory";

const deskConnection = (ready: boolean) => recordingConnection(ready, "书房的 Mac");

function testEnv(options: { embed?: boolean; client?: RecordingConnection | null; lang?: "zh" | "en" } = {}) {
  const went: string[] = [];
  const lang = options.lang ?? "zh";
  const env: PagesEnv & { went: string[] } = {
    store: new PanelStore(new MemoryStorage()),
    embed: options.embed ?? false,
    client: () => options.client ?? null,
    deviceName: () => (options.client?.ready ? "书房的 Mac" : ""),
    frames: null,
    lang,
    t: translator(lang),
    openEditor: (key) => void went.push(`editor:${key}`),
    openList: () => void went.push("list"),
    setTimer: (fn, ms) => void setTimeout(fn, ms),
    back: new BackStack(),
    historyBack: vi.fn(),
    went,
  };
  return env;
}

const note = (root: Element) => root.querySelector(".configs-note")!.textContent;
const toast = (root: Element) => root.querySelector(".toast")?.textContent ?? null;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("panel list page", () => {
  it("says where the profiles live: the desktop in its frame, the named computer when connected, else how to connect", () => {
    const embedded = render(
      <Provide env={testEnv({ embed: true, client: deskConnection(false) })}>
        <ConfigsPage />
      </Provide>,
    );
    expect(note(embedded.container)).toBe(MESSAGES.zh["configs.desktopNote"]);
    expect(embedded.container.querySelector(".nav-back")).toBeNull();
    expect(embedded.container.querySelector(".nav-home")).toBeNull();
    cleanup();

    const client = deskConnection(false);
    const env = testEnv({ client });
    const view = render(
      <Provide env={env}>
        <ConfigsPage />
      </Provide>,
    );
    expect(note(view.container)).toBe("配置存在电脑上。连上电脑后才能修改和新建。");
    client.ready = true;
    act(() => void vi.advanceTimersByTime(500));
    expect(note(view.container)).toBe("这些配置存在「书房的 Mac」这台电脑上，在这里改完会存回去。连别的电脑时，显示的是那台电脑的配置。");
    // On a phone the bar keeps its way back and home.
    expect(view.container.querySelector(".nav-back")).not.toBeNull();
    fireEvent.click(view.container.querySelector(".nav-home")!);
    expect(env.went).toEqual(["list"]);
  });

  it("refuses to open or create without a ready client, with the toast for 2.6 s", () => {
    const env = testEnv({ client: deskConnection(false), lang: "en" });
    const view = render(
      <Provide env={env}>
        <ConfigsPage />
      </Provide>,
    );
    fireEvent.click(view.container.querySelector('.panel-row[data-key="standard"]')!);
    expect(toast(view.container)).toBe("Profiles are stored on the computer. Connect to a computer first.");
    act(() => void vi.advanceTimersByTime(NEED_COMPUTER_MS - 1));
    expect(toast(view.container)).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(toast(view.container)).toBeNull();
    fireEvent.click(view.container.querySelector(".panel-new")!);
    expect(view.container.querySelector(".sheet")).toBeNull();
    expect(env.went).toEqual([]);
  });

  it("closes the create sheet on back before anything else, and lets back through when nothing is open", () => {
    const env = testEnv({ client: deskConnection(true) });
    const view = render(
      <Provide env={env}>
        <ConfigsPage />
      </Provide>,
    );
    fireEvent.click(view.container.querySelector(".panel-new")!);
    expect(view.container.querySelector(".sheet-title")!.textContent).toBe("新建配置");
    fireEvent.click(view.container.querySelector(".nav-back")!);
    expect(view.container.querySelector(".sheet")).toBeNull();
    expect(env.historyBack).not.toHaveBeenCalled();
    fireEvent.click(view.container.querySelector(".nav-back")!);
    expect(env.historyBack).toHaveBeenCalledTimes(1);
  });
});

function touch(target: Element, type: string) {
  const event = new Event(type, { bubbles: true });
  const points = type === "touchend" ? [] : [{ clientX: 10, clientY: 10 }];
  Object.defineProperty(event, "touches", { value: points });
  Object.defineProperty(event, "changedTouches", { value: points });
  target.dispatchEvent(event);
}

function selectFirstKey(root: Element) {
  const key = root.querySelector(".mr-key")!;
  act(() => touch(key, "touchstart"));
  act(() => touch(key, "touchend"));
}

function renderEditor(env: PagesEnv, key = "standard") {
  const view = render(
    <Provide env={env}>
      <EditorPage modeKey={key} />
    </Provide>,
  );
  return view;
}

describe("editor page", () => {
  it("takes back in order: sheet, then side panel, then the discard question, and leaves 220 ms after discarding", () => {
    const env = testEnv({ embed: true, client: deskConnection(true) });
    const view = renderEditor(env);
    const root = view.container;
    const back = () => act(() => requestBack(env));

    fireEvent.click(root.querySelector(".editor-settings")!);
    expect(root.querySelector(".sheet-title")!.textContent).toBe("配置设置");
    back();
    expect(root.querySelector(".sheet")).toBeNull();

    fireEvent.click(root.querySelector(".editor-add")!);
    expect(root.querySelector(".action-panel")).not.toBeNull();
    back();
    expect(root.querySelector(".action-panel")).toBeNull();
    expect(root.querySelector(".editor-tip")).not.toBeNull();

    // Nothing changed: back leaves at once.
    back();
    expect(env.went).toEqual(["list"]);

    // A change: the orientation set to landscape through the settings sheet.
    fireEvent.click(root.querySelector(".editor-settings")!);
    fireEvent.click([...root.querySelectorAll(".sheet-row")].find((r) => r.textContent!.startsWith("屏幕方向"))!);
    fireEvent.click([...root.querySelectorAll(".sheet-row")].find((r) => r.textContent!.startsWith("横屏"))!);
    expect(root.querySelector(".sheet")).toBeNull();
    back();
    expect(root.querySelector(".sheet-title")!.textContent).toBe("放弃这次修改？");
    back();
    expect(root.querySelector(".sheet")).toBeNull();
    expect(env.went).toEqual(["list"]);
    back();
    fireEvent.click(view.getByText("放弃修改"));
    act(() => void vi.advanceTimersByTime(LEAVE_AFTER_DISCARD_MS - 1));
    expect(env.went).toEqual(["list"]);
    act(() => void vi.advanceTimersByTime(1));
    expect(env.went).toEqual(["list", "list"]);
    expect(env.historyBack).not.toHaveBeenCalled();
  });

  it("outside the desktop asks to add applications on the computer instead of picking one", () => {
    const env = testEnv({ client: deskConnection(true) });
    const view = renderEditor(env);
    const root = view.container;
    expect(root.querySelector(".nav-title")!.textContent).toBe("编辑配置");
    selectFirstKey(root);
    act(() => void vi.advanceTimersByTime(500));
    fireEvent.click(root.querySelector('[data-entry="toggleApp"]')!);
    expect(root.querySelector(".sheet-title")!.textContent).toBe("这个要在电脑上加");
    expect(root.querySelector(".sheet-message")!.textContent).toContain("手机看不到电脑里有哪些程序和文件。");
  });

  it("refuses to save without a ready client with the list page's toast", () => {
    const env = testEnv({ embed: true, client: deskConnection(false) });
    const view = renderEditor(env);
    fireEvent.click(view.container.querySelector(".mh-save")!);
    expect(toast(view.container)).toBe("配置存在电脑上，连上电脑后才能改。");
    expect(env.store.hasOverlay("standard")).toBe(false);
  });

  it("asks before restoring a panel that has no overlay, then leaves it unchanged", () => {
    const client = deskConnection(true);
    const env = testEnv({ embed: true, client });
    const view = renderEditor(env);
    const root = view.container;
    fireEvent.click(root.querySelector(".editor-settings")!);
    fireEvent.click([...root.querySelectorAll(".sheet-row")].find((r) => r.textContent!.startsWith("恢复默认"))!);
    expect(root.querySelector(".sheet-message")!.textContent).toBe("恢复成自带的样子？你对这个配置的修改会被还原。");
    expect(env.went).toEqual([]);
    fireEvent.click(root.querySelector(".sheet .role-danger")!);
    expect(toast(root)).toBe("已恢复默认");
    act(() => void vi.advanceTimersByTime(LEAVE_AFTER_SAVE_MS));
    expect(env.went).toEqual(["list"]);
    expect(env.store.hasOverlay("standard")).toBe(false);
    expect(client.sent.at(-1)).toMatchObject({ type: "modes_sync", data: { force: true } });
  });

  it("keeps the label sheet open on a blank name", () => {
    const env = testEnv({ client: deskConnection(true) });
    const view = renderEditor(env);
    const root = view.container;
    selectFirstKey(root);
    act(() => void vi.advanceTimersByTime(500));
    fireEvent.click(root.querySelector(".ap-rename")!);
    const field = root.querySelector('.sheet input[name="label"]') as HTMLInputElement;
    fireEvent.input(field, { target: { value: "   " } });
    fireEvent.click(root.querySelector(".sheet .role-primary")!);
    expect(root.querySelector(".sheet-title")!.textContent).toBe("改文字");
  });
});

describe("history back", () => {
  function fakeWindow(href: string) {
    const listeners = new Map<string, ((e: any) => void)[]>();
    const entries: { state: unknown; href: string }[] = [{ state: null, href }];
    let at = 0;
    const win = {
      location: { href },
      history: {
        get state() {
          return entries[at].state;
        },
        pushState(state: unknown, _title: string, url: string) {
          entries.splice(at + 1);
          entries.push({ state, href: url });
          at++;
        },
        back: vi.fn(() => {
          if (at === 0) return;
          at--;
          win.location.href = entries[at].href;
          fire("popstate", { state: entries[at].state });
        }),
      },
      addEventListener: (type: string, fn: (e: any) => void) => listeners.set(type, [...(listeners.get(type) ?? []), fn]),
      removeEventListener: (type: string, fn: (e: any) => void) => listeners.set(type, (listeners.get(type) ?? []).filter((f) => f !== fn)),
      navigate(to: string) {
        entries.splice(at + 1);
        entries.push({ state: null, href: to });
        at++;
        win.location.href = to;
        fire("popstate", { state: null });
        fire("hashchange", {});
      },
      entries: () => entries.length,
    };
    const fire = (type: string, event: unknown) => (listeners.get(type) ?? []).forEach((fn) => fn(event));
    return win;
  }

  it("closes what the page has open and stays; with nothing open it goes back for real", () => {
    const win = fakeWindow("app#/pages/configs/configs");
    const back = new BackStack();
    const undo = installHistoryBack(win as any, back);
    win.navigate("app#/pages/editor/editor?key=ppt");
    let open = 2;
    const handler = vi.fn(() => (open > 0 ? (open--, true) : false));
    const pop = back.push(handler);
    // The browser's back button: the guard goes, the page takes the action and the guard comes back.
    win.history.back();
    expect(handler).toHaveBeenCalledTimes(1);
    expect(win.location.href).toBe("app#/pages/editor/editor?key=ppt");
    win.history.back();
    expect(handler).toHaveBeenCalledTimes(2);
    expect(win.location.href).toBe("app#/pages/editor/editor?key=ppt");
    win.history.back();
    expect(handler).toHaveBeenCalledTimes(3);
    expect(win.location.href).toBe("app#/pages/configs/configs");
    pop();
    undo();
  });

  it("stacks handlers newest first", () => {
    const back = new BackStack();
    const seen: string[] = [];
    back.push(() => (seen.push("page"), true));
    const pop = back.push(() => (seen.push("sheet"), true));
    expect(back.request()).toBe(true);
    pop();
    back.request();
    expect(seen).toEqual(["sheet", "page"]);
  });
});

describe("look and texts", () => {
  function lookWindow(dark: boolean, width = 1200, height = 800) {
    const listeners = new Map<string, () => void>();
    const scheme = { matches: dark, addEventListener: (_: string, fn: () => void) => listeners.set("scheme", fn), removeEventListener: () => {} };
    const win = {
      innerWidth: width,
      innerHeight: height,
      matchMedia: () => scheme,
      addEventListener: (type: string, fn: () => void) => listeners.set(type, fn),
      removeEventListener: (type: string) => listeners.delete(type),
    };
    return { win, scheme, listeners };
  }

  it("follows the platform's theme on auto, else the browser's scheme, and re-applies on a change of look", () => {
    const root = document.documentElement;
    const { win, scheme, listeners } = lookWindow(true);
    let platform: string | undefined = "light";
    let pref: unknown = "auto";
    applyLook(document, win as any, () => pref, { platformTheme: () => platform });
    expect(root.classList.contains("theme-light")).toBe(true);
    platform = undefined;
    listeners.get(LOOK_CHANGED)!();
    expect(root.classList.contains("theme-dark")).toBe(true);
    scheme.matches = false;
    listeners.get("scheme")!();
    expect(root.classList.contains("theme-light")).toBe(true);
    pref = "dark";
    listeners.get(LOOK_CHANGED)!();
    expect(root.classList.contains("theme-dark")).toBe(true);
    expect(root.classList.contains("vp-wide")).toBe(true);
  });

  it("lays a phone and the desktop frame out compact", () => {
    const root = document.documentElement;
    applyLook(document, lookWindow(false, 1000, 500).win as any, () => "light", { phone: true });
    expect([...root.classList].filter((c) => c.startsWith("vp-")).sort()).toEqual(["vp-compact", "vp-landscape"]);
    root.classList.add("desktop-embed");
    applyLook(document, lookWindow(false, 1000, 700).win as any, () => "light");
    expect(root.classList.contains("vp-compact")).toBe(true);
    root.classList.remove("desktop-embed");
    expect(isPhoneDevice({ userAgent: "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)" })).toBe(true);
    expect(isPhoneDevice({ userAgent: "Mozilla/5.0 (X11; Linux x86_64) Chrome/120" })).toBe(false);
  });

  it("has a text in both languages for every library entry and every vibe key", () => {
    const keys = [
      ...LIBRARY.flatMap((c) => [c.key, ...c.entries.map((e) => e.labelKey)]),
      ...["copy", "paste", "cut", "delete", "selectAll", "undo", "redo", "find", "up", "down", "pageUp", "pageDown"].map((k) => `vibe.a.${k}`),
      ...["tab", "escape", "space", "newline", "switchApp", "clearScreen", "screenshot", "stop"].map((k) => `vibe.a.${k}`),
      "sysAct.win_close",
      "sysAct.win_minimize",
      "sysAct.win_quit",
    ];
    for (const lang of ["zh", "en"] as const) expect(keys.filter((k) => !MESSAGES[lang][k])).toEqual([]);
  });
});
