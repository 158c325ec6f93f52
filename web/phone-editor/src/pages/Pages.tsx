// The two pages with their environment: texts in the chosen language, the live connection, the frame's
// messages and the navigation between list and editor.
import { useEffect, useMemo, useState } from "preact/hooks";
import { FrameMessages } from "../panels/frame_messages";
import type { PanelStore } from "../panels/store";
import type { EmbedSession } from "../panels/embed";
import { RendererContext, servicesFor } from "../renderer/services";
import { navigate } from "../router";
import { ConfigsPage } from "./ConfigsPage";
import { EditorPage } from "./EditorPage";
import { BackStack, EnvContext, installHistoryBack, ReadyContext, type PagesEnv } from "./env";
import { applyLook, isPhoneDevice } from "./look";
import { pickLang, translator } from "./messages";
import "./pages.css";

const READY_POLL_MS = 500;

function storedPref(storage: Storage, key: string): unknown {
  try {
    const raw = storage.getItem(key);
    return raw === null ? null : JSON.parse(raw);
  } catch {
    return null;
  }
}

export function makeEnv(store: PanelStore, session: EmbedSession | null, win: Window = window): PagesEnv {
  const lang = pickLang(storedPref(win.localStorage, "lang_pref"), win.navigator.language);
  const embed = session !== null;
  applyLook(win.document, win, () => storedPref(win.localStorage, "theme_pref"), { phone: !embed && isPhoneDevice(win.navigator) });
  const back = new BackStack();
  // In the desktop's frame the history is the hosting page's: there the back action comes from the page alone.
  if (!embed) installHistoryBack(win, back);
  return {
    store,
    embed,
    client: () => session?.client() ?? null,
    deviceName: () => session?.deviceName() ?? "",
    frames: embed ? new FrameMessages(win) : null,
    lang,
    t: translator(lang),
    openEditor: (key) => navigate({ page: "editor", key }),
    openList: () => navigate({ page: "configs" }),
    setTimer: (fn, ms) => void win.setTimeout(fn, ms),
    back,
    historyBack: () => win.history.back(),
  };
}

/** Re-renders when the connection becomes ready or stops being ready. */
function useReadiness(env: PagesEnv): boolean {
  const [ready, setReady] = useState(env.client()?.ready === true);
  useEffect(() => {
    const timer = setInterval(() => setReady(env.client()?.ready === true), READY_POLL_MS);
    return () => clearInterval(timer);
  }, []);
  return ready;
}

export function Provide({ env, children }: { env: PagesEnv; children: preact.ComponentChildren }) {
  const ready = useReadiness(env);
  // The panel drawing asks the connection for icons and launchable items only while it is ready.
  const services = useMemo(() => servicesFor(ready ? env.client() : null), [ready]);
  return (
    <EnvContext.Provider value={env}>
      <ReadyContext.Provider value={ready}>
        <RendererContext.Provider value={services}>
          <div class={`pages${ready ? " client-ready" : ""}`}>{children}</div>
        </RendererContext.Provider>
      </ReadyContext.Provider>
    </EnvContext.Provider>
  );
}

export function pagesFor(env: PagesEnv) {
  document.documentElement.lang = env.lang === "en" ? "en" : "zh-CN";
  return {
    configs: () => (
      <Provide env={env}>
        <ConfigsPage />
      </Provide>
    ),
    editor: (key: string) => (
      <Provide env={env}>
        <EditorPage key={key} modeKey={key} />
      </Provide>
    ),
  };
}
