// The connection test: one clean press and release of one key from the selected device. Fed by learned
// keys and by a tick; a terminal step (confirmed, multiple_keys) is left only by starting again.

export type ProbeStep = "waiting" | "down_only" | "confirmed" | "no_signal" | "missing_release" | "multiple_keys";

export interface ProbeState {
  step: ProbeStep;
  downs: string[];
  firstDownAt: number | null;
  confirmed: string | null;
  startedAt: number;
}

export const PROBE_TICK_MS = 400;
export const MISSING_RELEASE_MS = 3000;
export const NO_SIGNAL_MS = 15000;

export type ProbeEvent = { type: "key"; trigger: string; down: boolean; at: number } | { type: "tick"; at: number };

export function probe_start(now: number): ProbeState {
  return { step: "waiting", downs: [], firstDownAt: null, confirmed: null, startedAt: now };
}

export function probe_reduce(state: ProbeState, event: ProbeEvent): ProbeState {
  if (event.type === "tick") {
    if (state.step === "down_only" && state.firstDownAt !== null && event.at - state.firstDownAt >= MISSING_RELEASE_MS) {
      return { ...state, step: "missing_release" };
    }
    if (state.step === "waiting" && event.at - state.startedAt >= NO_SIGNAL_MS) return { ...state, step: "no_signal" };
    return state;
  }
  if (state.step === "confirmed" || state.step === "multiple_keys") return state;
  const key = event.trigger;
  if (event.down) {
    if (state.downs.length > 0 && !state.downs.includes(key)) {
      return { ...state, step: "multiple_keys", downs: [...state.downs, key] };
    }
    return {
      ...state,
      step: "down_only",
      downs: state.downs.includes(key) ? state.downs : [...state.downs, key],
      firstDownAt: state.firstDownAt ?? event.at,
    };
  }
  if (state.downs.includes(key)) return { ...state, step: "confirmed", confirmed: key };
  return state;
}

export type Tone = "muted" | "good" | "bad" | "warn";

export function probe_tone(step: ProbeStep): Tone {
  if (step === "confirmed") return "good";
  if (step === "no_signal") return "bad";
  if (step === "missing_release" || step === "multiple_keys") return "warn";
  return "muted";
}

export const probe_running = (step: ProbeStep) => step === "waiting" || step === "down_only";
