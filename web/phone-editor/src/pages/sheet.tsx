// The shared bottom sheet and the toast line of both pages.
import { useEffect, useRef, useState } from "preact/hooks";

export interface SheetField {
  key: string;
  label?: string;
  value?: string;
  placeholder?: string;
  maxlength?: number;
  multiline?: boolean;
}

export interface SheetTools {
  clearField(key: string): void;
  setValue(key: string, value: string): void;
}

export interface SheetAction {
  text: string;
  role?: "primary" | "ghost" | "danger" | "cancel";
  value?: string;
  checked?: boolean;
  disabled?: boolean;
  groupStart?: boolean;
  /** Returning false keeps the sheet open. */
  onTap?: (values: Record<string, string>, tools: SheetTools) => boolean | void;
}

export interface SheetConfig {
  title?: string;
  message?: string;
  fields?: SheetField[];
  actions: SheetAction[];
  list?: boolean;
  dismissible?: boolean;
  autofocus?: boolean;
}

export const SHEET_FOCUS_MS = 220;
export const SHEET_MASK_GUARD_MS = 450;

export function Sheet({ config, onClose, now = Date.now }: { config: SheetConfig; onClose: () => void; now?: () => number }) {
  const [values, setValues] = useState<Record<string, string>>(() =>
    Object.fromEntries((config.fields ?? []).map((f) => [f.key, f.value ?? ""])),
  );
  const opened = useRef(now());
  const first = useRef<HTMLInputElement | HTMLTextAreaElement | null>(null);
  useEffect(() => {
    if (config.autofocus === false || !config.fields?.length) return;
    const timer = setTimeout(() => first.current?.focus(), SHEET_FOCUS_MS);
    return () => clearTimeout(timer);
  }, []);
  const tools: SheetTools = {
    clearField: (key) => setValues((v) => ({ ...v, [key]: "" })),
    setValue: (key, value) => setValues((v) => ({ ...v, [key]: value })),
  };
  const run = (action: SheetAction) => {
    if (action.disabled) return;
    const keep = action.onTap?.(values, tools) === false;
    if (!keep) onClose();
  };
  const mask = () => {
    if (config.dismissible === false || now() - opened.current < SHEET_MASK_GUARD_MS) return;
    onClose();
  };
  const primary = config.actions.find((a) => a.role === "primary");
  const rows = config.list ? config.actions.filter((a) => a.role !== "cancel") : [];
  const buttons = config.list ? config.actions.filter((a) => a.role === "cancel") : config.actions;
  return (
    <div class="sheet-layer">
      <div class="sheet-mask" onClick={mask} />
      <div class="sheet" role="dialog">
        {config.title && <div class="sheet-title">{config.title}</div>}
        {config.message && <div class="sheet-message">{config.message}</div>}
        {(config.fields ?? []).map((field, i) => {
          const common = {
            name: field.key,
            value: values[field.key] ?? "",
            placeholder: field.placeholder,
            maxLength: field.maxlength !== undefined && field.maxlength >= 0 ? field.maxlength : undefined,
            onInput: (e: Event) => tools.setValue(field.key, (e.currentTarget as HTMLInputElement).value),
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
                  type="text"
                  onKeyDown={(e) => {
                    if (e.key === "Enter" && primary) run(primary);
                  }}
                />
              )}
            </label>
          );
        })}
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
              </button>
            ))}
          </div>
        )}
        <div class="sheet-actions">
          {buttons.map((action, i) => (
            <button type="button" key={i} class={`sheet-btn role-${action.role ?? "ghost"}`} onClick={() => run(action)}>
              {action.text}
            </button>
          ))}
        </div>
      </div>
    </div>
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
