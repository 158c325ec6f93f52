// The look of both pages: light or dark palette by preference, and the viewport classes.
import { layoutWidth } from "../panels/embed";

/** Raised inside the application when the colour scheme around it changed; pages apply the theme again. */
export const LOOK_CHANGED = "quobble:look";

export type ThemePref = "light" | "dark" | "auto";

/** A fixed preference wins; "auto" (or anything else) follows the platform, else the browser, else light. */
export function resolveTheme(pref: unknown, platformTheme: string | undefined, prefersDark: boolean): "light" | "dark" {
  if (pref === "light" || pref === "dark") return pref;
  if (platformTheme === "light" || platformTheme === "dark") return platformTheme;
  return prefersDark ? "dark" : "light";
}

export const REGULAR_MIN_WIDTH = 600;
export const WIDE_MIN_WIDTH = 900;

export function viewportClasses(width: number, height: number, phone: boolean): string[] {
  const size = phone || width < REGULAR_MIN_WIDTH ? "vp-compact" : width < WIDE_MIN_WIDTH ? "vp-regular" : "vp-wide";
  return [size, width > height ? "vp-landscape" : "vp-portrait"];
}

/** A phone lays out compact whatever its width says, turned sideways included. */
export function isPhoneDevice(nav: Pick<Navigator, "userAgent"> | undefined): boolean {
  return /Android.+Mobile|iPhone|iPod|Windows Phone|HarmonyOS.+Mobile/i.test(nav?.userAgent ?? "");
}

const VP = ["vp-compact", "vp-regular", "vp-wide", "vp-portrait", "vp-landscape"];

export interface LookOptions {
  /** The theme the platform around the page reports, when it has one. */
  platformTheme?: () => string | undefined;
  phone?: boolean;
}

/**
 * Applies theme and viewport classes to the document root now, on every resize, when the browser's colour
 * scheme changes and when the pages announce a change of look. Returns the undo.
 */
export function applyLook(doc: Document, win: Window, themePref: () => unknown, options: LookOptions = {}): () => void {
  const root = doc.documentElement;
  const scheme = win.matchMedia?.("(prefers-color-scheme: dark)");
  const theme = () => {
    const resolved = resolveTheme(themePref(), options.platformTheme?.(), scheme?.matches ?? false);
    root.classList.toggle("theme-dark", resolved === "dark");
    root.classList.toggle("theme-light", resolved === "light");
  };
  const size = () => {
    root.classList.remove(...VP);
    root.classList.add(...viewportClasses(layoutWidth(doc, win.innerWidth), win.innerHeight, options.phone === true));
  };
  theme();
  size();
  win.addEventListener("resize", size);
  win.addEventListener(LOOK_CHANGED, theme);
  scheme?.addEventListener?.("change", theme);
  return () => {
    win.removeEventListener("resize", size);
    win.removeEventListener(LOOK_CHANGED, theme);
    scheme?.removeEventListener?.("change", theme);
  };
}
