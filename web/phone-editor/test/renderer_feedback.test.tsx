import { act, cleanup, render } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ActionPanel } from "../src/pages/ActionPanel";
import { entryIcon, entryShowsLabel, LIBRARY, type LibraryEntry } from "../src/pages/library";
import { ListPicker } from "../src/pages/pickers";
import type { PanelControl, PanelKey } from "../src/panels/records";
import { AppIcons } from "../src/renderer/app_icons";
import { HAPTIC_LOG_LIMIT, makeHaptic } from "../src/renderer/haptics";
import { ICON_RETRY_MS, ModeRenderer, PRESS_MIN_MS } from "../src/renderer/ModeRenderer";
import { RendererContext, servicesFor } from "../src/renderer/services";
import { MemoryStorage } from "./memory";

interface Asked {
  type: string;
  data: { app_id?: string };
  ok: (m: object) => void;
  fail: (m: object) => void;
}

/** A ready connection that records what is asked of it and answers only when told. */
function fakeClient(caps: string[], apps: { id: string; name: string }[] = []) {
  const asked: Asked[] = [];
  const client = {
    ready: true,
    caps,
    server: { hostname: "studio", apps },
    has: (cap: string) => client.caps.includes(cap),
    request: (type: string, data: unknown, handlers: { onSuccess?: (m: object) => void; onError?: (m: object) => void }) => {
      asked.push({ type, data: data as Asked["data"], ok: handlers.onSuccess!, fail: handlers.onError! });
      return "c1";
    },
  };
  return { client, asked };
}

function withServices(client: ReturnType<typeof fakeClient>["client"] | null, storage: MemoryStorage, children: ComponentChildren) {
  return <RendererContext.Provider value={servicesFor(client, { storage, icons: new AppIcons(storage) })}>{children}</RendererContext.Provider>;
}

function touch(target: Element, type: string, x: number, y: number) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, "touches", { value: type === "touchend" ? [] : [{ clientX: x, clientY: y }] });
  Object.defineProperty(event, "changedTouches", { value: [{ clientX: x, clientY: y }] });
  target.dispatchEvent(event);
}

const flush = () => act(async () => {});

