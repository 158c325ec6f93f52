// The shared bottom sheet, the navigation bar and the toast line of both pages.
import { useEffect, useRef, useState } from "preact/hooks";

export interface SheetField {
  key: string;
  label?: string;
  value?: string;
  placeholder?: string;
  /** At most this many characters; -1 or absent for no limit. */
  maxlength?: number;
  multiline?: boolean;
  /** The input's kind ("text", "number", "password"...); text when absent or unknown. */
  type?: string;
  /** What the on-screen keyboard's confirm key says ("done", "go", "next", "search", "send"). */
  confirmType?: string;
  /** True: confirming keeps the keyboard up. */
  confirmHold?: boolean;
}

export type SheetValues = Record<string, string>;
export type ToggleValues = Record<string, boolean>;

export interface SheetTools {
  clearField(key: string): void;
  setValue(key: string, value: string): void;
}

export interface SheetChipContext {
  values: SheetValues;
  toggles: ToggleValues;
  close(): void;
  setField(key: string, value: string): void;
}

export interface SheetChip {
  text: string;
  onTap?: (context: SheetChipContext) => void;
}

export interface SheetToggle {
  key: string;
  label: string;
  value?: boolean;
  onChange?: (value: boolean) => void;
}

export interface SheetAction {
  text: string;
  role?: "primary" | "ghost" | "danger" | "cancel";
  value?: string;
  checked?: boolean;
  disabled?: boolean;
  noChevron?: boolean;
  groupStart?: boolean;
  /** Gets the field values with the toggles under "_toggles"; returning false keeps the sheet open. */
  onTap?: (values: SheetValues & { _toggles: ToggleValues }, tools: SheetTools) => boolean | void;
}

export interface SheetConfig {
  title?: string;
  message?: string;
  chips?: SheetChip[];
  fields?: SheetField[];
  toggles?: SheetToggle[];
  actions: SheetAction[];
  list?: boolean;
  horizontalActions?: boolean;
  compact?: boolean;
  dismissible?: boolean;
  autofocus?: boolean;
}

export const SHEET_FOCUS_MS = 220;
export const SHEET_MASK_GUARD_MS = 450;

