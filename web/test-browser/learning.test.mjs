// Button learning and photo straightening in Chromium, with the desktop bridge played by the page itself.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { distDir, launch, serve } from "./serve.mjs";
import { receiver_library } from "./fixtures.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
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

const none = { kind: "none" };
const library = (buttons) =>
  receiver_library({ buttons, voice: { trigger_keys: ["alt"], trigger_mode: "hold", record_mode: "hold" }, settings: {} });

// The bridge: records calls, answers the library, lets the test push events and script rectify.
function install_bridge(lib) {
  const listeners = {};
  const mock = { calls: [], library: lib, rectify: null };
  window.__mock = mock;
  window.__emit = (event, payload) => (listeners[event] ?? []).forEach((cb) => cb(payload));
  window.__ZENTRAVOX_BRIDGE__ = {
    appVersion: "1.0.0",
    invoke(name, args) {
      const light = name === "rectify_remote_photo" ? { width: args.width, height: args.height, bytes: args.rgba.length, corners: args.corners } : args;
      mock.calls.push({ name, args: JSON.parse(JSON.stringify(light ?? {})) });
      switch (name) {
        case "load_library_snapshot":
          return Promise.resolve({ library: mock.library, revision: "r0" });
        case "save_library":
          mock.library = args.library;
          return Promise.resolve("r" + mock.calls.length);
        case "set_learn_mode":
          return Promise.resolve(null);
        case "get_source_status":
          return Promise.resolve({ keys: { state: "ready" }, voice: { state: "ready" } });
        case "rectify_remote_photo":
          return mock.rectify ? mock.rectify(args) : Promise.reject("not scripted");
        default:
          return Promise.reject(`Command ${name} not found`);
      }
    },
    listen(event, cb) {
      (listeners[event] ??= []).push(cb);
      return () => {};
    },
  };
}

