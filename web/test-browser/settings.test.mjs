// The add-device dialog, the settings page and the backup files in Chromium, with the desktop bridge played
// by the page itself; backups arrive as real downloads.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { distDir, launch, serve } from "./serve.mjs";
import { receiver_library } from "./fixtures.mjs";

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

const library = () => receiver_library({ buttons: [], name: "a/b:c" });

function install_bridge(lib) {
  const listeners = {};
  const mock = { calls: [], library: lib };
  window.__mock = mock;
  window.__emit = (event, payload) => (listeners[event] ?? []).forEach((cb) => cb(payload));
  const answers = {
    load_library_snapshot: () => ({ library: mock.library, revision: "r0" }),
    save_library: (args) => {
      mock.library = args.library;
      return "r" + mock.calls.length;
    },
    set_learn_mode: () => null,
    set_ui_locale: () => null,
    get_source_status: () => ({ keys: { state: "ready" }, voice: { state: "ready" } }),
    get_permissions_status: () => ({ accessibility_granted: true, input_monitoring_granted: true, virtual_mic_installed: true, driver_service_installed: true, platform: "darwin" }),
    list_detected_devices: () => [{ id: "usb:0416:0602", name: "专用 USB 接收器", transport: "USB", vendor: 1046, product: 1538, voice_protocol: "usb-0416-0602", exclusive_ready: true, needs_takeover: false }],
    list_bt_dongles: () => [],
    list_unlisted_devices: () => [],
    export_remote_backup_json: (args) => JSON.stringify({ format: "zentravox.backup.v1", scope: args.scope }),
    export_profile_json: () => JSON.stringify({ profile: true }),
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

async function open_page() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  await context.addInitScript(install_bridge, library());
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/`);
  await page.locator('[data-nav="settings"]').waitFor();
  return { context, page, errors };
}

const calls = (page, name) => page.evaluate((n) => window.__mock.calls.filter((c) => c.name === n).map((c) => c.args), name);
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}${String(d.getMonth() + 1).padStart(2, "0")}${String(d.getDate()).padStart(2, "0")}`;
};

test("the full backup downloads under its dated name; the opacity saves only on release", async () => {
  const { context, page, errors } = await open_page();
  await page.click('[data-nav="settings"]');
  const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "导出全部备份…" }).click()]);
  assert.equal(download.suggestedFilename(), `Zentravox-全部配置备份-${today()}.json`);
  assert.deepEqual(JSON.parse(await readFile(await download.path(), "utf8")), { format: "zentravox.backup.v1", scope: "library" });
  assert.deepEqual(await calls(page, "export_remote_backup_json"), [{ scope: "library", remoteId: null }]);

  const slider = page.getByRole("slider", { name: "浮层底板不透明度" });
  // The export button lies further down the page: bring the slider back into view before dragging it.
  await slider.scrollIntoViewIfNeeded();
  const box = await slider.boundingBox();
  await page.mouse.move(box.x + 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.3, box.y + box.height / 2, { steps: 5 });
  assert.equal((await calls(page, "save_library")).length, 0);
  assert.equal(await page.locator("[data-opacity]").textContent(), "88%");
  await page.mouse.up();
  await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "save_library"));
  const saved = (await calls(page, "save_library"))[0].library.settings.input_overlays.opacity;
  assert.ok(saved >= 65 && saved < 88, String(saved));
  assert.equal(await page.locator("[data-opacity]").textContent(), `${saved}%`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the add-device dialog tests the receiver: learn mode on entering, a clean press enables the photo step, off on leaving", async () => {
  const { context, page, errors } = await open_page();
  await page.getByRole("button", { name: "添加设备" }).first().click();
  const dialog = page.getByRole("dialog", { name: "添加设备" });
  await dialog.getByRole("button", { name: "选择物理遥控器 →" }).click();
  await dialog.getByRole("radio", { name: /专用 USB 接收器/ }).waitFor();
  await dialog.getByRole("button", { name: "下一步", exact: true }).click();
  await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "set_learn_mode"));
  assert.deepEqual((await calls(page, "set_learn_mode"))[0], {
    enabled: true,
    targetVendor: 1046,
    targetProduct: 1538,
    targetBleAddress: null,
    targetTransport: "usb",
    targetSourceId: "usb:0416:0602",
  });
  const next = dialog.getByRole("button", { name: "下一步：照片学键" });
  assert.equal(await next.isDisabled(), true);
  await page.evaluate(() => window.__emit("zentravox://event", { type: "learned_key", trigger: "hid:7:30", down: true, raw_packet: null }));
  await page.evaluate(() => window.__emit("zentravox://event", { type: "learned_key", trigger: "hid:7:30", down: false, raw_packet: null }));
  await dialog.getByText("已确认能读到这只遥控器").waitFor();
  assert.equal(await next.isDisabled(), false);
  await dialog.getByRole("button", { name: "取消" }).click();
  await page.waitForFunction(() => window.__mock.calls.filter((c) => c.name === "set_learn_mode").at(-1).args.enabled === false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the active remote and profile download under names made safe", async () => {
  const { context, page, errors } = await open_page();
  await page.locator("[data-backup-links]").waitFor();
  const [remote] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "导出备份…" }).click()]);
  assert.equal(remote.suggestedFilename(), `a-b-c-完整备份-${today()}.json`);
  assert.deepEqual(await calls(page, "export_remote_backup_json"), [{ scope: "remote", remoteId: "r1" }]);
  const [profile] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "导出方案…" }).click()]);
  assert.equal(profile.suggestedFilename(), "日常-按键配置.json");
  assert.deepEqual(await calls(page, "export_profile_json"), [{ profileId: "p1" }]);
  await page.locator(".zx-feedback-text", { hasText: "已导出配置方案「日常」" }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
