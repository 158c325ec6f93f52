// The records of a phone panel as stored and exchanged. Everything read from outside is `unknown` until it
// has passed validation; these types describe what validation lets through.
import type { GridControl, RectLike } from "../grid/grid";

export type PanelOrient = "portrait" | "landscape" | "auto";

export const BUILT_IN_KEYS = ["standard", "air", "ppt", "vibe"] as const;
export type BuiltInKey = (typeof BUILT_IN_KEYS)[number];

export const CONTROL_TYPES = [
  "touchpad",
  "keyrow",
  "buttons",
  "actiongrid",
  "airmouse",
  "sendtext",
  "voice",
  "applaunch",
] as const;
export type ControlType = (typeof CONTROL_TYPES)[number];

/** The key groups: the only controls that hold `items`. */
export const KEY_GROUPS: readonly string[] = ["keyrow", "buttons", "actiongrid"];

export const WINDOW_KINDS: readonly string[] = ["minimize_window", "close_window", "quit_app"];

export type PanelAction =
  | { kind: "shortcut"; keys: string[] }
  | { kind: "common"; target: string }
  | { kind: "toggle_app" | "file"; target: string }
  | { kind: "mac_shortcut"; target: string }
  | { kind: "mouse"; target: "left" | "right" | "middle" | "left_double" }
  | { kind: "minimize_window" | "close_window" | "quit_app" }
  | { kind: "zx_action"; value: string }
  | { kind: "action"; value: "redo" | "clearScreen" };

export interface PanelKey {
  label?: string;
  labelKey?: string;
  send: PanelAction;
  icon?: string;
  primary?: boolean;
  danger?: boolean;
  display?: "both" | "icon" | "text";
  [other: string]: unknown;
}

export interface PanelControl extends GridControl {
  id: string;
  type: string;
  cap?: string | null;
  items?: PanelKey[];
  layout?: RectLike;
  layoutLand?: RectLike;
  apps?: string[];
  big?: boolean;
  tplKey?: string;
}

export interface CustomPanel {
  key: string;
  name: string;
  custom: true;
  orient: PanelOrient;
  grid?: 2;
  components: PanelControl[];
}

/** An overlay of a built-in panel: the older bare list, or the current object form. */
export type Overlay = PanelControl[] | { components: PanelControl[]; orient?: PanelOrient; grid?: 2 };

export interface PanelBundle {
  v: 1;
  app: string;
  custom_modes: CustomPanel[];
  mode_overlays: Partial<Record<BuiltInKey, Overlay>>;
  last_mode: string;
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isBuiltInKey(key: unknown): key is BuiltInKey {
  return typeof key === "string" && (BUILT_IN_KEYS as readonly string[]).includes(key);
}

export function isOrient(value: unknown): value is PanelOrient {
  return value === "portrait" || value === "landscape" || value === "auto";
}

export function overlayComponents(overlay: unknown): unknown[] {
  if (Array.isArray(overlay)) return overlay;
  if (isObject(overlay) && Array.isArray(overlay.components)) return overlay.components;
  return [];
}

/** The smallest custom_N (N from 1) that `taken` does not hold. */
export function freeCustomKey(taken: Iterable<string>): string {
  const used = new Set(taken);
  for (let n = 1; ; n++) if (!used.has(`custom_${n}`)) return `custom_${n}`;
}
