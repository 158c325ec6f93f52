import type { ComponentChildren } from "preact";
import { useContext } from "preact/hooks";
import { Button, LinkButton } from "../components/buttons";
import { tr } from "../i18n/language";
import { use_store } from "../state/store";
import { AppServicesContext } from "./app_context";
import type { PageId } from "./navigation";

export function Workspace(props: {
  page: PageId;
  title: string;
  subtitle: string;
  corruptMessage: string | null;
  onRecover: () => void;
  hasUndo: boolean;
  onUndo: () => void;
  onImportBackup: () => void;
  onAddDevice: () => void;
  deviceReady: { ok: boolean; error?: string } | null;
  children?: ComponentChildren;
}) {
  const services = useContext(AppServicesContext)!;
  const message = use_store(services.feedback.message);
  const toast = use_store(services.feedback.toast);
  const idle =
    props.page === "mapping"
      ? tr(
          "单击照片上的按键或引线进行选择 · 双击或 Enter 快速编辑 · 方向键切换按键",
          "Click a button or callout to select · Double-click or press Enter to edit · Arrow keys switch buttons",
        )
      : "";
  return (
    <main class="zx-workspace">
      {props.corruptMessage !== null && (
        <div class="zx-banner zx-banner-alert" role="alert">
          <div>
            <strong>
              {tr(
                "现有配置文件读取失败（已阻止自动覆盖，原文件仍保留）",
                "Failed to load existing config (auto-overwrite blocked; original file preserved)",
              )}
            </strong>
            <p class="zx-caption">{props.corruptMessage}</p>
          </div>
          <Button variant="danger" onClick={props.onRecover}>
            {tr("备份原文件并重置", "Back Up & Reset")}
          </Button>
        </div>
      )}
      <header class="zx-header">
        <div>
          <h1 class="zx-title">{props.title}</h1>
          <p class="zx-subtitle">{props.subtitle}</p>
        </div>
        {props.page === "remotes" && (
          <div class="zx-header-actions">
            <Button onClick={props.onImportBackup}>{tr("导入备份…", "Import Backup…")}</Button>
            <Button variant="primary" onClick={props.onAddDevice}>
              {tr("+ 添加设备", "+ Add Device")}
            </Button>
          </div>
        )}
      </header>
      <div class="zx-page-wrap">{props.children}</div>
      <footer class={`zx-feedback${message.isError ? " zx-feedback-error" : ""}`} role="status">
        <span class="zx-feedback-text">{message.text || idle}</span>
        {props.hasUndo && <LinkButton onClick={props.onUndo}>{tr("撤销上一步", "Undo")}</LinkButton>}
      </footer>
      {toast && (
        <div
          class={`zx-toast${toast.isError ? " zx-toast-error" : ""}`}
          role={toast.isError ? "alert" : "status"}
          onClick={() => services.feedback.dismiss(toast.id)}
        >
          {toast.text}
        </div>
      )}
    </main>
  );
}
