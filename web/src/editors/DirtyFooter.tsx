// The closing question of the grid and macro dialogs: close at once when clean, else ask first.
import { useEffect, useRef } from "preact/hooks";
import { Button } from "../components/buttons";
import { tr } from "../i18n/language";

export function use_close_request(dirty: boolean, asking: boolean, setAsking: (v: boolean) => void, onClose: () => void) {
  const state = useRef({ dirty, asking });
  state.current = { dirty, asking };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (state.current.asking) setAsking(false);
      else if (state.current.dirty) setAsking(true);
      else onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return () => (state.current.dirty ? setAsking(true) : onClose());
}

export function DiscardQuestion(props: { onDiscard: () => void; onKeep: () => void }) {
  const keep = useRef<HTMLButtonElement>(null);
  useEffect(() => keep.current?.focus(), []);
  return (
    <div class="zx-discard-question" role="alert">
      <span>{tr("改动还没保存，关闭会丢失。", "Unsaved changes will be lost if you close.")}</span>
      <Button small variant="danger" onClick={props.onDiscard}>
        {tr("放弃改动", "Discard")}
      </Button>
      <button type="button" ref={keep} class="zx-btn zx-btn-primary zx-btn-small" onClick={props.onKeep}>
        {tr("继续编辑", "Keep Editing")}
      </button>
    </div>
  );
}
