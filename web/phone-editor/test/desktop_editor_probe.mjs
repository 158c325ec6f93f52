// Drives the built panel editor in Chromium against the real desktop program's phone server, as the
// desktop's Phone page frames it: the editor's files are answered on the server's own origin, so its socket
// carries that origin. Prints one JSON line per step reached; exits non-zero on the first failure.
// Usage: node desktop_editor_probe.mjs <port> <token> <dist folder>
import { readFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const [port, token, dist] = process.argv.slice(2);
const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const csp = (await readFile(path.join(webDir, "csp.txt"), "utf8")).trim();
const origin = `http://127.0.0.1:${port}`;
const TYPES = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8" };
const report = (event) => console.log(JSON.stringify({ event }));

async function editorPage(browser, route) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  await context.route(`${origin}/phone-editor/**`, async (request) => {
    const rel = decodeURIComponent(new URL(request.request().url()).pathname).replace(/^\/+/, "");
    const file = path.resolve(dist, rel);
    if (!file.startsWith(path.resolve(dist) + path.sep)) return request.fulfill({ status: 404 });
    try {
      const headers = { "Content-Type": TYPES[path.extname(file)] ?? "application/octet-stream" };
      if (file.endsWith(".html")) headers["Content-Security-Policy"] = csp;
      await request.fulfill({ status: 200, headers, body: await readFile(file) });
    } catch {
      await request.fulfill({ status: 404 });
    }
  });
  const page = await context.newPage();
  // The page's own complaints go to stderr, for the test's failure message.
  page.on("console", (m) => console.error(`console ${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => console.error(`page error: ${e}`));
  await page.goto(`${origin}/phone-editor/index.html?embed=desktop&port=${port}&token=${token}&lang=zh&theme=light#${route}`);
  await page.locator(".pages.client-ready").waitFor({ timeout: 30_000 });
  return { context, page };
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  // The editor's files are answered by this script, not fetched, so Chromium cannot tell that the page came
  // from this computer and would hold its loopback socket to the local-network rules of a public page.
  args: ["--no-sandbox", "--disable-background-networking", "--disable-gpu", "--disable-features=LocalNetworkAccessChecks"],
});
let code = 0;
try {
  const first = await editorPage(browser, "/pages/configs/configs");
  report("ready");
  await first.page.getByText("标准触控").click();
  await first.page.locator('main.page-editor[data-key="standard"]').waitFor();
  await first.page.locator(".mh-save").click();
  await first.page.getByText("已保存").waitFor();
  report("saved");
  await first.page.locator("main.page-configs").waitFor();
  await first.context.close();

  // A fresh context starts with empty storage: the server's copy brings the overlay back.
  const second = await editorPage(browser, "/pages/configs/configs");
  await second.page.locator('[data-key="standard"] .badge-changed').waitFor({ timeout: 30_000 });
  report("changed-again");
  await second.context.close();
} catch (error) {
  console.error(String(error));
  code = 1;
} finally {
  await browser.close();
}
process.exit(code);