/** The part of the browser that tells how much of the layout the on-screen keyboard covers. */
export interface KeyboardViewport {
  readonly height: number;
  readonly offsetTop: number;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

/** The keyboard's height: the layout height not covered by the visual viewport and its offset. */
export function keyboardHeight(layoutHeight: number, viewport: Pick<KeyboardViewport, "height" | "offsetTop"> | null | undefined): number {
  if (!viewport) return 0;
  const gap = layoutHeight - (viewport.height + viewport.offsetTop);
  return Number.isFinite(gap) && gap > 0 ? Math.round(gap) : 0;
}

function useKeyboardLift(viewport: KeyboardViewport | null, layoutHeight: () => number): number {
  const [lift, setLift] = useState(() => keyboardHeight(layoutHeight(), viewport));
  useEffect(() => {
    if (!viewport) return;
    const measure = () => setLift(keyboardHeight(layoutHeight(), viewport));
    measure();
    viewport.addEventListener("resize", measure);
    viewport.addEventListener("scroll", measure);
    return () => {
      viewport.removeEventListener("resize", measure);
      viewport.removeEventListener("scroll", measure);
    };
  }, [viewport]);
  return lift;
}

type EnterHint = "enter" | "done" | "go" | "next" | "previous" | "search" | "send";
const ENTER_HINTS = new Set(["enter", "done", "go", "next", "previous", "search", "send"]);
const INPUT_TYPES = new Set(["text", "number", "password", "tel", "email", "search", "url"]);

export interface SheetProps {
  config: SheetConfig;
  onClose: () => void;
  now?: () => number;
  /** The visual viewport; the window's own by default. */
  viewport?: KeyboardViewport | null;
  /** The layout viewport's height; the window's inner height by default. */
  layoutHeight?: () => number;
}

export function Sheet({
  config,
  onClose,
  now = Date.now,
  viewport = typeof window !== "undefined" ? ((window.visualViewport as KeyboardViewport | null) ?? null) : null,
  layoutHeight = () => window.innerHeight,
}: SheetProps) {
  const [values, setValues] = useState<SheetValues>(() =>
    Object.fromEntries((config.fields ?? []).map((f) => [f.key, f.value ?? ""])),
  );
  const [toggles, setToggles] = useState<ToggleValues>(() =>
    Object.fromEntries((config.toggles ?? []).map((t) => [t.key, t.value === true])),
  );
  // What handlers see at once, even before the next render: a chip may set a field and an action follow.
  const live = useRef({ values, toggles });
  live.current = { values, toggles };
  const opened = useRef(now());
  const first = useRef<HTMLInputElement | HTMLTextAreaElement | null>(null);
  const lift = useKeyboardLift(viewport, layoutHeight);
  useEffect(() => {
    if (config.autofocus === false || !config.fields?.length) return;
    const timer = setTimeout(() => first.current?.focus(), SHEET_FOCUS_MS);
    return () => clearTimeout(timer);
  }, []);
  const setField = (key: string, value: string) => {
    live.current = { ...live.current, values: { ...live.current.values, [key]: value } };
    setValues((v) => ({ ...v, [key]: value }));
  };
  const tools: SheetTools = { clearField: (key) => setField(key, ""), setValue: setField };
  const close = () => onClose();
  const run = (action: SheetAction) => {
    if (action.disabled) return;
    const { values, toggles } = live.current;
    const keep = action.onTap?.({ ...values, _toggles: { ...toggles } } as SheetValues & { _toggles: ToggleValues }, tools) === false;
    if (!keep) close();
  };
  const tapChip = (chip: SheetChip) => {
    chip.onTap?.({ values: { ...live.current.values }, toggles: { ...live.current.toggles }, close, setField });
  };
  const flip = (toggle: SheetToggle) => {
    const value = !live.current.toggles[toggle.key];
    live.current = { ...live.current, toggles: { ...live.current.toggles, [toggle.key]: value } };
    setToggles((t) => ({ ...t, [toggle.key]: value }));
    toggle.onChange?.(value);
  };
  const mask = () => {
    if (config.dismissible === false || now() - opened.current < SHEET_MASK_GUARD_MS) return;
    close();
  };
  const primary = config.actions.find((a) => a.role === "primary");
  const rows = config.list ? config.actions.filter((a) => a.role !== "cancel") : [];
  const buttons = config.list ? config.actions.filter((a) => a.role === "cancel") : config.actions;
  return (
    <div class="sheet-layer">
      <div class="sheet-mask" onClick={mask} />
      <div
        class={`sheet${config.compact ? " compact" : ""}`}
        role="dialog"
        style={lift > 0 ? { bottom: `${lift}px` } : undefined}
      >
        {config.title && <div class="sheet-title">{config.title}</div>}
        {config.message && <div class="sheet-message">{config.message}</div>}
        {(config.chips ?? []).length > 0 && (
          <div class="sheet-chips">
            {config.chips!.map((chip, i) => (
              <button type="button" key={i} class="sheet-chip" onClick={() => tapChip(chip)}>
                {chip.text}
              </button>
            ))}
          </div>
        )}
        {(config.fields ?? []).map((field, i) => {
          const common = {
            name: field.key,
            value: values[field.key] ?? "",
            placeholder: field.placeholder,
            maxLength: field.maxlength !== undefined && field.maxlength >= 0 ? field.maxlength : undefined,
            enterKeyHint: ENTER_HINTS.has(field.confirmType ?? "") ? (field.confirmType as EnterHint) : undefined,
            onInput: (e: Event) => setField(field.key, (e.currentTarget as HTMLInputElement).value),
            ref: i === 0 ? (el: HTMLInputElement | HTMLTextAreaElement | null) => void (first.current = el) : undefined,
          };
          return (
            <label class="sheet-field" key={field.key}>
              {field.label && <span>{field.label}</span>}
              {field.multiline ? (
                <textarea {...common} />
              ) : (
                <input
                  {...common}
                  type={field.type && INPUT_TYPES.has(field.type) ? field.type : "text"}
                  onKeyDown={(e) => {
                    if (e.key !== "Enter" || e.isComposing) return;
                    if (!field.confirmHold) (e.currentTarget as HTMLInputElement).blur();
                    if (primary) run(primary);
                  }}
                />
              )}
            </label>
          );
        })}
        {(config.toggles ?? []).map((toggle) => (
          <label class="sheet-toggle" key={toggle.key}>
            <span>{toggle.label}</span>
            <input type="checkbox" role="switch" name={toggle.key} checked={toggles[toggle.key] === true} onChange={() => flip(toggle)} />
          </label>
        ))}
        {rows.length > 0 && (
          <div class="sheet-list">
            {rows.map((row, i) => (
              <button
                type="button"
                key={i}
                class={`sheet-row${row.groupStart ? " group-start" : ""}${row.role === "danger" ? " danger" : ""}${row.checked ? " checked" : ""}`}
                disabled={row.disabled}
                onClick={() => run(row)}
              >
                <span>{row.text}</span>
                {row.value !== undefined && <span class="sheet-row-value">{row.value}</span>}
                {row.checked && <span class="sheet-check">✓</span>}
                {!row.checked && !row.noChevron && <span class="sheet-chevron">›</span>}
              </button>
            ))}
          </div>
        )}
        <div class={`sheet-actions${config.horizontalActions ? " horizontal" : ""}`}>
          {buttons.map((action, i) => (
            <button
              type="button"
              key={i}
              class={`sheet-btn role-${action.role ?? "ghost"}`}
              disabled={action.disabled}
              onClick={() => run(action)}
            >
              {action.text}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

/** The shared sheet's handle: open a configuration, close it, ask whether one is open. */
export interface SheetHandle {
  config: SheetConfig | null;
  /** Changes with every opening, so that each configuration gets a fresh sheet. */
  id: number;
  open(config: SheetConfig): void;
  /** With an id, closes only that opening: an action that opened a follow-up sheet keeps it. */
  close(id?: number): void;
  isOpen(): boolean;
}

export function useSheet(): SheetHandle {
  const [state, setState] = useState<{ config: SheetConfig | null; id: number }>({ config: null, id: 0 });
  const current = useRef(state);
  const set = (next: { config: SheetConfig | null; id: number }) => {
    current.current = next;
    setState(next);
  };
  return {
    config: state.config,
    id: state.id,
    open: (config) => set({ config, id: current.current.id + 1 }),
    close: (id) => {
      if (id !== undefined && id !== current.current.id) return;
      if (current.current.config !== null) set({ config: null, id: current.current.id });
    },
    isOpen: () => current.current.config !== null,
  };
}

/** Draws the sheet a handle holds, if any. */
export function SheetHost({ sheet }: { sheet: SheetHandle }) {
  if (!sheet.config) return null;
  const id = sheet.id;
  return <Sheet key={id} config={sheet.config} onClose={() => sheet.close(id)} />;
}

/** The page's title with back and home; outside the desktop frame only, where a phone has somewhere to go. */
export function NavBar({ title, embed, t, onBack, onHome }: { title: string; embed: boolean; t: (key: string) => string; onBack: () => void; onHome: () => void }) {
  return (
    <header class="nav-bar">
      {!embed && (
        <button type="button" class="nav-back" aria-label={t("remote.back")} onClick={onBack}>
          ‹
        </button>
      )}
      <h1 class="nav-title">{title}</h1>
      {!embed && (
        <button type="button" class="nav-home" aria-label={t("nav.home")} onClick={onHome}>
          ⌂
        </button>
      )}
    </header>
  );
}

export interface ToastState {
  text: string;
  id: number;
}

/** The toast's text for `ms`, then nothing; a newer toast replaces an older one. */
export function useToast(): [ToastState | null, (text: string, ms?: number) => void] {
  const [toast, setToast] = useState<ToastState | null>(null);
  const counter = useRef(0);
  const show = (text: string, ms = 2000) => {
    const id = ++counter.current;
    setToast({ text, id });
    setTimeout(() => setToast((t) => (t && t.id === id ? null : t)), ms);
  };
  return [toast, show];
}

export function Toast({ toast }: { toast: ToastState | null }) {
  return toast ? (
    <div class="toast" role="status">
      {toast.text}
    </div>
  ) : null;
}
