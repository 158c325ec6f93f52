// The look of both pages: light or dark palette by preference, and the viewport classes.
import { layoutWidth } from "../panels/embed";

export type ThemePref = "light" | "dark" | "auto";

export function resolveTheme(pref: unknown, platformTheme: string | undefined, prefersDark: boolean): "light" | "dark" {
  if (pref === "light" || pref === "dark") return pref;
  if (platformTheme === "light" || platformTheme === "dark") return platformTheme;
  return prefersDark ? "dark" : "light";
}

export function viewportClasses(width: number, height: number, phone: boolean): string[] {
  const size = phone || width < 600 ? "vp-compact" : width < 900 ? "vp-regular" : "vp-wide";
  return [size, width > height ? "vp-landscape" : "vp-portrait"];
}

const VP = ["vp-compact", "vp-regular", "vp-wide", "vp-portrait", "vp-landscape"];

/** Applies theme and viewport classes to the document root now and on every resize. */
export function applyLook(doc: Document, win: Window, themePref: unknown): void {
  const root = doc.documentElement;
  const dark = win.matchMedia?.("(prefers-color-scheme: dark)").matches ?? false;
  const theme = resolveTheme(themePref, undefined, dark);
  root.classList.toggle("theme-dark", theme === "dark");
  root.classList.toggle("theme-light", theme === "light");
  const size = () => {
    root.classList.remove(...VP);
    root.classList.add(...viewportClasses(layoutWidth(doc, win.innerWidth), win.innerHeight, false));
  };
  size();
  win.addEventListener("resize", size);
}
