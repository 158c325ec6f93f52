// The phone panel editor as built: served from its own folder under the page policy, routed by the hash.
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

test("the editor loads from phone-editor/ under the page policy and follows its two routes", async () => {
  const context = await browser.newContext({ viewport: { width: 800, height: 700 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  page.on("console", (message) => {
    // The browser's own ask for a site icon is no part of the build.
    if (message.type() === "error" && !message.location().url.endsWith("/favicon.ico")) {
      problems.push(`${message.text()} ${message.location().url}`);
    }
  });
  await page.goto(`${site.origin}/phone-editor/index.html#/pages/configs/configs`);
  await page.locator("#app main.page-configs").waitFor({ state: "attached" });
  await page.evaluate(() => {
    window.location.hash = "#/pages/editor/editor?key=ppt";
  });
  await page.locator('#app main.page-editor[data-key="ppt"]').waitFor({ state: "attached" });
  // Every script is a file of the build: the policy allows no inline script.
  const inline = await page.evaluate(() => [...document.scripts].filter((s) => !s.src).length);
  assert.equal(inline, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test("on a phone the browser's back closes the side panel first, then leaves the unchanged editor", async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 800 }, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  await page.goto(`${site.origin}/phone-editor/index.html#/pages/configs/configs`);
  await page.locator("#app main.page-configs").waitFor({ state: "attached" });
  // Outside the desktop's frame the bar keeps its back and home.
  await page.locator(".nav-bar .nav-back").waitFor();
  await page.evaluate(() => {
    window.location.hash = "#/pages/editor/editor?key=standard";
  });
  await page.locator('#app main.page-editor[data-key="standard"]').waitFor({ state: "attached" });
  await page.locator(".mr-key").first().tap();
  await page.locator(".action-panel").waitFor();
  await page.goBack();
  await page.locator(".action-panel").waitFor({ state: "detached" });
  assert.match(page.url(), /#\/pages\/editor\/editor\?key=standard$/);
  await page.goBack();
  await page.locator("#app main.page-configs").waitFor({ state: "attached" });
  assert.deepEqual(problems, []);
  await context.close();
});
