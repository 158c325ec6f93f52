// The WAV test of the virtual-microphone path: the chosen file goes to the program as one base64 text (a
// list of byte values would be several times the file in JSON), the page shows it as playing until the
// playing time plus 800 ms has passed on the injected clock, or until the user stops it.
import { tf, tr } from "../i18n/language";
import { translate_message } from "../i18n/messages";
import { Store } from "../state/store";

// 24 MiB: about a minute of 44.1 kHz stereo 16-bit audio with room to spare.
export const WAV_MAX_BYTES = 25_165_824;
export const WAV_SETTLE_MS = 800;

export const too_large_text = () => tr("录音文件太大，请用 60 秒以内的 WAV", "WAV file is too large — please use a recording under 60 seconds.");

export function playing_text(seconds: number): string {
  return tf("正在播放 {sec} 秒录音到虚拟麦克风，请看识别软件是否出字", "Playing {sec}s recording into the virtual microphone — watch if your dictation app outputs text", {
    sec: seconds.toFixed(1),
  });
}

// The base64 part of a data URL ("data:<type>;base64,<data>"); empty when there is none.
export function data_url_base64(url: string): string {
  const comma = url.indexOf(",");
  if (comma < 0 || !url.slice(0, comma).endsWith(";base64")) return "";
  return url.slice(comma + 1);
}

export function read_as_data_url(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(typeof reader.result === "string" ? reader.result : "");
    reader.onerror = () => reject(reader.error ?? new Error(tr("读取文件失败", "Failed to read the file")));
    reader.readAsDataURL(file);
  });
}

export interface WavTestDeps {
  start(wav: string): Promise<number>;
  stop(): Promise<void>;
  notify(text: string, isError: boolean): void;
  setTimer?(fn: () => void, ms: number): unknown;
  clearTimer?(handle: unknown): void;
  read?(file: Blob): Promise<string>;
}

export interface WavTestView {
  playing: boolean;
  busy: boolean;
}

export class WavTest {
  readonly view = new Store<WavTestView>({ playing: false, busy: false });
  private timer: unknown = null;
  private serial = 0;

  constructor(private deps: WavTestDeps) {}

  private set_timer(fn: () => void, ms: number): unknown {
    return this.deps.setTimer ? this.deps.setTimer(fn, ms) : setTimeout(fn, ms);
  }

  private clear_timer(): void {
    if (this.timer === null) return;
    if (this.deps.clearTimer) this.deps.clearTimer(this.timer);
    else clearTimeout(this.timer as ReturnType<typeof setTimeout>);
    this.timer = null;
  }

  async choose(file: Blob): Promise<void> {
    const { playing, busy } = this.view.get();
    if (playing || busy) return;
    if (file.size > WAV_MAX_BYTES) {
      this.deps.notify(too_large_text(), true);
      return;
    }
    this.view.set({ playing: false, busy: true });
    const serial = ++this.serial;
    try {
      const url = await (this.deps.read ?? read_as_data_url)(file);
      const answer = Number(await this.deps.start(data_url_base64(url)));
      if (serial !== this.serial) return;
      const seconds = Number.isFinite(answer) && answer > 0 ? answer : 0;
      this.clear_timer();
      this.view.set({ playing: true, busy: false });
      this.deps.notify(playing_text(seconds), false);
      this.timer = this.set_timer(() => {
        if (serial !== this.serial) return;
        this.timer = null;
        this.view.set({ playing: false, busy: false });
      }, Math.round(seconds * 1000) + WAV_SETTLE_MS);
    } catch (error) {
      if (serial !== this.serial) return;
      this.view.set({ playing: false, busy: false });
      this.deps.notify(translate_message(error instanceof Error ? error.message : String(error)), true);
    }
  }

  async stop(): Promise<void> {
    this.serial += 1;
    this.clear_timer();
    this.view.set({ playing: false, busy: false });
    try {
      await this.deps.stop();
    } catch (error) {
      this.deps.notify(translate_message(error instanceof Error ? error.message : String(error)), true);
    }
  }

  dispose(): void {
    this.serial += 1;
    this.clear_timer();
  }
}
