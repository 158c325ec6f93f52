// The prompt and confirmation dialogs the pages ask for through promises, and the unsaved-text guard that
// asks before the action editor's pending text is left behind.
import { useCallback, useMemo, useRef, useState } from "preact/hooks";
import { ConfirmDialog, PromptDialog, type ConfirmOptions, type PromptOptions } from "../components/dialogs";
import { tr } from "../i18n/language";
import type { Dialogs } from "./app_context";

type PromptState = PromptOptions & { resolve: (v: { text: string; checked: boolean } | null) => void };
type ConfirmState = ConfirmOptions & { resolve: (v: boolean) => void };
type GuardChoice = "save" | "discard" | "cancel";

export interface UnsavedTextGuard {
  save(): Promise<boolean>;
  discard(): void;
}

export interface DialogRequests {
  dialogs: Dialogs;
  // Runs `proceed` at once without pending text, else after the user chose to save or drop it.
  withGuard(proceed: () => void): Promise<void>;
  // The action editor registers (or clears) the handler of its pending text.
  setPendingText(pending: UnsavedTextGuard | null): void;
  prompt: PromptState | null;
  confirm: ConfirmState | null;
  closePrompt(): void;
  closeConfirm(): void;
}

export function use_dialog_requests(): DialogRequests {
  const [prompt, setPrompt] = useState<PromptState | null>(null);
  const [confirm, setConfirm] = useState<ConfirmState | null>(null);
  const guardRef = useRef<UnsavedTextGuard | null>(null);
  const setPendingText = useCallback((pending: UnsavedTextGuard | null) => {
    guardRef.current = pending;
  }, []);

  const dialogs = useMemo(
    () => ({
      prompt: (options: PromptOptions) =>
        new Promise<{ text: string; checked: boolean } | null>((resolve) => setPrompt({ ...options, resolve })),
      confirm: (options: ConfirmOptions) => new Promise<boolean>((resolve) => setConfirm({ ...options, resolve })),
    }),
    [],
  );

  const withGuard = useCallback(async (proceed: () => void) => {
    const guard = guardRef.current;
    if (!guard) {
      proceed();
      return;
    }
    const choice = await new Promise<GuardChoice>((resolve) => {
      setConfirm({
        title: tr("未保存的文本", "Unsaved Text"),
        description: tr("当前文本尚未保存。离开前要保存吗？", "Your text hasn't been saved yet. Save before leaving?"),
        confirmLabel: tr("保存", "Save"),
        secondary: { label: tr("不保存", "Don't Save"), onClick: () => resolve("discard") },
        resolve: (ok) => resolve(ok ? "save" : "cancel"),
      });
    });
    setConfirm(null);
    if (choice === "cancel") return;
    if (choice === "save" && !(await guard.save())) return;
    if (choice === "discard") guard.discard();
    proceed();
  }, []);

  return {
    dialogs,
    withGuard,
    setPendingText,
    prompt,
    confirm,
    closePrompt: () => setPrompt(null),
    closeConfirm: () => setConfirm(null),
  };
}

// The open prompt and confirmation, each answering its promise once.
export function RequestedDialogs(props: { requests: DialogRequests }) {
  const { prompt, confirm, closePrompt, closeConfirm } = props.requests;
  return (
    <>
      {prompt && (
        <PromptDialog
          {...prompt}
          onSubmit={(text, checked) => {
            prompt.resolve({ text, checked });
            closePrompt();
          }}
          onCancel={() => {
            prompt.resolve(null);
            closePrompt();
          }}
        />
      )}
      {confirm && (
        <ConfirmDialog
          {...confirm}
          secondary={
            confirm.secondary && {
              label: confirm.secondary.label,
              onClick: () => {
                confirm.secondary?.onClick();
                closeConfirm();
              },
            }
          }
          onConfirm={() => {
            confirm.resolve(true);
            closeConfirm();
          }}
          onCancel={() => {
            confirm.resolve(false);
            closeConfirm();
          }}
        />
      )}
    </>
  );
}
