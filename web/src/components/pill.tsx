import { tf } from "../i18n/language";

export type Tone = "neutral" | "ok" | "accent" | "warn" | "bad";

export function Pill(props: { tone: Tone; text: string; tip?: string }) {
  return (
    <span class={`zx-pill zx-pill-${props.tone}`} data-tip={props.tip || undefined}>
      <span class="zx-pill-dot" />
      {props.text}
    </span>
  );
}

export function battery_view(percent: number) {
  const level = Math.min(100, Math.max(0, Math.round(Number.isFinite(percent) ? percent : 0)));
  const low = level <= 20;
  return {
    level,
    low,
    text: low ? tf("电量低 {level}%", "Low {level}%", { level }) : `${level}%`,
    tip: low
      ? tf("遥控器电量低（{level}%），请及时更换电池或充电", "Low remote battery ({level}%) — replace batteries or recharge soon", { level })
      : tf("遥控器电量 {level}%", "Remote battery {level}%", { level }),
  };
}

export function Battery(props: { percent: number }) {
  const view = battery_view(props.percent);
  return (
    <span class={`zx-battery${view.low ? " zx-battery-low" : ""}`} data-tip={view.tip}>
      <span class="zx-battery-shell">
        <span class="zx-battery-fill" style={{ width: `${view.level}%` }} />
      </span>
      <span class="zx-battery-text">{view.text}</span>
    </span>
  );
}
