// What the window's frame does for the user beyond opening pages: re-detecting, backing up a damaged
// configuration, switching the active remote, switching the phone remote on or off, and saving what the
// add-device dialog made.
import { useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { Remote } from "../bridge/types";
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import type { AppServices } from "./app_context";
import type { PageId } from "./navigation";
import type { ProgramState } from "./program_state";

export interface ShellActions {
  redetecting: boolean;
  redetect(): Promise<void>;
  recover(): Promise<void>;
  switchRemote(id: string): void;
  openMapping(remote: Remote): Promise<void>;
  // False when that failed (the failure was shown).
  setPhoneEnabled(enabled: boolean): Promise<boolean>;
  addRemote(created: Remote): Promise<boolean>;
  updateRemote(edited: Remote): Promise<boolean>;
}

const error_text = (error: unknown) => translate_message((error as Error).message);

export function use_shell_actions(ctx: {
  services: AppServices;
  program: ProgramState;
  withGuard: (proceed: () => void) => Promise<void>;
  showPage: (page: PageId) => void;
}): ShellActions {
  const { feedback, library } = ctx.services;
  const [redetecting, setRedetecting] = useState(false);

  const redetect = async () => {
    setRedetecting(true);
    feedback.notify(tr("正在重新检测遥控器与组件状态…", "Re-detecting remotes and components…"));
    try {
      await commands.retry_connection();
      feedback.notify(
        tr(
          "已重新检测；接收器重新接管需要几秒，状态会自动更新",
          "Re-detection triggered — receiver reconnect takes a few seconds and updates automatically",
        ),
      );
    } catch (error) {
      feedback.notify(tf("重新检测失败：{err}", "Re-detect failed: {err}", { err: error_text(error) }), true);
    }
    await ctx.program.loadAll();
    setRedetecting(false);
  };

  const recover = async () => {
    try {
      const path = await commands.recover_corrupt_config();
      library.leave_corrupt_mode();
      await ctx.program.loadAll();
      feedback.notify(
        path
          ? tf(
              "已将损坏的原配置备份至 {path}，现在可重新配置或导入备份",
              "Corrupt config backed up to {path}. You can now reconfigure or import a backup.",
              { path },
            )
          : tr("已解除只读保护，可重新配置或导入备份", "Read-only lock cleared — you can now reconfigure or import a backup."),
      );
    } catch (error) {
      feedback.notify(tf("备份恢复失败：{err}", "Backup & reset failed: {err}", { err: error_text(error) }), true);
    }
  };

  const switchRemote = (id: string) =>
    void ctx.withGuard(() => void library.save({ ...library.get().library, active: id }, tr("已切换遥控器", "Switched remote")));

  const openMapping = async (target: Remote) => {
    const current = library.get().library;
    if (current.active !== target.id) {
      const ok = await library.save({ ...current, active: target.id });
      if (!ok) return;
    }
    ctx.showPage("mapping");
  };

  const setPhoneEnabled = async (enabled: boolean) => {
    try {
      ctx.program.setPhone(await commands.phone_remote_set_enabled(enabled));
      return true;
    } catch (error) {
      feedback.notify(error_text(error), true);
      return false;
    }
  };

  const addRemote = async (created: Remote) => {
    const current = library.get().library;
    const ok = await library.save(
      { ...current, remotes: [...current.remotes, created], active: created.id },
      tf("已添加遥控器「{name}」", 'Added remote "{name}"', { name: created.name }),
    );
    if (ok) ctx.showPage("mapping");
    return ok;
  };

  const updateRemote = (edited: Remote) => {
    const current = library.get().library;
    return library.save(
      { ...current, remotes: current.remotes.map((r) => (r.id === edited.id ? edited : r)) },
      tf("已更新遥控器「{name}」按键与布局", 'Updated keys and layout for "{name}"', { name: edited.name }),
    );
  };

  return { redetecting, redetect, recover, switchRemote, openMapping, setPhoneEnabled, addRemote, updateRemote };
}
