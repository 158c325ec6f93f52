// A radio group drawn as segments, with a marker that slides under the chosen option. Options are as wide
// as their labels, so the marker takes its place and width from the chosen option's own box; it follows
// when labels change size (language, fonts arriving, a panel that was hidden being shown).
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
  tip?: string;
  disabled?: boolean;
}

function place_marker(group: HTMLElement | null, marker: HTMLElement | null): void {
  if (!group || !marker) return;
  const chosen = group.querySelector<HTMLElement>('[role="radio"][aria-checked="true"]');
  if (!chosen) {
    marker.style.visibility = "hidden";
    return;
  }
  marker.style.visibility = "";
  marker.style.width = `${chosen.offsetWidth}px`;
  marker.style.transform = `translateX(${chosen.offsetLeft}px)`;
}

export function Segmented<T extends string>(props: {
  options: SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
  compact?: boolean;
  label?: string;
}) {
  const group = useRef<HTMLDivElement>(null);
  const marker = useRef<HTMLSpanElement>(null);
  // Before every paint: the chosen option or a label may have changed with this render.
  useLayoutEffect(() => place_marker(group.current, marker.current));
  useEffect(() => {
    const el = group.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => place_marker(group.current, marker.current));
    observer.observe(el);
    for (const option of el.querySelectorAll('[role="radio"]')) observer.observe(option);
    return () => observer.disconnect();
  }, [props.options.length]);
  return (
    <div
      ref={group}
      role="radiogroup"
      aria-label={props.label}
      aria-disabled={props.disabled}
      class={`zx-segmented${props.compact ? " zx-segmented-compact" : ""}${props.disabled ? " zx-disabled" : ""}`}
    >
      <span ref={marker} class="zx-segmented-marker" />
      {props.options.map((option) => (
        <button
          type="button"
          role="radio"
          key={option.value}
          aria-checked={option.value === props.value}
          data-tip={option.tip}
          disabled={props.disabled || option.disabled}
          class={`zx-segment${option.value === props.value ? " zx-segment-on" : ""}`}
          onClick={() => {
            if (option.value !== props.value) props.onChange(option.value);
          }}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
