// The closing question of the grid and macro dialogs: close at once when clean, else ask first.
import type { RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { Button } from "../components/buttons";
import { use_modal } from "../components/modal";
import { tr } from "../i18n/language";

// Makes `root` a modal dialog whose Escape answers an open question with "keep editing", asks when there are
// changes, and closes otherwise. Returns the close request of the dialog's own buttons.
export function use_close_request(
  root: RefObject<HTMLElement>,
  dirty: boolean,
  asking: boolean,
  setAsking: (v: boolean) => void,
  onClose: () => void,
) {
  const state = useRef({ dirty, asking });
  state.current = { dirty, asking };
  use_modal(root, {
    onCancel: () => {
      if (state.current.asking) setAsking(false);
      else if (state.current.dirty) setAsking(true);
      else onClose();
    },
  });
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
