// The panel editor in embed mode, in Chromium, against a phone server on an npm "ws" server that speaks the
// protocol in the real server's order: pairing hello, then for the right token an ack and the full hello.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { WebSocketServer } from "ws";
import { distDir, launch, serve } from "./serve.mjs";

const TOKEN = "0123456789abcdef";
const FULL_HELLO = {
  protocol: 2,
  os: "macos",
  version: "1.0.0",
  hostname: "mac-mini",
  caps: ["keyboard", "mouse", "text", "shortcut", "act", "common_actions", "window_ops", "launch_app", "mode_sync"],
  apps: [],
  auth_required: false,
  input_allowed: true,
  server_app: "zentravox",
  common_actions: ["copy", "paste", "mute", "volume_up", "volume_down"],
};

// A 1 x 1 picture, as the desktop answers an icon ask.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

class PhoneServer {
  received = [];
  // What the full hello adds for a case: more capabilities, the launchable items.
  hello = FULL_HELLO;
  // The answer to "list_apps", when the case offers one.
  launchables = null;
  // The desktop's copy, sent back as the real server does when an unforced sync differs from it.
  stored = null;
  connections = 0;
  static start(port) {
    return new Promise((resolve, reject) => {
      const wss = new WebSocketServer({ host: "127.0.0.1", port });
      wss.once("error", reject);
      wss.once("listening", () => resolve(new PhoneServer(wss)));
    });
  }
  constructor(wss) {
    this.wss = wss;
    this.port = wss.address().port;
    wss.on("connection", (socket) => {
      this.connections += 1;
      const send = (value) => socket.send(JSON.stringify(value));
      socket.on("message", (raw) => {
        let message;
        try {
          message = JSON.parse(String(raw));
        } catch {
          return;
        }
        this.received.push(message);
        const id = typeof message.id === "string" ? { id: message.id } : {};
        if (message.type === "ping") send({ v: 2, type: "pong", data: { t: message.data?.t } });
        if (message.type === "client_hello") {
          if (message.data?.token !== TOKEN) {
            send({ v: 2, type: "error", ...id, data: { code: "AUTH_FAILED", msg: "配对码错误" } });
            socket.close();
            return;
          }
          send({ v: 2, type: "ack", ...id, data: { ok: true } });
          send({ v: 2, type: "hello", data: this.hello });
        }
        if (message.type === "list_apps" && this.launchables) {
          send({ v: 2, type: "list_apps", ...id, data: { apps: this.launchables } });
        }
        if (message.type === "app_icon") send({ v: 2, type: "app_icon", ...id, data: { png: PNG } });
        if (message.type === "modes_sync" && message.data?.force !== true && this.stored) {
          send({ v: 2, type: "event", data: { name: "modes_updated", modes: this.stored } });
        }
      });
      send({ v: 2, type: "hello", data: { auth_required: true, protocol: 2, server_app: "zentravox" } });
    });
  }
  syncs() {
    return this.received.filter((m) => m.type === "modes_sync");
  }
  close() {
    for (const socket of this.wss.clients) socket.terminate();
    return new Promise((resolve) => this.wss.close(() => resolve()));
  }
}

async function until(predicate, what, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await predicate())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A port that nothing listens on right now.
function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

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

