// The front end in a plain browser: preview mode on demo data, the page policy, the theme.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { brotliCompressSync, constants } from "node:zlib";
import { WebSocketServer } from "ws";
import { fixed_bridge, GRANTED, receiver_library, WINDOW } from "./fixtures.mjs";
import { CSP, distDir, launch, serve } from "./serve.mjs";

let dist;
let site;
let browser;

before(async () => {
  dist = distDir();
  site = await serve(dist);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  site?.server.close();
});

async function open(url, setup, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 840 }, ...options });
  if (setup) await context.addInitScript(setup);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(url);
  return { context, page, errors };
}

test("preview shows the demo remote on the remotes page", async () => {
  const { context, page, errors } = await open(`${site.origin}/`, () => {
    Object.defineProperty(navigator, "languages", { get: () => ["zh-CN"] });
  });
  await page.locator(".zx-side-remote-name", { hasText: "客厅遥控器" }).waitFor();
  await page.click('[data-nav="remotes"]');
  await page.getByText("USB · 28 颗可配置按键").waitFor();
  const thumb = await page.locator(".zx-thumb img").evaluate((img) => [img.naturalWidth, img.naturalHeight]);
  assert.deepEqual(thumb, [793, 1983]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the page policy refuses a WebSocket to localhost and lets one to 127.0.0.1 through", async () => {
  const wss = new WebSocketServer({ host: "127.0.0.1", port: 0 });
  await new Promise((resolve) => wss.on("listening", resolve));
  let reached = 0;
  wss.on("connection", (socket) => {
    reached += 1;
    socket.send("hello");
  });
  const { context, page } = await open(`${site.origin}/`);
  const header = await page.evaluate(async () => (await fetch("/")).headers.get("content-security-policy"));
  assert.equal(header, CSP);
  assert.equal(CSP.length, 117);
  const violation = await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.addEventListener("securitypolicyviolation", (e) => resolve(`${e.violatedDirective} ${e.blockedURI}`), { once: true });
        try {
          new WebSocket("ws://localhost:9");
        } catch (error) {
          resolve(`thrown ${error.name}`);
        }
        setTimeout(() => resolve("none"), 5000);
      }),
  );
  assert.match(violation, /connect-src/);
  const port = wss.address().port;
  const message = await page.evaluate(
    (p) =>
      new Promise((resolve) => {
        const ws = new WebSocket(`ws://127.0.0.1:${p}`);
        ws.onmessage = (e) => resolve(e.data);
        ws.onerror = () => resolve("error");
      }),
    port,
  );
  assert.equal(message, "hello");
  assert.equal(reached, 1);
  await context.close();
  wss.close();
});

test("auto follows the system's dark scheme (the demo library sets no theme), and #HUD mounts the HUD root", async () => {
  const { context, page } = await open(`${site.origin}/`, null, { colorScheme: "dark" });
  await page.locator(".zx-side-remote-name").waitFor();
  assert.equal(await page.getAttribute("html", "data-theme"), "dark");
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(22, 24, 28)");
  const hud = await context.newPage();
  await hud.goto(`${site.origin}/index.html#HUD`);
  await hud.waitForFunction(() => document.body.classList.contains("zx-hud-window"));
  assert.equal(await hud.locator(".zx-app").count(), 0);
  assert.equal(await hud.evaluate(() => document.getElementById("root").classList.contains("zx-hud-window")), true);
  await context.close();
});

// Every file the first screen fetches counts, each as the program serves it: brotli, quality 11, window
// 22 bits. Pages and dialogs not on the first screen arrive only when opened.
test("everything the first screen fetches, picture included, stays within 120 KiB brotli", async () => {
  // The program's first screen: the mapping page of the built-in receiver's remote, with its picture.
  const answers = {
    load_library_snapshot: { library: receiver_library(), revision: "r0" },
    get_source_status: { keys: { state: "ready" }, voice: { state: "ready" } },
    get_permissions_status: GRANTED,
    phone_remote_status: { enabled: false, running: false, clients: [] },
  };
  const context = await browser.newContext({ viewport: WINDOW });
  await context.addInitScript(fixed_bridge, answers);
  const page = await context.newPage();
  const fetched = new Set();
  page.on("request", (request) => fetched.add(new URL(request.url()).pathname));
  await page.goto(`${site.origin}/`);
  await page.locator(".zx-callout-btn").first().waitFor();
  await page.waitForFunction(() => document.querySelector(".zx-diagram-photo")?.complete === true);
  await page.waitForLoadState("networkidle");
  let total = 0;
  for (const name of [...fetched].sort()) {
    const file = path.join(dist, name === "/" ? "index.html" : decodeURIComponent(name).replace(/^\/+/, ""));
    const size = brotliCompressSync(readFileSync(file), {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_LGWIN]: 22 },
    }).length;
    total += size;
    console.log(`# ${name}: ${size} bytes brotli`);
  }
  const names = [...fetched].join(" ");
  assert.match(names, /\/assets\/default-remote-[^ ]*\.svg/, "the receiver picture is counted");
  assert.match(names, /\/assets\/index-[^ ]*\.css/);
  assert.doesNotMatch(names, /SettingsPage|VoicePage|PhonePage|AddDeviceDialog|SetupGuide|HudRoot/);
  console.log(`# first screen: ${total} bytes brotli in ${fetched.size} files`);
  assert.ok(total <= 120 * 1024, `first screen ${total} bytes`);
  await context.close();
});
