// One phone panel on the 12-column grid, as the editor shows it: every control drawn as its face, and
// touches (or the mouse, through the embed's touch emulation) select, move and resize controls. Nothing is
// sent to the phone server from here.
import { useEffect, useRef, useState } from "preact/hooks";
import { moveControl, rectOf, resizeControl, rowsOf, type Orient, type Rect } from "../grid/grid";
import { isObject, KEY_GROUPS, type PanelControl, type PanelKey, type PanelOrient } from "../panels/records";
import {
  comboText,
  compactClasses,
  CONTROL_ICONS,
  controlGreyed,
  faceKind,
  iconOfKey,
  keyPixelWidth,
  placement,
  sizeClass,
  type ServerView,
} from "./faces";
import { lightHaptic, type Haptic } from "./haptics";
import { Icon } from "./Icon";
import { AppLauncher, cachedLaunchables } from "./launcher";
import { useRendererServices, type RendererServices } from "./services";
import "./renderer.css";

export const DRAG_THRESHOLD_PX = 14;
const MIN_CELL_PX = 16;
/** The least time a pressed key shows as pressed, so that even a quick tap is seen. */
export const PRESS_MIN_MS = 120;
/** The second round of icon asks, for a connection that was not ready yet at mount. */
export const ICON_RETRY_MS = 1200;

export interface ModeRendererProps {
  components: PanelControl[];
  /** The canvas covers its container (a panel's "fill" layout); otherwise its cells stay square. Default true. */
  fill?: boolean;
  /** The panel's orientation, which sets the arrangement outside editing ("auto": the window's shape). */
  orient?: PanelOrient;
  /** The page drawn. A panel has one page: every number means page 0. */
  page?: number;
  /** The arrangement being edited; while editing it is the one drawn. */
  editOrient: Orient;
  editing?: boolean;
  selectedIndex?: number;
  selectedSubIndex?: number;
  /** The connection as far as support goes; controls are greyed only while `ready`. */
  server?: ServerView;
  ready?: boolean;
  os?: string;
  t?: (key: string) => string;
  onSelect?: (index: number, subIndex: number) => void;
  onUpdateComponents?: (components: PanelControl[]) => void;
  /** Light feedback for the gestures; the page's own vibration unless given. */
  haptic?: Haptic;
}

interface Drag {
  mode: "move" | "resize" | "canvas";
  index: number;
  sub: number;
  x0: number;
  y0: number;
  rect: Rect;
  copy: PanelControl[];
  moved: boolean;
  last: string;
  cellW: number;
  cellH: number;
}

interface TouchLike {
  touches?: ArrayLike<{ clientX: number; clientY: number }>;
  changedTouches?: ArrayLike<{ clientX: number; clientY: number }>;
}

function pointOf(event: Event): { x: number; y: number } | null {
  const e = event as unknown as TouchLike;
  const list = e.touches && e.touches.length > 0 ? e.touches : e.changedTouches;
  if (!list || list.length === 0 || typeof list[0].clientX !== "number") return null;
  return { x: list[0].clientX, y: list[0].clientY };
}

const NO_SERVER: ServerView = { has: () => true };

/** The arrangement drawn: the edited one while editing, else the panel's own, "auto" by the window's shape. */
export function effectiveOrient(
  editing: boolean,
  editOrient: Orient,
  orient: PanelOrient,
  viewport: { width: number; height: number },
): Orient {
  if (editing) return editOrient;
  if (orient === "auto") return viewport.width > viewport.height ? "landscape" : "portrait";
  return orient;
}

/** Every page number is clamped to the one page a panel has. */
export const shownPage = (_page: number | undefined): number => 0;

function keyLabel(item: PanelKey, t: (key: string) => string): string {
  if (typeof item.label === "string" && item.label !== "") return item.label;
  return typeof item.labelKey === "string" ? t(item.labelKey) : "";
}

/** The desktop item an application or file key opens, or null for other keys and unset ones. */
function openedItem(item: unknown): { kind: string; target: string } | null {
  if (!isObject(item) || !isObject(item.send)) return null;
  const { kind, target } = item.send;
  if ((kind !== "toggle_app" && kind !== "file") || typeof target !== "string" || target === "") return null;
  return { kind, target };
}

