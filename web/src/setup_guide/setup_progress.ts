// What the setup guide still needs: counted for the shell's banner and for opening the guide by itself.
import type { PermissionStatus, RemoteLibrary } from "../bridge/types";

export interface SetupProgress {
  pendingCount: number;
  firstPendingStep: number | null;
  complete: boolean;
}

export const GUIDE_STEPS = ["mac_perms", "remote", "verify", "done"] as const;
export type GuideStep = (typeof GUIDE_STEPS)[number];

export const clamp_step = (n: number) => Math.max(0, Math.min(GUIDE_STEPS.length - 1, Math.trunc(Number.isFinite(n) ? n : 0)));

function uses_remote_mic(library: RemoteLibrary): boolean {
  const remote = library.remotes.find((r) => r.id === library.active);
  return remote?.voice?.mic_source === "remote";
}

export function permissions_done(permissions: PermissionStatus, library: RemoteLibrary | null): boolean {
  const micMissing = !!library && uses_remote_mic(library) && !permissions.virtual_mic_installed;
  return permissions.accessibility_granted && permissions.input_monitoring_granted && !micMissing;
}

export function setup_progress(permissions: PermissionStatus | null, library: RemoteLibrary | null): SetupProgress {
  if (!library) return { pendingCount: 1, firstPendingStep: 0, complete: false };
  const noRemote = library.remotes.length === 0;
  if (!permissions) return { pendingCount: noRemote ? 2 : 1, firstPendingStep: 0, complete: false };
  const missing = [
    !permissions.accessibility_granted,
    !permissions.input_monitoring_granted,
    uses_remote_mic(library) && !permissions.virtual_mic_installed,
  ].filter(Boolean).length;
  const pendingCount = missing + (noRemote ? 1 : 0);
  const firstPendingStep = missing > 0 ? 0 : noRemote ? 1 : null;
  return { pendingCount, firstPendingStep, complete: firstPendingStep === null };
}
