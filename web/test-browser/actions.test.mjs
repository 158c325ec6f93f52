// The action editor in Chromium on the preview's demo library: real key events into the shortcut
// recorder, the 104-key picker and the palette.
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

async function open_button(id) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(() => Object.defineProperty(navigator, "languages", { get: () => ["zh-CN"] }));
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/`);
  await page.locator(".zx-callout-btn").first().waitFor();
  await page.click(`.zx-callout-btn[data-button="${id}"]`);
  await page.locator(".zx-palette").waitFor();
  return { context, page, errors };
}

const summary = (page) => page.locator(".zx-inspector-summary").textContent();
const feedback = (page) => page.locator("[data-recorder-feedback]").textContent();

test("the recorder takes Esc and ⌘S, refuses F21, Caps Lock and a lone modifier, and records keypad 5 as 5", async () => {
  const { context, page, errors } = await open_button("tv-number-0");
  await page.click('.zx-chip[data-item="shortcut"]');
  await page.click("[data-recorder-start]");
  await page.keyboard.press("Escape");
  await page.locator(".zx-feedback-text", { hasText: "→ Esc，已保存" }).waitFor();
  assert.equal(await summary(page), "单击动作：Esc");

  await page.click("[data-recorder-start]");
  await page.keyboard.down("Meta");
  await page.keyboard.press("KeyS");
  await page.keyboard.up("Meta");
  await page.locator(".zx-feedback-text", { hasText: "→ ⌘S，已保存" }).waitFor();
  assert.equal(await feedback(page), "✓ 已录制：⌘ Command + S");

  await page.click("[data-recorder-start]");
  // the keyboard driver has no F21; a synthetic event reaches the same window listener
  await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "F21", code: "F21", bubbles: true })));
  assert.equal(await feedback(page), "! macOS 不支持这个按键，请改按 F1–F20 或其他按键。");
  await page.keyboard.press("CapsLock");
  assert.match(await feedback(page), /系统不支持录制「大写锁定 \/ Fn 键」/);
  await page.keyboard.down("AltRight");
  await page.keyboard.up("AltRight");
  assert.match(await feedback(page), /此位置需要包含一个主键/);
  assert.equal(await page.locator(".zx-recorder-box.is-recording").count(), 1);
  // keypad 5 as macOS reports it (Chromium on Linux without Num Lock says "Clear")
  await page.evaluate(() => document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "5", code: "Numpad5", location: 3, bubbles: true })));
  await page.locator(".zx-feedback-text", { hasText: "→ 5，已保存" }).waitFor();
  assert.equal(await summary(page), "单击动作：5");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a click outside cancels recording; key presses then reach the page again", async () => {
  const { context, page } = await open_button("tv-number-0");
  await page.click('.zx-chip[data-item="shortcut"]');
  await page.click("[data-recorder-start]");
  await page.click(".zx-inspector-title");
  assert.equal(await page.locator(".zx-recorder-box.is-recording").count(), 0);
  await page.keyboard.press("a");
  assert.equal(await summary(page), "单击动作：未设置");
  await context.close();
});

test("the 104-key picker: select all puts modifiers first, deselect all empties, Apply saves the choice", async () => {
  const { context, page } = await open_button("tv-number-0");
  await page.click('.zx-chip[data-item="shortcut"]');
  await page.getByRole("button", { name: "手动选键" }).click();
  const dialog = page.getByRole("dialog", { name: "手动点选按键（104 键完整键盘）" });
  // the picker's script arrives when it is first opened
  await dialog.waitFor();
  assert.equal(await dialog.locator(".zx-kb-key").count(), 104);
  assert.equal(await dialog.locator("[data-picker-apply]").isDisabled(), true);
  await dialog.getByRole("button", { name: "全选 104 键" }).click();
  assert.equal(await dialog.locator(".zx-kb-key.is-on").count(), 104);
  const caps = await dialog.locator("[data-selection] .zx-keycap").allTextContents();
  assert.deepEqual(caps.slice(0, 4), ["⌃ Control", "⌥ Option", "⇧ Shift", "⌘ Command"]);
  assert.equal(caps[7], "另 97 键（共 104 键）");
  await dialog.getByRole("button", { name: "取消全选" }).click();
  assert.equal(await dialog.locator(".zx-kb-key.is-on").count(), 0);
  await dialog.locator('[data-key="h"]').click();
  await dialog.locator('[data-key="cmd"]').click();
  assert.equal(await dialog.locator("[data-picker-apply]").textContent(), "确定（已选 2 键）");
  await dialog.locator("[data-picker-apply]").click();
  await page.locator(".zx-feedback-text", { hasText: "→ ⌘H，已保存" }).waitFor();
  assert.equal(await feedback(page), "✓ 已选择：⌘ Command + H");
  // Escape closes the picker without change
  await page.getByRole("button", { name: "手动选键" }).click();
  await dialog.locator('[data-key="a"]').click();
  await page.keyboard.press("Escape");
  assert.equal(await dialog.count(), 0);
  assert.equal(await summary(page), "单击动作：⌘H");
  await context.close();
});

test("palette: hold then latch keeps the held key; the long gesture starts with 按住时, double has no mouse buttons", async () => {
  const { context, page } = await open_button("tv-number-0");
  await page.click('.zx-chip[data-item="hold"]');
  await page.locator(".zx-feedback-text", { hasText: "按住 ⇧ Shift 不放" }).waitFor();
  await page.selectOption('[data-field="hold-key"]', "alt");
  await page.locator(".zx-feedback-text", { hasText: "按住 ⌥ Option 不放" }).waitFor();
  await page.click('.zx-chip[data-item="latch"]');
  await page.locator(".zx-feedback-text", { hasText: "保持 ⌥ Option（再按取消）" }).waitFor();
  await page.locator(".zx-inspector .zx-segment").nth(2).click();
  assert.equal(await page.locator(".zx-palette-title").first().textContent(), "按住时");
  assert.equal(await page.locator('.zx-chip[data-item^="mouse:"]').count(), 0);
  await page.locator(".zx-inspector .zx-segment").nth(1).click();
  assert.equal(await page.locator(".zx-palette-title").first().textContent(), "按键与应用");
  assert.equal(await page.locator('.zx-chip[data-item^="mouse:"]').count(), 0);
  await context.close();
});

test("hover capture locks the preview's element after five equal probes and binds it", async () => {
  const { context, page, errors } = await open_button("tv-number-0");
  await page.click('.zx-chip[data-item="ui_element"]');
  await page.getByRole("button", { name: "指定界面控件…" }).click();
  const dialog = page.getByRole("dialog", { name: "指定界面控件" });
  await dialog.getByRole("button", { name: "开始悬停捕捉（20 秒）" }).click();
  await dialog.locator("[data-capture-status]", { hasText: "已锁定目标控件" }).waitFor({ timeout: 10000 });
  assert.equal(await dialog.locator("[data-capture-info]").textContent(), "已自动锁定控件，确认名称无误后点右下角保存即可。");
  await dialog.getByRole("button", { name: "保存控件动作" }).click();
  await page.locator(".zx-feedback-text", { hasText: "→ 点击 · 示例按钮，已保存" }).waitFor();
  assert.equal(await page.locator(".zx-ui-element-form [data-bound]").textContent(), "已绑定点击控件：示例按钮（Safari）");
  assert.deepEqual(errors, []);
  await context.close();
});