const group = (id: string, items: Partial<PanelKey>[], layout: { x: number; y: number; w: number; h: number }, type = "buttons"): PanelControl => ({
  id,
  type,
  items: items.map((item) => ({ label: id, send: { kind: "shortcut", keys: ["a"] }, ...item }) as PanelKey),
  layout: { ...layout, page: 0 },
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("key faces", () => {
  it("tall style only for key groups four cells high with at most two keys; primary and danger keys coloured", () => {
    const { container } = render(
      <ModeRenderer
        editOrient="portrait"
        haptic={() => {}}
        components={[
          group("two", [{ primary: true }, { danger: true }], { x: 0, y: 0, w: 6, h: 4 }),
          group("three", [{}, {}, {}], { x: 6, y: 0, w: 6, h: 4 }),
          group("low", [{}], { x: 0, y: 4, w: 6, h: 3 }),
          { id: "pad", type: "touchpad", layout: { x: 0, y: 8, w: 12, h: 8, page: 0 } },
        ]}
      />,
    );
    const tall = (id: string) => container.querySelector(`[data-id="${id}"]`)!.classList.contains("mr-tall");
    expect([tall("two"), tall("three"), tall("low"), tall("pad")]).toEqual([true, false, false, false]);
    const keys = container.querySelectorAll('[data-id="two"] .mr-key');
    expect(keys[0].classList.contains("mr-primary")).toBe(true);
    expect(keys[1].classList.contains("mr-danger")).toBe(true);
  });

  it("a quick tap shows the pressed key for the least time; a long press lets go at once", () => {
    vi.useFakeTimers();
    const { container } = render(
      <ModeRenderer editOrient="portrait" haptic={() => {}} components={[group("a", [{}, {}], { x: 0, y: 0, w: 8, h: 2 })]} />,
    );
    const second = () => container.querySelectorAll(".mr-key")[1];
    act(() => touch(second(), "touchstart", 10, 10));
    expect(second().classList.contains("mr-pressed")).toBe(true);
    expect(container.querySelectorAll(".mr-pressed")).toHaveLength(1);
    act(() => {
      vi.advanceTimersByTime(30);
    });
    act(() => touch(second(), "touchend", 10, 10));
    act(() => {
      vi.advanceTimersByTime(PRESS_MIN_MS - 31);
    });
    expect(second().classList.contains("mr-pressed")).toBe(true);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(second().classList.contains("mr-pressed")).toBe(false);

    act(() => touch(second(), "touchstart", 10, 10));
    act(() => {
      vi.advanceTimersByTime(PRESS_MIN_MS + 80);
    });
    act(() => touch(second(), "touchend", 10, 10));
    expect(second().classList.contains("mr-pressed")).toBe(false);
  });
});

describe("haptics", () => {
  it("vibrates briefly, stays still without vibration, and logs refusals at most three times", () => {
    const log = vi.fn();
    const vibrate = vi.fn(() => true);
    makeHaptic(() => ({ vibrate }), log)();
    expect(vibrate).toHaveBeenCalledTimes(1);
    const ms = vibrate.mock.calls[0] as unknown as [number];
    expect(ms[0]).toBeGreaterThan(0);
    expect(ms[0]).toBeLessThanOrEqual(20);
    makeHaptic(() => ({}), log)();
    makeHaptic(() => undefined, log)();
    expect(log).not.toHaveBeenCalled();

    let calls = 0;
    const flaky = makeHaptic(
      () => ({
        vibrate: () => {
          calls++;
          if (calls % 2) throw new Error("blocked");
          return false;
        },
      }),
      log,
    );
    for (let i = 0; i < 6; i++) flaky();
    expect(calls).toBe(6);
    expect(log).toHaveBeenCalledTimes(HAPTIC_LOG_LIMIT);
    expect(String(log.mock.calls[0][0])).toContain("blocked");
  });

  describe("the renderer's own vibration", () => {
    const vibrate = vi.fn(() => true);
    beforeEach(() => {
      vibrate.mockClear();
      Object.defineProperty(navigator, "vibrate", { value: vibrate, configurable: true, writable: true });
    });
    afterEach(() => {
      delete (navigator as { vibrate?: unknown }).vibrate;
    });

    it("vibrates for a release that selects and for each new move target, not for a canvas tap or a resize", () => {
      const onSelect = vi.fn();
      const view = render(
        <ModeRenderer
          editOrient="portrait"
          onSelect={onSelect}
          components={[group("a", [{}], { x: 0, y: 0, w: 4, h: 2 }), group("b", [{}], { x: 4, y: 0, w: 4, h: 2 })]}
        />,
      );
      const { container } = view;
      const a = container.querySelector('[data-id="a"] .mr-key')!;
      touch(a, "touchstart", 10, 10);
      touch(a, "touchend", 10, 10);
      expect(onSelect).toHaveBeenLastCalledWith(0, 0);
      expect(vibrate).toHaveBeenCalledTimes(1);

      const cell = window.innerWidth / 12;
      touch(a, "touchstart", 10, 10);
      touch(a, "touchmove", 10 + cell, 10);
      touch(a, "touchmove", 10 + cell + 2, 10);
      touch(a, "touchmove", 10 + 2 * cell, 10);
      touch(a, "touchend", 10 + 2 * cell, 10);
      expect(vibrate).toHaveBeenCalledTimes(3);

      const canvas = container.querySelector(".mr-canvas")!;
      touch(canvas, "touchstart", 5, 600);
      touch(canvas, "touchend", 5, 600);
      expect(vibrate).toHaveBeenCalledTimes(3);
      expect(onSelect).toHaveBeenLastCalledWith(-1, 0);

      view.rerender(
        <ModeRenderer editOrient="portrait" selectedIndex={0} onSelect={onSelect} components={[group("a", [{}], { x: 0, y: 0, w: 4, h: 2 })]} />,
      );
      const handle = container.querySelector("[data-resize]")!;
      touch(handle, "touchstart", 0, 0);
      touch(handle, "touchmove", 2 * cell, 0);
      touch(handle, "touchend", 2 * cell, 0);
      expect(vibrate).toHaveBeenCalledTimes(3);
    });
  });
});

describe("application icons of keys", () => {
  const appKey = (target: string, label: string, kind = "toggle_app"): Partial<PanelKey> => ({ label, send: { kind, target } as PanelKey["send"] });
  const panel = [
    group("apps", [appKey("com.mail", "M"), appKey("/docs/plan.pdf", "Plan", "file")], { x: 0, y: 0, w: 12, h: 2 }),
    group("unset", [appKey("", "Nothing")], { x: 0, y: 2, w: 4, h: 2 }),
  ];

  it("asks for each application and file key, naming it as the server listed it, and shows the icon", async () => {
    const storage = new MemoryStorage();
    storage.setItem("cached_openables", JSON.stringify([{ id: "com.mail", name: "Mail" }]));
    const { client, asked } = fakeClient(["app_icons", "launch_app", "act"]);
    const { container } = render(withServices(client, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} components={panel} />));
    expect(asked.map((q) => q.data.app_id)).toEqual(["com.mail", "/docs/plan.pdf"]);
    asked[0].ok({ data: { png: "TUFJTA==" } });
    asked[1].fail({ data: { code: "UNSUPPORTED" } });
    await flush();
    const keys = container.querySelectorAll('[data-id="apps"] .mr-key');
    expect(keys[0].querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,TUFJTA==");
    expect(keys[1].querySelector("img")).toBeNull();
    expect(keys[1].querySelector('[data-icon="folder"]')).not.toBeNull();
    // Cached under the item's listed name for the mail key, under the key's text for the file.
    expect(storage.getItem("appicon:studio|com.mail|Mail")).toBe("data:image/png;base64,TUFJTA==");
    expect(storage.getItem("appicon:studio|/docs/plan.pdf|Plan:none")).toBe("1");
  });

  it("asks once more after the mount, when the server may have become able to answer", () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { client, asked } = fakeClient(["launch_app"]);
    render(withServices(client, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} components={panel} />));
    expect(asked).toEqual([]);
    client.caps.push("app_icons");
    act(() => {
      vi.advanceTimersByTime(ICON_RETRY_MS - 1);
    });
    expect(asked).toEqual([]);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(asked.map((q) => q.data.app_id)).toEqual(["com.mail", "/docs/plan.pdf"]);
    act(() => {
      vi.advanceTimersByTime(10 * ICON_RETRY_MS);
    });
    expect(asked).toHaveLength(2);
  });

  it("asks again when the controls change, and not at all once gone or hidden", () => {
    vi.useFakeTimers();
    const storage = new MemoryStorage();
    const { client, asked } = fakeClient(["launch_app"]);
    const view = render(withServices(client, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} components={panel} />));
    client.caps.push("app_icons");
    const changed = [group("apps", [appKey("com.notes", "Notes")], { x: 0, y: 0, w: 6, h: 2 })];
    view.rerender(withServices(client, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} components={changed} />));
    expect(asked.map((q) => q.data.app_id)).toEqual(["com.notes"]);
    view.unmount();
    act(() => {
      vi.advanceTimersByTime(2 * ICON_RETRY_MS);
    });
    expect(asked).toHaveLength(1);

    const { client: second, asked: secondAsked } = fakeClient(["launch_app"]);
    render(withServices(second, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} components={panel} />));
    second.caps.push("app_icons");
    Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
    delete (document as { visibilityState?: unknown }).visibilityState;
    act(() => {
      vi.advanceTimersByTime(2 * ICON_RETRY_MS);
    });
    expect(secondAsked).toEqual([]);
  });
});