interface FaceContext {
  os: string;
  t: (k: string) => string;
  compact: boolean;
  pressed: string | null;
  appIcons: Readonly<Record<string, string>>;
  services: RendererServices;
}

function KeyFace({ item, index, sub, widthPx, ctx }: { item: PanelKey; index: number; sub: number; widthPx: number; ctx: FaceContext }) {
  const { os, t, compact } = ctx;
  const label = keyLabel(item, t);
  const opened = openedItem(item);
  const appIcon = opened ? ctx.appIcons[opened.target] : undefined;
  const icon = iconOfKey(item);
  const send = item.send as { kind?: string; keys?: string[] };
  const combo = !icon && send.kind === "shortcut" && Array.isArray(send.keys) ? comboText(send.keys, os) : "";
  const kind = faceKind(item, label, Boolean(appIcon || icon || combo), widthPx < 52);
  const tone = item.primary ? " mr-primary" : item.danger ? " mr-danger" : "";
  const pressed = ctx.pressed === `${index}:${sub}` ? " mr-pressed" : "";
  return (
    <div class={`mr-key mr-face-${kind}${tone}${compact ? " mr-compact" : ""}${pressed}`} data-index={index} data-sub={sub}>
      {kind !== "text" &&
        (appIcon ? <img class="mr-appicon" src={appIcon} alt="" /> : icon ? <Icon name={icon} /> : <span class="mr-combo">{combo}</span>)}
      {kind !== "icon" && <span class="mr-label">{label || combo}</span>}
    </div>
  );
}

function ControlFace({ control, index, widthPx, ctx }: { control: PanelControl; index: number; widthPx: number; ctx: FaceContext }) {
  const { t } = ctx;
  if (KEY_GROUPS.includes(control.type)) {
    const items = Array.isArray(control.items) ? control.items : [];
    return (
      <div class="mr-keys">
        {items.map((item, sub) => (
          <KeyFace key={sub} item={item} index={index} sub={sub} widthPx={widthPx / Math.max(1, items.length)} ctx={ctx} />
        ))}
      </div>
    );
  }
  if (control.type === "applaunch") {
    const { client, ready, storage, icons } = ctx.services;
    const apps = Array.isArray(control.apps) ? control.apps.filter((a): a is string => typeof a === "string") : undefined;
    return (
      <div class="mr-block mr-applaunch">
        <AppLauncher client={client} ready={ready} storage={storage} icons={icons} apps={apps} t={t} />
      </div>
    );
  }
  const icon = CONTROL_ICONS[control.type];
  return (
    <div class={`mr-block mr-${control.type}`}>
      {icon && <Icon name={icon} />}
      <span class="mr-label">{control.type === "voice" ? t("vibe.voiceAppOnly") : t(`editor.ty.${control.type}`)}</span>
    </div>
  );
}

