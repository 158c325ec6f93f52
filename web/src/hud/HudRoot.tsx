// The HUD window: keeps the engine's snapshot, the display settings and the common-action names current,
// draws the card, and reports the drawn size so that the shell can size and place the window.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { listen, type Unlisten } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type { CommonAction, HudSnapshot, RemoteLibrary } from "../bridge/types";
import { current_locale, set_language_pref, use_language } from "../i18n/language";
import { profile_photo_src } from "../mapping/MappingPage";
import { set_theme_pref, use_theme } from "../theme/theme";
import { DEFAULT_HUD_SETTINGS, hud_card, hud_settings, type HudSettings } from "./hud_cards";
import { HudCardView } from "./HudFace";

const has_photo = (profile: Parameters<typeof profile_photo_src>[0]) => profile_photo_src(profile) !== null;

const HUD_CLASS = "zx-hud-window";

// The face alone, for the main window's preview: default settings, no library.
export function HudFace(props: { snapshot: HudSnapshot; inline?: boolean }) {
  use_language();
  const card = hud_card(props.snapshot, DEFAULT_HUD_SETTINGS, current_locale());
  return (
    <div class={`zx-hud${props.inline ? " zx-hud-inline" : ""}`} data-kind={props.snapshot.kind}>
      <HudCardView card={card} settings={DEFAULT_HUD_SETTINGS} stamp={props.snapshot} />
    </div>
  );
}

function kind_of(payload: unknown): string | null {
  if (!payload || typeof payload !== "object") return null;
  const kind = (payload as { kind?: unknown }).kind;
  return typeof kind === "string" ? kind : null;
}

export function HudRoot() {
  use_language();
  use_theme();
  const [snapshot, setSnapshot] = useState<HudSnapshot>({ kind: "hidden" });
  const [settings, setSettings] = useState<HudSettings>(DEFAULT_HUD_SETTINGS);
  const [library, setLibrary] = useState<RemoteLibrary | null>(null);
  const [common, setCommon] = useState<CommonAction[]>([]);
  const face = useRef<HTMLDivElement>(null);

  useEffect(() => {
    for (const el of [document.documentElement, document.body]) el.classList.add(HUD_CLASS);
    let alive = true;
    const load_library = () =>
      commands.load_library_snapshot().then(
        (snap) => {
          if (!alive) return;
          const s = snap.library.settings ?? {};
          set_language_pref(s.language, { store: false });
          set_theme_pref(s.theme, { store: false });
          setSettings(hud_settings(s));
          setLibrary(snap.library);
        },
        () => {
          /* a failing load keeps the settings we had */
        },
      );
    const load_names = () =>
      commands.list_common_actions().then(
        (list) => alive && setCommon(list),
        () => {},
      );
    void commands.get_hud_snapshot().then((s) => alive && setSnapshot(s));
    void load_library();
    void load_names();
    const subs: Promise<Unlisten>[] = [
      listen("zentravox://event", (payload) => {
        const type = payload && typeof payload === "object" ? (payload as { type?: unknown }).type : undefined;
        if (type === "hud_changed" && kind_of(payload) !== null) setSnapshot(payload as HudSnapshot);
        else if (type === "library_changed") {
          void load_library();
          void load_names();
        }
      }),
      listen("zentravox://locale-changed", (payload) => {
        const locale = payload && typeof payload === "object" ? (payload as { locale?: unknown }).locale : undefined;
        if (typeof locale === "string") set_language_pref(locale, { store: false });
      }),
    ];
    return () => {
      alive = false;
      for (const el of [document.documentElement, document.body]) el.classList.remove(HUD_CLASS);
      subs.forEach((s) => void s.then((unlisten) => unlisten()));
    };
  }, []);

  const locale = current_locale();
  const card = useMemo(
    () => hud_card(snapshot, settings, locale, { library, common }, has_photo),
    [snapshot, settings, locale, library, common],
  );
  const shown = card.kind === "none" ? null : (snapshot.kind as string);

  // The size goes to the shell on the next frame after each change of the shown kind and after every
  // resize of the face; a failing report is of no concern to the face.
  const shownRef = useRef<string | null>(null);
  shownRef.current = shown;
  const frame = useRef(0);
  const report = () => {
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      const el = face.current;
      const kind = shownRef.current;
      if (!el || kind === null) return;
      const box = el.getBoundingClientRect();
      if (box.width > 0 && box.height > 0) void commands.hud_report_size(kind, box.width, box.height).catch(() => {});
    });
  };
  useLayoutEffect(() => {
    if (shown !== null) report();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);
  useEffect(() => {
    const el = face.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => report());
    observer.observe(el);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <div class="zx-hud-face" ref={face} data-kind={shown ?? "hidden"}>
      <HudCardView card={card} settings={settings} stamp={snapshot} common={common} />
    </div>
  );
}
