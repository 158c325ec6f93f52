// ⌘1 to ⌘5 open the n-th visible navigation item directly, without the unsaved-text guard. The command key
// is `metaKey` wherever the page runs: the desktop shell reports its platform's command key so.
import { useEffect, useRef } from "preact/hooks";
import type { NavItem, PageId } from "./navigation";

export function use_page_shortcuts(items: NavItem[], navigate: (target: PageId, guarded: boolean) => void): void {
  // The items of the latest render, not of the last effect.
  const itemsRef = useRef(items);
  itemsRef.current = items;

  useEffect(() => {
    const handler = (event: KeyboardEvent) => {
      if (!event.metaKey || event.shiftKey || event.altKey || event.ctrlKey) return;
      const n = Number(event.key);
      if (!Number.isInteger(n) || n < 1 || n > 5) return;
      const item = itemsRef.current[n - 1];
      if (!item) return;
      event.preventDefault();
      navigate(item.id, false);
    };
    window.addEventListener("keydown", handler);
    return () => window.removeEventListener("keydown", handler);
  }, [navigate]);
}

// A frame of this page's origin (the phone page's panel editor) is a document of its own: keys pressed while
// the focus is in it never reach this window. Its command-key chords are handed to `page`, whose shortcuts
// take them as their own; every other key stays the frame's. A frame of another origin keeps all its keys.
// Returns the undo.
export function hand_command_keys(frame: Window, page: Window): () => void {
  const handler = (event: KeyboardEvent) => {
    if (!event.metaKey) return;
    const { key, code, repeat, shiftKey, altKey, ctrlKey } = event;
    const copy = new KeyboardEvent("keydown", { key, code, repeat, shiftKey, altKey, ctrlKey, metaKey: true, bubbles: true, cancelable: true });
    if (!page.dispatchEvent(copy)) event.preventDefault();
  };
  try {
    frame.addEventListener("keydown", handler, true);
  } catch {
    return () => {};
  }
  return () => {
    try {
      frame.removeEventListener("keydown", handler, true);
    } catch {
      /* the frame's document went away */
    }
  };
}
