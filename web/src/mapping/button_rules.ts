// Rules over a profile's buttons shared by the mapping page, the action editor and the slot editors.
import type { AppLayer, Button, Profile, RawAction } from "../bridge/types";

export type Gesture = "single" | "double" | "long";

export const GESTURES: Gesture[] = ["single", "double", "long"];

export const NONE: RawAction = { kind: "none" };

export const is_none = (action: RawAction | undefined | null): boolean => !action || action.kind === "none";

// The built-in receiver's power and TV keys never reach the engine.
export function is_configurable_button(button: Pick<Button, "id"> | null | undefined): boolean {
  return !!button && button.id !== "tv-power" && button.id !== "tv-tv";
}

export function is_voice_button(button: Pick<Button, "id" | "role"> | null | undefined): boolean {
  return !!button && (button.role === "voice" || button.id === "tv-voice");
}

export function has_action(button: Button): boolean {
  return !is_none(button.action) || !is_none(button.double_action) || !is_none(button.long_action);
}

export function gesture_field(gesture: Gesture): "action" | "double_action" | "long_action" {
  return gesture === "single" ? "action" : gesture === "double" ? "double_action" : "long_action";
}

export function layer_entry(layer: AppLayer | null | undefined, buttonId: string): Record<string, RawAction> | null {
  if (!layer || !layer.overrides || typeof layer.overrides !== "object") return null;
  const entry = layer.overrides[buttonId];
  return entry && typeof entry === "object" ? entry : null;
}

export function entry_is_empty(entry: Record<string, RawAction> | null): boolean {
  return !entry || GESTURES.every((g) => entry[g] === undefined);
}

// The button as it acts in a layer: entry gestures first, the global fields for the rest; a mouse single
// owns the whole key.
export function effective_button(button: Button, layer: AppLayer | null | undefined): Button {
  if (!layer || !is_configurable_button(button)) return button;
  const entry = layer_entry(layer, button.id);
  if (!entry) return button;
  const single = entry.single ?? button.action;
  if (single?.kind === "mouse") return { ...button, action: single, double_action: NONE, long_action: NONE };
  return {
    ...button,
    action: single,
    double_action: entry.double ?? button.double_action,
    long_action: entry.long ?? button.long_action,
  };
}

// Double and long overrides under a mouse single never fire: they are removed and counted.
export function prune_shadowed_overrides(profile: Profile): { profile: Profile; count: number } {
  let count = 0;
  const buttons = new Map((profile.buttons ?? []).map((b) => [b.id, b]));
  const layers = (profile.app_layers ?? []).map((layer) => {
    let changed = false;
    const overrides: Record<string, Record<string, RawAction>> = {};
    for (const [id, entry] of Object.entries(layer.overrides ?? {})) {
      const button = buttons.get(id);
      if (!button || !is_configurable_button(button) || !entry || typeof entry !== "object") {
        overrides[id] = entry;
        continue;
      }
      const single = entry.single ?? button.action;
      // An explicit "none" is what a mouse single asks for in the layer (the entry becomes exactly single,
      // double none, long none), so only overrides that would do something are shadowed.
      const shadowed = (a: RawAction | undefined) => a !== undefined && !is_none(a);
      if (single?.kind === "mouse" && (shadowed(entry.double) || shadowed(entry.long))) {
        count += (shadowed(entry.double) ? 1 : 0) + (shadowed(entry.long) ? 1 : 0);
        changed = true;
        const kept: Record<string, RawAction> = {};
        for (const g of GESTURES) if (entry[g] !== undefined && (g === "single" || !shadowed(entry[g]))) kept[g] = entry[g]!;
        if (!entry_is_empty(kept)) overrides[id] = kept;
        continue;
      }
      overrides[id] = entry;
    }
    return changed ? { ...layer, overrides } : layer;
  });
  if (count === 0) return { profile, count };
  return { profile: { ...profile, app_layers: layers }, count };
}
