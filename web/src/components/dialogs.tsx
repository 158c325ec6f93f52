import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { tr } from "../i18n/language";
import { Button } from "./buttons";
import { use_modal } from "./modal";

// A plain dialog with a title; Escape calls `onCancel` unless `cancelDisabled`.
export function Modal(props: { title: string; children?: ComponentChildren; label?: string; onCancel: () => void; cancelDisabled?: boolean }) {
  const root = useRef<HTMLDivElement>(null);
  use_modal(root, { onCancel: props.onCancel, cancelDisabled: props.cancelDisabled });
  return (
    <div class="zx-modal-backdrop">
      <div ref={root} class="zx-modal" role="dialog" aria-modal="true" aria-label={props.label ?? props.title}>
        <h2 class="zx-modal-title">{props.title}</h2>
        {props.children}
      </div>
    </div>
  );
}

export interface PromptOptions {
  title: string;
  description?: string;
  initial?: string;
  placeholder?: string;
  confirmLabel?: string;
  checkbox?: { label: string; default: boolean };
}

export const PROMPT_MAX_LENGTH = 100;

export function PromptDialog(props: PromptOptions & { onSubmit: (text: string, checked: boolean) => void; onCancel: () => void }) {
  const [text, setText] = useState(props.initial ?? "");
  const [checked, setChecked] = useState(props.checkbox?.default ?? false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const trimmed = text.trim();
  const submit = (event: Event) => {
    event.preventDefault();
    if (trimmed) props.onSubmit(trimmed, checked);
  };
  return (
    <Modal title={props.title} onCancel={props.onCancel}>
      <form onSubmit={submit}>
        {props.description && <p class="zx-modal-desc">{props.description}</p>}
        <input
          ref={input}
          class="zx-input zx-modal-input"
          value={text}
          maxLength={PROMPT_MAX_LENGTH}
          placeholder={props.placeholder}
          onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
        />
        {props.checkbox && (
          <label class="zx-modal-check">
            <input type="checkbox" checked={checked} onChange={(e) => setChecked((e.currentTarget as HTMLInputElement).checked)} />
            {props.checkbox.label}
          </label>
        )}
        <div class="zx-modal-actions">
          <Button onClick={props.onCancel}>{tr("取消", "Cancel")}</Button>
          <Button variant="primary" type="submit" disabled={!trimmed}>
            {props.confirmLabel ?? tr("确定", "OK")}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

export interface ConfirmOptions {
  title: string;
  description: string;
  confirmLabel?: string;
  danger?: boolean;
  secondary?: { label: string; onClick: () => void };
}

export function ConfirmDialog(props: ConfirmOptions & { onConfirm: () => void; onCancel: () => void; disabled?: boolean }) {
  return (
    <Modal title={props.title} onCancel={props.onCancel} cancelDisabled={props.disabled}>
      <p class="zx-modal-desc">{props.description}</p>
      <div class="zx-modal-actions">
        <Button onClick={props.onCancel} disabled={props.disabled}>
          {tr("取消", "Cancel")}
        </Button>
        {props.secondary && (
          <Button onClick={props.secondary.onClick} disabled={props.disabled}>
            {props.secondary.label}
          </Button>
        )}
        <Button variant={props.danger ? "solid-danger" : "primary"} onClick={props.onConfirm} disabled={props.disabled}>
          {props.confirmLabel ?? tr("确定", "OK")}
        </Button>
      </div>
    </Modal>
  );
}
