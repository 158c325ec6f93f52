// The key picker and the list picker the action panel opens.
import { useState } from "preact/hooks";
import type { AppIcons, IconClient } from "../renderer/app_icons";
import { cachedLaunchables, firstLetter, useAppIcon, type LaunchItem } from "../renderer/launcher";
import { useRendererServices } from "../renderer/services";
import type { Translate } from "./messages";
import { KEY_GROUPS_OF_PICKER, modifierLabel, PICKER_MODIFIERS, pickerPreview, pickerResult, WIDE_KEYS } from "./library";

export interface KeyPickerProps {
  os: string;
  t: Translate;
  onConfirm: (keys: string[], label: string) => void;
  onClose: () => void;
  toast: (text: string) => void;
}

export function KeyPicker({ os, t, onConfirm, onClose, toast }: KeyPickerProps) {
  const [mods, setMods] = useState<string[]>([]);
  const [main, setMain] = useState("");
  const [mac, setMac] = useState(os === "macos");
  const preview = pickerPreview(mods, main, mac);
  const ok = () => {
    const result = pickerResult(mods, main, mac);
    if (!result) {
      toast(t("keyPicker.needKey"));
      return;
    }
    onConfirm(result.keys, result.label);
    onClose();
  };
  return (
    <div class="sheet-layer">
      <div class="sheet-mask" onClick={onClose} />
      <div class="sheet key-picker" role="dialog">
        <div class="sheet-title">{t("keyPicker.title")}</div>
        <div class="kp-os">
          <button type="button" class={!mac ? "on" : ""} onClick={() => setMac(false)}>Windows</button>
          <button type="button" class={mac ? "on" : ""} onClick={() => setMac(true)}>Mac</button>
        </div>
        <div class="kp-preview">{preview || t("keyPicker.hint")}</div>
        <div class="kp-mods">
          {PICKER_MODIFIERS.map((m) => (
            <button
              type="button"
              key={m}
              data-key={m}
              class={mods.includes(m) ? "on" : ""}
              onClick={() => setMods(mods.includes(m) ? mods.filter((x) => x !== m) : [...mods, m])}
            >
              {modifierLabel(m, mac)}
            </button>
          ))}
        </div>
        {KEY_GROUPS_OF_PICKER.map((group) => (
          <div class="kp-group" key={group.key}>
            <div class="kp-group-title">{t(group.key)}</div>
            {group.keys.map(([k, label]) => (
              <button
                type="button"
                key={k}
                data-key={k}
                class={`${main === k ? "on" : ""}${WIDE_KEYS.includes(k) ? " wide" : ""}`}
                onClick={() => setMain(main === k ? "" : k)}
              >
                {label}
              </button>
            ))}
          </div>
        ))}
        <div class="sheet-actions">
          <button type="button" class="sheet-btn role-ghost" onClick={() => { setMods([]); setMain(""); }}>
            {t("keyPicker.clear")}
          </button>
          <button type="button" class="sheet-btn role-primary kp-ok" onClick={ok}>
            {t("common.confirm")}
          </button>
        </div>
      </div>
    </div>
  );
}

export interface ListPickerProps {
  title?: string;
  hint?: string;
  /** What to choose from; without items, the launchable items the server listed last. */
  items?: { id: string; name: string }[];
  t: Translate;
  onConfirm: (id: string, name: string) => void;
  onClose: () => void;
}

function RowFace({ item, icons, client }: { item: LaunchItem; icons: AppIcons | null; client: IconClient | null }) {
  return icons ? <IconFace item={item} icons={icons} client={client} /> : <span class="lp-letter">{firstLetter(item.name)}</span>;
}

function IconFace({ item, icons, client }: { item: LaunchItem; icons: AppIcons; client: IconClient | null }) {
  const url = useAppIcon(icons, client, item);
  return url ? <img class="lp-icon" src={url} alt="" /> : <span class="lp-letter">{firstLetter(item.name)}</span>;
}

export function ListPicker({ title, hint, items, t, onConfirm, onClose }: ListPickerProps) {
  const services = useRendererServices();
  const given = items !== undefined && items.length > 0;
  const [cached] = useState(() => (given ? [] : cachedLaunchables(services.storage)));
  const rows = given ? items : cached;
  return (
    <div class="sheet-layer">
      <div class="sheet-mask" onClick={onClose} />
      <div class="sheet list-picker" role="dialog">
        <div class="sheet-title">{title ?? t("picker.title")}</div>
        {hint && <div class="sheet-message">{hint}</div>}
        <div class="sheet-list">
          {rows.map((item) => (
            <button
              type="button"
              class="sheet-row"
              key={item.id}
              data-id={item.id}
              onClick={() => {
                onConfirm(item.id, item.name);
                onClose();
              }}
            >
              <RowFace item={item} icons={given ? null : services.icons} client={services.client} />
              <span>{item.name}</span>
            </button>
          ))}
        </div>
        <div class="sheet-actions">
          <button type="button" class="sheet-btn role-cancel" onClick={onClose}>
            {t("common.cancel")}
          </button>
        </div>
      </div>
    </div>
  );
}
