// Every kind of dialog in Chromium holds the keyboard focus while it is open: opened from the keyboard, it
// takes the focus, Tab and Shift+Tab cycle inside it, Escape closes it, and the focus is back on the control
// that opened it. Most open on the preview's demo library; the update dialog needs a release on offer, so its
// case plays the desktop bridge.
import { test } from "node:test";
import assert from "node:assert/strict";
import { fixed_bridge, GRANTED, open_page, receiver_library, site_and_browser } from "./fixtures.mjs";

const shared = site_and_browser();

// The update case's desktop bridge: the receiver's remote and a signed release on offer.
const UPDATE_ANSWERS = {
  load_library_snapshot: { library: receiver_library(), revision: "r0" },
  get_permissions_status: GRANTED,
  get_update_settings: { current_version: "1.0.0", auto_check: false, feed_url: "", default_feed_url: "" },
  check_for_update: {
    current_version: "1.0.0",
    available: true,
    skipped: false,
    release: { version: "1.2.0", published_at: "2025-01-02T00:00:00Z", notes: "- 修复", release_url: "", size_bytes: 1000, signature_verified: true },
  },
};

const remotes = (page) => page.click('[data-nav="remotes"]');
const settings = (page) => page.click('[data-nav="settings"]');
const button = (id) => (page) => page.click(`.zx-callout-btn[data-button="${id}"]`);
const chip = (id, item) => async (page) => {
  await page.click(`.zx-callout-btn[data-button="${id}"]`);
  await page.click(`.zx-chip[data-item="${item}"]`);
};

// Each kind: how to get to its opener, the opener, and the dialog's name.
const CASES = [
  { kind: "confirmation", setup: remotes, opener: (p) => p.getByRole("button", { name: "删除", exact: true }), dialog: "删除遥控器" },
  { kind: "prompt", setup: remotes, opener: (p) => p.getByRole("button", { name: "重命名", exact: true }), dialog: "重命名遥控器" },
  { kind: "new app layer", setup: null, opener: (p) => p.getByRole("button", { name: "+ 应用层…" }), dialog: "新建应用覆盖层" },
  { kind: "setup guide", setup: settings, opener: (p) => p.getByRole("button", { name: "打开上手引导" }), dialog: "快速上手" },
  { kind: "grid editor", setup: button("tv-menu"), opener: (p) => p.getByRole("button", { name: "配置九宫格…" }), dialog: "配置九宫格面板" },
  { kind: "macro editor", setup: chip("tv-number-0", "macro"), opener: (p) => p.getByRole("button", { name: "配置动作链…" }), dialog: "配置多步动作链" },
  { kind: "element picker", setup: chip("tv-number-0", "ui_element"), opener: (p) => p.getByRole("button", { name: "指定界面控件…" }), dialog: "指定界面控件" },
  { kind: "menu picker", setup: chip("tv-number-0", "app_menu"), opener: (p) => p.getByRole("button", { name: "选择菜单命令…" }), dialog: "选择菜单命令" },
  { kind: "keyboard picker", setup: chip("tv-number-0", "shortcut"), opener: (p) => p.getByRole("button", { name: "手动选键" }), dialog: "手动点选按键（104 键完整键盘）" },
  { kind: "add-device dialog", setup: null, opener: (p) => p.locator(".zx-sidebar").getByRole("button", { name: "添加设备" }), dialog: "添加设备" },
  { kind: "learn dialog", setup: remotes, opener: (p) => p.getByRole("button", { name: "补录按键 / 照片" }), dialog: "补录按键与编辑布局" },
  {
    kind: "update dialog",
    bridge: UPDATE_ANSWERS,
    setup: async (page) => {
      await settings(page);
      // the first check opens the dialog; once closed, "下载并升级" opens it again
      await page.getByRole("button", { name: "检查更新" }).click();
      await page.getByRole("dialog", { name: "软件更新" }).waitFor();
      await page.keyboard.press("Escape");
    },
    opener: (p) => p.getByRole("button", { name: "下载并升级" }),
    dialog: "软件更新",
  },
];

// Where the focus is: inside which dialog (its name), or on the page, and a tag for telling controls apart.
function focus_place() {
  const el = document.activeElement;
  const dialog = el?.closest('[aria-modal="true"][role="dialog"]');
  return { dialog: dialog ? dialog.getAttribute("aria-label") : null, id: el ? `${el.tagName}:${el.textContent?.slice(0, 20)}:${[...(el.parentElement?.children ?? [])].indexOf(el)}` : "" };
}

for (const c of CASES) {
  test(`the ${c.kind} takes the focus, keeps Tab inside, closes on Escape and gives the focus back`, async () => {
    const { context, page, errors } = await open_page(shared, c.bridge ? { init: fixed_bridge, arg: c.bridge } : {});
    await page.locator(".zx-callout-btn").first().waitFor();
    if (c.setup) await c.setup(page);
    const opener = c.opener(page);
    await opener.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: c.dialog, exact: true });
    await dialog.waitFor();

    const first = await page.evaluate(focus_place);
    assert.equal(first.dialog, c.dialog, `${c.kind}: the focus stayed on the page`);
    // Shift+Tab from the first control reaches the last one, Tab from there the first again.
    await page.keyboard.press("Shift+Tab");
    assert.equal((await page.evaluate(focus_place)).dialog, c.dialog, `${c.kind}: Shift+Tab left the dialog`);
    await page.keyboard.press("Tab");
    assert.deepEqual(await page.evaluate(focus_place), first, `${c.kind}: Tab did not cycle back to the first control`);
    for (let i = 0; i < 30; i += 1) {
      await page.keyboard.press("Tab");
      assert.equal((await page.evaluate(focus_place)).dialog, c.dialog, `${c.kind}: Tab ${i + 1} left the dialog`);
    }

    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, `${c.kind}: the focus is not back on the opener`);
    assert.deepEqual(errors, []);
    await context.close();
  });
}
