// The panel view: the panel editor in a frame (after probing that it was built in), the tips beside it and
// the backups of the panels the desktop keeps: import, export and clear.
import { useContext, useEffect, useRef, useState, type MutableRef } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { PhoneStatus } from "../bridge/types";
import { AppServicesContext } from "../app/app_context";
import { hand_command_keys } from "../app/page_shortcuts";
import { Button } from "../components/buttons";
import { Card } from "../components/card";
import { current_locale, tr, use_language } from "../i18n/language";
import { download_text } from "../settings/file_rules";
import type { ApplyStatus, PhoneCall } from "./phone_calls";
import { backup_caption, backup_file_name, EDITOR_PROBE_URL, frame_src, import_message, pending_count, stored_modes } from "./phone_rules";
import { HiddenFileInput } from "../components/file_input";

// The probe runs once per page load: the built-in assets do not change while the program runs.
let probe: Promise<boolean> | null = null;

export function probe_editor(): Promise<boolean> {
  probe ??= fetch(EDITOR_PROBE_URL, { method: "HEAD", cache: "no-store" }).then(
    (r) => r.ok,
    () => false,
  );
  return probe;
}

export function reset_editor_probe(): void {
  probe = null;
}

export function PanelView(props: {
  status: PhoneStatus;
  editing: boolean;
  frameRef: MutableRef<HTMLIFrameElement | null>;
  call: PhoneCall;
  apply: ApplyStatus;
}) {
  use_language();
  const s = props.status;
  const [present, setPresent] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    void probe_editor().then((ok) => live && setPresent(ok));
    return () => {
      live = false;
    };
  }, []);

  // The page's command keys (⌘1 to ⌘5) work while the focus is in the editor, for each document it loads.
  const releaseKeys = useRef<() => void>(() => {});
  useEffect(() => () => releaseKeys.current(), []);
  const frameLoaded = (frame: HTMLIFrameElement) => {
    releaseKeys.current();
    releaseKeys.current = frame.contentWindow ? hand_command_keys(frame.contentWindow, window) : () => {};
  };

  const src = frame_src(s, current_locale());
  let area;
  if (present === false) {
    area = (
      <p class="zx-phone-frame-note" data-phone-editor="missing">
        {tr(
          "当前构建未内置面板编辑器资源，请直接在已连上的手机端「管理配置」中编辑。",
          'Bundled panel editor assets were not found; edit layouts from "Manage Profiles" on your connected phone.',
        )}
      </p>
    );
  } else if (s.running !== true) {
    area = (
      <p class="zx-phone-frame-note" data-phone-editor="stopped">
        {tr("请先启动局域网服务后再编辑手机面板配置。", "Start the LAN service first to edit phone panel profiles.")}
      </p>
    );
  } else if (present === true) {
    // Keyed by its address: a new port, code or language loads the editor afresh.
    area = (
      <iframe
        key={src}
        ref={props.frameRef}
        class="zx-phone-frame"
        title={tr("手机遥控面板编辑器", "Phone Remote Panel Editor")}
        src={src}
        onLoad={(event) => frameLoaded(event.currentTarget)}
      />
    );
  } else {
    area = null;
  }

  return (
    <div class={`zx-phone-body${props.editing ? " zx-phone-editing" : ""}`}>
      <div class="zx-phone-main zx-phone-frame-area">{area}</div>
      {!props.editing && (
        <div class="zx-phone-side">
          <Card
            title={tr("配置存在电脑上，以电脑为准", "Profiles Live on This Computer")}
            caption={tr(
              "手机连上哪台电脑就自动同步显示这台电脑的面板；在左侧直接点进任意一套面板改完保存，连着的手机会立刻跟着变。",
              "Connecting a phone loads this computer's panels automatically. Edit and save any panel on the left and connected phones update live.",
            )}
          >
            <ul class="zx-phone-tips">
              <li>{tr("左侧是 12 × 16 的面板网格，右侧是十二组可放的动作。", "The 12 × 16 panel grid is on the left; the twelve action groups are on the right.")}</li>
              <li>{tr("拖动控件移动位置，拖右下角手柄调整大小。", "Drag a control to move it; drag its corner handle to resize it.")}</li>
              <li>
                {tr(
                  "要打开的程序和文件在电脑上选择，并记在本机的允许列表里。",
                  "Applications and files are chosen on this computer and kept in a local allow list.",
                )}
              </li>
            </ul>
          </Card>
          <BackupCard status={s} call={props.call} apply={props.apply} />
        </div>
      )}
    </div>
  );
}

function BackupCard(props: { status: PhoneStatus; call: PhoneCall; apply: ApplyStatus }) {
  const { feedback, dialogs } = useContext(AppServicesContext)!;
  const s = props.status;
  const chooser = useRef<HTMLInputElement>(null);
  const stored = stored_modes(s) !== null;
  const pending = pending_count(s) > 0;

  const importFile = async (file: File) => {
    const text = await props.call(() => file.text());
    if (text === undefined) return;
    const result = await props.call(() => commands.phone_remote_import_modes_json(text));
    if (result) feedback.notify(import_message(result));
  };

  const exportFile = async () => {
    const text = await props.call(commands.phone_remote_export_modes_json);
    if (text === undefined) return;
    download_text(text, backup_file_name(), "application/json;charset=utf-8");
    feedback.notify(tr("已导出手机面板配置文件", "Exported phone panel profiles"));
  };

  const clear = async () => {
    const ok = await dialogs.confirm({
      title: tr("清除电脑上保存的手机面板？", "Clear Saved Phone Panels?"),
      description: tr(
        "清除后电脑不再保留自定义手机面板，下次连接将回到默认基础面板。建议先另存备份。",
        "Custom phone panels saved on this computer will be removed. Export a backup first if needed.",
      ),
      confirmLabel: tr("确认清除", "Clear Panels"),
      danger: true,
    });
    if (!ok) return;
    await props.apply(commands.phone_remote_clear_modes, tr("已清除电脑上保存的手机面板配置", "Cleared saved phone panel profiles"));
  };

  return (
    <Card title={tr("面板配置备份", "Panel Profile Backups")} caption={backup_caption(s)}>
      <div class="zx-row" data-phone-backups>
        <Button small onClick={() => chooser.current?.click()}>
          {tr("导入面板文件…", "Import Panels…")}
        </Button>
        {stored && (
          <Button small onClick={() => void exportFile()}>
            {tr("另存为文件…", "Export…")}
          </Button>
        )}
        {(stored || pending) && (
          <Button small variant="danger" onClick={() => void clear()}>
            {tr("清除", "Clear")}
          </Button>
        )}
      </div>
      <HiddenFileInput
        inputRef={chooser}
        accept="application/json,.json"
        data-phone-import
        onFile={(file) => void importFile(file)}
      />
    </Card>
  );
}
