// The feedback bar's "撤销上一步" and the backup import in Chromium against a stand-in of the program's
// store: one file with its revision; a write lands only when it names the revision the program holds and the
// file is still what the program last read (naming none is refused while the file exists); a refused write
// makes the program take over a file changed since (announcing "library_changed") or answer the read error
// when the file does not read; every write it takes is announced. Every command is recorded, so a save that
// should never have been sent shows.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GRANTED, open_page, receiver_library, site_and_browser } from "./fixtures.mjs";

const shared = site_and_browser();

const TEXTS = {
  conflict: "配置文件已被其他进程（如命令行工具）修改，请刷新后再保存以避免覆盖外部更改",
  stale: "界面配置版本已过期（配置已被外部更新），请刷新后再保存以避免覆盖外部更改",
  unreadable: "读取现有配置文件失败（已保护原文件未被覆盖）：configuration JSON error: expected value at line 1 column 2",
};
TEXTS.import_blocked = `${TEXTS.unreadable}。为避免覆盖原文件，已阻止直接导入；请先点击横幅备份原 remotes.json 后再导入。`;
const CONFLICT = TEXTS.conflict;

// Runs in the page. `window.__outside(name, announce)` is another program renaming the first remote in the
// file; with `announce` the program is told at once (as the command-line client does), else it learns of
// the change only when the page next reaches it. `window.__damage()` is a hand edit that breaks the file.
function store_bridge({ library, texts, granted }) {
  const listeners = {};
  const disk = { library, revision: "r0", n: 0 }; // library null: the file does not read
  let engine = { library, revision: "r0" };
  const calls = [];
  window.__calls = calls;
  window.__disk = disk;
  const emit = (payload) => (listeners["zentravox://event"] ?? []).forEach((cb) => cb(payload));
  const take_over = () => {
    engine = { library: disk.library, revision: disk.revision };
    emit({ type: "library_changed" });
  };
  window.__outside = (name, announce) => {
    disk.library = { ...disk.library, remotes: disk.library.remotes.map((r, i) => (i === 0 ? { ...r, name } : r)) };
    disk.revision = `outside-${++disk.n}`;
    if (announce) take_over();
  };
  window.__damage = () => {
    disk.library = null;
    disk.revision = `damaged-${++disk.n}`;
  };
  const guard = (expected) => {
    if (expected === null || expected === undefined) return texts.conflict;
    if (expected !== engine.revision) return texts.stale;
    return disk.revision !== engine.revision ? texts.conflict : null;
  };
  const refuse = (message, unreadable) => {
    if (disk.revision !== engine.revision) {
      if (disk.library === null) throw unreadable;
      take_over();
    }
    throw message;
  };
  const write = (next) => {
    disk.library = next;
    disk.revision = `r${++disk.n}`;
    engine = { library: next, revision: disk.revision };
    emit({ type: "library_changed" });
    return disk.revision;
  };
  const answers = {
    load_library_snapshot: () => {
      if (disk.revision !== engine.revision) {
        if (disk.library === null) throw texts.unreadable;
        take_over();
      }
      return { library: engine.library, revision: engine.revision };
    },
    get_permissions_status: () => granted,
    retry_connection: () => null,
    save_library: (args) => {
      const refused = guard(args.expectedRevision);
      if (refused) refuse(refused, texts.unreadable);
      return write(args.library);
    },
    import_backup_json: (args) => {
      const refused = guard(args.expectedRevision);
      if (refused) refuse(refused, texts.import_blocked);
      const backup = JSON.parse(args.rawJson);
      const next = args.replace
        ? { ...engine.library, remotes: backup.remotes, active: backup.remotes[0].id }
        : { ...engine.library, remotes: [...engine.library.remotes, ...backup.remotes] };
      return { library: next, revision: write(next), summary: { imported_remotes: backup.remotes.length } };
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

async function open_store(library = receiver_library(), lang = "zh-CN") {
  const opened = await open_page(shared, { lang, init: store_bridge, arg: { library, texts: TEXTS, granted: GRANTED } });
  await opened.page.click('[data-nav="remotes"]');
  return opened;
}

const saves = (page) => page.evaluate(() => window.__calls.filter((c) => c.name === "save_library").map((c) => c.args.library.remotes[0].name));
const stored_name = (page) => page.evaluate(() => window.__disk.library.remotes[0].name);
const feedback = (page, text) => page.locator(".zx-feedback-text", { hasText: text }).waitFor();
const undo_link = (page) => page.locator(".zx-feedback").getByRole("button", { name: "撤销上一步" });

const card = (page, id) => page.locator(`.zx-remote-card[data-remote="${id}"]`);

async function rename(page, name, id = "r1") {
  await card(page, id).getByRole("button", { name: "重命名", exact: true }).click();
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

// The built-in receiver's remote and a second one beside it.
function two_remotes() {
  const lib = receiver_library();
  const [first] = lib.remotes;
  lib.remotes.push({ ...first, id: "r2", name: "卧室遥控器", active_profile_id: "p2", profiles: first.profiles.map((p) => ({ ...p, id: "p2" })) });
  return lib;
}

// A save that cannot be undone after an undoable rename: the undo would take it back as well.
for (const [what, act] of [
  [
    "deleting the other remote",
    async (page) => {
      await card(page, "r2").getByRole("button", { name: "删除", exact: true }).click();
      await page.getByRole("dialog", { name: "删除遥控器" }).getByRole("button", { name: "删除遥控器" }).click();
      await feedback(page, "已删除遥控器「卧室遥控器」");
    },
  ],
  [
    "opening the other remote's key mapping",
    async (page) => {
      await card(page, "r2").getByRole("button", { name: "打开按键映射" }).click();
      await page.waitForFunction(() => window.__disk.library.active === "r2");
    },
  ],
]) {
  test(`after a rename, ${what} takes the undo link away`, async () => {
    const { context, page, errors } = await open_store(two_remotes());
    await rename(page, "书房遥控器");
    await feedback(page, "已重命名为「书房遥控器」");
    await undo_link(page).waitFor();
    await act(page);
    await page.waitForTimeout(500);
    assert.equal(await undo_link(page).count(), 0);
    const disk = await page.evaluate(() => window.__disk.library);
    assert.equal(disk.remotes[0].name, "书房遥控器");
    assert.equal(disk.remotes.length === 2, what.startsWith("opening"));
    assert.equal((await saves(page)).length, 2);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

const BACKUP = { format: "zentravox.backup.v1", scope: "library", active: "b1", remotes: [{ ...receiver_library().remotes[0], id: "b1", name: "备份的遥控器" }] };

async function import_backup(page, choice) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "导入备份…" }).click()]);
  await chooser.setFiles({ name: "backup.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(BACKUP)) });
  await page.getByRole("dialog", { name: "导入配置备份" }).getByRole("button", { name: choice }).click();
}

const imports = (page) => page.evaluate(() => window.__calls.filter((c) => c.name === "import_backup_json").map((c) => c.args));

test("an import names the revision of the library the page shows and lands on it", async () => {
  const { context, page, errors } = await open_store();
  await rename(page, "书房遥控器");
  await feedback(page, "已重命名为「书房遥控器」");
  await import_backup(page, "保留为新增");
  await feedback(page, "已导入配置备份");
  const [sent] = await imports(page);
  assert.equal(sent.replace, false);
  assert.equal(sent.expectedRevision, "r1");
  const disk = await page.evaluate(() => window.__disk.library);
  assert.deepEqual(disk.remotes.map((r) => r.name), ["书房遥控器", "备份的遥控器"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the file broken during the session: the import from the banner view asks, names no revision and is refused", async () => {
  const { context, page, errors } = await open_store();
  await page.evaluate(() => window.__damage());
  await page.getByRole("button", { name: "重新检测" }).click();
  const banner = page.getByRole("alert");
  await banner.waitFor();
  await import_backup(page, "覆盖当前");
  await feedback(page, `导入失败：${TEXTS.import_blocked}`);
  const [sent] = await imports(page);
  assert.equal(sent.replace, true);
  assert.equal(sent.expectedRevision, null);
  assert.equal(await page.evaluate(() => window.__disk.library), null);
  await page.waitForTimeout(500);
  assert.match(await banner.textContent(), /读取现有配置文件失败/);
  assert.deepEqual(errors, []);
  await context.close();
});
