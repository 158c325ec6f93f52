// The phone page in Chromium with the desktop bridge played by the page itself and a stand-in for the panel
// editor frame served at its place: the port check, the interface list, the connected phones, a new code
// reloading the frame, the pick dialog's window messages, the panel export and the pairing QR picture.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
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

const TOKEN = "3f9a6c21d84e07b5";
const PAIR_URI = `quobble://192.0.2.10:8765?token=${TOKEN}`;

function phone_status(patch = {}) {
  return {
    enabled: true,
    running: true,
    version: "1.0.0",
    os: "macos",
    hostname: "MacBook",
    host_ip: "192.0.2.10",
    all_ips: ["192.0.2.10", "192.0.2.24"],
    port: 8765,
    preferred_port: 8765,
    preferred_ip: null,
    token: TOKEN,
    pair_uri: PAIR_URI,
    qr_svg: "",
    clients: [],
    apps: [{ id: "safari", name: "Safari", path: "/Applications/Safari.app" }],
    voice_enabled: true,
    voice_ready: true,
    phone_modes: null,
    pending_import: 0,
    last_error: null,
    permission_granted: true,
    virtual_mic_installed: true,
    ...patch,
  };
}

// The bridge: library and shell commands answer plainly; the phone commands change one status record and
// answer copies, as the program does.
function install_bridge(status) {
  const listeners = {};
  const mock = { calls: [], phone: status };
  window.__mock = mock;
  window.__emit = (event, payload) => (listeners[event] ?? []).forEach((cb) => cb(payload));
  const drags = new Set();
  window.__drag = (event) => [...drags].forEach((handler) => handler(event));
  const copy = () => JSON.parse(JSON.stringify(mock.phone));
  const library = {
    version: 2,
    active: "",
    remotes: [],
    settings: { language: "zh-CN", onboarding_completed: true },
  };
  const answers = {
    load_library_snapshot: () => ({ library, revision: "r0" }),
    set_ui_locale: () => null,
    set_learn_mode: () => null,
    get_source_status: () => ({ keys: { state: "ready" }, voice: { state: "ready" } }),
    get_permissions_status: () => ({ accessibility_granted: true, input_monitoring_granted: true, virtual_mic_installed: true, driver_service_installed: true, platform: "darwin" }),
    list_detected_devices: () => [],
    list_bt_dongles: () => [],
    phone_remote_status: copy,
    phone_remote_update_settings: (args) => {
      const patch = args.patch ?? {};
      if (typeof patch.preferred_port === "number") mock.phone.preferred_port = mock.phone.port = patch.preferred_port;
      if ("preferred_ip" in patch) mock.phone.preferred_ip = patch.preferred_ip || null;
      if (typeof patch.voice_enabled === "boolean") mock.phone.voice_enabled = patch.voice_enabled;
      return copy();
    },
    phone_remote_regenerate_token: () => {
      mock.phone.token = "00112233aabbccdd";
      mock.phone.clients = [];
      return copy();
    },
    phone_remote_set_enabled: (args) => {
      mock.phone.enabled = mock.phone.running = args.enabled;
      return copy();
    },
    phone_remote_export_modes_json: () => JSON.stringify({ v: 1, app: "quobble-remote", custom_modes: [], mode_overlays: {} }, null, 2),
    phone_remote_add_app: (args) => {
      const name = args.name || args.path.split("/").pop();
      const entry = { id: name.toLowerCase().replace(/[^a-z0-9]+/g, "_"), name, path: args.path };
      mock.phone.apps.push(entry);
      return entry;
    },
    phone_remote_import_modes_json: (args) => {
      const count = JSON.parse(args.jsonText).custom_modes.length;
      mock.phone.pending_import += count;
      return { count, delivered: 0 };
    },
    phone_remote_clear_modes: () => {
      mock.phone.phone_modes = null;
      mock.phone.pending_import = 0;
      return copy();
    },
    phone_remote_restart: () => {
      mock.phone.running = true;
      mock.phone.last_error = null;
      return copy();
    },
    list_launchable_apps: () => [{ name: "Music", path: "/Applications/Music.app", source: "desktop" }],
  };
  window.__ZENTRAVOX_BRIDGE__ = {
    appVersion: "1.0.0",
    invoke(name, args) {
      mock.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[name];
      return answer ? Promise.resolve(answer(args ?? {})) : Promise.reject(`Command ${name} not found`);
    },
    listen(event, cb) {
      (listeners[event] ??= []).push(cb);
      return () => {};
    },
    onDragDrop(handler) {
      drags.add(handler);
      return () => drags.delete(handler);
    },
  };
}

