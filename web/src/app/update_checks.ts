// The update checks the window starts by itself: the automatic one after start, and the one the tray asks
// for ("update"), which opens the update dialog when a release is available.
import { useEffect } from "preact/hooks";
import { is_desktop } from "../bridge/bridge";
import * as commands from "../bridge/commands";
import { translate_message } from "../i18n/messages";
import type { UpdateFlow } from "../settings/update_flow";

export const AUTO_CHECK_DELAY_MS = 4000;

// Once per page, in the desktop program, 4 s after start when the settings allow it; failures are silent.
export function use_automatic_update_check(updates: UpdateFlow): void {
  useEffect(() => {
    if (!is_desktop()) return;
    let cancelled = false;
    const timer = setTimeout(() => {
      void commands.get_update_settings().then((s) => {
        if (cancelled || !s.auto_check) return;
        void commands.check_for_update(null).then(
          (result) => !cancelled && updates.set_check(result),
          () => {},
        );
      });
    }, AUTO_CHECK_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}

export function check_and_open(updates: UpdateFlow, notify: (text: string, isError?: boolean) => void): void {
  void commands.check_for_update(null).then(
    (result) => {
      updates.set_check(result);
      if (result.available && result.release) updates.open();
    },
    (error: Error) => notify(translate_message(error.message), true),
  );
}