async function openEditor(port, route) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  const page = await context.newPage();
  const problems = [];
  page.on("pageerror", (error) => problems.push(String(error)));
  // Every socket the page opens, with the time it was opened.
  await page.addInitScript(() => {
    const Original = window.WebSocket;
    window.__opens = [];
    window.WebSocket = class extends Original {
      constructor(...args) {
        super(...args);
        window.__opens.push(Date.now());
      }
    };
    // Every toast's text, however briefly it shows: a loaded machine can draw and remove one between two
    // looks of the test.
    window.__toasts = [];
    new MutationObserver(() => {
      for (const toast of document.querySelectorAll(".toast")) {
        const text = toast.textContent ?? "";
        if (window.__toasts.at(-1) !== text) window.__toasts.push(text);
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  await page.goto(`${site.origin}/phone-editor/index.html?embed=desktop&port=${port}&token=${TOKEN}&lang=zh&theme=light#${route}`);
  return { context, page, problems };
}

// Side panels ignore taps in their first 450 ms.
const settleSidePanel = (page) => page.waitForTimeout(600);

test("editing the standard panel: a full page refuses a key, keys and blank names, and Save sends a forced sync", async () => {
  const server = await PhoneServer.start(0);
  const { context, page, problems } = await openEditor(server.port, "/pages/editor/editor?key=standard");
  try {
    await page.locator(".pages.client-ready").waitFor();
    const controls = page.locator(".mr-control");
    const before = await controls.count();
    assert.equal(before, 14);

    // A 4 x 2 key on the full standard panel.
    await page.getByRole("button", { name: "＋ 添加" }).click();
    await settleSidePanel(page);
    await page.locator('[data-entry="copy"]').click();
    await page.getByText("这一页放满了：先删掉或缩小几个键再加").waitFor();
    assert.equal(await controls.count(), before);
    await page.locator(".ap-done").click();

    // Deleting the only key of a "buttons" control removes the control.
    await page.locator('[data-id="std_mute"] .mr-key').click();
    await settleSidePanel(page);
    await page.getByRole("button", { name: "删除这个键" }).click();
    await page.locator('[data-id="std_mute"]').waitFor({ state: "detached" });
    assert.equal(await controls.count(), before - 1);

    // A blank label is refused: the sheet stays and the key keeps its text.
    await page.locator('[data-id="std_ok"] .mr-key').click();
    await settleSidePanel(page);
    await page.getByRole("button", { name: "改文字" }).click();
    const field = page.locator('.sheet input[name="label"]');
    await field.fill("   ");
    await page.locator(".sheet .role-primary").click();
    await page.waitForTimeout(300);
    assert.equal(await field.isVisible(), true);
    await page.locator(".sheet .role-cancel").click();
    assert.equal(await page.locator('[data-id="std_ok"] .mr-label').textContent(), "确定");

    // Save: a forced sync carrying the overlay without the deleted control, "已保存" and back to the list.
    const syncsBefore = server.syncs().length;
    await page.locator(".mh-save").click();
    await until(() => server.syncs().length > syncsBefore, "the forced sync");
    const sync = server.syncs().at(-1);
    assert.equal(sync.data.force, true);
    const overlay = sync.data.mode_overlays.standard;
    assert.equal(overlay.grid, 2);
    assert.equal(overlay.components[0].id, "std_pad");
    assert.equal(overlay.components.some((c) => c.id === "std_mute"), false);
    await page.locator("main.page-configs").waitFor();
    await page.getByText("改过").waitFor();
    assert.ok((await page.evaluate(() => window.__toasts)).includes("已保存"));
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await server.close();
  }
});

test("a blank profile name is refused and keeps the sheet; a named one opens in the editor", async () => {
  const server = await PhoneServer.start(0);
  const { context, page, problems } = await openEditor(server.port, "/pages/configs/configs");
  try {
    await page.locator(".pages.client-ready").waitFor();
    await page.getByRole("button", { name: "＋ 新建配置" }).click();
    const field = page.locator('.sheet input[name="name"]');
    await field.fill("  ");
    await page.locator(".sheet .role-primary").click();
    await page.getByText("请先填写配置名称").waitFor();
    assert.equal(await field.isVisible(), true);
    await field.fill("客厅");
    await field.press("Enter");
    await page.locator('main.page-editor[data-key="custom_1"]').waitFor();
    await until(() => server.syncs().some((s) => s.data.force === true && s.data.custom_modes.length === 1), "the forced sync");
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await server.close();
  }
});

test("a server not yet listening is tried every 2 s, and sync resumes when it returns on the same port", async () => {
  const port = await freePort();
  const { context, page } = await openEditor(port, "/pages/configs/configs");
  let server = null;
  try {
    await page.waitForTimeout(5000);
    const opens = await page.evaluate(() => window.__opens);
    assert.ok(opens.length >= 2 && opens.length <= 4, `attempts: ${opens.length}`);
    for (let i = 1; i < opens.length; i++) {
      const gap = opens[i] - opens[i - 1];
      assert.ok(gap >= 1800 && gap <= 3500, `gap ${gap} ms`);
    }
    server = await PhoneServer.start(port);
    await until(() => server.syncs().length > 0, "the first sync", 10_000);
    assert.equal(server.syncs()[0].data.force, false);

    // Stopped after it was ready: the client comes back by itself once the server listens again.
    await server.close();
    await page.waitForTimeout(2500);
    server = await PhoneServer.start(port);
    await until(() => server.syncs().length > 0, "the sync after the restart", 20_000);
  } finally {
    await context.close();
    await server?.close();
  }
});

test("the desktop's copy, sent back after the first sync, marks its panel edited in an empty browser", async () => {
  const server = await PhoneServer.start(0);
  server.stored = {
    v: 1,
    app: "quobble-remote",
    custom_modes: [],
    mode_overlays: { standard: { grid: 2, components: [{ id: "std_pad", type: "touchpad", layout: { x: 0, y: 0, w: 12, h: 8, page: 0 } }] } },
    last_mode: "standard",
  };
  const { context, page, problems } = await openEditor(server.port, "/pages/configs/configs");
  try {
    await page.locator('[data-key="standard"] .badge-changed').waitFor();
    assert.equal(await page.locator('[data-key="air"] .badge-changed').count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await server.close();
  }
});

test("application keys and the launcher show the desktop's icons; library entries show theirs", async () => {
  const server = await PhoneServer.start(0);
  const mail = { id: "com.example.mail", name: "Mail" };
  const notes = { id: "com.example.notes", name: "Notes" };
  server.hello = { ...FULL_HELLO, caps: [...FULL_HELLO.caps, "app_icons"], apps: [mail] };
  server.launchables = [mail, notes];
  server.stored = {
    v: 1,
    app: "quobble-remote",
    custom_modes: [],
    mode_overlays: {
      standard: {
        grid: 2,
        components: [
          { id: "std_pad", type: "touchpad", layout: { x: 0, y: 0, w: 12, h: 8, page: 0 } },
          { id: "k_mail", type: "buttons", items: [{ label: "邮件", send: { kind: "toggle_app", target: mail.id } }], layout: { x: 0, y: 8, w: 6, h: 2, page: 0 } },
          { id: "launch", type: "applaunch", layout: { x: 0, y: 10, w: 12, h: 6, page: 0 } },
        ],
      },
    },
    last_mode: "standard",
  };
  const { context, page, problems } = await openEditor(server.port, "/pages/configs/configs");
  try {
    await page.locator('[data-key="standard"] .badge-changed').waitFor();
    await page.evaluate(() => {
      window.location.hash = "#/pages/editor/editor?key=standard";
    });
    const picture = `data:image/png;base64,${PNG}`;
    await page.locator(`[data-id="k_mail"] img.mr-appicon[src="${picture}"]`).waitFor();
    await page.locator(`.al-item[data-app="${notes.id}"] img.al-icon[src="${picture}"]`).waitFor();
    assert.equal(await page.locator(".al-item").count(), 2);
    const asked = server.received.filter((m) => m.type === "app_icon").map((m) => m.data.app_id);
    assert.deepEqual([...new Set(asked)].sort(), [mail.id, notes.id]);
    // The launchable items are kept for the pickers.
    const cached = await page.evaluate(() => JSON.parse(localStorage.getItem("cached_openables") ?? "[]"));
    assert.deepEqual(cached, [mail, notes]);

    await page.getByRole("button", { name: "＋ 添加" }).click();
    await page.locator('[data-entry="copy"] [data-icon="copy"]').waitFor();
    await page.locator('[data-entry="toggleApp"] [data-icon="app"]').waitFor();
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await server.close();
  }
});
