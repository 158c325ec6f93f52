// How the phone page and its views run the program's phone commands: a failure becomes an error toast and
// the shown status stays; a fresh status is handed to the page's owner, with an optional message.
import type { PhoneStatus } from "../bridge/types";
import { translate_message } from "../i18n/messages";
import type { Feedback } from "../state/feedback";

export type PhoneCall = <T>(run: () => Promise<T>) => Promise<T | undefined>;

export type ApplyStatus = (
  run: () => Promise<PhoneStatus>,
  message?: string | ((next: PhoneStatus) => string),
) => Promise<PhoneStatus | undefined>;

export function phone_call(feedback: Feedback): PhoneCall {
  return async (run) => {
    try {
      return await run();
    } catch (error) {
      feedback.notify(translate_message(error instanceof Error ? error.message : String(error)), true);
      return undefined;
    }
  };
}

export function apply_status(call: PhoneCall, feedback: Feedback, onStatus: (status: PhoneStatus) => void): ApplyStatus {
  return async (run, message) => {
    const next = await call(run);
    if (!next) return undefined;
    onStatus(next);
    if (message) feedback.notify(typeof message === "string" ? message : message(next));
    return next;
  };
}
