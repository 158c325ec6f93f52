// The shell's permission operation: opens a permission pane (or resets a stale entry first) and says what
// happened. Shared by the setup guide and the settings page.
import * as commands from "../bridge/commands";
import { tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";

export type PermissionKind = "accessibility" | "input_monitoring" | "reset_accessibility" | "reset_input_monitoring" | "reveal_app" | "bluetooth";

export function permission_message(kind: PermissionKind): string | null {
  switch (kind) {
    case "reset_accessibility":
      return tr(
        "已清除旧版辅助功能记录并打开系统设置，请重新勾选 Zentravox 开关即可生效",
        "Cleared stale Accessibility entry and opened System Settings — re-enable Zentravox to activate",
      );
    case "reset_input_monitoring":
      return tr(
        "已清除旧版输入监控记录并打开系统设置，请重新勾选 Zentravox 开关（若系统提示重启请允许）",
        "Cleared stale Input Monitoring entry and opened System Settings — re-enable Zentravox (allow restart if prompted)",
      );
    case "reveal_app":
      return tr(
        "已在访达中定位当前运行的 Zentravox，可直接拖入系统设置权限列表",
        "Revealed Zentravox in Finder — you can drag it directly into System Settings",
      );
    default:
      return null;
  }
}

export async function open_permission(kind: PermissionKind, notify: (text: string, isError?: boolean) => void): Promise<void> {
  try {
    await commands.open_permission_settings(kind);
    const message = permission_message(kind);
    if (message) notify(message);
  } catch (error) {
    notify(translate_message(error instanceof Error ? error.message : String(error)), true);
  }
}
