// The menu picker's pure rules: the manual path, the search filter and when a choice may be saved.
export interface MenuEntry {
  path: string[];
  display: string;
  shortcut: string;
}

export function split_menu_path(text: string): string[] {
  return text
    .split("/")
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export function read_menu_entries(raw: unknown): MenuEntry[] {
  if (!Array.isArray(raw)) return [];
  const out: MenuEntry[] = [];
  for (const e of raw) {
    if (!e || typeof e !== "object") continue;
    const r = e as { path?: unknown; display?: unknown; shortcut?: unknown };
    const path = Array.isArray(r.path) ? r.path.filter((p): p is string => typeof p === "string") : [];
    if (path.length === 0) continue;
    out.push({ path, display: typeof r.display === "string" ? r.display : path.join(" → "), shortcut: typeof r.shortcut === "string" ? r.shortcut : "" });
  }
  return out;
}

export function filter_menu(entries: MenuEntry[], search: string): MenuEntry[] {
  const q = search.trim().toLowerCase();
  if (!q) return entries;
  return entries.filter((e) => e.display.toLowerCase().includes(q) || e.shortcut.toLowerCase().includes(q));
}

export function menu_choice_valid(opts: { loading: boolean; path: string[]; onlyInFront: boolean; selected: string; chosenFor: string }, ignoreLoading = false): boolean {
  if (opts.loading && !ignoreLoading) return false;
  if (opts.path.length < 2) return false;
  return !opts.onlyInFront || opts.selected === "" || opts.chosenFor === opts.selected;
}

export const same_path = (a: string[], b: string[]) => a.length === b.length && a.every((t, i) => t === b[i]);
