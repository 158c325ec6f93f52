// The mapping page in Chromium on the preview's demo library: callouts, keys, layers, region edit.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { distDir, launch, serve } from "./serve.mjs";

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

async function open_mapping(lang = "zh-CN") {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript((l) => Object.defineProperty(navigator, "languages", { get: () => [l] }), lang);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/`);
  await page.locator(".zx-callout-btn").first().waitFor();
  return { context, page, errors };
}

const selected = (page) => page.locator(".zx-callout-btn.is-selected").getAttribute("data-button");

test("callouts, the counter and arrow keys on the stage", async () => {
  const { context, page, errors } = await open_mapping();
  assert.equal(await page.locator(".zx-callout-btn").count(), 30);
  assert.equal(await page.locator(".zx-layer-counter").textContent(), "已分配 21 / 28");
  assert.equal(await page.locator(".zx-callout-btn.state-blocked").count(), 2);
  await page.click('.zx-callout-btn[data-button="tv-settings"]');
  assert.equal(await page.locator(".zx-inspector-name").textContent(), "设置");
  await page.locator(".zx-diagram").focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await selected(page), "tv-mute");
  assert.equal(await page.locator(".zx-inspector-name").textContent(), "静音");
  await page.keyboard.press("ArrowLeft");
  assert.equal(await selected(page), "tv-settings");
  await page.keyboard.press("ArrowUp");
  assert.equal(await selected(page), "tv-number-*");
  await page.keyboard.press("ArrowRight");
  assert.equal(await selected(page), "tv-settings");
  // a click on a hotspot selects too
  await page.click('[data-hotspot="tv-ok"]', { force: true });
  assert.equal(await selected(page), "tv-ok");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the diagram is one Tab stop: Tab reaches the selected callout, arrows carry the focus, the next Tab leaves", async () => {
  const { context, page, errors } = await open_mapping();
  await page.click('.zx-callout-btn[data-button="tv-settings"]');
  const focused = () =>
    page.evaluate(() => {
      const el = document.activeElement;
      return { inDiagram: !!el?.closest(".zx-diagram"), button: el?.getAttribute("data-button") ?? null };
    });
  // from the control before the diagram, one Tab lands on the selected callout
  await page.locator(".zx-layer-toolbar select").focus();
  let at = await focused();
  for (let i = 0; i < 10 && !at.inDiagram; i += 1) {
    await page.keyboard.press("Tab");
    at = await focused();
  }
  assert.deepEqual(at, { inDiagram: true, button: "tv-settings" });
  await page.keyboard.press("ArrowDown");
  assert.equal(await selected(page), "tv-mute");
  await page.waitForFunction(() => document.activeElement?.getAttribute("data-button") === "tv-mute");
  // the other 29 callouts are no Tab stops
  await page.keyboard.press("Tab");
  assert.equal((await focused()).inDiagram, false);
  await page.keyboard.press("Shift+Tab");
  assert.deepEqual(await focused(), { inDiagram: true, button: "tv-mute" });
  assert.equal(await page.locator('.zx-diagram [tabindex="0"]').count(), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the VS Code layer shows its override and blocks a gesture with No Action Here", async () => {
  const { context, page } = await open_mapping();
  const select = page.locator(".zx-layer-toolbar select");
  assert.deepEqual(await select.locator("option").allTextContents(), ["全局默认", "VS Code（1 键）"]);
  await select.selectOption({ label: "VS Code（1 键）" });
  assert.equal(await page.locator(".zx-layer-counter").textContent(), "已覆盖 1 / 28");
  const ok = page.locator('.zx-callout-btn[data-button="tv-ok"]');
  assert.equal(await ok.locator(".zx-callout-key").textContent(), "★ 确定");
  assert.match(await ok.getAttribute("class"), /is-override/);
  await page.click('.zx-callout-btn[data-button="tv-up"]');
  assert.equal(await page.locator(".zx-inspector-layer").textContent(), "继承全局");
  assert.equal(await page.locator(".zx-inspector-summary").textContent(), "继承全局默认：向上滚动");
  await page.getByRole("button", { name: "此应用无操作" }).click();
  await page.locator(".zx-feedback-text", { hasText: "「VS Code」层「上」→ 未设置，已保存" }).waitFor();
  const up = page.locator('.zx-callout-btn[data-button="tv-up"]');
  assert.equal(await up.locator(".zx-callout-key").textContent(), "★ 上");
  assert.equal(await up.locator(".zx-callout-note").textContent(), "无操作");
  assert.equal(await page.locator(".zx-layer-counter").textContent(), "已覆盖 2 / 28");
  await page.getByRole("button", { name: "恢复继承全局" }).click();
  await page.locator(".zx-feedback-text", { hasText: "已恢复「上」继承全局默认" }).waitFor();
  assert.equal(await up.locator(".zx-callout-key").textContent(), "上");
  await context.close();
});

async function rect_values(page) {
  return page.locator(".zx-rect-field input").evaluateAll((inputs) => inputs.map((i) => i.value));
}

test("region edit ignores tiny drags; typed values are clamped", async () => {
  const { context, page } = await open_mapping();
  await page.click('.zx-callout-btn[data-button="tv-mute"]');
  await page.locator(".zx-inspector-more summary").click();
  const before = await rect_values(page);
  await page.getByRole("switch", { name: "在照片上框选位置" }).click();
  await page.locator(".zx-region-banner").waitFor();
  // the inspector holds the whole action palette, so opening its last section may scroll the photo away
  await page.locator(".zx-diagram-photo").scrollIntoViewIfNeeded();
  const photo = await page.locator(".zx-diagram-photo").boundingBox();
  const at = (fx, fy) => [photo.x + fx * photo.width, photo.y + fy * photo.height];
  // 0.01 of the photo each way: not a rectangle
  await page.mouse.move(...at(0.5, 0.5));
  await page.mouse.down();
  await page.mouse.move(...at(0.51, 0.51), { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await rect_values(page), before);
  assert.equal(await page.locator(".zx-region-banner").count(), 1);
  await page.mouse.move(...at(0.2, 0.3));
  await page.mouse.down();
  await page.mouse.move(...at(0.4, 0.35), { steps: 4 });
  assert.equal(await page.locator(".zx-drag-rect").count(), 1);
  await page.mouse.up();
  await page.locator(".zx-feedback-text", { hasText: "已更新「静音」位置" }).waitFor();
  const dragged = (await rect_values(page)).map(Number);
  assert.ok(Math.abs(dragged[0] - 20) < 0.2 && Math.abs(dragged[1] - 30) < 0.2, String(dragged));
  assert.ok(Math.abs(dragged[2] - 20) < 0.2 && Math.abs(dragged[3] - 5) < 0.2, String(dragged));
  // saving ended region edit
  assert.equal(await page.locator(".zx-region-banner").count(), 0);
  const x = page.locator('.zx-rect-field input[data-rect-field="X"]');
  await x.fill("150");
  await x.press("Tab");
  await page.waitForFunction(() => document.querySelector('.zx-rect-field input[data-rect-field="X"]').value === "100.0");
  await x.evaluate((input) => {
    input.value = "abc";
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await page.waitForFunction(() => document.querySelector('.zx-rect-field input[data-rect-field="X"]').value === "0.0");
  await context.close();
});

test("the dedicated receiver without a photo shows the product picture, byte for byte", async () => {
  const { context, page } = await open_mapping("en");
  assert.equal(await page.locator(".zx-layer-counter").textContent(), "21 / 28 assigned");
  const bytes = await page.locator(".zx-diagram-photo").evaluate(async (img) => Array.from(new Uint8Array(await (await fetch(img.src)).arrayBuffer())));
  const file = readFileSync(path.join(repo, "resources/default-remote.svg"));
  assert.equal(bytes.length, file.length);
  assert.ok(Buffer.from(bytes).equals(file));
  // "Replace Photo…": a file that is no picture changes nothing; a picture is saved and shown
  await page.locator("[data-photo-input]").setInputFiles({ name: "x.png", mimeType: "image/png", buffer: Buffer.from("nope") });
  await page.waitForTimeout(500);
  assert.doesNotMatch(await page.locator(".zx-diagram-photo").getAttribute("src"), /^data:/);
  await page.locator("[data-photo-input]").setInputFiles(path.join(repo, "resources/default-remote.png"));
  await page.locator(".zx-feedback-text", { hasText: "Remote photo updated" }).waitFor();
  assert.match(await page.locator(".zx-diagram-photo").getAttribute("src"), /^data:image\/png;base64,iVBOR/);
  await context.close();
});
