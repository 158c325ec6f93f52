// The action editor inside the inspector: the palette of action kinds, the form of the kind being edited,
// the warning and hint lines. Finished actions go to `assign`; nothing incomplete is ever saved.
import { useEffect, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import { on_drag_drop } from "../bridge/bridge";
import type { AppLayer, Button as RemoteButton, CommonAction, RawAction } from "../bridge/types";
import { Button, Select, TextInput } from "../components/buttons";
import { Switch } from "../components/switch";
import { tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { ShortcutRecorder } from "../keys/ShortcutRecorder";
import type { Gesture } from "../mapping/button_rules";
import { is_voice_button } from "../mapping/button_rules";
import { type Choice, choose_item, hint_line, item_hint, item_id, palette_groups, warning_line } from "./palette";
import { AppMenuForm, GridForm, MacroForm, SlotStatusForm, UiElementForm } from "./composite_forms";

export interface PendingText {
  save(): Promise<boolean>;
  discard(): void;
}

export interface ActionEditorProps {
  button: RemoteButton;
  layer: AppLayer | null;
  gesture: Gesture;
  current: RawAction;
  effective: RemoteButton;
  buttons: RemoteButton[];
  common: CommonAction[];
  shortcuts: string[];
  assign: (action: RawAction) => Promise<boolean>;
  openSlots: (kind: "nine_key" | "mouse_move") => void;
  onPendingText?: (pending: PendingText | null) => void;
}

const text_of = (v: unknown) => (typeof v === "string" ? v : "");

// The palette alone, so the choosing rules are reachable without the forms.
export function ActionPalette(props: { gesture: Gesture; common: CommonAction[]; editing: string; onChoose: (id: string) => void }) {
  return (
    <div class="zx-palette" data-palette>
      {palette_groups(props.gesture, props.common).map((g) => (
        <section class="zx-palette-group" key={g.title}>
          <h3 class="zx-palette-title">{g.title}</h3>
          <div class="zx-palette-items">
            {g.items.map((item) => (
              <button
                type="button"
                key={item.id}
                class={`zx-chip${props.editing === item.id ? " is-on" : ""}`}
                data-item={item.id}
                title={item_hint(item.id)}
                aria-pressed={props.editing === item.id}
                onClick={() => props.onChoose(item.id)}
              >
                {item.title}
              </button>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}

export function ActionEditor(props: ActionEditorProps) {
  const [chosen, setChosen] = useState<string | null>(null);
  const voice = is_voice_button(props.button);
  const current = props.current;
  const editing = chosen ?? item_id(current);
  // A new current action (every assignment makes one) clears the choice, so the forms follow it again.
  const currentKey = JSON.stringify(current);
  const seen = useRef(currentKey);
  if (seen.current !== currentKey) {
    seen.current = currentKey;
    if (chosen !== null) setChosen(null);
  }

  const assign = async (action: RawAction) => {
    setChosen(null);
    return props.assign(action);
  };

  const choose = (id: string) => {
    const choice: Choice = choose_item(id, current);
    if (choice.type === "assign") void assign(choice.action);
    else if (choice.type === "slots") props.openSlots(choice.kind);
    else setChosen(choice.kind);
  };

  const warning = warning_line(chosen, current);
  const hint = hint_line({ voice, editing, effective: props.effective, common: props.common });
  return (
    <div class="zx-action-editor">
      {/* the form and its lines sit above the long palette so they stay in view once an item is chosen */}
      {!voice && (
        <div class="zx-inline-editor" data-form={editing}>
          <Form {...props} key={editing === "shortcut" ? "shortcut" : `${editing}|${currentKey}`} editing={editing} assign={assign} />
        </div>
      )}
      {warning && (
        <p class="zx-inspector-warning" role="alert">
          {warning}
        </p>
      )}
      {hint && <p class="zx-inspector-hint">{hint}</p>}
      {!voice && <ActionPalette gesture={props.gesture} common={props.common} editing={editing} onChoose={choose} />}
    </div>
  );
}

function Form(props: ActionEditorProps & { editing: string }) {
  const { editing, current } = props;
  switch (editing) {
    case "shortcut":
      return (
        <ShortcutRecorder
          compact
          label={tr("录制按键或组合键", "Record key or shortcut")}
          keys={current.kind === "shortcut" && Array.isArray(current.keys) ? current.keys : []}
          onRecorded={(keys) => void props.assign({ kind: "shortcut", keys })}
        />
      );
    case "text":
      return <TextForm {...props} />;
    case "hold":
    case "latch": {
      const key = current.kind === "hold" && Array.isArray(current.keys) && typeof current.keys[0] === "string" ? current.keys[0] : "shift";
      return (
        <label class="zx-field">
          <span>{editing === "latch" ? tr("选择要保持的修饰键", "Choose modifier key to latch") : tr("选择要按住的修饰键", "Choose modifier key to hold")}</span>
          <Select value={key} data-field="hold-key" onChange={(e) => void props.assign({ kind: "hold", target: editing, keys: [(e.currentTarget as HTMLSelectElement).value] })}>
            <option value="cmd">⌘ Command</option>
            <option value="ctrl">⌃ Control</option>
            <option value="alt">⌥ Option</option>
            <option value="shift">⇧ Shift</option>
          </Select>
        </label>
      );
    }
    case "toggle_app":
    case "file":
      return <PathForm {...props} kind={editing} />;
    case "mac_shortcut":
      return <MacShortcutForm {...props} />;
    case "nine_key":
    case "mouse_move":
      return current.kind === editing ? <SlotStatusForm kind={editing} button={props.button} buttons={props.buttons} current={current} onOpen={() => props.openSlots(editing)} /> : null;
    case "grid":
      return <GridForm current={current} button={props.button} common={props.common} shortcuts={props.shortcuts} assign={props.assign} />;
    case "macro":
      return <MacroForm current={current} button={props.button} common={props.common} shortcuts={props.shortcuts} assign={props.assign} />;
    case "ui_element":
      return <UiElementForm current={current} layer={props.layer} assign={props.assign} />;
    case "app_menu":
      return <AppMenuForm current={current} layer={props.layer} assign={props.assign} />;
    default:
      return null;
  }
}

function TextForm(props: ActionEditorProps & { editing: string }) {
  const fromCurrent = props.current.kind === "text";
  const initialText = fromCurrent ? text_of(props.current.text) : "";
  const initialEnter = fromCurrent ? props.current.enter === true : false;
  const [text, setText] = useState(initialText);
  const [enter, setEnter] = useState(initialEnter);
  const dirty = text !== initialText || enter !== initialEnter;
  const save = () => props.assign({ kind: "text", text, enter });
  const saveRef = useRef(save);
  saveRef.current = save;
  const register = props.onPendingText;
  useEffect(() => {
    if (!register) return;
    if (dirty && text !== "") {
      register({
        save: () => saveRef.current(),
        discard: () => {
          setText(initialText);
          setEnter(initialEnter);
        },
      });
    } else register(null);
  }, [dirty, text !== "", register]);
  useEffect(() => () => register?.(null), [register]);
  return (
    <div class="zx-text-form">
      <textarea
        class="zx-input zx-textarea"
        data-field="text"
        value={text}
        placeholder={tr("输入按下此键时自动粘贴的文本（支持中文与多行）", "Text to paste automatically when pressed (supports Unicode and multiple lines)")}
        onInput={(e) => setText((e.currentTarget as HTMLTextAreaElement).value)}
      />
      <label class="zx-field zx-field-row">
        <Switch checked={enter} onChange={setEnter} label={tr("输入后自动按回车发送", "Press Enter after pasting")} />
        <span>{tr("输入后自动按回车发送", "Press Enter after pasting")}</span>
      </label>
      <Button
        small
        variant="primary"
        disabled={text === ""}
        title={tr("保存后按键就把这段文字粘贴到当前光标处。", "Pastes this text at the active cursor position when pressed.")}
        onClick={() => void save()}
      >
        {tr("保存文本", "Save Text")}
      </Button>
    </div>
  );
}

function MacShortcutForm(props: ActionEditorProps) {
  const [name, setName] = useState(props.current.kind === "mac_shortcut" ? text_of(props.current.target) : "");
  const list = "zx-mac-shortcuts";
  return (
    <div class="zx-mac-shortcut-form">
      <label class="zx-field">
        <span>{tr("选择或输入快捷指令名称", "Pick or enter Apple Shortcut name")}</span>
        <TextInput list={list} value={name} data-field="mac-shortcut" placeholder={tr("例如：专注模式", "e.g. Focus Mode")} onInput={(e) => setName((e.currentTarget as HTMLInputElement).value)} />
        <datalist id={list}>
          {props.shortcuts.map((n) => (
            <option value={n} key={n} />
          ))}
        </datalist>
      </label>
      <Button
        small
        variant="primary"
        disabled={name.trim() === ""}
        title={tr("保存后按键就运行这个快捷指令。", "Runs this Apple Shortcut when pressed.")}
        onClick={() => void props.assign({ kind: "mac_shortcut", target: name.trim() })}
      >
        {tr("保存快捷指令", "Save Shortcut")}
      </Button>
    </div>
  );
}

interface InstalledApp {
  name: string;
  path: string;
  source: string;
}

// The first path of a drop that is not blank, trimmed.
export function first_dropped_path(paths: unknown): string | null {
  if (!Array.isArray(paths)) return null;
  for (const p of paths) if (typeof p === "string" && p.trim() !== "") return p.trim();
  return null;
}

export function filter_apps(apps: InstalledApp[], query: string): InstalledApp[] {
  const q = query.trim().toLowerCase();
  if (!q) return apps;
  return apps.filter((a) => `${a.name}`.toLowerCase().includes(q) || `${a.path}`.toLowerCase().includes(q));
}

function PathForm(props: ActionEditorProps & { kind: "toggle_app" | "file" }) {
  const { kind, current } = props;
  const same = current.kind === kind || (kind === "toggle_app" && current.kind === "app");
  const [path, setPath] = useState(same ? text_of(current.target) : "");
  const [openWith, setOpenWith] = useState(kind === "file" && current.kind === "file" ? text_of(current.application) : "");
  const [hover, setHover] = useState(false);
  const [error, setError] = useState("");
  const [apps, setApps] = useState<InstalledApp[]>([]);
  const [loading, setLoading] = useState(false);
  const [listOpen, setListOpen] = useState(false);
  const [query, setQuery] = useState("");
  const openWithRef = useRef(openWith);
  openWithRef.current = openWith;
  const assignRef = useRef(props.assign);
  assignRef.current = props.assign;

  const bind = (p: string) =>
    assignRef.current(kind === "file" ? { kind: "file", target: p, application: openWithRef.current.trim() } : { kind: "toggle_app", target: p });

  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void on_drag_drop((event) => {
      if (event.type === "hover") setHover(true);
      else if (event.type === "leave") setHover(false);
      else {
        setHover(false);
        const p = first_dropped_path(event.paths);
        if (p) void bind(p);
      }
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, [kind, props.button.id]);

  const loadApps = async () => {
    setLoading(true);
    setError("");
    try {
      const list = await commands.list_launchable_apps();
      setApps(list.filter((a) => a && typeof a.name === "string" && typeof a.path === "string"));
    } catch (e) {
      setError(translate_message((e as Error).message));
    } finally {
      setLoading(false);
    }
  };
  const dialog = async (dialogKind: "file" | "app", then: (p: string) => void) => {
    setError("");
    try {
      const picked = await commands.pick_path_dialog(dialogKind);
      if (picked && picked.trim()) then(picked.trim());
    } catch (e) {
      setError(translate_message((e as Error).message));
    }
  };
  const clickZone = () => {
    if (kind === "file") {
      void dialog("file", (p) => void bind(p));
      return;
    }
    const next = !listOpen;
    setListOpen(next);
    if (next && apps.length === 0) void loadApps();
  };
  const shown = filter_apps(apps, query);
  return (
    <div class="zx-path-form">
      <div
        class={`zx-drop-zone${hover ? " is-hover" : ""}`}
        role="button"
        tabIndex={0}
        data-drop-zone
        onClick={clickZone}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            clickZone();
          }
        }}
      >
        <strong>
          {hover
            ? tr("松手即可绑定此路径", "Drop to bind this path")
            : kind === "toggle_app"
              ? tr("把桌面应用图标拖到这里，或点此从列表选", "Drop an app icon here, or click to pick from list")
              : tr("把要打开的文件拖到这里，或点此浏览", "Drop a file or folder here, or click to browse")}
        </strong>
        <span class="zx-caption">
          {kind === "toggle_app"
            ? tr("支持直接拖入 .app，或从本机「应用程序」列表搜索", "Drop any .app bundle, or search installed Applications")
            : tr("支持任意文件或文件夹，拖入即自动保存", "Supports any file or folder — saves on drop")}
        </span>
      </div>
      {kind === "toggle_app" && (
        <div class="zx-inspector-actions">
          <Button small onClick={clickZone}>
            {listOpen ? tr("收起应用列表", "Hide App List") : tr("从本机应用列表选…", "Pick Installed App…")}
          </Button>
          <Button small title={tr("从磁盘浏览 .exe / .lnk / .app。", "Browse disk for .exe / .lnk / .app.")} onClick={() => void dialog("app", (p) => void bind(p))}>
            {tr("浏览磁盘…", "Browse…")}
          </Button>
        </div>
      )}
      {kind === "toggle_app" && listOpen && (
        <div class="zx-app-picker-panel">
          <div class="zx-field-row">
            <TextInput
              autoFocus
              value={query}
              data-field="app-search"
              placeholder={tr("搜索应用名（如 微信、QQ、WorkBuddy）…", "Search app name (e.g. Chrome, Slack)…")}
              onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
            />
            <Button small disabled={loading} onClick={() => void loadApps()}>
              {loading ? tr("读取中…", "Loading…") : tr("刷新", "Refresh")}
            </Button>
          </div>
          {loading && apps.length === 0 ? (
            <p class="zx-muted">{tr("正在扫描桌面、开始菜单与运行中应用…", "Scanning installed and running apps…")}</p>
          ) : shown.length === 0 ? (
            <p class="zx-muted">{tr("未找到匹配的应用，可直接把桌面图标拖到上方虚线框内。", "No matching apps found. You can drag an app icon onto the drop zone above.")}</p>
          ) : (
            <ul class="zx-app-list">
              {shown.map((a) => (
                <li key={a.path}>
                  <button
                    type="button"
                    class="zx-app-item"
                    title={a.path}
                    onClick={() => {
                      setListOpen(false);
                      void props.assign({ kind: "toggle_app", target: a.path });
                    }}
                  >
                    <span>{a.name}</span>
                    {a.source === "applications" && <span class="zx-tag">{tr("应用程序", "Applications")}</span>}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
      <label class="zx-field">
        <span>{kind === "toggle_app" ? tr("应用程序路径（也可直接粘贴）", "Application Path (or paste directly)") : tr("目标文件路径", "Target File Path")}</span>
        <div class="zx-field-row">
          <TextInput
            value={path}
            data-field="path"
            placeholder={kind === "toggle_app" ? "/Applications/Notes.app" : tr("选择、拖入或输入文件路径", "Pick, drop, or enter file path")}
            onInput={(e) => setPath((e.currentTarget as HTMLInputElement).value)}
          />
          {kind === "file" && (
            <Button small title={tr("从磁盘上选择要打开的文件。", "Browse disk for a file to open.")} onClick={() => void dialog("file", (p) => void bind(p))}>
              {tr("浏览…", "Browse…")}
            </Button>
          )}
        </div>
      </label>
      {kind === "file" && (
        <div class="zx-field-row">
          <TextInput
            value={openWith}
            data-field="open-with"
            placeholder={tr("打开方式（留空使用系统默认）", "Open with (leave blank for system default)")}
            onInput={(e) => setOpenWith((e.currentTarget as HTMLInputElement).value)}
          />
          <Button small title={tr("从「应用程序」里选择要打开的 App。", "Choose an app to open this file with.")} onClick={() => void dialog("app", setOpenWith)}>
            {tr("选择 App…", "Choose App…")}
          </Button>
        </div>
      )}
      <Button
        small
        variant="primary"
        disabled={path.trim() === ""}
        title={tr("保存后按键就用上面的方式打开这个文件或 App。", "Saves this path so pressing the button opens it.")}
        onClick={() => void bind(path.trim())}
      >
        {tr("保存路径", "Save Path")}
      </Button>
      {error && (
        <p class="zx-form-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
