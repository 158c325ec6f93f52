// Lists the menu-bar commands of a running application and returns the chosen title path.
import { useEffect, useRef, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import { use_modal } from "../components/modal";
import { Button, Select, TextInput } from "../components/buttons";
import { Switch } from "../components/switch";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { filter_menu, type MenuEntry, menu_choice_valid, read_menu_entries, same_path, split_menu_path } from "./menu_rules";

interface RunningApp {
  app_id: string;
  name: string;
}

export function MenuCommandPicker(props: { application?: string; path?: string[]; onClose: () => void; onConfirm: (r: { application: string; path: string[] }) => void }) {
  const [apps, setApps] = useState<RunningApp[]>([]);
  const [selected, setSelected] = useState(props.application ?? "");
  const [onlyInFront, setOnlyInFront] = useState(true);
  const [entries, setEntries] = useState<MenuEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState("");
  const [search, setSearch] = useState("");
  const initialPath = Array.isArray(props.path) ? props.path.filter((p) => typeof p === "string") : [];
  const [path, setPath] = useState<string[]>(initialPath);
  const [chosenFor, setChosenFor] = useState(props.application ?? "");
  const [manual, setManual] = useState(initialPath.join(" / "));
  const request = useRef(0);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  const root = useRef<HTMLDivElement>(null);
  use_modal(root, { onCancel: props.onClose });

  const loadMenus = async (id: string) => {
    const serial = ++request.current;
    if (!id) {
      setEntries([]);
      return;
    }
    setLoading(true);
    setError("");
    try {
      const list = read_menu_entries(await commands.list_app_menus(id));
      if (!alive.current || serial !== request.current) return;
      setEntries(list);
      if (list.length === 0) {
        setError(tr("未读取到该应用的菜单命令，请确认该应用已打开窗口，且已开启辅助功能权限。", "No menu items found — ensure the app has an open window and Accessibility permission is granted."));
      }
    } catch (e) {
      if (!alive.current || serial !== request.current) return;
      setEntries([]);
      setError(translate_message((e as Error).message));
    } finally {
      if (alive.current && serial === request.current) setLoading(false);
    }
  };

  const open = async (current: string) => {
    let list: RunningApp[] = [];
    try {
      const raw = await commands.list_running_apps();
      list = raw.filter((a) => a && typeof a.app_id === "string" && typeof a.name === "string");
    } catch (e) {
      if (alive.current) setError(translate_message((e as Error).message));
    }
    if (!alive.current) return;
    setApps(list);
    const next = list.some((a) => a.app_id === current) ? current : (list[0]?.app_id ?? "");
    if (next !== current) {
      setSelected(next);
      setPath([]);
      setManual("");
      setChosenFor(next);
    }
    void loadMenus(next);
  };
  useEffect(() => void open(selected), []);

  const valid = menu_choice_valid({ loading, path, onlyInFront, selected, chosenFor });
  const confirm = (p: string[], ignoreLoading = false) => {
    if (!menu_choice_valid({ loading, path: p, onlyInFront, selected, chosenFor: selected }, ignoreLoading)) return;
    props.onConfirm({ application: onlyInFront ? selected : "", path: p });
  };
  const shown = filter_menu(entries, search);
  return (
    <div class="zx-modal-backdrop" onMouseDown={(e) => e.target === e.currentTarget && props.onClose()}>
      <div ref={root} class="zx-modal zx-menu-picker" role="dialog" aria-modal="true" aria-label={tr("选择菜单命令", "Pick Menu Command")}>
        <header class="zx-keypicker-head">
          <h2 class="zx-modal-title">{tr("选择菜单命令", "Pick Menu Command")}</h2>
          <Button small onClick={props.onClose}>
            {tr("关闭", "Close")}
          </Button>
        </header>
        <label class="zx-field">
          <span>{tr("目标运行中的应用", "Running Application")}</span>
          <div class="zx-field-row">
            <Select
              value={selected}
              data-field="menu-app"
              onChange={(e) => {
                const id = (e.currentTarget as HTMLSelectElement).value;
                setSelected(id);
                setPath([]);
                setManual("");
                setEntries([]);
                setError("");
                void loadMenus(id);
              }}
            >
              {apps.length === 0 && !selected && <option value="">{tr("未检测到运行中的应用", "No running apps detected")}</option>}
              {apps.map((a) => (
                <option value={a.app_id} key={a.app_id}>
                  {a.name}
                </option>
              ))}
              {selected && !apps.some((a) => a.app_id === selected) && <option value={selected}>{selected}</option>}
            </Select>
            <Button small disabled={loading} onClick={() => void open(selected)}>
              {loading ? tr("读取中…", "Loading…") : tr("刷新菜单", "Refresh Menus")}
            </Button>
          </div>
        </label>
        <label class="zx-field zx-field-row">
          <Switch checked={onlyInFront} onChange={setOnlyInFront} label={tr("仅在此应用在前台时执行（推荐，防止误触其他软件菜单）", "Run only when this app is in the foreground (recommended)")} />
          <span>{tr("仅在此应用在前台时执行（推荐，防止误触其他软件菜单）", "Run only when this app is in the foreground (recommended)")}</span>
        </label>
        <TextInput
          class="zx-menu-search"
          value={search}
          data-field="menu-search"
          placeholder={tr("搜索菜单命令（如：隐藏侧边栏、新建、导出、全屏…）", "Search menu commands (e.g. Sidebar, New, Export, Full Screen…)")}
          onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
        />
        {error && (
          <p class="zx-form-error" role="alert">
            {error}
          </p>
        )}
        <ul class="zx-menu-list" aria-label={tr("可用菜单命令", "Available menu commands")}>
          {loading ? (
            <li class="zx-muted">{tr("正在读取应用菜单栏…", "Reading app menu bar…")}</li>
          ) : entries.length === 0 ? (
            <li class="zx-muted">{tr("请选择一个正在运行的应用并点「刷新菜单」。", "Select a running app and click Refresh Menus.")}</li>
          ) : shown.length === 0 ? (
            <li class="zx-muted">{tr("没有匹配的菜单命令。", "No matching menu commands.")}</li>
          ) : (
            shown.map((e) => (
              <li key={e.path.join("\u0000")}>
                <button
                  type="button"
                  class={`zx-menu-item${same_path(e.path, path) ? " is-on" : ""}`}
                  onClick={() => {
                    setPath(e.path);
                    setChosenFor(selected);
                    setManual(e.path.join(" / "));
                  }}
                  onDblClick={() => {
                    setPath(e.path);
                    setChosenFor(selected);
                    confirm(e.path, true);
                  }}
                >
                  <span>{e.display}</span>
                  {e.shortcut && <kbd>{e.shortcut}</kbd>}
                </button>
              </li>
            ))
          )}
        </ul>
        <label class="zx-field">
          <span>{tr("高级：手动输入菜单路径（可选）", "Advanced: Enter menu path manually (optional)")}</span>
          <TextInput
            value={manual}
            data-field="menu-path"
            placeholder={tr("用 / 分隔，例如：显示 / 隐藏侧边栏", "Separate with /, e.g. View / Hide Sidebar")}
            onInput={(e) => {
              const text = (e.currentTarget as HTMLInputElement).value;
              setManual(text);
              setPath(split_menu_path(text));
              setChosenFor(selected);
            }}
          />
        </label>
        <footer class="zx-modal-actions">
          <span class="zx-caption" data-menu-footer>
            {valid ? tf("已选：{path}", "Selected: {path}", { path: path.join(" → ") }) : tr("双击任意菜单项可直接保存", "Double-click any menu item to save")}
          </span>
          <Button onClick={props.onClose}>{tr("取消", "Cancel")}</Button>
          <Button variant="primary" disabled={!valid} onClick={() => confirm(path)}>
            {tr("保存菜单命令", "Save Menu Command")}
          </Button>
        </footer>
      </div>
    </div>
  );
}