export function ModeRenderer(props: ModeRendererProps) {
  const {
    components,
    fill = true,
    orient = "auto",
    page,
    editOrient: editedOrient,
    editing = true,
    selectedIndex = -1,
    selectedSubIndex = 0,
    server = NO_SERVER,
    ready = false,
    os = "",
    t = (k) => k,
    onSelect,
    onUpdateComponents,
    haptic = lightHaptic,
  } = props;
  const services = useRendererServices();
  const canvas = useRef<HTMLDivElement>(null);
  const drag = useRef<Drag | null>(null);
  // Everything below draws and edits in the effective arrangement.
  const editOrient = effectiveOrient(editing, editedOrient, orient, { width: window.innerWidth, height: window.innerHeight });
  const rows = rowsOf(editOrient);
  const pageShown = shownPage(page);

  // The pressed key ("index:sub"), held for at least PRESS_MIN_MS.
  const [pressed, setPressed] = useState<string | null>(null);
  const pressedAt = useRef(0);
  const releaseTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const stopRelease = () => {
    if (releaseTimer.current !== null) clearTimeout(releaseTimer.current);
    releaseTimer.current = null;
  };
  const press = (mark: string | null) => {
    stopRelease();
    pressedAt.current = Date.now();
    setPressed(mark);
  };
  const release = () => {
    stopRelease();
    const left = PRESS_MIN_MS - (Date.now() - pressedAt.current);
    if (left <= 0) setPressed(null);
    else releaseTimer.current = setTimeout(() => {
      releaseTimer.current = null;
      setPressed(null);
    }, left);
  };

  const cellSize = () => {
    const box = canvas.current?.getBoundingClientRect();
    if (box && box.width > 0 && box.height > 0) return { w: box.width / 12, h: box.height / rows };
    return { w: window.innerWidth / 12, h: (0.72 * window.innerHeight) / rows };
  };
  const canvasWidth = () => {
    const width = canvas.current?.getBoundingClientRect().width ?? 0;
    if (width > 0) return width;
    return Math.max(200, window.innerWidth - (editOrient === "landscape" ? 24 : 28));
  };

  const begin = (event: Event) => {
    if (!editing) return;
    const point = pointOf(event);
    if (!point) return;
    const el = event.target instanceof Element ? event.target : null;
    const handle = el?.closest("[data-resize]");
    const control = el?.closest("[data-control]");
    const keyEl = el?.closest("[data-sub]");
    const index = control ? Number(control.getAttribute("data-control")) : -1;
    const sub = keyEl ? Number(keyEl.getAttribute("data-sub")) : 0;
    const size = cellSize();
    const mode = handle ? "resize" : index >= 0 ? "move" : "canvas";
    drag.current = {
      mode,
      index,
      sub,
      x0: point.x,
      y0: point.y,
      rect: index >= 0 ? rectOf(components[index], editOrient) : { x: 0, y: 0, w: 0, h: 0, page: 0 },
      copy: components.slice(),
      moved: false,
      last: "",
      cellW: Math.max(MIN_CELL_PX, size.w),
      cellH: Math.max(MIN_CELL_PX, size.h),
    };
    if (mode === "resize") onSelect?.(index, selectedSubIndex);
    else if (keyEl && index >= 0) press(`${index}:${sub}`);
  };

  const move = (event: Event) => {
    const d = drag.current;
    const point = pointOf(event);
    if (!d || !point || d.mode === "canvas") return;
    const dx = point.x - d.x0;
    const dy = point.y - d.y0;
    if (!d.moved && Math.hypot(dx, dy) < DRAG_THRESHOLD_PX) return;
    d.moved = true;
    const cx = Math.round(dx / d.cellW);
    const cy = Math.round(dy / d.cellH);
    let next: PanelControl[];
    let mark: string;
    if (d.mode === "move") {
      const x = Math.min(Math.max(d.rect.x + cx, 0), 12 - d.rect.w);
      const y = Math.min(Math.max(d.rect.y + cy, 0), rows - d.rect.h);
      mark = `${x},${y}`;
      if (mark === d.last) return;
      next = moveControl(d.copy, d.index, { x, y }, editOrient);
    } else {
      const w = Math.min(Math.max(d.rect.w + cx, 1), 12 - d.rect.x);
      const h = Math.min(Math.max(d.rect.h + cy, 1), rows - d.rect.y);
      mark = `${w}x${h}`;
      if (mark === d.last) return;
      next = resizeControl(d.copy, d.index, { w, h }, editOrient);
    }
    d.last = mark;
    // Felt for each new place of a moved control; a resize goes without.
    if (d.mode === "move") haptic?.();
    onUpdateComponents?.(next);
  };

  const end = () => {
    const d = drag.current;
    drag.current = null;
    release();
    if (!d || d.moved) return;
    if (d.mode === "move") {
      haptic?.();
      onSelect?.(d.index, d.sub);
    } else if (d.mode === "canvas") {
      onSelect?.(-1, 0);
    }
  };

  // Listened for directly: where the browser has no touch support (the desktop's web view) the framework would
  // listen under another event name, and the embed's mouse emulation would go unheard.
  const handlers = useRef({ begin, move, end });
  handlers.current = { begin, move, end };
  useEffect(() => {
    const el = canvas.current;
    if (!el) return;
    const on = {
      touchstart: (e: Event) => handlers.current.begin(e),
      touchmove: (e: Event) => handlers.current.move(e),
      touchend: () => handlers.current.end(),
    };
    for (const [name, fn] of Object.entries(on)) el.addEventListener(name, fn);
    return () => {
      for (const [name, fn] of Object.entries(on)) el.removeEventListener(name, fn);
    };
  }, []);

  // Icons of the application and file keys, by the item's id; named as the server last listed it, else by
  // the key's text.
  const [appIcons, setAppIcons] = useState<Record<string, string>>({});
  const alive = useRef(true);
  const askIcons = useRef(() => {});
  askIcons.current = () => {
    const { client, storage, icons } = services;
    const known = new Map(cachedLaunchables(storage).map((item) => [item.id, item.name]));
    for (const control of components) {
      for (const item of Array.isArray(control.items) ? control.items : []) {
        const opened = openedItem(item);
        if (!opened) continue;
        const name = known.get(opened.target) ?? keyLabel(item, t);
        const answer = icons.iconFor(client, { id: opened.target, name });
        const show = (url: string | null) => {
          if (!alive.current || !url) return;
          setAppIcons((all) => (all[opened.target] === url ? all : { ...all, [opened.target]: url }));
        };
        if (answer instanceof Promise) void answer.then(show);
        else show(answer);
      }
    }
  };
  useEffect(() => askIcons.current(), [components, services.client, services.ready]);
  useEffect(() => {
    alive.current = true;
    let retry: ReturnType<typeof setTimeout> | null = setTimeout(() => {
      retry = null;
      askIcons.current();
    }, ICON_RETRY_MS);
    const stop = () => {
      if (retry !== null) clearTimeout(retry);
      retry = null;
    };
    // Timers belong to the canvas: they end with it or when the application is hidden.
    const onVisibility = () => {
      if (document.visibilityState === "hidden") {
        stop();
        stopRelease();
        setPressed(null);
      }
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      alive.current = false;
      stop();
      stopRelease();
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, []);

  const grid = editing
    ? {
        backgroundImage:
          "linear-gradient(to right, rgba(2,132,199,0.10) 1px, transparent 1px), linear-gradient(to bottom, rgba(2,132,199,0.10) 1px, transparent 1px)",
        backgroundSize: `${100 / 12}% 100%, 100% ${100 / rows}%`,
      }
    : {};
  const width = canvasWidth();
  const height = canvas.current?.getBoundingClientRect().height || 0.72 * window.innerHeight;
  const compact = compactClasses(components, width, height, editOrient, (item) => keyLabel(item, t));

  // Filling, the canvas takes its container's height; otherwise its height follows from square cells.
  const size = fill ? { height: "100%" } : { aspectRatio: `12 / ${rows}` };
  return (
    <div
      ref={canvas}
      class={`mr-canvas mr-${editOrient}${editing ? " mr-editing" : ""}`}
      style={{ position: "relative", width: "100%", ...size, ...grid }}
    >
      {components.map((control, index) => {
        if (control.type === "voice" && !editing) return null;
        if (rectOf(control, editOrient).page !== pageShown) return null;
        const box = placement(control, editOrient);
        const greyed = controlGreyed(control, server, ready);
        const selected = index === selectedIndex;
        const rect = rectOf(control, editOrient);
        const tall = KEY_GROUPS.includes(control.type) && rect.h >= 4 && (control.items?.length ?? 0) <= 2;
        return (
          <div
            key={control.id}
            data-control={index}
            data-id={control.id}
            class={`mr-control${selected ? " mr-selected" : ""}${greyed ? " mr-unsupported" : ""}${tall ? " mr-tall" : ""}`}
            style={{ position: "absolute", ...box }}
          >
            <ControlFace
              control={control}
              index={index}
              widthPx={keyPixelWidth(width, rect.w)}
              ctx={{
                os,
                t,
                compact: compact.has(sizeClass(keyPixelWidth(width, rect.w), (height * rect.h) / rows)),
                pressed,
                appIcons,
                services,
              }}
            />
            {greyed && <div class="mr-unsupported-note">{t("modeRenderer.unsupported")}</div>}
            {selected && editing && <div class="mr-resize" data-resize="1" />}
          </div>
        );
      })}
    </div>
  );
}
