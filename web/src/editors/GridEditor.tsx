// The 3 × 3 panel dialog: a title and nine named cells, saved only with at least one cell set.
import { useMemo, useRef, useState } from "preact/hooks";
import type { CommonAction, RawAction } from "../bridge/types";
import { Button, TextInput } from "../components/buttons";
import { tf, tr } from "../i18n/language";
import { DiscardQuestion, use_close_request } from "./DirtyFooter";
import { StepActionField } from "./StepActionField";
import { grid_cells, type GridCell, is_dirty, set_cells } from "./step_rules";

export function GridEditor(props: {
  buttonName: string;
  initial: RawAction;
  common: CommonAction[];
  shortcuts: string[];
  onSave: (action: RawAction) => void;
  onClose: () => void;
}) {
  const [title, setTitle] = useState(typeof props.initial.target === "string" ? props.initial.target : "");
  const [cells, setCells] = useState<GridCell[]>(() => grid_cells(props.initial));
  const initialText = useMemo(() => JSON.stringify({ title, cells }), []);
  const [asking, setAsking] = useState(false);
  const dirty = is_dirty(initialText, { title, cells });
  const root = useRef<HTMLDivElement>(null);
  const requestClose = use_close_request(root, dirty, asking, setAsking, props.onClose);
  const n = set_cells(cells);
  const setCell = (i: number, cell: GridCell) => setCells((all) => all.map((c, j) => (j === i ? cell : c)));
  return (
    <div class="zx-modal-backdrop">
      <div ref={root} class="zx-modal zx-grid-editor" role="dialog" aria-modal="true" aria-label={tr("配置九宫格面板", "Configure 3×3 Grid Panel")}>
        <header class="zx-keypicker-head">
          <h2 class="zx-modal-title">{tf("配置九宫格面板 · {btn}", "Configure 3×3 Grid Panel · {btn}", { btn: props.buttonName })}</h2>
          <Button small onClick={requestClose}>
            {tr("关闭", "Close")}
          </Button>
        </header>
        <label class="zx-field">
          <span>{tr("面板标题（可选）", "Panel Title (optional)")}</span>
          <TextInput maxLength={60} value={title} placeholder={tr("例如：剪辑常用、办公快捷", "e.g. Video Editing, Quick Office")} onInput={(e) => setTitle((e.currentTarget as HTMLInputElement).value)} />
        </label>
        <div class="zx-grid-cells">
          {cells.map((cell, i) => (
            <fieldset class="zx-grid-cell" key={i} data-cell={i + 1}>
              <legend>{tf("格位 {n}", "Slot {n}", { n: i + 1 })}</legend>
              <TextInput
                value={cell.title}
                data-field="cell-title"
                placeholder={tf("显示名称 {n}", "Label {n}", { n: i + 1 })}
                onInput={(e) => setCell(i, { ...cell, title: (e.currentTarget as HTMLInputElement).value })}
              />
              <StepActionField
                action={cell.action}
                allowEmpty
                common={props.common}
                shortcuts={props.shortcuts}
                onChange={(action, suggested) => setCell(i, { action, title: cell.title === "" && suggested !== null ? suggested : cell.title })}
              />
            </fieldset>
          ))}
        </div>
        {asking ? (
          <DiscardQuestion onDiscard={props.onClose} onKeep={() => setAsking(false)} />
        ) : (
          <footer class="zx-modal-actions">
            <span class="zx-caption">{tf("已配置 {n} / 9 格（至少设置 1 格即可保存）", "{n} / 9 slots configured (at least 1 required to save)", { n })}</span>
            <Button onClick={requestClose}>{tr("取消", "Cancel")}</Button>
            <Button variant="primary" disabled={n === 0} onClick={() => props.onSave({ kind: "grid", target: title.trim(), cells })}>
              {tr("保存九宫格", "Save Grid")}
            </Button>
          </footer>
        )}
      </div>
    </div>
  );
}