// The editor frame's stand-in: keeps what its parent sends and asks for a pick on request.
const STAND_IN = `<!doctype html><meta charset="utf-8"><title>editor stand-in</title><script>
window.__got = [];
addEventListener("message", (e) => { if (e.source === parent) window.__got.push({ data: e.data, origin: e.origin }); });
window.ask = (reqId, what) => parent.postMessage({ quobble: "pick-app", reqId, what }, location.origin);
window.editing = (on) => parent.postMessage({ quobble: "editing", on }, location.origin);
</script><body>stand-in <input aria-label="field"></body>`;

async function open_phone(status, { editor = true } = {}) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  const loads = [];
  await context.route("**/phone-editor/**", (route) => {
    const request = route.request();
    if (request.method() === "GET") loads.push(request.url());
    if (!editor) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: "text/html; charset=utf-8", body: STAND_IN });
  });
  await context.addInitScript(install_bridge, status);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/`);
  await page.locator('[data-nav="phone"]').click();
  await page.locator('[data-page="phone"]').waitFor();
  return { context, page, errors, loads };
}

const calls = (page, name) => page.evaluate((n) => window.__mock.calls.filter((c) => c.name === n).map((c) => c.args), name);
const feedback = (page, text) => page.locator(".zx-feedback-text", { hasText: text }).waitFor();
const editor_frame = (page) => page.frames().find((f) => f.url().includes("/phone-editor/"));

test("ports 80 and 1.5 are refused before any command; 65535 is saved and shown", async () => {
  const { context, page, errors } = await open_phone(phone_status());
  const port = page.locator("[data-phone-port]");
  const apply = page.getByRole("button", { name: "应用", exact: true });
  for (const bad of ["80", "1.5"]) {
    await port.fill(bad);
    await apply.click();
    await feedback(page, "端口号需在 1024～65535 之间");
  }
  assert.deepEqual(await calls(page, "phone_remote_update_settings"), []);
  await port.fill("65535");
  await apply.click();
  await feedback(page, "已切换到端口 65535");
  assert.deepEqual(await calls(page, "phone_remote_update_settings"), [{ patch: { preferred_port: 65535 } }]);
  await page.getByText("当前监听端口 65535").waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test("one address disables the interface list, which shows it as the automatic choice", async () => {
  const { context, page, errors } = await open_phone(phone_status({ all_ips: ["192.0.2.7"], host_ip: "192.0.2.7" }));
  const list = page.locator("[data-phone-interface]");
  assert.equal(await list.isDisabled(), true);
  assert.equal(await list.evaluate((s) => s.selectedOptions[0].textContent), "自动选择（192.0.2.7）");
  await context.close();

  const two = await open_phone(phone_status());
  const list2 = two.page.locator("[data-phone-interface]");
  assert.equal(await list2.isDisabled(), false);
  await list2.selectOption("192.0.2.24");
  await two.page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "phone_remote_update_settings"));
  assert.deepEqual(await calls(two.page, "phone_remote_update_settings"), [{ patch: { preferred_ip: "192.0.2.24" } }]);
  assert.deepEqual([...errors, ...two.errors], []);
  await two.context.close();
});

test("two paired phones and one in its handshake: two counted, three rows", async () => {
  const now = Date.now();
  const clients = [
    { conn_id: 1, client_kind: "weixin", peer: "192.0.2.50:50001", connected_at_ms: now - 60000, authed: true },
    { conn_id: 2, client_kind: "ios", peer: "192.0.2.51:50002", connected_at_ms: now - 30000, authed: true },
    { conn_id: 3, client_kind: "", peer: "192.0.2.52:50003", connected_at_ms: now, authed: false },
  ];
  const { context, page, errors } = await open_phone(phone_status({ clients }));
  assert.equal(await page.locator("[data-phone-badge]").textContent(), "已连接 2 台手机");
  const rows = page.locator("[data-phone-client]");
  assert.equal(await rows.count(), 3);
  assert.match(await rows.nth(0).textContent(), /微信小程序192\.0\.2\.50:50001 · 连入于 .*在线/);
  assert.match(await rows.nth(2).textContent(), /正在握手…192\.0\.2\.52:50003握手中/);
  // A paired phone opens the second step; an "ios" phone brings the voice row.
  assert.equal(await page.locator("[data-phone-headline]").textContent(), "已同时连接 2 台手机");
  await page.getByRole("switch", { name: "允许手机 App 按住说话" }).waitFor();
  await page.getByText("网络、安全与语音").waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test("a new pairing code reloads the editor frame with the new token", async () => {
  const { context, page, errors, loads } = await open_phone(phone_status());
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.locator("iframe.zx-phone-frame").waitFor();
  await page.waitForFunction(() => document.querySelector("iframe.zx-phone-frame")?.contentWindow?.ask !== undefined);
  const first = new URL(editor_frame(page).url());
  assert.equal(first.pathname, "/phone-editor/index.html");
  assert.deepEqual(Object.fromEntries(first.searchParams), { embed: "desktop", port: "8765", token: TOKEN, lang: "zh", theme: "light" });
  assert.equal(first.hash, "#/pages/configs/configs");

  await page.getByRole("radio", { name: "扫码连接" }).click();
  await page.getByRole("button", { name: "换新配对码", exact: true }).click();
  await page.getByRole("dialog", { name: "更换新的配对码？" }).getByRole("button", { name: "换新配对码" }).click();
  await feedback(page, "已生成新配对码，旧连接已断开");
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.waitForFunction(() => /token=00112233aabbccdd/.test(document.querySelector("iframe.zx-phone-frame")?.contentWindow?.location.href ?? ""));
  assert.equal(new URL(editor_frame(page).url()).searchParams.get("token"), "00112233aabbccdd");

  // With the view open, a new code arriving as a status event reloads the frame in place.
  const before = loads.length;
  await page.evaluate(() => {
    window.__mock.phone.token = "ffffeeeeddddcccc";
    window.__emit("zentravox://phone-status", null);
  });
  await page.waitForFunction(() => /token=ffffeeeeddddcccc/.test(document.querySelector("iframe.zx-phone-frame")?.contentWindow?.location.href ?? ""));
  assert.equal(loads.length, before + 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the editor is reported missing when its probe fails", async () => {
  const { context, page, errors } = await open_phone(phone_status(), { editor: false });
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.locator('[data-phone-editor="missing"]').waitFor();
  assert.equal(await page.locator("iframe.zx-phone-frame").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("pick-app: other windows are ignored; the frame's request is answered with its reqId to the page's origin", async () => {
  const { context, page, errors } = await open_phone(phone_status());
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.waitForFunction(() => document.querySelector("iframe.zx-phone-frame")?.contentWindow?.ask !== undefined);
  // From the page itself and from another frame of the same origin: nothing opens.
  await page.evaluate(async () => {
    window.postMessage({ quobble: "pick-app", reqId: 1, what: "app" }, "*");
    const other = document.createElement("iframe");
    other.src = "phone-editor/index.html?other=1";
    document.body.appendChild(other);
    await new Promise((resolve) => other.addEventListener("load", resolve, { once: true }));
    other.contentWindow.ask(2, "app");
    await new Promise((resolve) => setTimeout(resolve, 300));
  });
  assert.equal(await page.locator("[data-phone-pick]").count(), 0);

  const frame = editor_frame(page);
  await frame.evaluate(() => window.ask(41, "app"));
  const dialog = page.getByRole("dialog", { name: "选择允许手机打开的程序" });
  await dialog.waitFor();
  await dialog.locator("[data-phone-installed]").getByText("Music", { exact: true }).waitFor();
  await dialog.locator("[data-phone-allowed]").getByRole("button", { name: /Safari/ }).click();
  await frame.waitForFunction(() => window.__got.length === 1);
  assert.deepEqual(await frame.evaluate(() => window.__got), [
    { data: { quobble: "picked-app", reqId: 41, app: { id: "safari", name: "Safari", program: true } }, origin: site.origin },
  ]);

  // An installed application is added to the allow list and answered; cancelling answers null.
  await frame.evaluate(() => window.ask(42, "app"));
  await dialog.locator("[data-phone-installed]").getByRole("button", { name: /Music/ }).click();
  await frame.waitForFunction(() => window.__got.length === 2);
  await frame.evaluate(() => window.ask(43, "file"));
  await page.getByRole("dialog", { name: "选择允许手机打开的文件或文件夹" }).getByRole("button", { name: "取消" }).click();
  await frame.waitForFunction(() => window.__got.length === 3);
  // A drop while the dialog is closed changes nothing; with it open the first dropped path is added.
  await page.evaluate(() => window.__drag({ type: "drop", paths: ["/Users/me/early.md"] }));
  await frame.evaluate(() => window.ask(44, "file"));
  const files = page.getByRole("dialog", { name: "选择允许手机打开的文件或文件夹" });
  await files.waitFor();
  await page.evaluate(() => window.__drag({ type: "over" }));
  await files.locator("[data-phone-drop].is-hover").waitFor();
  await page.evaluate(() => window.__drag({ type: "drop", paths: ["  ", "/Users/me/notes.md", "/Users/me/other.md"] }));
  await frame.waitForFunction(() => window.__got.length === 4);
  assert.deepEqual(
    (await frame.evaluate(() => window.__got)).slice(1).map((m) => m.data),
    [
      { quobble: "picked-app", reqId: 42, app: { id: "music", name: "Music", program: true } },
      { quobble: "picked-app", reqId: 43, app: null },
      { quobble: "picked-app", reqId: 44, app: { id: "notes_md", name: "notes.md", program: false } },
    ],
  );
  assert.deepEqual(await calls(page, "phone_remote_add_app"), [
    { name: "Music", path: "/Applications/Music.app" },
    { name: "", path: "/Users/me/notes.md" },
  ]);

  // The frame's editing flag widens it and hides the side column; leaving the view clears it.
  await frame.evaluate(() => window.editing(true));
  await page.locator(".zx-phone-editing").waitFor();
  assert.equal(await page.getByText("面板配置备份").count(), 0);
  await page.getByRole("radio", { name: "扫码连接" }).click();
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.getByText("面板配置备份").waitFor();
  assert.deepEqual(await calls(page, "list_launchable_apps"), [{}]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("⌘ with a digit opens a navigation item while the focus is in the editor frame; other keys stay the frame's", async () => {
  const { context, page, errors } = await open_phone(phone_status());
  const title = page.locator(".zx-title");
  for (const [chord, shown] of [["Meta+5", "通用设置"], ["Meta+1", "我的遥控器"]]) {
    await page.locator('[data-nav="phone"]').click();
    await page.getByRole("radio", { name: "面板配置" }).click();
    await page.waitForFunction(() => document.querySelector("iframe.zx-phone-frame")?.contentWindow?.ask !== undefined);
    const field = editor_frame(page).getByRole("textbox", { name: "field" });
    await field.click();
    await page.keyboard.type("a1");
    assert.equal(await field.inputValue(), "a1");
    assert.equal(await title.textContent(), "微信扫码遥控");
    await page.keyboard.press(chord);
    await page.locator(".zx-title", { hasText: shown }).waitFor();
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("the panel export downloads as Zentravox-phone-panels-YYYY-MM-DD.json", async () => {
  const { context, page, errors } = await open_phone(phone_status({ phone_modes: { custom_count: 2, overlay_count: 1, updated_at_ms: Date.now() } }));
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.getByText(/已保存 2 套自定义面板/).waitFor();
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "另存为文件…" }).click()]);
  const d = new Date();
  const stamp = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  assert.equal(download.suggestedFilename(), `Zentravox-phone-panels-${stamp}.json`);
  await feedback(page, "已导出手机面板配置文件");

  // Import twice the same file (the chooser is reset), then clear after confirming.
  const file = { name: "panels.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify({ v: 1, custom_modes: [{ components: [1] }, { components: [2] }] })) };
  for (const n of [2, 4]) {
    await page.locator("[data-phone-import]").setInputFiles(file);
    await feedback(page, "已导入 2 套自定义面板，手机下次连上时会自动加入");
    await page.evaluate(() => window.__emit("zentravox://phone-status", null));
    await page.getByText(`已有 ${n} 套导入面板待发送，手机连上后自动合并`).waitFor();
  }
  await page.getByRole("button", { name: "清除", exact: true }).click();
  await page.getByRole("dialog", { name: "清除电脑上保存的手机面板？" }).getByRole("button", { name: "确认清除" }).click();
  await feedback(page, "已清除电脑上保存的手机面板配置");
  await page.getByText(/^尚未保存自定义面板/).waitFor();
  assert.equal(await page.getByRole("button", { name: "另存为文件…" }).count(), 0);
  assert.equal((await calls(page, "phone_remote_import_modes_json")).length, 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a stopped service: retry restarts it; disabling asks first, then shows the remotes page", async () => {
  const { context, page, errors } = await open_phone(phone_status({ running: false, last_error: "端口 8765 被占用" }));
  assert.equal(await page.locator("[data-phone-badge]").textContent(), "服务未运行");
  await page.getByRole("alert").getByText("端口 8765 被占用").waitFor();
  await page.getByRole("radio", { name: "面板配置" }).click();
  await page.locator('[data-phone-editor="stopped"]').waitFor();
  await page.getByRole("button", { name: "重试启动" }).click();
  await feedback(page, "手机扫码遥控服务已重新启动");
  await page.locator("iframe.zx-phone-frame").waitFor();
  assert.equal(await page.locator("[data-phone-badge]").textContent(), "等待手机扫码");

  await page.getByRole("button", { name: "关闭此设备" }).click();
  const confirm = page.getByRole("dialog", { name: "移除微信扫码遥控？" });
  await confirm.getByRole("button", { name: "取消" }).click();
  assert.deepEqual(await calls(page, "phone_remote_set_enabled"), []);
  await page.getByRole("button", { name: "关闭此设备" }).click();
  await confirm.getByRole("button", { name: "关闭并移除" }).click();
  await feedback(page, "已关闭微信扫码遥控");
  assert.deepEqual(await calls(page, "phone_remote_set_enabled"), [{ enabled: false }]);
  assert.equal(await page.locator(".zx-title").textContent(), "我的遥控器");
  assert.equal(await page.locator('[data-nav="phone"]').count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

function have(tool) {
  try {
    execFileSync("sh", ["-c", `command -v ${tool}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

