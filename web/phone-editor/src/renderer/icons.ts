// The key icons: our own 24 × 24 line drawings, drawn with a 2.1 stroke and round ends. They are used as
// masks, so each takes the colour of the text around it.

const P = (d: string) => `<path d="${d}"/>`;
const arrow = (d: string) => P(d);

export const ICONS: Readonly<Record<string, string>> = {
  sliders: P("M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0") + '<circle cx="16" cy="6" r="2"/><circle cx="10" cy="12" r="2"/><circle cx="18" cy="18" r="2"/>',
  copy: '<rect x="8" y="8" width="12" height="12" rx="2"/>' + P("M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 1v10a1 1 0 0 0 1 1h3"),
  paste: '<rect x="5" y="5" width="14" height="16" rx="2"/>' + P("M9 3h6v4H9zM9 12h6M9 16h4"),
  cut: '<circle cx="6" cy="18" r="3"/><circle cx="18" cy="18" r="3"/>' + P("M8 16 19 4M16 16 5 4"),
  trash: P("M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6"),
  backspace: P("M21 5H9l-6 7 6 7h12zM12 9l6 6M18 9l-6 6"),
  selectAll: P("M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4") + '<rect x="8" y="8" width="8" height="8"/>',
  undo: P("M9 14 4 9l5-5M4 9h11a5 5 0 0 1 0 10h-3"),
  redo: P("M15 14l5-5-5-5M20 9H9a5 5 0 0 0 0 10h3"),
  search: '<circle cx="11" cy="11" r="6"/>' + P("m20 20-4.5-4.5"),
  arrowUp: arrow("M12 20V4M5 11l7-7 7 7"),
  arrowDown: arrow("M12 4v16M5 13l7 7 7-7"),
  arrowLeft: arrow("M20 12H4M11 5l-7 7 7 7"),
  arrowRight: arrow("M4 12h16M13 5l7 7-7 7"),
  pageUp: P("M5 4h14M12 20V9M7 13l5-5 5 5"),
  pageDown: P("M5 20h14M12 4v11M7 11l5 5 5-5"),
  tab: P("M4 12h13M13 8l4 4-4 4M20 6v12"),
  esc: P("M4 4h7M4 4v7M4 4l8 8") + '<rect x="10" y="10" width="10" height="10" rx="2"/>',
  space: P("M4 10v5h16v-5"),
  newline: P("M20 5v6a3 3 0 0 1-3 3H5M9 10l-4 4 4 4"),
  send: P("M4 12 20 4l-4 16-4-7zM12 13l8-9"),
  ok: P("M5 12.5 10 17 19 7"),
  switchApp: '<rect x="3" y="6" width="12" height="12" rx="2"/>' + P("M19 8v10a2 2 0 0 1-2 2H7M21 10v8"),
  clear: P("M4 20h16M7 16 16 4l4 3-9 12M9 13l4 3"),
  camera: P("M4 8h3l2-3h6l2 3h3v11H4z") + '<circle cx="12" cy="13" r="3.5"/>',
  stop: '<rect x="6" y="6" width="12" height="12" rx="1.5"/>',
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/>' + P("M8 11V8a4 4 0 0 1 8 0v3"),
  volUp: P("M4 9v6h4l5 4V5L8 9zM16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11"),
  volDown: P("M4 9v6h4l5 4V5L8 9zM16 9a4 4 0 0 1 0 6"),
  mute: P("M4 9v6h4l5 4V5L8 9zM16 9l5 6M21 9l-5 6"),
  playPause: P("M5 5v14l8-7zM16 6v12M20 6v12"),
  pptStart: '<rect x="3" y="4" width="18" height="12" rx="1.5"/>' + P("M10 7.5v5l4-2.5zM12 16v4M8 20h8"),
  pptBlack: '<rect x="3" y="4" width="18" height="12" rx="1.5"/>' + P("M7 8h10v4H7zM12 16v4M8 20h8"),
  pptEnd: '<rect x="3" y="4" width="18" height="12" rx="1.5"/>' + P("M9.5 7.5l5 5M14.5 7.5l-5 5M12 16v4M8 20h8"),
  mic: '<rect x="9" y="3" width="6" height="11" rx="3"/>' + P("M5 11a7 7 0 0 0 14 0M12 18v3"),
  keyboard: '<rect x="2" y="6" width="20" height="12" rx="2"/>' + P("M6 10h0M10 10h0M14 10h0M18 10h0M7 14h10"),
  airmouse: '<rect x="7" y="3" width="10" height="18" rx="5"/>' + P("M12 7v3M3 9a9 9 0 0 0 0 6M21 9a9 9 0 0 1 0 6"),
  bolt: P("M13 3 5 14h6l-1 7 8-11h-6z"),
  app: '<rect x="4" y="4" width="7" height="7" rx="1.5"/><rect x="13" y="4" width="7" height="7" rx="1.5"/><rect x="4" y="13" width="7" height="7" rx="1.5"/><rect x="13" y="13" width="7" height="7" rx="1.5"/>',
  mouse: '<rect x="6" y="3" width="12" height="18" rx="6"/>' + P("M12 3v7M6 10h12"),
  back: P("M10 6 4 12l6 6M4 12h11a5 5 0 0 1 5 5"),
  home: P("M4 11 12 4l8 7M6 9.5V20h12V9.5M10 20v-5h4v5"),
  save: P("M5 4h11l3 3v13H5zM8 4v5h7V4M8 20v-6h8v6"),
  fullscreen: P("M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5"),
  maximize: '<rect x="4" y="4" width="16" height="16" rx="2"/>' + P("M4 9h16"),
  minimize: P("M5 18h14"),
  snapLeft: '<rect x="3" y="5" width="18" height="14" rx="2"/>' + P("M12 5v14M6 9h3M6 12h3M6 15h3"),
  snapRight: '<rect x="3" y="5" width="18" height="14" rx="2"/>' + P("M12 5v14M15 9h3M15 12h3M15 15h3"),
  desktopLeft: '<rect x="8" y="5" width="13" height="11" rx="1.5"/>' + P("M4 8v11h11M6 12l-3 3"),
  desktopRight: '<rect x="3" y="5" width="13" height="11" rx="1.5"/>' + P("M20 8v11H9M18 12l3 3"),
  prevTrack: P("M6 5v14M19 5l-9 7 9 7z"),
  nextTrack: P("M18 5v14M5 5l9 7-9 7z"),
  screenshotRegion: P("M4 8V4h4M16 4h4v4M20 16v4h-4M8 20H4v-4M9 12h6M12 9v6"),
  gear: '<circle cx="12" cy="12" r="3"/>' + P("M12 2v3M12 19v3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1 7 17M17 7l2.1-2.1"),
  folder: P("M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"),
  activity: P("M3 12h4l3-7 4 14 3-7h4"),
  closeWindow: '<rect x="4" y="4" width="16" height="16" rx="2"/>' + P("M9 9l6 6M15 9l-6 6"),
  power: P("M12 3v9M7 6.5a7.5 7.5 0 1 0 10 0"),
  browserTab: P("M3 19V8a1 1 0 0 1 1-1h6l2 3h8a1 1 0 0 1 1 1v8z") + P("M3 19h18"),
};

export const ICON_NAMES = Object.keys(ICONS);

export function isIconName(name: unknown): name is string {
  return typeof name === "string" && Object.hasOwn(ICONS, name);
}

export function iconSvg(name: string): string {
  const body = isIconName(name) ? ICONS[name] : "";
  return (
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000" ' +
    `stroke-width="2.1" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`
  );
}

/** The icon as a picture address for a CSS mask; the page policy allows data: pictures. */
export function iconMaskUrl(name: string): string {
  return `data:image/svg+xml,${encodeURIComponent(iconSvg(name))}`;
}
