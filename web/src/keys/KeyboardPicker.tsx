// The 104-key keyboard on which keys are clicked on and off, for combinations the system intercepts.
import { useRef, useState } from "preact/hooks";
import { Button } from "../components/buttons";
import { use_modal } from "../components/modal";
import { tf, tr } from "../i18n/language";
import { keyboard_layout_104, order_selection } from "./keyboard_layout_104";
import { key_token_label } from "./key_labels";

export function KeyboardPicker(props: { initial: string[]; onApply: (keys: string[]) => void; onCancel: () => void }) {
  const [selected, setSelected] = useState<string[]>(() => order_selection(props.initial));
  const root = useRef<HTMLDivElement>(null);
  use_modal(root, { onCancel: props.onCancel });
  const has = (t: string) => selected.includes(t);
  const toggle = (t: string) => setSelected((s) => order_selection(s.includes(t) ? s.filter((x) => x !== t) : [...s, t]));
  const all = keyboard_layout_104.every((k) => has(k.token));
  const shown = selected.length > 8 ? selected.slice(0, 7) : selected;
  return (
    <div class="zx-modal-backdrop zx-keypicker-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onCancel()}>
      <div ref={root} class="zx-modal zx-keypicker" role="dialog" aria-modal="true" aria-label={tr("手动点选按键（104 键完整键盘）", "Pick Keys on 104-Key Keyboard")}>
        <header class="zx-keypicker-head">
          <div>
            <h2 class="zx-modal-title">{tr("手动点选按键", "Click Keys on Keyboard")}</h2>
            <p class="zx-caption">
              {tr(
                "需要什么键就点亮什么键（例如点 ⌘ + H、⌃ + ⇧ + 1），不受系统快捷键拦截影响。",
                "Click any single key or combination (e.g. ⌘ + H, ⌃ + ⇧ + 1) without OS hotkey interception.",
              )}
            </p>
          </div>
          <button type="button" class="zx-icon-btn" aria-label={tr("关闭手动选键", "Close key picker")} onClick={props.onCancel}>
            ✕
          </button>
        </header>
        <div class="zx-keypicker-selection" data-selection>
          <span>{tr("当前已选", "Selected")}</span>{" "}
          {selected.length === 0 ? (
            <span class="zx-muted">{tr("请在下方键盘点选至少 1 个按键", "Click at least 1 key on the keyboard below")}</span>
          ) : (
            <>
              {shown.map((t) => (
                <kbd class="zx-keycap" key={t}>
                  {key_token_label(t)}
                </kbd>
              ))}
              {selected.length > 8 && (
                <kbd class="zx-keycap zx-keycap-more">{tf("另 {more} 键（共 {n} 键）", "{more} more ({n} keys)", { more: selected.length - 7, n: selected.length })}</kbd>
              )}
            </>
          )}
          <Button small onClick={() => setSelected(all ? [] : order_selection(keyboard_layout_104.map((k) => k.token)))}>
            {all ? tr("取消全选", "Deselect All") : tr("全选 104 键", "Select All 104")}
          </Button>
          <Button small onClick={() => setSelected([])}>
            {tr("清空", "Clear")}
          </Button>
        </div>
        <div class="zx-keypicker-lamps">
          <span class={has("num_lock") ? "is-on" : ""}>NUM</span>
          <span class={has("caps_lock") ? "is-on" : ""}>CAPS</span>
          <span class={has("scroll_lock") || selected.length > 0 ? "is-on" : ""}>ACT</span>
        </div>
        <div class="zx-keyboard" style={{ display: "grid", gridTemplateColumns: "repeat(92, 1fr)", gridAutoRows: "2.2em", gap: "2px" }}>
          {keyboard_layout_104.map((k) => (
            <button
              type="button"
              key={k.token}
              class={`zx-kb-key${k.modifier ? " is-modifier" : ""}${k.accent ? " is-accent" : ""}${k.homing ? " is-homing" : ""}${has(k.token) ? " is-on" : ""}`}
              aria-pressed={has(k.token)}
              aria-label={key_token_label(k.token)}
              data-key={k.token}
              style={{ gridColumn: `${k.col} / span ${k.span}`, gridRow: k.rowSpan ? `${k.row} / span 2` : `${k.row}` }}
              onClick={() => toggle(k.token)}
            >
              {k.upper && <small>{k.upper}</small>}
              {k.label}
            </button>
          ))}
        </div>
        <footer class="zx-modal-actions">
          <p class="zx-caption">
            {tr("修饰键（Ctrl / Alt / Shift / Win / ⌘）在触发时会自动优先按下、最后松开", "Modifiers (Ctrl / Alt / Shift / Win / ⌘) are automatically pressed first and released last")}
          </p>
          <Button onClick={props.onCancel}>{tr("取消", "Cancel")}</Button>
          <Button variant="primary" disabled={selected.length === 0} onClick={() => props.onApply(selected)} data-picker-apply>
            {selected.length === 0 ? tr("确定", "Apply") : tf("确定（已选 {n} 键）", "Apply ({n})", { n: selected.length })}
          </Button>
        </footer>
      </div>
    </div>
  );
}
