import type { ComponentChildren, JSX } from "preact";

type Variant = "normal" | "primary" | "quiet" | "danger" | "solid-danger";

export function Button(
  props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { variant?: Variant; small?: boolean; children?: ComponentChildren },
) {
  const { variant = "normal", small, class: cls, ...rest } = props;
  const classes = ["zx-btn", `zx-btn-${variant}`, small ? "zx-btn-small" : "", typeof cls === "string" ? cls : ""];
  return <button type="button" {...rest} class={classes.filter(Boolean).join(" ")} />;
}

export function LinkButton(props: JSX.ButtonHTMLAttributes<HTMLButtonElement> & { children?: ComponentChildren }) {
  const { class: cls, ...rest } = props;
  return <button type="button" {...rest} class={`zx-link ${typeof cls === "string" ? cls : ""}`.trim()} />;
}

export function Select(props: JSX.SelectHTMLAttributes<HTMLSelectElement> & { small?: boolean; children?: ComponentChildren }) {
  const { small, class: cls, ...rest } = props;
  return <select {...rest} class={`zx-select${small ? " zx-select-small" : ""} ${typeof cls === "string" ? cls : ""}`.trim()} />;
}

export function TextInput(props: JSX.InputHTMLAttributes<HTMLInputElement>) {
  const { class: cls, ...rest } = props;
  return <input type="text" {...rest} class={`zx-input ${typeof cls === "string" ? cls : ""}`.trim()} />;
}