describe("application launcher in a panel", () => {
  const launcher = (apps?: string[]): PanelControl => ({ id: "launch", type: "applaunch", apps, layout: { x: 0, y: 0, w: 12, h: 6, page: 0 } });

  it("shows the server's items limited to its own, refreshing the cached list", async () => {
    const storage = new MemoryStorage();
    const { client, asked } = fakeClient(["launch_app"], [{ id: "mail", name: "Mail" }]);
    const { container } = render(withServices(client, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} components={[launcher(["mail", "notes"])]} />));
    expect([...container.querySelectorAll(".al-item")].map((e) => e.getAttribute("data-app"))).toEqual(["mail"]);
    expect(asked.map((q) => q.type)).toEqual(["list_apps"]);
    asked[0].ok({ data: { apps: [{ id: "notes", name: "Notes" }, { id: "mail", name: "Mail" }, { id: "calc", name: "" }] } });
    await flush();
    expect([...container.querySelectorAll(".al-item")].map((e) => e.textContent)).toEqual(["NNotes", "MMail"]);
    expect(JSON.parse(storage.getItem("cached_openables")!)).toHaveLength(3);
  });

  it("tells apart not connected and nothing to open, in the texts of the message table", () => {
    const storage = new MemoryStorage();
    const t = (k: string) => `<${k}>`;
    const off = render(withServices(null, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} t={t} components={[launcher()]} />));
    expect(off.container.textContent).toBe("<applaunch.emptyNoConnTitle><applaunch.emptyNoConnDesc>");
    off.unmount();
    const { client } = fakeClient([]);
    const on = render(withServices(client, storage, <ModeRenderer editOrient="portrait" haptic={() => {}} t={t} components={[launcher()]} />));
    expect(on.container.textContent).toBe("<applaunch.emptyNoAppTitle><applaunch.emptyStep1><applaunch.emptyStep2><applaunch.emptyStep3>");
  });
});