async function open_learning(buttons) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await context.addInitScript(install_bridge, library(buttons));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/`);
  await page.click('[data-nav="remotes"]');
  await page.getByRole("button", { name: "补录按键 / 照片" }).click();
  await page.getByRole("dialog", { name: "补录按键与编辑布局" }).waitFor();
  return { context, page, errors };
}

const calls = (page, name) => page.evaluate((n) => window.__mock.calls.filter((c) => c.name === n).map((c) => c.args), name);
const key = (page, trigger) => page.evaluate((t) => window.__emit("zentravox://event", { type: "learned_key", trigger: t, down: true, raw_packet: null }), trigger);

async function click_photo(page, fx, fy) {
  const box = await page.locator(".zx-learn-area").boundingBox();
  await page.mouse.click(box.x + fx * box.width, box.y + fy * box.height);
}

test("learning keys: roles, duplicates, secondary codes and the receiver's voice key", async () => {
  const { context, page, errors } = await open_learning([]);
  await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "set_learn_mode"));
  assert.deepEqual((await calls(page, "set_learn_mode"))[0], {
    enabled: true,
    targetVendor: 1046,
    targetProduct: 1538,
    targetBleAddress: null,
    targetTransport: "usb",
    targetSourceId: null,
  });
  assert.equal(await page.locator(".zx-learn-step strong").textContent(), "① 选择遥控器正面照片");
  // a file that is no picture, and an empty one, are not taken
  await page.locator("[data-learn-photo]").setInputFiles({ name: "notes.png", mimeType: "image/png", buffer: Buffer.from("not a picture") });
  await page.locator("[data-learn-photo]").setInputFiles({ name: "empty.png", mimeType: "image/png", buffer: Buffer.alloc(0) });
  await page.waitForTimeout(500);
  assert.equal(await page.locator(".zx-learn-area").count(), 0);
  await page.locator("[data-learn-photo]").setInputFiles(path.join(repo, "resources/default-remote.png"));
  await page.locator(".zx-learn-area").waitFor();
  await click_photo(page, 0.5, 0.2);
  await page.locator(".zx-learn-spot").waitFor();
  assert.equal(await page.locator(".zx-learn-step strong").textContent(), "② 按一下遥控器上的这颗键");
  await key(page, "hid:7:82");
  await page.locator(".zx-learn-feedback", { hasText: "已学会「上」，自动归入方向区。不对可以在下方改。" }).waitFor();
  assert.equal(await page.locator(".zx-learn-row select").first().inputValue(), "up");
  await click_photo(page, 0.5, 0.4);
  await key(page, "hid:7:82");
  await page.locator(".zx-learn-feedback.is-warn", { hasText: "这个信号已绑定到「上」" }).waitFor();
  assert.equal(await page.locator(".zx-learn-spot").count(), 1);
  await key(page, "hid:12:66");
  await page.locator(".zx-learn-feedback", { hasText: "已学会「上」（功能区）" }).waitFor();
  const rows = page.locator(".zx-learn-row");
  assert.equal(await rows.count(), 2);
  assert.deepEqual(await rows.locator("select").evaluateAll((s) => s.map((x) => x.value)), ["up", ""]);
  // the second code of the first "上" over the other connection
  await rows.first().getByRole("button", { name: "副码" }).click();
  await page.locator(".zx-learn-step strong", { hasText: "补录「上」的第二个键码" }).waitFor();
  await key(page, "hid:12:70");
  await page.locator(".zx-learn-code", { hasText: "+1" }).waitFor();
  // a voice key marked without a key
  await click_photo(page, 0.5, 0.6);
  await page.locator(".zx-learn-step summary").click();
  await page.locator(".zx-learn-step select").selectOption("voice");
  await page.getByRole("button", { name: "暂不按键，先占位" }).click();
  await page.locator(".zx-learn-zone-title", { hasText: "语音 · 1" }).waitFor();
  assert.equal(await page.locator(".zx-modal-actions .zx-muted").textContent(), "当前共 3 颗按键");
  // Tab stays inside the dialog
  for (let i = 0; i < 40; i += 1) await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')), true);
  await page.getByRole("button", { name: "保存修改" }).click();
  await page.locator(".zx-feedback-text", { hasText: "已更新遥控器「客厅遥控器」按键与布局" }).waitFor();
  const saved = await page.evaluate(() => window.__mock.library.remotes[0].profiles[0]);
  assert.deepEqual(
    saved.buttons.map((b) => [b.name, b.trigger, b.role ?? null, b.extra_triggers ?? []]),
    [
      ["上", "hid:7:82", "up", ["hid:12:70"]],
      ["上", "hid:12:66", null, []],
      ["语音", "hid:7:62", "voice", []],
    ],
  );
  assert.equal(saved.buttons[2].action.kind, "voice");
  assert.match(saved.buttons[0].id, /^btn-\d+-1$/);
  assert.ok(saved.image.length > 1000);
  const learn = await calls(page, "set_learn_mode");
  assert.deepEqual(learn.at(-1), { enabled: false, targetVendor: null, targetProduct: null, targetBleAddress: null, targetTransport: null, targetSourceId: null });
  assert.deepEqual(errors, []);
  await context.close();
});

test("closing with unsaved changes asks first", async () => {
  const { context, page } = await open_learning([]);
  await page.locator("[data-learn-photo]").setInputFiles(path.join(repo, "resources/default-remote.png"));
  await page.locator(".zx-learn-area").waitFor();
  await page.keyboard.press("Escape");
  await page.getByText("放弃未保存的改动？").waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await page.getByText("放弃未保存的改动？").count(), 0);
  await page.getByRole("button", { name: "取消" }).click();
  await page.getByRole("button", { name: "放弃并关闭" }).click();
  assert.equal(await page.getByRole("dialog", { name: "补录按键与编辑布局" }).count(), 0);
  await context.close();
});

async function big_png(page) {
  return page.evaluate(async () => {
    const canvas = new OffscreenCanvas(4000, 3000);
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#335";
    ctx.fillRect(0, 0, 4000, 3000);
    ctx.fillStyle = "#fc0";
    ctx.fillRect(1000, 600, 2000, 1800);
    const blob = await canvas.convertToBlob({ type: "image/png" });
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  });
}

const rect_button = (id, rect) => ({ id, name: id, trigger: `hid:7:${id.length}`, rect, action: none, double_action: none, long_action: none });

test("straightening sends 960 × 720 pixels and carries the rectangles over; a refusal changes nothing", async () => {
  const { context, page } = await open_learning([rect_button("edge", [0, 0, 0.05, 0.04]), rect_button("middle", [0.4, 0.4, 0.2, 0.2])]);
  const png = await big_png(page);
  await page.locator("[data-learn-photo]").setInputFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") });
  await page.locator(".zx-learn-area").waitFor();
  const before_src = await page.locator(".zx-learn-img").getAttribute("src");
  const before_rects = await page.locator(".zx-learn-btn").evaluateAll((els) => els.map((e) => e.getAttribute("style")));
  await page.getByRole("button", { name: "四角摆正照片" }).click();
  assert.equal(await page.locator(".zx-learn-handle").count(), 4);
  // a refusal
  await page.evaluate(() => (window.__mock.rectify = () => Promise.reject("corners must form a clockwise convex quadrilateral")));
  await page.getByRole("button", { name: "应用摆正" }).click();
  await page.locator(".zx-learn-error", { hasText: "裁切拉正失败：corners must form a clockwise convex quadrilateral" }).waitFor();
  assert.equal(await page.locator(".zx-learn-img").getAttribute("src"), before_src);
  const sent = (await calls(page, "rectify_remote_photo"))[0];
  assert.equal(sent.width, 960);
  assert.equal(sent.height, 720);
  assert.equal(sent.bytes, 2764800);
  assert.deepEqual(sent.corners.map(([x, y]) => [Math.round(x * 10) / 10, Math.round(y * 10) / 10]), [
    [115.2, 57.6],
    [844.8, 57.6],
    [844.8, 662.4],
    [115.2, 662.4],
  ]);
  // drag handle 1 a little, then a straightening that works
  const handle = await page.locator('[data-corner="1"]').boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x - 2000, handle.y - 2000, { steps: 3 });
  await page.mouse.up();
  await page.evaluate(() => (window.__mock.rectify = (args) => Promise.resolve({ rgba: Array.from({ length: 40 * 30 * 4 }, (_, i) => (i % 4 === 3 ? 255 : 90)), width: 40, height: 30 })));
  await page.getByRole("button", { name: "应用摆正" }).click();
  await page.locator('.zx-learn-photo-bar button', { hasText: "四角摆正照片" }).waitFor();
  const second = (await calls(page, "rectify_remote_photo"))[1];
  assert.deepEqual(second.corners[0].map((v) => Math.round(v * 10) / 10), [9.6, 7.2]);
  const src = await page.locator(".zx-learn-img").getAttribute("src");
  assert.notEqual(src, before_src);
  assert.match(src, /^data:image\/png;base64,iVBOR/);
  assert.notDeepEqual(await page.locator(".zx-learn-btn").evaluateAll((els) => els.map((e) => e.getAttribute("style"))), before_rects);
  await page.getByRole("button", { name: "保存修改" }).click();
  await page.locator(".zx-feedback-text", { hasText: "按键与布局" }).waitFor();
  const saved = await page.evaluate(() => window.__mock.library.remotes[0].profiles[0]);
  const [edge, middle] = saved.buttons;
  assert.ok(edge.rect[2] >= 0.03 && edge.rect[3] >= 0.025, JSON.stringify(edge.rect));
  assert.ok(edge.rect.every((v) => v >= 0 && v <= 1));
  assert.ok(middle.rect[0] > 0.3 && middle.rect[0] < 0.5 && middle.rect[2] > 0.2, JSON.stringify(middle.rect));
  assert.ok(saved.image.startsWith("iVBOR"));
  await context.close();
});
