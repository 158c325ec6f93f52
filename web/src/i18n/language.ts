// The window's language: the preference ("auto", "zh-CN", "en") kept in local storage and mirrored from
// the library's settings, and the resolved locale every text is chosen by.
import { useEffect, useState } from "preact/hooks";

export type LanguagePref = "auto" | "zh-CN" | "en";
export type Locale = "zh-CN" | "en";

export const LANGUAGE_KEY = "zentravox.language";

export function normalize_language(value: unknown): LanguagePref {
  if (typeof value !== "string") return "auto";
  const v = value.trim().toLowerCase();
  if (v === "en" || v.startsWith("en-")) return "en";
  if (v === "zh" || v.startsWith("zh-")) return "zh-CN";
  return "auto";
}

function system_language(): string {
  if (typeof navigator === "undefined") return "";
  const list = navigator.languages;
  if (Array.isArray(list) && list.length > 0 && typeof list[0] === "string") return list[0];
  return typeof navigator.language === "string" ? navigator.language : "";
}

export function resolve_language(pref: LanguagePref, system: string = system_language()): Locale {
  if (pref === "en") return "en";
  if (pref === "zh-CN") return "zh-CN";
  const s = (system ?? "").trim().toLowerCase();
  if (s === "" || s.startsWith("zh")) return "zh-CN";
  return "en";
}

function read_stored(): unknown {
  try {
    return window.localStorage.getItem(LANGUAGE_KEY);
  } catch {
    return null;
  }
}

let pref: LanguagePref = "auto";
let locale: Locale = "zh-CN";
const subscribers = new Set<() => void>();

function set_lang_attribute(): void {
  if (typeof document !== "undefined") document.documentElement.setAttribute("lang", locale);
}

export function init_language(): void {
  pref = normalize_language(read_stored());
  locale = resolve_language(pref);
  set_lang_attribute();
}

export function current_locale(): Locale {
  return locale;
}

export function language_pref(): LanguagePref {
  return pref;
}

export function set_language_pref(value: unknown, options: { store?: boolean } = {}): void {
  const next_pref = normalize_language(value);
  const next_locale = resolve_language(next_pref);
  const changed = next_pref !== pref || next_locale !== locale;
  pref = next_pref;
  locale = next_locale;
  set_lang_attribute();
  if (options.store !== false) {
    try {
      window.localStorage.setItem(LANGUAGE_KEY, next_pref);
    } catch {
      /* the preference then lives in memory only */
    }
  }
  if (changed) for (const notify of [...subscribers]) notify();
}

export function subscribe_language(callback: () => void): () => void {
  subscribers.add(callback);
  return () => subscribers.delete(callback);
}

// The other window wrote the preference: apply it without storing it again.
export function on_storage_event(event: StorageEvent): void {
  if (event.key === LANGUAGE_KEY) set_language_pref(event.newValue, { store: false });
}

export function tr(zh: string, en: string): string {
  return locale === "en" ? en : zh;
}

export function fill(text: string, values: Record<string, string | number>): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function tf(zh: string, en: string, values: Record<string, string | number>): string {
  return fill(tr(zh, en), values);
}

export function use_language() {
  const [, setTick] = useState(0);
  useEffect(() => subscribe_language(() => setTick((n) => n + 1)), []);
  return {
    pref,
    locale,
    isEn: locale === "en",
    tr,
    tf,
    setLanguagePref: (value: LanguagePref) => set_language_pref(value),
  };
}
