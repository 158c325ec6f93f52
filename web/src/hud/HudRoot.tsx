// The HUD window's root. Its face (grid, nine-key, cheat sheet, voice, mouse mode, toast) is drawn by the
// HUD face module; this root keeps the snapshot current and marks the window transparent.
import { useEffect, useState } from "preact/hooks";
import { listen, type Unlisten } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type { HudSnapshot } from "../bridge/types";
import { set_language_pref, use_language } from "../i18n/language";

export function HudFace(props: { snapshot: HudSnapshot; inline?: boolean }) {
  return <div class={`zx-hud zx-hud-${props.snapshot.kind}${props.inline ? " zx-hud-inline" : ""}`} data-kind={props.snapshot.kind} />;
}

export function HudRoot() {
  use_language();
  const [snapshot, setSnapshot] = useState<HudSnapshot>({ kind: "hidden" });
  useEffect(() => {
    void commands.get_hud_snapshot().then(setSnapshot);
    const subs: Promise<Unlisten>[] = [
      listen("zentravox://event", (payload) => {
        const event = payload as { type?: unknown; kind?: unknown } | null;
        if (event && event.type === "hud_changed" && typeof event.kind === "string") setSnapshot(event as HudSnapshot);
      }),
      listen("zentravox://locale-changed", (payload) => {
        const locale = payload && typeof payload === "object" ? (payload as { locale?: unknown }).locale : undefined;
        if (typeof locale === "string") set_language_pref(locale, { store: false });
      }),
    ];
    return () => subs.forEach((s) => void s.then((unlisten) => unlisten()));
  }, []);
  return snapshot.kind === "hidden" ? null : <HudFace snapshot={snapshot} />;
}