const qrTools = have("qrencode") && have("zbarimg");

test(
  "the pairing QR code drawn from qrencode's markup reads back as the pair address",
  { skip: qrTools ? false : "qrencode or zbarimg is not installed (scripts/setup installs qrencode and zbar-tools)" },
  async () => {
    const svg = execFileSync("qrencode", ["-t", "SVG", "-m", "4", "-o", "-", PAIR_URI], { encoding: "utf8" });
    const { context, page, errors } = await open_phone(phone_status({ qr_svg: svg }));
    await page.getByRole("tab", { name: /第 2 步/ }).click();
    const img = page.locator("img[data-phone-qr]");
    await img.waitFor();
    assert.match(await img.getAttribute("src"), /^data:image\/svg\+xml/);
    await page.waitForFunction(() => document.querySelector("img[data-phone-qr]")?.complete);
    const scratch = mkdtempSync(path.join(tmpdir(), "zx-phone-qr-"));
    try {
      const shot = path.join(scratch, "qr.png");
      writeFileSync(shot, await img.screenshot());
      const read = execFileSync("zbarimg", ["--quiet", "--raw", shot], { encoding: "utf8" }).trim();
      assert.equal(read, PAIR_URI);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
    assert.deepEqual(errors, []);
    await context.close();
  },
);
