// The feedback bar's "撤销上一步" in Chromium against a stand-in of the program's store: one file with its
// revision, a save naming another revision refused with the store's conflict text, and "library_changed"
// published as the program does (after each save it took, and when it took over a file another program
// rewrote). Every command is recorded, so a save that should never have been sent shows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GRANTED, open_page, receiver_library, site_and_browser } from "./fixtures.mjs";

const shared = site_and_browser();

const CONFLICT = "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改";

// Runs in the page. `window.__outside(name, announce)` is another program renaming the remote in the file;
// with `announce` the program is told at once (as the command-line client does), else it learns of the
// change only when the page's next save is refused.
function store_bridge({ library, conflict, granted }) {
  const listeners = {};
  const disk = { library, revision: "r0", n: 0 };
  const calls = [];
  window.__calls = calls;
  window.__disk = disk;
  const emit = (payload) => (listeners["zentravox://event"] ?? []).forEach((cb) => cb(payload));
  window.__outside = (name, announce) => {
    disk.library = { ...disk.library, remotes: disk.library.remotes.map((r, i) => (i === 0 ? { ...r, name } : r)) };
    disk.revision = `outside-${++disk.n}`;
    if (announce) emit({ type: "library_changed" });
  };
  const answers = {
    load_library_snapshot: () => ({ library: disk.library, revision: disk.revision }),
    get_permissions_status: () => granted,
    save_library: (args) => {
      if (args.expectedRevision !== null && args.expectedRevision !== disk.revision) {
        emit({ type: "library_changed" });
        throw conflict;
      }
      disk.library = args.library;
      disk.revision = `r${++disk.n}`;
      emit({ type: "library_changed" });
      return disk.revision;
    },
  };
  window.__ZENTRAVOX_BRIDGE__ = {
    appVersion: "1.0.0",
    invoke(name, args) {
      calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (!(name in answers)) return Promise.reject(`Command ${name} not found`);
      try {
        return Promise.resolve(answers[name](args ?? {}));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, cb) {
      (listeners[event] ??= []).push(cb);
      return () => {};
    },
  };
}

async function open_store(lang = "zh-CN") {
  const opened = await open_page(shared, { lang, init: store_bridge, arg: { library: receiver_library(), conflict: CONFLICT, granted: GRANTED } });
  await opened.page.click('[data-nav="remotes"]');
  return opened;
}

const saves = (page) => page.evaluate(() => window.__calls.filter((c) => c.name === "save_library").map((c) => c.args.library.remotes[0].name));
const stored_name = (page) => page.evaluate(() => window.__disk.library.remotes[0].name);
const feedback = (page, text) => page.locator(".zx-feedback-text", { hasText: text }).waitFor();
const undo_link = (page) => page.locator(".zx-feedback").getByRole("button", { name: "撤销上一步" });

async function rename(page, name) {
  await page.getByRole("button", { name: "重命名", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "重命名遥控器" });
  await dialog.getByRole("textbox").fill(name);
  await dialog.getByRole("button", { name: "保存名称" }).click();
}

test("a rename refused because another program changed the file shows the file and offers no undo", async () => {
  const { context, page, errors } = await open_store();
  await page.evaluate(() => window.__outside("书房遥控器", false));
  await rename(page, "卧室遥控器");
  await feedback(page, `保存失败：${CONFLICT}`);
  // The program took the file over and said so: the page shows the other program's name.
  await page.locator(".zx-remote-card", { hasText: "书房遥控器" }).waitFor();
  await page.waitForTimeout(500);
  assert.equal(await undo_link(page).count(), 0);
  assert.deepEqual(await saves(page), ["卧室遥控器"]);
  assert.equal(await stored_name(page), "书房遥控器");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the undo of the page's own rename lands; after another program's change it is gone", async () => {
  const { context, page, errors } = await open_store();
  // The program's "library_changed" for the page's own save leaves the undo in place.
  await rename(page, "卧室遥控器");
  await feedback(page, "已重命名为「卧室遥控器」");
  await page.waitForTimeout(500);
  await undo_link(page).click();
  await feedback(page, "已撤销上一步更改");
  assert.equal(await stored_name(page), "客厅遥控器");
  assert.equal(await undo_link(page).count(), 0);

  await rename(page, "卧室遥控器");
  await undo_link(page).waitFor();
  await page.evaluate(() => window.__outside("书房遥控器", true));
  await page.locator(".zx-remote-card", { hasText: "书房遥控器" }).waitFor();
  await page.waitForTimeout(500);
  assert.equal(await undo_link(page).count(), 0);
  assert.deepEqual(await saves(page), ["卧室遥控器", "客厅遥控器", "卧室遥控器"]);
  assert.equal(await stored_name(page), "书房遥控器");
  assert.deepEqual(errors, []);
  await context.close();
});
