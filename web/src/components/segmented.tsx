export interface SegmentOption<T extends string> {
  value: T;
  label: string;
  tip?: string;
  disabled?: boolean;
}

export function Segmented<T extends string>(props: {
  options: SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
  compact?: boolean;
  label?: string;
}) {
  const index = Math.max(0, props.options.findIndex((o) => o.value === props.value));
  const count = Math.max(1, props.options.length);
  return (
    <div
      role="radiogroup"
      aria-label={props.label}
      aria-disabled={props.disabled}
      class={`zx-segmented${props.compact ? " zx-segmented-compact" : ""}${props.disabled ? " zx-disabled" : ""}`}
    >
      <span class="zx-segmented-marker" style={{ width: `${100 / count}%`, transform: `translateX(${index * 100}%)` }} />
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
