// The voice page in Chromium with the desktop bridge played by the page itself: a WAV clip made by sox is
// chosen through the page's file chooser and reaches the program's command byte for byte.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { distDir, launch, serve } from "./serve.mjs";
import { receiver_library } from "./fixtures.mjs";

let site;
let browser;
let scratch;
let wavPath;

before(async () => {
  scratch = mkdtempSync(path.join(tmpdir(), "zx-voice-"));
  wavPath = path.join(scratch, "t.wav");
  execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", wavPath, "synth", "1.5", "sine", "440"]);
  site = await serve(distDir());
  browser = await launch();
});

after(async () => {
  await browser?.close();
  site?.server.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const library = () =>
  receiver_library({ buttons: [], voice: { trigger_keys: ["alt"], trigger_mode: "hold", record_mode: "hold", gain_db: 12 } });

function install_bridge(lib) {
  const listeners = {};
  const mock = { calls: [], library: lib };
  window.__mock = mock;
  window.__emit = (event, payload) => (listeners[event] ?? []).forEach((cb) => cb(payload));
  const answers = {
    load_library_snapshot: () => ({ library: mock.library, revision: "r0" }),
    save_library: (args) => {
      mock.library = args.library;
      return "r" + mock.calls.length;
    },
    set_ui_locale: () => null,
    get_source_status: () => ({ keys: { state: "ready" }, voice: { state: "ready" } }),
    get_permissions_status: () => ({ accessibility_granted: true, input_monitoring_granted: true, virtual_mic_installed: true, driver_service_installed: true, platform: "darwin" }),
    list_audio_output_devices: () => [{ id: "zx-mic", name: "Zentravox Microphone", is_virtual_mic: true }],
    get_chat_focus_snapshot: () => ({ config: { enabled: false, voice_auto_focus: true, apps: {} }, revision: "cf0" }),
    list_running_apps: () => [],
    get_chat_focus_status: () => [],
    // The program answers the playing time; the test keeps the text it was sent.
    start_wav_test: (args) => {
      mock.wav = args.wav;
      return mock.seconds ?? 1.5;
    },
    stop_wav_test: () => null,
  };
  window.__ZENTRAVOX_BRIDGE__ = {
    appVersion: "1.0.0",
    invoke(name, args) {
      mock.calls.push({ name, args: name === "start_wav_test" ? { wavType: typeof args.wav } : JSON.parse(JSON.stringify(args ?? {})) });
      const answer = answers[name];
      return answer ? Promise.resolve(answer(args)) : Promise.reject(`Command ${name} not found`);
    },
    listen(event, cb) {
      (listeners[event] ??= []).push(cb);
      return () => {};
    },
  };
}

async function open_voice() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await context.addInitScript(install_bridge, library());
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${site.origin}/`);
  await page.locator('[data-nav="voice"]:not([disabled])').waitFor();
  await page.click('[data-nav="voice"]');
  await page.getByText("实时音频检测").waitFor();
  return { context, page, errors };
}

test("a sox-made WAV chosen on the page reaches the command byte for byte and plays for its time", async () => {
  const { context, page, errors } = await open_voice();
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "选择 WAV 录音测试…" }).click()]);
  await chooser.setFiles(wavPath);
  await page.locator(".zx-feedback-text", { hasText: "正在播放 1.5 秒录音到虚拟麦克风，请看识别软件是否出字" }).waitFor();
  const sent = await page.evaluate(() => window.__mock.wav);
  assert.equal(typeof sent, "string");
  const bytes = readFileSync(wavPath);
  assert.ok(bytes.length > 44 * 1000, String(bytes.length));
  assert.ok(Buffer.from(sent, "base64").equals(bytes), "the command got other bytes than the file holds");
  assert.equal(sent, bytes.toString("base64"));
  assert.equal(await page.getByRole("button", { name: "选择 WAV 录音测试…" }).isDisabled(), true);
  // 1.5 s of playing and 800 ms of settling: the test ends by itself.
  await page.getByRole("button", { name: "停止测试" }).waitFor({ state: "detached", timeout: 20_000 });
  assert.equal(await page.getByRole("button", { name: "选择 WAV 录音测试…" }).isDisabled(), false);
  assert.equal(await page.locator("[data-wav-input]").inputValue(), "");
  assert.deepEqual(errors, []);
  await context.close();
});

test("stopping a playing test calls the program and frees the chooser", async () => {
  const { context, page, errors } = await open_voice();
  await page.evaluate(() => (window.__mock.seconds = 60));
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.getByRole("button", { name: "选择 WAV 录音测试…" }).click()]);
  await chooser.setFiles(wavPath);
  await page.getByText("正在播放 60.0 秒录音到虚拟麦克风，请看识别软件是否出字").waitFor();
  await page.getByRole("button", { name: "停止测试" }).click();
  await page.waitForFunction(() => window.__mock.calls.some((c) => c.name === "stop_wav_test"));
  assert.equal(await page.getByRole("button", { name: "选择 WAV 录音测试…" }).isDisabled(), false);
  assert.deepEqual(errors, []);
  await context.close();
});
