// The pick dialog: answers the editor frame's request for an application or a file. Only items chosen here
// join the allow list the phone may open; the phone learns their id and name, never their path.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { on_drag_drop } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import type { PhoneApp, PhoneStatus } from "../bridge/types";
import { first_dropped_path } from "../actions/ActionEditor";
import { Button, TextInput } from "../components/buttons";
import { Modal } from "../components/dialogs";
import { tr } from "../i18n/language";
import type { PhoneCall } from "./phone_calls";
import { allowed_items, installed_items, phone_apps, with_app, type InstalledApp, type PickWhat } from "./phone_rules";

export function PickDialog(props: {
  status: PhoneStatus;
  what: PickWhat;
  installed: InstalledApp[];
  loading: boolean;
  call: PhoneCall;
  onStatus: (status: PhoneStatus) => void;
  onAnswer: (app: PhoneApp | null) => void;
}) {
  const [search, setSearch] = useState("");
  const [hover, setHover] = useState(false);
  const isApp = props.what === "app";

  const add = async (name: string, path: string) => {
    const app = await props.call(() => commands.phone_remote_add_app(name, path));
    if (!app || typeof app.id !== "string") return;
    props.onStatus(with_app(props.status, app));
    props.onAnswer(app);
  };

  // Files dragged over the window light the drop zone; the first dropped path is added. The subscription
  // lives as long as the dialog, so a drop while it is closed changes nothing. It starts as the dialog is
  // drawn, not after the next paint, so a drag that arrives with the dialog's first frame is seen.
  const addRef = useRef(add);
  addRef.current = add;
  useLayoutEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void on_drag_drop((event) => {
      if (event.type === "hover") setHover(true);
      else if (event.type === "leave") setHover(false);
      else {
        setHover(false);
        const path = first_dropped_path(event.paths);
        if (path) void addRef.current("", path);
      }
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const browse = async (kind: "app" | "file" | "folder") => {
    const path = await props.call(() => commands.pick_path_dialog(kind));
    if (typeof path === "string" && path.trim() !== "") await add("", path);
  };

  const remove = async (app: PhoneApp) => {
    const done = await props.call(async () => {
      await commands.phone_remote_remove_app(app.id);
      return true;
    });
    if (done) props.onStatus({ ...props.status, apps: phone_apps(props.status).filter((a) => a.id !== app.id) });
  };

  const apps = phone_apps(props.status);
  const allowed = allowed_items(apps, props.what, search);
  const installed = installed_items(props.installed, apps, search);
  const showSearch = isApp || allowed_items(apps, props.what, "").length > 0;
  const title = isApp ? tr("选择允许手机打开的程序", "Choose an Allowed Application") : tr("选择允许手机打开的文件或文件夹", "Choose an Allowed File or Folder");

  return (
    <Modal title={title} onCancel={() => props.onAnswer(null)}>
      <div class="zx-phone-pick" data-phone-pick={props.what}>
        <div class={`zx-drop-zone${hover ? " is-hover" : ""}`} data-phone-drop>
          <strong>{tr("把程序、快捷方式、文件或文件夹拖到这里，或从电脑中选择", "Drag an app, shortcut, file, or folder here, or browse this computer")}</strong>
          <span class="zx-muted">
            {tr("只有在这里选过的项目才允许被手机触发打开，真实路径不会下发给手机。", "Only items selected here can be opened from a phone; local paths are never sent over LAN.")}
          </span>
          <div class="zx-row">
            {isApp ? (
              <Button small onClick={() => void browse("app")}>
                {tr("从电脑里选…", "Browse…")}
              </Button>
            ) : (
              <>
                <Button small onClick={() => void browse("file")}>
                  {tr("选文件…", "Pick File…")}
                </Button>
                <Button small onClick={() => void browse("folder")}>
                  {tr("选文件夹…", "Pick Folder…")}
                </Button>
              </>
            )}
          </div>
        </div>
        {showSearch && (
          <TextInput
            value={search}
            placeholder={tr("搜索程序或已授权项目…", "Search installed apps or allowed items…")}
            aria-label={tr("搜索程序或已授权项目…", "Search installed apps or allowed items…")}
            onInput={(e) => setSearch((e.currentTarget as HTMLInputElement).value)}
          />
        )}
        {allowed.length > 0 && (
          <section>
            <h4>{tr("已授权可打开项", "Previously Allowed Items")}</h4>
            <ul class="zx-app-list" data-phone-allowed>
              {allowed.map((a) => (
                <li key={a.id} class="zx-row">
                  <button type="button" class="zx-app-item" onClick={() => props.onAnswer(a)}>
                    <span>{a.name}</span>
                    <span class="zx-muted zx-mono">{a.path}</span>
                  </button>
                  <Button small variant="quiet" onClick={() => void remove(a)}>
                    {tr("移除", "Remove")}
                  </Button>
                </li>
              ))}
            </ul>
          </section>
        )}
        {isApp && (
          <section>
            <h4>{tr("本机已安装的程序", "Installed Applications")}</h4>
            {props.loading ? (
              <p class="zx-muted">{tr("正在扫描本机已安装的程序…", "Scanning installed applications…")}</p>
            ) : installed.length === 0 ? (
              <p class="zx-muted">
                {tr("没有匹配的程序，可点击上方「从电脑里选…」直接指定。", 'No matching apps found — use "Browse…" above to pick directly.')}
              </p>
            ) : (
              <ul class="zx-app-list" data-phone-installed>
                {installed.map((a) => (
                  <li key={a.path}>
                    <button type="button" class="zx-app-item" onClick={() => void add(a.name, a.path)}>
                      <span>{a.name}</span>
                      <span class="zx-muted zx-mono">{a.path}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </section>
        )}
        <div class="zx-modal-actions">
          <Button onClick={() => props.onAnswer(null)}>{tr("取消", "Cancel")}</Button>
        </div>
      </div>
    </Modal>
  );
}
