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
    invoke: (name) => (name in answers ? Promise.resolve(answers[name]) : Promise.reject(`Command ${name} not found`)),
    listen: () => () => {},
  };
}

export const GRANTED = { accessibility_granted: true, input_monitoring_granted: true, virtual_mic_installed: true, driver_service_installed: true, platform: "darwin" };

const NONE = { kind: "none" };
const OK_KEY = { id: "b1", name: "确定", trigger: "hid:12:65", rect: [0.4, 0.24, 0.2, 0.09], action: { kind: "common", target: "play_pause" }, double_action: NONE, long_action: NONE };

// The built-in receiver's remote without a photo of its own (so the receiver picture shows): by default one
// key and the setup guide finished; a case gives its own buttons, remote name, voice and program settings.
export function receiver_library({ buttons = [OK_KEY], name = "客厅遥控器", voice = {}, settings = { onboarding_completed: true } } = {}) {
  return {
    version: 2,
    active: "r1",
    remotes: [
      {
        id: "r1",
        name,
        connections: [{ transport: "USB", vendor: 1046, product: 1538 }],
        voice_protocol: "usb-0416-0602",
        active_profile_id: "p1",
        voice: { mic_source: "remote", ...voice },
        profiles: [{ id: "p1", name: "日常", vendor: 1046, product: 1538, image: "", version: 1, buttons, app_layers: [] }],
      },
    ],
    settings: { language: "zh-CN", ...settings },
  };
}
