// The HUD face in Chromium with the desktop bridge played by the page itself: what each snapshot draws, the
// size reports the shell places the window by, grid clicks, library reloads and the language shared with
// the main window through local storage.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { distDir, launch, serve } from "./serve.mjs";

let site;
let browser;

before(async () => {
  site = await serve(distDir());
  browser = await launch();
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

function library(overlays) {
  const photo = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
  return {
    version: 2,
    active: "r1",
    remotes: [
      {
        id: "r1",
        name: "客厅遥控器",
        connections: [],
        voice_protocol: null,
        active_profile_id: "p1",
        voice: {},
        profiles: [
          { id: "p1", name: "日常", vendor: 0, product: 0, image: "", version: 1, buttons: [], app_layers: [] },
          {
            id: "p2",
            name: "照片",
            vendor: 0,
            product: 0,
            image: photo,
            version: 1,
            buttons: [{ id: "b1", name: "确定", trigger: "hid:1", action: { kind: "key", key: "enter" }, double_action: { kind: "none" }, long_action: { kind: "none" }, rect: [0.4, 0.4, 0.2, 0.2] }],
            app_layers: [],
          },
        ],
      },
    ],
    settings: { language: "zh-CN", ...(overlays ? { input_overlays: overlays } : {}) },
  };
}

// Installed only in the HUD window, so that a main window in the same context runs on its demo data.
function install_bridge(lib) {
  if (window.location.hash.toLowerCase() !== "#hud") return;
  const listeners = {};
  const mock = { calls: [], library: lib, snapshot: { kind: "hidden" } };
  window.__mock = mock;
  window.__emit = (event, payload) => (listeners[event] ?? []).forEach((cb) => cb(payload));
  const answers = {
    get_hud_snapshot: () => mock.snapshot,
    load_library_snapshot: () => ({ library: mock.library, revision: "r0" }),
    list_common_actions: () => [{ target: "screenshot", name: "截图" }],
    hud_report_size: () => null,
    hud_click_grid_cell: () => null,
  };
  window.__ZENTRAVOX_BRIDGE__ = {
    appVersion: "1.0.0",
    invoke(name, args) {
      mock.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[name];
      return answer ? Promise.resolve(answer(args)) : Promise.reject(`Command ${name} not found`);
    },
    listen(event, cb) {
      (listeners[event] ??= []).push(cb);
      return () => {};
    },
  };
}

async function open_hud(lib = library(), context = null) {
  const ctx = context ?? (await browser.newContext({ viewport: { width: 1000, height: 800 } }));
  if (!context) await ctx.addInitScript(install_bridge, lib);
  const page = await ctx.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/#hud`);
  await page.waitForFunction(() => window.__mock?.calls.some((c) => c.name === "load_library_snapshot"));
  return { context: ctx, page, errors };
}

const calls = (page, name) => page.evaluate((n) => window.__mock.calls.filter((c) => c.name === n).map((c) => c.args), name);
const emit = (page, payload) => page.evaluate((p) => window.__emit("zentravox://event", p), payload);
const show = (page, snapshot) => emit(page, { type: "hud_changed", ...snapshot });
const face_size = (page) => page.locator(".zx-hud-face").evaluate((el) => {
  const box = el.getBoundingClientRect();
  return { width: box.width, height: box.height };
});

// The number of size reports once none has come for half a second: a late one of the state before, which
// a loaded machine can hold back for longer than a fixed pause, is not counted against what follows.
async function settled_reports(page) {
  let n = (await calls(page, "hud_report_size")).length;
  for (const deadline = Date.now() + 20_000; Date.now() < deadline; ) {
    await page.waitForTimeout(500);
    const now = (await calls(page, "hud_report_size")).length;
    if (now === n) break;
    n = now;
  }
  return n;
}

// Waits for a size report of `kind` after `count` reports and checks it against the drawn face. A report
// for the state before may still arrive late (the resize observer's), so it waits until the newest report
// is the face's present size, and fails with the last one seen when that never comes.
async function next_report(page, count, kind) {
  await page
    .waitForFunction(
      ({ n, kind }) => {
        const reports = window.__mock.calls.filter((c) => c.name === "hud_report_size");
        const face = document.querySelector(".zx-hud-face");
        if (reports.length <= n || !face) return false;
        const last = reports[reports.length - 1].args;
        const box = face.getBoundingClientRect();
        return last.kind === kind && Math.abs(last.width - box.width) < 1 && Math.abs(last.height - box.height) < 1;
      },
      { n: count, kind },
      { timeout: 15_000 },
    )
    .catch(() => {});
  const reports = await calls(page, "hud_report_size");
  const last = reports[reports.length - 1];
  assert.equal(last.kind, kind);
  assert.ok(last.width > 0 && last.height > 0, JSON.stringify(last));
  const size = await face_size(page);
  assert.ok(Math.abs(last.width - size.width) < 1 && Math.abs(last.height - size.height) < 1, `${JSON.stringify(last)} vs ${JSON.stringify(size)}`);
  return reports.length;
}

const grid = {
  kind: "grid",
  title: "",
  cells: Array.from({ length: 9 }, (_, i) => ({ index: i + 1, title: i === 0 ? "截图" : `格位 ${i + 1}`, action_kind: "key", empty: i === 4 })),
  selected: 0,
};

test("each change of the shown kind and each resize is reported with the measured size; the cell shown as 1 sends 0", async () => {
  const { context, page, errors } = await open_hud();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("zx-hud-window")), true);
  await page.waitForTimeout(300);
  assert.deepEqual(await calls(page, "hud_report_size"), [], "nothing is reported while hidden");

  await show(page, { kind: "toast", message: "已切换配置方案：日常", is_error: false });
  let n = await next_report(page, 0, "toast");
  await show(page, grid);
  n = await next_report(page, n, "grid");
  await page.locator('.zx-hud-cell[data-index="1"]').click();
  await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "hud_click_grid_cell"));
  assert.deepEqual(await calls(page, "hud_click_grid_cell"), [{ index: 0 }]);
  assert.equal(await page.locator('.zx-hud-cell[data-index="5"]').isDisabled(), true);

  // Same kind, longer content: the face grows and reports again.
  await show(page, { kind: "toast", message: "短", is_error: false });
  n = await next_report(page, n, "toast");
  const small = await face_size(page);
  await show(page, { kind: "toast", message: "很长的提示".repeat(20), is_error: true });
  n = await next_report(page, n, "toast");
  const large = await face_size(page);
  assert.ok(large.width > small.width, `${large.width} > ${small.width}`);
  assert.ok(large.width <= 900);

  // Late reports of the toast settle first; from then on hiding adds none.
  n = await settled_reports(page);
  await show(page, { kind: "hidden" });
  await page.waitForTimeout(300);
  assert.equal((await calls(page, "hud_report_size")).length, n, "hiding reports nothing");
  await show(page, { kind: "radar" });
  await page.waitForTimeout(300);
  assert.equal((await calls(page, "hud_report_size")).length, n, "an unknown kind draws and reports nothing");
  assert.equal(await page.locator(".zx-hud-card").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the cards draw what the snapshot holds", async () => {
  const { context, page, errors } = await open_hud();
  await show(page, {
    kind: "nine_key",
    mode_label: "拼音",
    draft: "",
    pinyin: "",
    symbol_mode: false,
    candidates: ["一", "二", "三", "四", "五", "六"],
    selected: 5,
    highlight: "",
    notice: "",
    key_names: { left: "左", right: "右" },
  });
  await page.locator(".zx-hud-candidates").waitFor();
  assert.deepEqual(await page.locator(".zx-hud-candidate").evaluateAll((els) => els.map((e) => e.textContent)), ["五", "六", "", ""]);
  assert.equal(await page.locator(".zx-hud-candidate.is-empty").count(), 2);
  assert.match(await page.locator(".zx-hud-hint").textContent(), /6\/6$/);

  for (const [level, width] of [[3, "8%"], [140, "100%"]]) {
    await show(page, { kind: "voice_status", label: "正在收音 · 遥控器麦克风", remote_mic: true, level });
    await page.waitForFunction((w) => document.querySelector(".zx-hud-level-fill")?.style.width === w, width);
  }
  const bar = await page.locator(".zx-hud-level").evaluate((el) => el.getBoundingClientRect().height);
  assert.equal(bar, 5);

  // The profile without photo lists its keys; a hold-only key has no tap part.
  await show(page, {
    kind: "cheat_sheet",
    remote_id: "r1",
    profile_id: "p1",
    layer_id: "",
    remote_name: "客厅遥控器",
    profile_name: "日常",
    entries: [{ name: "电源", tap: "", double: "", hold: "锁定屏幕", rect: [0, 0, 0, 0] }],
  });
  await page.getByText("长按 锁定屏幕").waitFor();
  assert.equal(await page.getByText("单击").count(), 0);
  // The profile with a photo draws it read-only.
  await show(page, { kind: "cheat_sheet", remote_id: "r1", profile_id: "p2", layer_id: "", remote_name: "客厅遥控器", profile_name: "照片", entries: [] });
  await page.locator(".zx-hud-photo .zx-diagram-photo").waitFor();
  assert.equal(await page.locator(".zx-hud-entries").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("opacity from the library: 40 draws 65, none 88; library_changed reloads it", async () => {
  const alpha = (page) => page.locator(".zx-hud-card").evaluate((el) => getComputedStyle(el).getPropertyValue("--zx-hud-alpha").trim());
  const { context, page, errors } = await open_hud(library({ opacity: 40 }));
  await show(page, { kind: "app_switcher" });
  await page.waitForFunction(() => document.querySelector(".zx-hud-card")?.style.getPropertyValue("--zx-hud-alpha") === "0.65");
  assert.equal(await alpha(page), "0.65");

  await page.evaluate((lib) => {
    window.__mock.library = lib;
  }, library());
  await emit(page, { type: "library_changed" });
  await page.waitForFunction(() => document.querySelector(".zx-hud-card")?.style.getPropertyValue("--zx-hud-alpha") === "0.88");
  assert.equal((await calls(page, "load_library_snapshot")).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the HUD follows the language the main window stores; locale events apply without storing", async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 840 } });
  await context.addInitScript(install_bridge, library());
  const main = await context.newPage();
  await main.goto(`${site.origin}/`);
  const { page, errors } = await open_hud(undefined, context);
  await show(page, { kind: "voice_status", label: "正在语音输入 · 电脑麦克风", remote_mic: false, level: 0 });
  await page.getByText("正在语音输入 · 电脑麦克风").waitFor();

  await main.click('[data-nav="settings"]');
  await main.getByRole("radio", { name: "English" }).click();
  await page.getByText("Dictating · Computer Mic").waitFor();
  for (const label of ["正在收音 · 遥控器麦克风", "正在录音…", "遥控器收音中…", "正在识别…", "电脑麦克风", "遥控器麦克风"]) {
    await show(page, { kind: "voice_status", label, remote_mic: true, level: 50 });
    await page.waitForFunction((l) => !document.querySelector(".zx-hud-label")?.textContent.includes(l), label);
    assert.doesNotMatch(await page.locator(".zx-hud-label").textContent(), /[\u3400-\u9fff]/);
  }

  await page.evaluate(() => window.__emit("zentravox://locale-changed", { locale: "zh-CN" }));
  await page.getByText("遥控器麦克风").waitFor();
  assert.equal(await main.evaluate(() => localStorage.getItem("zentravox.language")), "en");
  assert.deepEqual(errors, []);
  await context.close();
});
