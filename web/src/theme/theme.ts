// The window's light or dark look: the preference kept in local storage and mirrored from the library's
// settings, resolved against the system's colour scheme while it is "auto".
import { useEffect, useState } from "preact/hooks";
import { set_window_theme } from "../bridge/bridge";

export type ThemePref = "auto" | "light" | "dark";
export type Theme = "light" | "dark";

export const THEME_KEY = "zentravox.theme";

export function normalize_theme(value: unknown): ThemePref {
  return value === "light" || value === "dark" ? value : "auto";
}

function dark_query(): MediaQueryList | null {
  try {
    return typeof window !== "undefined" && typeof window.matchMedia === "function"
      ? window.matchMedia("(prefers-color-scheme: dark)")
      : null;
  } catch {
    return null;
  }
}

export function resolve_theme(pref: ThemePref): Theme {
  if (pref !== "auto") return pref;
  return dark_query()?.matches ? "dark" : "light";
}

let pref: ThemePref = "auto";
let theme: Theme = "light";
const subscribers = new Set<() => void>();
let query_listener: (() => void) | null = null;

function apply_attribute(): void {
  if (typeof document !== "undefined") document.documentElement.setAttribute("data-theme", theme);
}

function notify(): void {
  for (const callback of [...subscribers]) callback();
}

function watch_system(): void {
  const query = dark_query();
  if (!query || query_listener) return;
  query_listener = () => {
    if (pref !== "auto") return;
    const next = resolve_theme("auto");
    if (next !== theme) {
      theme = next;
      apply_attribute();
      notify();
    }
  };
  try {
    query.addEventListener("change", query_listener);
  } catch {
    /* no change events: the theme is resolved at start and on every setting */
  }
}

export function init_theme(): void {
  let stored: unknown = null;
  try {
    stored = window.localStorage.getItem(THEME_KEY);
  } catch {
    stored = null;
  }
  pref = normalize_theme(stored);
  theme = resolve_theme(pref);
  apply_attribute();
  if (pref !== "auto") set_window_theme(pref);
  watch_system();
}

export function current_theme(): Theme {
  return theme;
}

export function theme_pref(): ThemePref {
  return pref;
}

export function set_theme_pref(value: unknown, options: { store?: boolean } = {}): void {
  const next_pref = normalize_theme(value);
  const next_theme = resolve_theme(next_pref);
  const pref_changed = next_pref !== pref;
  const changed = pref_changed || next_theme !== theme;
  pref = next_pref;
  theme = next_theme;
  apply_attribute();
  if (pref_changed) set_window_theme(next_pref === "auto" ? null : next_pref);
  if (options.store !== false) {
    try {
      window.localStorage.setItem(THEME_KEY, next_pref);
    } catch {
      /* the preference then lives in memory only */
    }
  }
  if (changed) notify();
}

export function on_theme_storage_event(event: StorageEvent): void {
  if (event.key === THEME_KEY) set_theme_pref(event.newValue, { store: false });
}

export function subscribe_theme(callback: () => void): () => void {
  subscribers.add(callback);
  return () => subscribers.delete(callback);
}

export function use_theme() {
  const [, setTick] = useState(0);
  useEffect(() => subscribe_theme(() => setTick((n) => n + 1)), []);
  return { pref, theme, isDark: theme === "dark", setThemePref: (value: ThemePref) => set_theme_pref(value) };
}
