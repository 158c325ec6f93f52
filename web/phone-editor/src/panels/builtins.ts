// The four built-in panels. They are never stored whole: their controls are built for the server's operating
// system each time, and a user's rearrangement is kept as an overlay.
import type { BuiltInKey, PanelAction, PanelControl, PanelKey, PanelOrient } from "./records";
import { osShortcut } from "./actions";

export interface BuiltInPanel {
  key: BuiltInKey;
  labelKey: string;
  descKey: string;
  cap: string | null;
  layout: "fill";
  orient: PanelOrient;
  page: string;
  build: (os: string) => PanelControl[];
}

type Cell = [number, number, number, number];

const rect = ([x, y, w, h]: Cell) => ({ x, y, w, h, page: 0 });

function keyControl(id: string, item: PanelKey, cell: Cell, land?: Cell): PanelControl {
  const control: PanelControl = { id, type: "buttons", cap: null, items: [item], layout: rect(cell) };
  if (land) control.layoutLand = rect(land);
  return control;
}

function block(id: string, type: string, cap: string | null, cell: Cell, land?: Cell): PanelControl {
  const control: PanelControl = { id, type, cap, layout: rect(cell) };
  if (land) control.layoutLand = rect(land);
  return control;
}

const shortcut = (...keys: string[]): PanelAction => ({ kind: "shortcut", keys });
const common = (target: string): PanelAction => ({ kind: "common", target });

function standard(): PanelControl[] {
  return [
    block("std_pad", "touchpad", null, [0, 0, 12, 8]),
    keyControl("std_voldown", { label: "－", send: common("volume_down") }, [0, 8, 4, 2]),
    keyControl("std_mute", { labelKey: "remote.mute", send: common("mute") }, [4, 8, 4, 2]),
    keyControl("std_volup", { label: "＋", send: common("volume_up") }, [8, 8, 4, 2]),
    keyControl("std_left", { label: "←", send: shortcut("left") }, [0, 10, 2, 2]),
    keyControl("std_up", { label: "↑", send: shortcut("up") }, [2, 10, 2, 2]),
    keyControl("std_ok", { labelKey: "remote.ok", send: shortcut("enter") }, [4, 10, 4, 2]),
    keyControl("std_down", { label: "↓", send: shortcut("down") }, [8, 10, 2, 2]),
    keyControl("std_right", { label: "→", send: shortcut("right") }, [10, 10, 2, 2]),
    keyControl("std_play", { labelKey: "remote.playPause", send: shortcut("space") }, [0, 12, 3, 2]),
    keyControl("std_esc", { labelKey: "remote.back", send: shortcut("esc") }, [3, 12, 3, 2]),
    keyControl("std_bksp", { labelKey: "remote.delete", send: shortcut("backspace") }, [6, 12, 3, 2]),
    keyControl("std_apps", { labelKey: "remote.appsKey", send: { kind: "toggle_app", target: "" } }, [9, 12, 3, 2]),
    block("std_text", "sendtext", null, [0, 14, 12, 2]),
  ];
}

function air(): PanelControl[] {
  return [
    block("air_pad", "airmouse", "mouse", [0, 0, 12, 10]),
    keyControl("air_left", { labelKey: "air.leftClick", send: { kind: "mouse", target: "left" }, primary: true }, [0, 10, 6, 4]),
    keyControl("air_right", { labelKey: "air.rightClick", send: { kind: "mouse", target: "right" } }, [6, 10, 6, 4]),
    keyControl("air_voldown", { label: "－", send: common("volume_down") }, [0, 14, 4, 2]),
    keyControl("air_mute", { labelKey: "remote.mute", send: common("mute") }, [4, 14, 4, 2]),
    keyControl("air_volup", { label: "＋", send: common("volume_up") }, [8, 14, 4, 2]),
  ];
}

function ppt(os: string): PanelControl[] {
  const head = [
    keyControl("ppt_prev", { labelKey: "ppt.prev", icon: "arrowUp", send: shortcut("pageup") }, [0, 0, 12, 7]),
    keyControl("ppt_next", { labelKey: "ppt.next", icon: "arrowDown", primary: true, send: shortcut("pagedown") }, [0, 7, 12, 7]),
  ];
  const black: PanelKey = { labelKey: "ppt.black", icon: "pptBlack", send: shortcut("b") };
  const end: PanelKey = { labelKey: "ppt.end", icon: "pptEnd", send: shortcut("esc") };
  if (os === "macos") {
    return [
      ...head,
      keyControl("ppt_start", { labelKey: "ppt.startPowerPoint", icon: "pptStart", send: shortcut("cmd", "shift", "enter") }, [0, 14, 3, 2]),
      keyControl("ppt_start_keynote", { labelKey: "ppt.startKeynote", icon: "pptStart", send: shortcut("alt", "cmd", "p") }, [3, 14, 3, 2]),
      keyControl("ppt_black", black, [6, 14, 3, 2]),
      keyControl("ppt_end", end, [9, 14, 3, 2]),
    ];
  }
  return [
    ...head,
    keyControl("ppt_start", { labelKey: "ppt.start", icon: "pptStart", send: shortcut("f5") }, [0, 14, 4, 2]),
    keyControl("ppt_black", black, [4, 14, 4, 2]),
    keyControl("ppt_end", end, [8, 14, 4, 2]),
  ];
}