describe("action panel and list picker icons", () => {
  const entry = (id: string): LibraryEntry => LIBRARY.flatMap((c) => c.entries).find((e) => e.id === id)!;

  it.each([
    ["copy", "copy"],
    ["close_window", "closeWindow"],
    ["minimize_window", "minimize"],
    ["quit_app", "power"],
    ["next_tab", "browserTab"],
    ["toggleApp", "app"],
    ["openFile", "folder"],
    ["shortcut", "keyboard"],
    ["scroll_up", null],
    ["macShortcut", null],
  ])("library entry %s shows icon %s", (id, icon) => {
    expect(entryIcon(entry(id))).toBe(icon);
  });

  it("draws each entry with its icon and label, dropping a label its icon stands for", () => {
    const texts: Record<string, string> = { "sysAct.volume_up": "＋", "sysAct.scroll_up": "+" };
    const t = (k: string) => texts[k] ?? k;
    expect(entryShowsLabel(entry("volume_up"), "＋")).toBe(false);
    expect(entryShowsLabel(entry("scroll_up"), "+")).toBe(true);
    const { container } = render(
      <ActionPanel
        mode="add"
        title="添加按钮"
        current={null}
        library={LIBRARY.slice()}
        embed={false}
        t={t}
        onPick={() => {}}
        onPickBlock={() => {}}
        onRename={() => {}}
        onTone={() => {}}
        onDisplay={() => {}}
        onRemove={() => {}}
        onDone={() => {}}
      />,
    );
    const copy = container.querySelector('[data-entry="copy"]')!;
    expect(copy.querySelector('[data-icon="copy"]')).not.toBeNull();
    expect(copy.textContent).toBe("sysAct.copy");
    const louder = container.querySelector('[data-entry="volume_up"]')!;
    expect(louder.querySelector('[data-icon="volUp"]')).not.toBeNull();
    expect(louder.textContent).toBe("");
    expect(container.querySelector('[data-entry="scroll_up"]')!.textContent).toBe("+");
    expect(container.querySelector('[data-tpl="sendText"] [data-icon="keyboard"]')).not.toBeNull();
  });

  it("the list picker without items offers the cached launchable items with their icons or first letters", async () => {
    const storage = new MemoryStorage();
    storage.setItem(
      "cached_openables",
      JSON.stringify([{ id: "mail", name: "Mail" }, { id: "blank", name: " " }, { id: "emoji", name: "😀Fun" }]),
    );
    const { client, asked } = fakeClient(["app_icons"]);
    const onConfirm = vi.fn();
    const { container } = render(withServices(client, storage, <ListPicker t={(k) => k} onConfirm={onConfirm} onClose={() => {}} />));
    const rows = () => [...container.querySelectorAll(".sheet-row")];
    expect(rows().map((r) => r.querySelector(".lp-letter")?.textContent)).toEqual(["M", "?", "😀"]);
    expect(asked.map((q) => q.data.app_id)).toEqual(["mail", "blank"]);
    asked[0].ok({ data: { png: "QUJD" } });
    await flush();
    expect(rows()[0].querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,QUJD");
    expect(asked.map((q) => q.data.app_id)).toEqual(["mail", "blank", "emoji"]);
    (rows()[0] as HTMLButtonElement).click();
    expect(onConfirm).toHaveBeenCalledWith("mail", "Mail");
  });

  it("the list picker with items shows them as given and asks for no icons", () => {
    const storage = new MemoryStorage();
    storage.setItem("cached_openables", JSON.stringify([{ id: "mail", name: "Mail" }]));
    const { client, asked } = fakeClient(["app_icons"]);
    const { container } = render(
      withServices(client, storage, <ListPicker items={[{ id: "Backup", name: "Backup" }]} t={(k) => k} onConfirm={() => {}} onClose={() => {}} />),
    );
    expect([...container.querySelectorAll(".sheet-row")].map((r) => r.textContent)).toEqual(["BBackup"]);
    expect(asked).toEqual([]);
  });
});
