// The setup guide on start: once per page, after the library and the permissions loaded and outside the
// read-only mode of a damaged configuration. It opens at the first pending step, or, with nothing pending,
// the program is told the guide is complete.
import { useEffect, useRef } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { PermissionStatus } from "../bridge/types";
import { setup_progress } from "../setup_guide/setup_progress";
import type { LibraryView } from "../state/library_state";

export function use_guide_on_start(view: LibraryView, permissions: PermissionStatus | null, openGuide: (step: number) => void): void {
  const checked = useRef(false);
  const lib = view.library;
  useEffect(() => {
    if (checked.current || !view.committed || !permissions || view.corrupt_message !== null) return;
    checked.current = true;
    if (lib.settings?.onboarding_completed === true) return;
    const start = setup_progress(permissions, lib);
    if (start.firstPendingStep !== null) openGuide(start.firstPendingStep);
    else void commands.set_onboarding_completed(true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view.committed, permissions, view.corrupt_message, lib]);
}
