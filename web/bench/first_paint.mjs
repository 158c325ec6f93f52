// Benchmark: first contentful paint of the main window in headless Chromium, with a realistic library
// (3 remotes × 3 profiles × 30 buttons × 3 app layers; the active remote is the built-in receiver without a
// photo of its own, the others carry a photo in every profile). The page runs against a stand-in of the
// desktop bridge that answers at once, so the figure is the front end's own: fetching, parsing and drawing.
//
// Goal: median of 10 loads ≤ 200 ms on an idle machine. Prints every load, the median and the machine's load
// average; it reports, it does not fail.
//
//   node bench/first_paint.mjs            builds the front end into a temporary folder first
//   ZX_WEB_DIST=dir node bench/first_paint.mjs
import { readFileSync } from "node:fs";
import { loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { fixed_bridge, GRANTED, WINDOW } from "../test-browser/fixtures.mjs";
import { distDir, launch, serve } from "../test-browser/serve.mjs";

const LOADS = 10;
const GOAL_MS = 200;
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

const ACTIONS = [
  { kind: "common", target: "play_pause" },
  { kind: "shortcut", keys: ["cmd", "shift", "4"] },
  { kind: "text", target: "你好，这是一段常用回复。" },
  { kind: "toggle_app", target: "/Applications/Safari.app" },
  { kind: "macro", target: "复制并切换", steps: [{ action: { kind: "common", target: "copy" }, delay_ms: 120 }, { action: { kind: "common", target: "switch_app" }, delay_ms: 0 }] },
  { kind: "grid", target: "快捷面板", cells: Array.from({ length: 9 }, (_, i) => ({ title: `格 ${i + 1}`, action: { kind: "common", target: "copy" } })) },
  { kind: "common", target: "volume_up" },
  { kind: "none" },
];

function buttons(profile) {
  return Array.from({ length: 30 }, (_, i) => {
    const col = i % 3;
    const row = Math.floor(i / 3);
    return {
      id: `${profile}-b${i}`,
      name: `键 ${i + 1}`,
      trigger: `hid:7:${30 + i}`,
      rect: [0.2 + col * 0.22, 0.08 + row * 0.085, 0.15, 0.06],
      action: ACTIONS[i % ACTIONS.length],
      double_action: i % 4 === 0 ? { kind: "shortcut", keys: ["cmd", "s"] } : { kind: "none" },
      long_action: i % 5 === 0 ? { kind: "cheat_sheet" } : { kind: "none" },
    };
  });
}

function layers(profile) {
  return ["com.microsoft.VSCode", "com.apple.Safari", "com.tencent.xinWeChat"].map((app, l) => ({
    id: `${profile}-layer-${l}`,
    app_id: app,
    name: app.split(".").pop(),
    enabled: true,
    overrides: Object.fromEntries(Array.from({ length: 10 }, (_, k) => [`${profile}-b${k * 3 + l}`, { single: ACTIONS[(k + l) % ACTIONS.length] }])),
  }));
}

function realistic_library() {
  const photo = readFileSync(path.join(repo, "resources/default-remote.png")).toString("base64");
  const remotes = Array.from({ length: 3 }, (_, r) => {
    const receiver = r === 0;
    const vendor = receiver ? 1046 : 0x2717;
    const product = receiver ? 1538 : 0x32b8;
    return {
      id: `remote-${r}`,
      name: receiver ? "客厅遥控器" : `遥控器 ${r + 1}`,
      connections: [{ transport: receiver ? "USB" : "蓝牙", vendor, product }],
      voice_protocol: receiver ? "usb-0416-0602" : null,
      active_profile_id: `remote-${r}-p0`,
      voice: { mic_source: "remote", preset: "wechat", trigger_keys: ["alt"], trigger_mode: "hold", record_mode: "hold", gain_db: 12 },
      profiles: Array.from({ length: 3 }, (_, p) => {
        const id = `remote-${r}-p${p}`;
        return { id, name: `方案 ${p + 1}`, vendor, product, image: receiver ? "" : photo, version: 1, buttons: buttons(id), app_layers: layers(id) };
      }),
    };
  });
  return { version: 2, active: "remote-0", remotes, settings: { language: "zh-CN", onboarding_completed: true } };
}

// The program's answers to the first screen's reads, at once.
function answers(library) {
  return {
    load_library_snapshot: { library, revision: "r0" },
    get_source_status: { source_id: "usb:0416:0602", transport: "usb_direct", keys: { state: "ready" }, voice: { state: "ready" }, exclusive_keys: true },
    get_permissions_status: GRANTED,
    get_autostart: false,
    list_common_actions: [{ target: "play_pause", name: "播放 / 暂停" }, { target: "copy", name: "复制" }, { target: "volume_up", name: "音量 +" }],
    list_mac_shortcuts: [],
    list_bt_dongles: [],
    list_detected_devices: [],
    get_update_settings: { current_version: "1.0.0", auto_check: false, feed_url: "", default_feed_url: "" },
    list_audio_output_devices: [],
    key_topup_status: { supported: false, installed: false },
    phone_remote_status: { enabled: false, running: false, clients: [] },
    remote_batteries: {},
    set_ui_locale: null,
    set_onboarding_completed: null,
    check_audio_device_ready: null,
  };
}

async function one_load(browser, origin, program) {
  const context = await browser.newContext({ viewport: WINDOW });
  await context.addInitScript(fixed_bridge, program);
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.locator(".zx-callout-btn").first().waitFor();
  const fcp = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const read = () => {
          const entry = performance.getEntriesByName("first-contentful-paint")[0];
          if (entry) resolve(entry.startTime);
          else requestAnimationFrame(read);
        };
        read();
      }),
  );
  await context.close();
  return fcp;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const program = answers(realistic_library());
const site = await serve(distDir());
const browser = await launch();
try {
  await one_load(browser, site.origin, program); // warms the browser up; not counted
  const fcps = [];
  for (let i = 0; i < LOADS; i += 1) {
    const fcp = await one_load(browser, site.origin, program);
    fcps.push(fcp);
    console.log(`load ${i + 1}: first contentful paint ${fcp.toFixed(0)} ms`);
  }
  const m = median(fcps);
  const load = loadavg().map((v) => v.toFixed(2)).join(", ");
  console.log(`first contentful paint, median of ${LOADS}: ${m.toFixed(0)} ms (goal ≤ ${GOAL_MS} ms: ${m <= GOAL_MS ? "met" : "missed"})`);
  console.log(`load average (1, 5, 15 min): ${load}`);
} finally {
  await browser.close();
  site.server.close();
}
