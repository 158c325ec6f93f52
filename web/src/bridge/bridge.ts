// The command bridge: the desktop shell injects `window.__ZENTRAVOX_BRIDGE__` into its windows. Without it
// the page runs in preview mode on demo data.

export type Unlisten = () => void;

export type DragDropEvent = { type: "hover" } | { type: "drop"; paths: string[] } | { type: "leave" };

interface ShellBridge {
  appVersion?: unknown;
  invoke(name: string, args: unknown): Promise<unknown>;
  listen(event: string, callback: (payload: unknown) => void): Unlisten | Promise<Unlisten>;
  onDragDrop?(handler: (event: unknown) => void): Unlisten | Promise<Unlisten>;
  setWindowTheme?(theme: "light" | "dark" | null): unknown;
}

export const PREVIEW_MODE_ERROR = "preview-mode";

function shell_bridge(): ShellBridge | null {
  if (typeof window === "undefined") return null;
  const bridge = (window as unknown as { __ZENTRAVOX_BRIDGE__?: ShellBridge }).__ZENTRAVOX_BRIDGE__;
  return bridge && typeof bridge.invoke === "function" ? bridge : null;
}

export function is_desktop(): boolean {
  return shell_bridge() !== null;
}

function error_text(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  return String(error);
}

// Rejects with an Error whose message is the command's error text.
export async function invoke_command<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = shell_bridge();
  if (!bridge) throw new Error(PREVIEW_MODE_ERROR);
  try {
    return (await bridge.invoke(name, args)) as T;
  } catch (error) {
    throw new Error(error_text(error));
  }
}

const noop: Unlisten = () => {};

export async function listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
  const bridge = shell_bridge();
  if (!bridge || typeof bridge.listen !== "function") return noop;
  try {
    const unlisten = await bridge.listen(event, (payload) => handler(payload));
    return typeof unlisten === "function" ? unlisten : noop;
  } catch {
    return noop;
  }
}

// Normalises the shell's drag events: enter and over are "hover", a drop carries its paths (strings only,
// an empty list when none came), anything else is "leave".
export function read_drag_event(raw: unknown): DragDropEvent {
  const type = raw && typeof raw === "object" ? (raw as { type?: unknown }).type : undefined;
  if (type === "hover" || type === "enter" || type === "over") return { type: "hover" };
  if (type === "drop") {
    const paths = (raw as { paths?: unknown }).paths;
    return { type: "drop", paths: Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [] };
  }
  return { type: "leave" };
}

export async function on_drag_drop(handler: (event: DragDropEvent) => void): Promise<Unlisten> {
  const bridge = shell_bridge();
  if (!bridge || typeof bridge.onDragDrop !== "function") return noop;
  try {
    const unlisten = await bridge.onDragDrop((raw) => handler(read_drag_event(raw)));
    return typeof unlisten === "function" ? unlisten : noop;
  } catch {
    return noop;
  }
}

// Sets the window's own light or dark look; null lets it follow the system.
export function set_window_theme(theme: "light" | "dark" | null): void {
  const bridge = shell_bridge();
  if (!bridge || typeof bridge.setWindowTheme !== "function") return;
  try {
    const result = bridge.setWindowTheme(theme);
    if (result && typeof (result as Promise<unknown>).catch === "function") (result as Promise<unknown>).catch(() => {});
  } catch {
    /* a window without theme support keeps its look */
  }
}

export function app_version(): string {
  const bridge = shell_bridge();
  if (!bridge) return "preview";
  return typeof bridge.appVersion === "string" ? bridge.appVersion : "";
}
