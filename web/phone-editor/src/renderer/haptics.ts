// A light, short vibration for the editing gestures. Platforms without vibration simply stay still; a
// platform that refuses is logged a few times and then left alone, so a drag does not flood the log.

export const HAPTIC_MS = 12;
export const HAPTIC_LOG_LIMIT = 3;

export interface VibratingNavigator {
  vibrate?: (pattern: number | number[]) => boolean;
}

export type Haptic = () => void;

export function makeHaptic(navOf: () => VibratingNavigator | undefined, log: (message: string) => void = (m) => console.warn(m)): Haptic {
  let logged = 0;
  const fail = (why: string) => {
    if (logged >= HAPTIC_LOG_LIMIT) return;
    logged++;
    log(`haptic feedback failed: ${why}`);
  };
  return () => {
    const nav = navOf();
    if (!nav || typeof nav.vibrate !== "function") return;
    try {
      if (nav.vibrate(HAPTIC_MS) === false) fail("refused");
    } catch (error) {
      fail(error instanceof Error ? error.message : String(error));
    }
  };
}

/** The page's own vibration, for renderers not given one. */
export const lightHaptic: Haptic = makeHaptic(() =>
  typeof navigator === "undefined" ? undefined : (navigator as VibratingNavigator),
);
