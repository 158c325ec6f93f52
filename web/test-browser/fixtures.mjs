// What the browser cases (and the paint benchmark) share: the served build and the browser for a file of
// cases, a preview page opened in a language, a stand-in of the desktop bridge with fixed answers, and the
// built-in receiver's remote as a library.
import { after, before } from "node:test";
import { distDir, launch, serve } from "./serve.mjs";

// Serves the build and starts the browser before the file's cases; both end after them.
export function site_and_browser() {
  const shared = { dist: null, site: null, browser: null };
  before(async () => {
    shared.dist = distDir();
    shared.site = await serve(shared.dist);
    shared.browser = await launch();
  });
  after(async () => {
    await shared.browser?.close();
    shared.site?.server.close();
  });
  return shared;
}

export const WINDOW = { width: 1280, height: 840 };

// A page at the main window's opening size in `lang`, its script errors collected; `init` (with `arg`) runs
// in the page before its own script. Preview mode unless `init` installs a bridge.
export async function open_page(shared, { lang = "zh-CN", init = null, arg = undefined } = {}) {
  const context = await shared.browser.newContext({ viewport: WINDOW });
  await context.addInitScript((l) => Object.defineProperty(navigator, "languages", { get: () => [l] }), lang);
  if (init) await context.addInitScript(init, arg);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.goto(`${shared.site.origin}/`);
  return { context, page, errors };
}

// Runs in the page: the desktop bridge answering each command with its fixed value (a command without one
// is refused, as one the program does not know).
export function fixed_bridge(answers) {
  window.__ZENTRAVOX_BRIDGE__ = {
    appVersion: "1.0.0",
    invoke: (name) => (name in answers ? Promise.resolve(answers[name]) : Promise.reject(`command ${name} is not built yet`)),
    listen: () => () => {},
  };
}

export const GRANTED = { accessibility_granted: true, input_monitoring_granted: true, virtual_mic_installed: true, driver_service_installed: true, platform: "darwin" };

// The built-in receiver's remote without a photo of its own (so the receiver picture shows), one key.
export function receiver_library() {
  const none = { kind: "none" };
  return {
    version: 2,
    active: "r1",
    remotes: [
      {
        id: "r1",
        name: "客厅遥控器",
        connections: [{ transport: "USB", vendor: 1046, product: 1538 }],
        voice_protocol: "usb-0416-0602",
        active_profile_id: "p1",
        voice: { mic_source: "remote" },
        profiles: [
          {
            id: "p1",
            name: "日常",
            vendor: 1046,
            product: 1538,
            image: "",
            version: 1,
            buttons: [{ id: "b1", name: "确定", trigger: "hid:12:65", rect: [0.4, 0.24, 0.2, 0.09], action: { kind: "common", target: "play_pause" }, double_action: none, long_action: none }],
            app_layers: [],
          },
        ],
      },
    ],
    settings: { language: "zh-CN", onboarding_completed: true },
  };
}
