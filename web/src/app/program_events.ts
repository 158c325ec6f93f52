// The program's events for the main window: engine notifications ("zentravox://event"), the phone
// status, navigation requests from the tray, update progress and the locale the program settled on.
import { useEffect, useRef, useState } from "preact/hooks";
import { listen, type Unlisten } from "../bridge/bridge";
import type { HudSnapshot } from "../bridge/types";
import { set_language_pref, tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import type { UpdateFlow } from "../settings/update_flow";
import type { Feedback } from "../state/feedback";
import { LearnedKeys, type LearnedKey } from "../state/learned_keys";
import type { LibraryState } from "../state/library_state";

export interface ProgramEvents {
  hud: HudSnapshot;
  voiceActive: boolean;
  voiceLevel: number;
  learnedKey: LearnedKey | null;
  pressed: Set<string>;
  lastPressed: { name: string; seq: number } | null;
  keysDropped: { vendor: number; product: number; at: number } | null;
}

export interface ProgramEventHandlers {
  feedback: Feedback;
  library: LibraryState;
  updates: UpdateFlow;
  // "status_changed": the source status is read again.
  onStatusChanged(): void;
  // "battery": a remote's level, or null when it is no longer known.
  onBattery(remoteId: string, percent: number | null): void;
  // "zentravox://phone-status": the phone status is read again.
  onPhoneStatus(): void;
  // "zentravox://navigate": the tray asks for a page, the setup guide or the update check.
  onNavigate(target: string): void;
}

// The pressed-button message of the feedback bar.
function pressed_message(event: Record<string, unknown>, name: string): string {
  const layer = typeof event.layer_name === "string" ? tf("（{layer} 层）", " ({layer} layer)", { layer: event.layer_name }) : "";
  const state = event.configured === false ? tr("，未配置动作", " (unassigned)") : "";
  return tf("已收到「{btn}」按键{layer}{state}", 'Pressed "{btn}"{layer}{state}', { btn: name, layer, state });
}

// Subscribes once per mount and lets go when the window's root unmounts.
export function use_program_events(handlers: ProgramEventHandlers): ProgramEvents {
  const [hud, setHud] = useState<HudSnapshot>({ kind: "hidden" });
  const [voiceActive, setVoiceActive] = useState(false);
  const [voiceLevel, setVoiceLevel] = useState(0);
  const [learnedKey, setLearnedKey] = useState<LearnedKey | null>(null);
  const [pressed, setPressed] = useState<Set<string>>(new Set());
  const [lastPressed, setLastPressed] = useState<{ name: string; seq: number } | null>(null);
  const [keysDropped, setKeysDropped] = useState<{ vendor: number; product: number; at: number } | null>(null);
  const [, setNavRequest] = useState<{ target: string; seq: number } | null>(null);
  const navSeq = useRef(0);
  const pressSeq = useRef(0);
  const latest = useRef(handlers);
  latest.current = handlers;

  useEffect(() => {
    const { feedback, library, updates } = latest.current;
    const learned = new LearnedKeys((record) => setLearnedKey(record));
    const handlers: Promise<Unlisten>[] = [];
    handlers.push(
      listen("zentravox://event", (payload) => {
        if (!payload || typeof payload !== "object") return;
        const event = payload as Record<string, unknown>;
        switch (event.type) {
          case "toast":
            if (typeof event.message === "string") feedback.notify(translate_message(event.message), event.is_error === true);
            break;
          case "hud_changed":
            if (typeof event.kind === "string") setHud(event as HudSnapshot);
            break;
          case "status_changed":
            latest.current.onStatusChanged();
            break;
          case "learned_key":
            learned.handle(event);
            break;
          case "key_pressed": {
            if (typeof event.button_id !== "string") break;
            const id = event.button_id;
            const down = event.down === true;
            setPressed((old) => {
              const next = new Set(old);
              if (down) next.add(id);
              else next.delete(id);
              return next;
            });
            if (down) {
              const name = typeof event.button_name === "string" ? event.button_name : id;
              pressSeq.current += 1;
              setLastPressed({ name, seq: pressSeq.current });
              feedback.notify(pressed_message(event, name));
            }
            break;
          }
          case "battery":
            if (typeof event.remote_id !== "string") break;
            latest.current.onBattery(event.remote_id, typeof event.percent === "number" ? event.percent : null);
            break;
          case "keys_dropped":
            if (typeof event.vendor === "number" && typeof event.product === "number") {
              setKeysDropped({ vendor: event.vendor, product: event.product, at: Date.now() });
            }
            break;
          case "library_changed":
            void library.reload();
            break;
          case "voice_active":
            setVoiceActive(event.active === true);
            if (event.active !== true) setVoiceLevel(0);
            break;
          case "voice_level":
            if (typeof event.level === "number") setVoiceLevel(Math.max(0, Math.min(100, event.level)));
            break;
          default:
            break;
        }
      }),
      listen("zentravox://phone-status", () => latest.current.onPhoneStatus()),
      listen("zentravox://navigate", (payload) => {
        const target = payload && typeof payload === "object" ? (payload as { target?: unknown }).target : undefined;
        if (typeof target !== "string") return;
        navSeq.current += 1;
        setNavRequest({ target, seq: navSeq.current });
        latest.current.onNavigate(target);
      }),
      listen("zentravox://update-progress", (payload) => {
        updates.on_progress(payload);
      }),
      listen("zentravox://locale-changed", (payload) => {
        const locale = payload && typeof payload === "object" ? (payload as { locale?: unknown }).locale : undefined;
        if (typeof locale === "string") set_language_pref(locale, { store: false });
      }),
    );
    return () => {
      learned.dispose();
      for (const handler of handlers) void handler.then((unlisten) => unlisten());
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return { hud, voiceActive, voiceLevel, learnedKey, pressed, lastPressed, keysDropped };
}
