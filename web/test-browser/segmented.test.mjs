// The segmented controls in Chromium on the preview's demo library: on every control of the mapping, voice
// and settings pages, in both languages, the sliding marker covers the chosen option's own box, whichever
// option is chosen.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open_page, site_and_browser } from "./fixtures.mjs";

const shared = site_and_browser();

// Every visible segmented control: its name, its options (enabled or not) and how far the marker's box is
// from the checked option's box, edge by edge, in CSS pixels.
function read_controls() {
  return [...document.querySelectorAll(".zx-segmented")]
    .filter((group) => group.offsetParent !== null)
    .map((group) => {
      const options = [...group.querySelectorAll('[role="radio"]')];
      const checked = options.find((o) => o.getAttribute("aria-checked") === "true");
      const m = group.querySelector(".zx-segmented-marker").getBoundingClientRect();
      const c = checked?.getBoundingClientRect();
      return {
        name: group.getAttribute("aria-label"),
        options: options.map((o) => ({ label: o.textContent, enabled: !o.disabled })),
        checked: checked?.textContent ?? null,
        off: c ? Math.max(Math.abs(m.left - c.left), Math.abs(m.right - c.right), Math.abs(m.top - c.top) - 2, Math.abs(m.bottom - c.bottom) - 2) : null,
      };
    });
}

const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));

async function check_all(page, where) {
  await settled(page);
  const controls = await page.evaluate(read_controls);
  assert.ok(controls.length > 0, `${where}: no segmented control`);
  for (const c of controls) {
    assert.ok(c.checked !== null, `${where} / ${c.name}: nothing checked`);
    assert.ok(c.off <= 1, `${where} / ${c.name}: marker ${c.off}px away from "${c.checked}"`);
  }
  return controls;
}

// Chooses every enabled option of every control in turn (controls by position: the language control renames
// them all) and checks every control after each choice.
async function walk_page(page, where) {
  const controls = await check_all(page, where);
  for (let k = 0; k < controls.length; k += 1) {
    const options = page.locator(".zx-segmented:visible").nth(k).getByRole("radio");
    const count = await options.count();
    for (let i = 0; i < count; i += 1) {
      const option = options.nth(i);
      if (!(await option.isEnabled())) continue;
      const label = await option.textContent();
      await option.click();
      await check_all(page, `${where} / ${controls[k].name} / ${label}`);
    }
  }
  return controls.map((c) => c.name);
}

for (const lang of ["zh-CN", "en"]) {
  test(`the marker sits under the chosen option on the mapping, voice and settings pages (${lang})`, async () => {
    const { context, page, errors } = await open_page(shared, { lang });
    await page.locator(".zx-callout-btn").first().waitFor();
    await page.click('.zx-callout-btn[data-button="tv-ok"]');
    const seen = [];
    seen.push(...(await walk_page(page, "mapping")));
    await page.click('[data-nav="voice"]');
    await page.locator('[data-page="voice"]').waitFor();
    seen.push(...(await walk_page(page, "voice")));
    await page.click('[data-nav="settings"]');
    await page.locator('[data-page="settings"]').waitFor();
    seen.push(...(await walk_page(page, "settings")));
    // the gesture of the inspector, the voice page's triggers and the settings page's language and look
    assert.ok(seen.length >= 5, seen.join(", "));
    assert.deepEqual(errors, []);
    await context.close();
  });
}
