// The one modal behaviour every dialog shares: the focus moves into the dialog when it opens, Tab and
// Shift+Tab cycle among its enabled controls, Escape cancels it, and the focus goes back to the control
// that opened it when it closes. Open dialogs form a stack: only the topmost one takes the keys, so a
// dialog opened above another one closes alone.
//
// The keys are read on the window in the capture phase, before anything in the page reacts to them.
import { type RefObject } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]):not([type="hidden"]):not([hidden]), select:not([disabled]), textarea:not([disabled]), a[href], [tabindex]:not([tabindex="-1"])';

interface OpenModal {
  root: HTMLElement;
  cancel: () => void;
}

const stack: OpenModal[] = [];

function focusable_in(scope: HTMLElement): HTMLElement[] {
  return [...scope.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.offsetParent !== null || el === document.activeElement);
}

// Tab and Shift+Tab stay inside `root`, or inside the innermost modal part drawn within it (a confirmation
// that belongs to the dialog).
function trap_tab(root: HTMLElement, event: KeyboardEvent): void {
  const nested = [...root.querySelectorAll<HTMLElement>('[aria-modal="true"]')].pop();
  const items = focusable_in(nested ?? root);
  if (items.length === 0) {
    event.preventDefault();
    return;
  }
  const first = items[0]!;
  const last = items[items.length - 1]!;
  const at = items.indexOf(document.activeElement as HTMLElement);
  if (event.shiftKey && at <= 0) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === -1 || at === items.length - 1)) {
    event.preventDefault();
    first.focus();
  }
}

function on_key(event: KeyboardEvent): void {
  const top = stack[stack.length - 1];
  if (!top) return;
  if (event.key === "Tab") {
    trap_tab(top.root, event);
  } else if (event.key === "Escape") {
    event.preventDefault();
    event.stopPropagation();
    top.cancel();
  }
}

function open_modal(entry: OpenModal): void {
  if (stack.length === 0) window.addEventListener("keydown", on_key, true);
  // A dialog drawn inside another one that opened in the same render still belongs above it.
  const inside = stack.findIndex((other) => entry.root.contains(other.root));
  if (inside >= 0) stack.splice(inside, 0, entry);
  else stack.push(entry);
}

function close_modal(entry: OpenModal): void {
  const at = stack.indexOf(entry);
  if (at >= 0) stack.splice(at, 1);
  if (stack.length === 0) window.removeEventListener("keydown", on_key, true);
}

export interface ModalOptions {
  // Escape: cancels the dialog (or its innermost step, when the dialog handles that itself).
  onCancel: () => void;
  // While true Escape does nothing (the dialog's actions are disabled).
  cancelDisabled?: boolean;
}

// `root` is the element with role "dialog"; the behaviour lasts as long as the calling component is drawn.
export function use_modal(root: RefObject<HTMLElement>, options: ModalOptions): void {
  const latest = useRef(options);
  latest.current = options;
  useLayoutEffect(() => {
    const el = root.current;
    if (!el) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const entry: OpenModal = {
      root: el,
      cancel: () => {
        if (!latest.current.cancelDisabled) latest.current.onCancel();
      },
    };
    open_modal(entry);
    if (!el.contains(document.activeElement)) {
      const first = focusable_in(el)[0];
      if (first) first.focus();
      else {
        // Nothing to press yet (still loading): the dialog itself holds the focus.
        if (!el.hasAttribute("tabindex")) el.tabIndex = -1;
        el.focus();
      }
    }
    return () => {
      close_modal(entry);
      if (opener && opener.isConnected && opener !== document.body) opener.focus();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
