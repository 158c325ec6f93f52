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
