// The mapping page's backup links under its profiles: import a backup, export the active remote, export
// the active profile.
import { LinkButton } from "../components/buttons";
import { tr } from "../i18n/language";
import { export_backup, export_profile } from "../settings/backups";
import type { AppServices } from "./app_context";

export function BackupLinks(props: { services: AppServices; onImport: () => void }) {
  return (
    <div class="zx-side-links" data-backup-links>
      <LinkButton title={tr("支持导入完整备份、旧版配置文件或单方案配置", "Import full backups, legacy configs or single profiles")} onClick={props.onImport}>
        {tr("导入备份…", "Import…")}
      </LinkButton>
      <LinkButton
        title={tr("导出遥控器照片、全部方案、语音设置与每颗按键初始报文", "Export the remote's photo, all profiles, voice settings and raw key packets")}
        onClick={() => void export_backup(props.services, null)}
      >
        {tr("导出备份…", "Backup…")}
      </LinkButton>
      <LinkButton
        title={tr("只导出当前方案的按键映射与应用层（.json），可在其他遥控器或电脑上导入", "Export only this profile's mappings and app layers (.json) to import elsewhere")}
        onClick={() => void export_profile(props.services)}
      >
        {tr("导出方案…", "Profile…")}
      </LinkButton>
    </div>
  );
}
