// The sidebar's profile section on the mapping page: new, rename, switch and delete profiles.
import type { ComponentChildren } from "preact";
import type { Remote } from "../bridge/types";
import { LinkButton, Select } from "../components/buttons";
import { tr } from "../i18n/language";

export function ProfileSection(props: {
  remote: Remote;
  activeId: string;
  onNew: () => void;
  onRename: () => void;
  onSwitch: (id: string) => void;
  onDelete: () => void;
  children?: ComponentChildren;
}) {
  const profiles = props.remote.profiles ?? [];
  const active = profiles.find((p) => p.id === props.activeId) ?? profiles[0];
  return (
    <section class="zx-side-profiles" aria-label={tr("配置方案", "Profiles")}>
      <div class="zx-side-section-title">{tr("配置方案", "Profiles")}</div>
      {profiles.length > 1 ? (
        <div class="zx-side-profile-row">
          <Select small aria-label="切换配置方案" value={active?.id ?? ""} onChange={(e) => props.onSwitch((e.currentTarget as HTMLSelectElement).value)}>
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </Select>
          <LinkButton title={tr("删除当前方案", "Delete current profile")} onClick={props.onDelete}>
            {tr("删", "Del")}
          </LinkButton>
        </div>
      ) : (
        <div class="zx-side-profile-name">{active?.name ?? ""}</div>
      )}
      <div class="zx-side-links">
        <LinkButton onClick={props.onNew}>{tr("新建…", "New…")}</LinkButton>
        <LinkButton onClick={props.onRename}>{tr("重命名", "Rename")}</LinkButton>
      </div>
      {props.children}
    </section>
  );
}
