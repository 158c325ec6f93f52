// The main window at its opening size, 1280 × 840, in both languages, on the preview's demo library:
// controls keep their natural size and the remote's photo stays in view beside the inspector.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open_page, site_and_browser } from "./fixtures.mjs";

const shared = site_and_browser();

async function open(lang) {
  const opened = await open_page(shared, { lang });
  await opened.page.locator(".zx-callout-btn").first().waitFor();
  return opened;
}

// For each element: how many lines its text takes, and how much wider it is than its text and padding.
function measure_text(selector) {
  return [...document.querySelectorAll(selector)].map((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const style = getComputedStyle(el);
    const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    return {
      lines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size,
      slack: el.getBoundingClientRect().width - range.getBoundingClientRect().width - padding,
    };
  });
}

// How much wider an input's placeholder is than the room inside the field, in pixels (0: wholly shown).
function placeholder_overflow(input) {
  const style = getComputedStyle(input);
  const context = document.createElement("canvas").getContext("2d");
  context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  return Math.max(0, context.measureText(input.placeholder).width - room);
}

// How much of each element lies outside the scrolling page area, in pixels (0: wholly in view).
function hidden_parts(selectors) {
  const area = document.querySelector(".zx-page-wrap").getBoundingClientRect();
  return selectors.map((selector) => {
    const box = document.querySelector(selector).getBoundingClientRect();
    return Math.max(0, area.top - box.top) + Math.max(0, box.bottom - area.bottom);
  });
}

for (const lang of ["zh-CN", "en"]) {
  test(`the add-device cards' tags and the pairing code's copy buttons keep their natural size (${lang})`, async () => {
    const { context, page, errors } = await open(lang);
    await page.locator(".zx-sidebar").getByRole("button", { name: lang === "en" ? "Add Device" : "添加设备" }).click();
    await page.locator(".zx-add-kind .zx-tag").first().waitFor();
    const tags = await page.evaluate(measure_text, ".zx-add-kind .zx-tag");
    assert.equal(tags.length, 2);
    for (const tag of tags) assert.ok(tag.slack < 2, `a tag is ${tag.slack}px wider than its text`);
    // the phone remote's card opens the phone page; its second step shows the address and the code
    await page.locator(".zx-add-kind").nth(1).getByRole("button").click();
    await page.locator(".zx-phone-step").nth(1).click();
    await page.locator(".zx-phone-creds button").first().waitFor();
    const copies = await page.evaluate(measure_text, ".zx-phone-creds button");
    assert.equal(copies.length, 2);
    for (const copy of copies) assert.equal(copy.lines, 1, "a copy button's label broke over lines");
    assert.deepEqual(errors, []);
    await context.close();
  });

  test(`the voice page's segmented options keep one line; the menu picker's search shows its placeholder (${lang})`, async () => {
    const { context, page, errors } = await open(lang);
    await page.click('[data-nav="voice"]');
    await page.locator('[data-page="voice"] .zx-segment').first().waitFor();
    const segments = await page.evaluate(measure_text, '[data-page="voice"] .zx-segment');
    assert.ok(segments.length >= 7, `${segments.length} options`);
    for (const [i, segment] of segments.entries()) assert.equal(segment.lines, 1, `option ${i} broke over lines`);

    await page.click('[data-nav="mapping"]');
    await page.click('.zx-callout-btn[data-button="tv-number-0"]');
    await page.click('.zx-chip[data-item="app_menu"]');
    await page.getByRole("button", { name: lang === "en" ? "Pick Menu Command…" : "选择菜单命令…" }).click();
    const search = page.locator('[data-field="menu-search"]');
    await search.waitFor();
    assert.equal(await search.evaluate(placeholder_overflow), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test(`the remote's photo stays in view while the inspector scrolls to the name field (${lang})`, async () => {
    const { context, page, errors } = await open(lang);
    await page.click('.zx-callout-btn[data-button="tv-ok"]');
    await page.locator(".zx-inspector-more summary").click();
    await page.locator(".zx-inspector-more input").first().scrollIntoViewIfNeeded();
    assert.ok((await page.locator(".zx-page-wrap").evaluate((el) => el.scrollTop)) > 0, "the inspector did not need to scroll");
    const [name, photo] = await page.evaluate(hidden_parts, [".zx-inspector-more input", ".zx-diagram-photo"]);
    assert.equal(name, 0, "the name field is not in view");
    assert.ok(photo < 1, `${photo}px of the photo scrolled out of view`);
    assert.deepEqual(errors, []);
    await context.close();
  });
}
