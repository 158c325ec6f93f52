// The editor's side panel: what a selected key does, its text, colour and display, deleting it, and the
// library of keys and areas to add.
import { useRef } from "preact/hooks";
import { BLOCK_TEMPLATES } from "../panels/builtins";
import type { PanelKey } from "../panels/records";
import { CONTROL_ICONS, iconOfKey } from "../renderer/faces";
import { Icon } from "../renderer/Icon";
import type { PanelMode } from "./editor_state";
import { entryIcon, entryMatches, entryShowsLabel, type LibraryCategory, type LibraryEntry } from "./library";
import type { Translate } from "./messages";

export const PANEL_TAP_GUARD_MS = 450;

export interface ActionPanelProps {
  mode: Exclude<PanelMode, null>;
  title: string;
  current: PanelKey | null;
  library: LibraryCategory[];
  embed: boolean;
  t: Translate;
  onPick: (entry: LibraryEntry) => void;
  onPickBlock: (tplKey: string) => void;
  onRename: () => void;
  onTone: (tone: "default" | "primary" | "danger") => void;
  onDisplay: (display: "auto" | "both" | "icon" | "text") => void;
  onRemove: () => void;
  onDone: () => void;
}

function templateIcon(tpl: { type: string }): string | null {
  return Object.hasOwn(CONTROL_ICONS, tpl.type) ? CONTROL_ICONS[tpl.type] : null;
}

export function ActionPanel(props: ActionPanelProps) {
  const { mode, title, current, library, embed, t } = props;
  const shown = useRef(Date.now());
  const guard = (fn: () => void) => () => {
    if (Date.now() - shown.current < PANEL_TAP_GUARD_MS) return;
    fn();
  };
  const hasIcon = current ? iconOfKey(current) !== null : false;
  const tone = current?.primary ? "primary" : current?.danger ? "danger" : "default";
  const display = current?.display ?? "auto";
  const sections = mode === "add" ? [{ key: "editor.catBlocks", entries: [] as LibraryEntry[] }, ...library] : library;
  return (
    <aside class={`action-panel ap-${mode}`}>
      <div class="ap-head">
        <span class="ap-title">{title}</span>
        <button type="button" class="ap-done" onClick={props.onDone}>
          {t("common.done")}
        </button>
      </div>
      {mode === "block" && (
        <div class="ap-block">
          <p class="ap-note">{t("editor.blockNote")}</p>
          <button type="button" class="ap-remove danger" onClick={guard(props.onRemove)}>
            {t("editor.removeBlock")}
          </button>
        </div>
      )}
      {mode === "replace" && (
        <div class="ap-key">
          <button type="button" class="ap-rename" onClick={guard(props.onRename)}>
            {t("editor.renameBtn")}
          </button>
          <button type="button" class="ap-remove danger" onClick={guard(props.onRemove)}>
            {t("editor.removeKey")}
          </button>
          <div class="ap-choice ap-tone">
            <span>{t("editor.color")}</span>
            {(["default", "primary", "danger"] as const).map((v) => (
              <button type="button" key={v} class={tone === v ? "on" : ""} onClick={guard(() => props.onTone(v))}>
                {t(`editor.tone${v === "default" ? "Default" : v === "primary" ? "Primary" : "Danger"}`)}
              </button>
            ))}
          </div>
          <div class="ap-choice ap-display">
            <span>{t("editor.display")}</span>
            {(hasIcon ? (["auto", "both", "icon", "text"] as const) : (["auto", "text"] as const)).map((v) => (
              <button type="button" key={v} class={display === v ? "on" : ""} onClick={guard(() => props.onDisplay(v))}>
                {t(`editor.display${v[0].toUpperCase()}${v.slice(1)}`)}
              </button>
            ))}
          </div>
        </div>
      )}
      {mode !== "block" && (
        <>
          {embed && (
            <div class="ap-chips">
              {sections.map((s) => (
                <button
                  type="button"
                  key={s.key}
                  onClick={() => document.getElementById(`ap-sec-${s.key}`)?.scrollIntoView({ block: "start" })}
                >
                  {t(s.key)}
                </button>
              ))}
            </div>
          )}
          {mode === "add" && (
            <section class="ap-section" id="ap-sec-editor.catBlocks">
              <h3>{t("editor.catBlocks")}</h3>
              {BLOCK_TEMPLATES.map((tpl) => (
                <button type="button" key={tpl.tplKey} class="ap-entry" data-tpl={tpl.tplKey} onClick={guard(() => props.onPickBlock(tpl.tplKey))}>
                  {templateIcon(tpl) && <Icon name={templateIcon(tpl)!} size={18} />}
                  <span class="ap-label">{t(tpl.labelKey)}</span>
                </button>
              ))}
            </section>
          )}
          {library.map((category) => (
            <section class="ap-section" id={`ap-sec-${category.key}`} key={category.key}>
              <h3>{t(category.key)}</h3>
              {category.entries.map((entry) => {
                const label = t(entry.labelKey);
                const icon = entryIcon(entry);
                const on = mode === "replace" && entryMatches(entry, current?.send);
                return (
                  <button
                    type="button"
                    key={entry.id}
                    data-entry={entry.id}
                    class={`ap-entry${on ? " on" : ""}`}
                    onClick={guard(() => props.onPick(entry))}
                  >
                    {icon && <Icon name={icon} size={18} />}
                    {entryShowsLabel(entry, label) && <span class="ap-label">{label}</span>}
                  </button>
                );
              })}
            </section>
          ))}
        </>
      )}
    </aside>
  );
}
