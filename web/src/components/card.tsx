import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";

export function Card(props: {
  step?: number;
  title: string;
  caption?: string;
  badge?: ComponentChildren;
  children?: ComponentChildren;
  class?: string;
}) {
  return (
    <section class={`zx-card ${props.class ?? ""}`.trim()}>
      <header class="zx-card-head">
        {props.step !== undefined && <span class="zx-card-step">{props.step}</span>}
        <div class="zx-card-titles">
          <h3 class="zx-card-title">{props.title}</h3>
          {props.caption && <p class="zx-card-caption">{props.caption}</p>}
        </div>
        {props.badge && <div class="zx-card-badge">{props.badge}</div>}
      </header>
      <div class="zx-card-body">{props.children}</div>
    </section>
  );
}

export function SettingRow(props: { title: string; description?: string; children?: ComponentChildren; border?: boolean }) {
  return (
    <div class={`zx-setting-row${props.border === false ? "" : " zx-setting-row-border"}`}>
      <div class="zx-setting-text">
        <div class="zx-setting-title">{props.title}</div>
        {props.description && <div class="zx-setting-desc">{props.description}</div>}
      </div>
      <div class="zx-setting-control">{props.children}</div>
    </div>
  );
}

export function Disclosure(props: { label: string; children?: ComponentChildren; initiallyOpen?: boolean }) {
  const [open, setOpen] = useState(props.initiallyOpen ?? false);
  return (
    <div class="zx-disclosure">
      <button type="button" class="zx-disclosure-toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span class={`zx-chevron${open ? " zx-chevron-open" : ""}`}>›</span>
        {props.label}
      </button>
      {open && <div class="zx-disclosure-panel">{props.children}</div>}
    </div>
  );
}