function vibeKeys(os: string): [string, PanelKey][] {
  const sys = (name: string): [string, PanelKey] => [name, { labelKey: `sysAct.${name}`, send: common(name) }];
  const vibe = (name: string, send: PanelAction, icon?: string): [string, PanelKey] => [
    name,
    icon ? { labelKey: `vibe.a.${name}`, icon, send } : { labelKey: `vibe.a.${name}`, send },
  ];
  const sysAs = (name: string, target: string): [string, PanelKey] => [name, { labelKey: `sysAct.${target}`, send: common(target) }];
  return [
    sys("copy"),
    sys("paste"),
    sys("cut"),
    vibe("delete", shortcut("backspace")),
    sysAs("selectAll", "select_all"),
    sys("undo"),
    vibe("redo", { kind: "shortcut", keys: osShortcut("redo", os) }, "redo"),
    sys("find"),
    vibe("up", shortcut("up")),
    vibe("down", shortcut("down")),
    sysAs("pageUp", "page_up"),
    sysAs("pageDown", "page_down"),
    vibe("tab", shortcut("tab")),
    vibe("escape", shortcut("esc")),
    vibe("space", shortcut("space")),
    vibe("newline", shortcut("shift", "enter"), "newline"),
    sysAs("switchApp", "switch_app"),
    vibe("clearScreen", { kind: "shortcut", keys: osShortcut("clearScreen", os) }, "clear"),
    sys("screenshot"),
    vibe("stop", shortcut("ctrl", "c"), "stop"),
  ];
}

function vibe(os: string): PanelControl[] {
  const keys = vibeKeys(os).map(([name, item], n) =>
    keyControl(`vibe_${name}`, item, [(n % 4) * 3, 2 * Math.floor(n / 4), 3, 2], [(n % 6) * 2, 2 * Math.floor(n / 6), 2, 2]),
  );
  return [
    ...keys,
    block("vibe_text_send", "sendtext", null, [0, 10, 12, 2], [4, 6, 3, 2]),
    keyControl("vibe_send", { labelKey: "vibe.send", icon: "send", primary: true, send: shortcut("enter") }, [0, 12, 12, 2], [7, 6, 3, 2]),
    block("vibe_voice", "voice", "voice", [0, 14, 12, 2], [10, 6, 2, 2]),
  ];
}

function panel(key: BuiltInKey, cap: string | null, orient: PanelOrient, build: (os: string) => PanelControl[]): BuiltInPanel {
  return { key, labelKey: `modes.${key}`, descKey: `modes.${key}Desc`, cap, layout: "fill", orient, page: `/pages/mode/mode?key=${key}`, build };
}

export const BUILT_IN_PANELS: readonly BuiltInPanel[] = [
  panel("standard", null, "portrait", standard),
  panel("air", "mouse", "portrait", air),
  panel("ppt", "keyboard", "portrait", ppt),
  panel("vibe", "keyboard", "auto", vibe),
];

export function builtInPanel(key: string): BuiltInPanel | undefined {
  return BUILT_IN_PANELS.find((p) => p.key === key);
}

/** Templates for new blocks and the starting controls of a new custom panel. */
export const BLOCK_TEMPLATES = [
  { tplKey: "touchpad", type: "touchpad", cap: null, labelKey: "ce.tpl.touchpad" },
  { tplKey: "airmouse", type: "airmouse", cap: "mouse", labelKey: "ce.tpl.airmouse" },
  { tplKey: "sendText", type: "sendtext", cap: null, labelKey: "ce.tpl.sendText" },
] as const;

export function newCustomComponents(): PanelControl[] {
  return [
    { id: "c0_touchpad", type: "touchpad", cap: null, layout: { x: 0, y: 0, w: 12, h: 8, page: 0 } },
    { id: "c1_sendtext", type: "sendtext", cap: null, layout: { x: 0, y: 8, w: 12, h: 2, page: 0 } },
  ];
}
