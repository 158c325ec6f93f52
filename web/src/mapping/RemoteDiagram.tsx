// The remote's photo with a hotspot, a leader and a callout label for every button; selection by click and
// arrow keys, and dragging a button's new rectangle in region edit.
//
// The diagram is one Tab stop however many callouts it has (roving tabindex): only the selected callout (or
// the first one that can be chosen) takes Tab, arrow keys move the selection, and the focus follows it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { AppLayer, Button, CommonAction } from "../bridge/types";
import { current_locale, tr } from "../i18n/language";
import { is_configurable_button } from "./button_rules";
import { callout_content } from "./callout_content";
import { dragged_rect } from "./edits";
import { DEFAULT_RATIO, layout_callouts, type Point } from "./layout_callouts";

export interface RemoteDiagramProps {
  buttons: Button[];
  layer: AppLayer | null;
  common: CommonAction[];
  photoSrc: string;
  selectedId: string | null;
  pressed: ReadonlySet<string>;
  regionEdit: boolean;
  onSelect: (id: string) => void;
  // A click on the diagram (the page turns it into a pick while a slot editor is open).
  onClickButton?: (id: string) => void;
  onRect: (rect: [number, number, number, number]) => void;
}

// The next configurable button in profile order, wrapping; from no selection Down starts at the first.
export function step_selection(buttons: Button[], selectedId: string | null, delta: 1 | -1): string | null {
  const ids = buttons.filter(is_configurable_button).map((b) => b.id);
  if (ids.length === 0) return null;
  const at = selectedId === null ? -1 : ids.indexOf(selectedId);
  if (at < 0) return delta > 0 ? ids[0]! : ids[ids.length - 1]!;
  return ids[(at + delta + ids.length) % ids.length]!;
}

// The callout that takes Tab: the selected one when it can be chosen, else the first one that can.
export function roving_stop(ids: string[], enabled: (id: string) => boolean, selectedId: string | null): string | null {
  if (selectedId !== null && ids.includes(selectedId) && enabled(selectedId)) return selectedId;
  return ids.find(enabled) ?? null;
}

const points = (list: Point[]) => list.map((p) => `${p.x.toFixed(1)},${p.y.toFixed(1)}`).join(" ");

export function RemoteDiagram(props: RemoteDiagramProps) {
  const stage = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 640, height: 560 });
  const [ratio, setRatio] = useState(DEFAULT_RATIO);
  const [hovered, setHovered] = useState<string | null>(null);
  const [drag, setDrag] = useState<{ a: Point; b: Point } | null>(null);
  const locale = current_locale();

  useEffect(() => {
    const el = stage.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      const width = el.clientWidth;
      const height = el.clientHeight;
      if (width > 0 && height > 0) setSize((old) => (old.width === width && old.height === height ? old : { width, height }));
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const contents = useMemo(
    () => props.buttons.map((b) => callout_content(b, props.layer, props.common)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.buttons, props.layer, props.common, locale],
  );
  const layout = useMemo(
    () => layout_callouts(size.width, size.height, ratio, props.buttons, new Map(contents.map((c) => [c.id, c.size]))),
    [size, ratio, props.buttons, contents],
  );
  const byId = useMemo(() => new Map(contents.map((c) => [c.id, c])), [contents]);
  const tabStop = roving_stop(
    layout.callouts.map((c) => c.id),
    (id) => byId.get(id)?.state !== "blocked",
    props.selectedId,
  );

  // While the focus is in the diagram it follows the selection onto the chosen callout, in the same frame.
  useLayoutEffect(() => {
    const el = stage.current;
    if (!el || props.selectedId === null || !el.contains(document.activeElement)) return;
    const callout = [...el.querySelectorAll<HTMLButtonElement>("[data-button]")].find((b) => b.dataset.button === props.selectedId);
    if (callout && !callout.disabled && callout !== document.activeElement) callout.focus();
  }, [props.selectedId]);

  const emphasis = (id: string): number =>
    props.pressed.has(id) ? 3 : id === props.selectedId ? 2 : id === hovered ? 1 : 0;
  const drawOrder = [...layout.callouts].sort((a, b) => emphasis(a.id) - emphasis(b.id));

  const toPhoto = (event: PointerEvent): Point => {
    const box = stage.current!.getBoundingClientRect();
    const p = layout.photo;
    const clamp = (v: number) => Math.min(1, Math.max(0, v));
    return { x: clamp((event.clientX - box.left - p.x) / p.width), y: clamp((event.clientY - box.top - p.y) / p.height) };
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowRight" || event.key === "ArrowUp" || event.key === "ArrowLeft") {
      event.preventDefault();
      const next = step_selection(props.buttons, props.selectedId, event.key === "ArrowDown" || event.key === "ArrowRight" ? 1 : -1);
      if (next) props.onSelect(next);
    } else if (event.key === "Enter" && props.selectedId) {
      event.preventDefault();
      props.onSelect(props.selectedId);
    }
  };

  const select = (id: string) => {
    if (props.regionEdit) return;
    const b = props.buttons.find((x) => x.id === id);
    if (b && is_configurable_button(b)) (props.onClickButton ?? props.onSelect)(id);
  };

  const hover = (id: string | null) => ({
    onPointerEnter: () => setHovered(id),
    onPointerLeave: () => setHovered((h) => (h === id ? null : h)),
  });

  return (
    <div
      ref={stage}
      class={`zx-diagram${props.regionEdit ? " is-region-edit" : ""}`}
      style={{ minHeight: `${layout.height}px` }}
      tabIndex={tabStop === null ? 0 : -1}
      role="group"
      aria-label={tr("遥控器按键图；方向键切换按键，Enter 编辑动作", "Remote key diagram; arrow keys switch buttons, Enter edits action")}
      onKeyDown={onKeyDown}
      onPointerDown={(e) => {
        if (!props.regionEdit || e.button !== 0) return;
        e.preventDefault();
        (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
        const p = toPhoto(e);
        setDrag({ a: p, b: p });
      }}
      onPointerMove={(e) => {
        if (drag) setDrag({ a: drag.a, b: toPhoto(e) });
      }}
      onPointerUp={(e) => {
        if (!drag) return;
        const rect = dragged_rect(drag.a, toPhoto(e));
        setDrag(null);
        if (rect) props.onRect(rect);
      }}
    >
      <img
        class="zx-diagram-photo"
        src={props.photoSrc}
        alt=""
        draggable={false}
        style={{ left: `${layout.photo.x}px`, top: `${layout.photo.y}px`, width: `${layout.photo.width}px`, height: `${layout.photo.height}px` }}
        onLoad={(e) => {
          const img = e.currentTarget as HTMLImageElement;
          if (img.naturalHeight > 0) setRatio(img.naturalWidth / img.naturalHeight);
        }}
      />
      <svg class="zx-diagram-svg" width={size.width} height={Math.max(size.height, layout.height)} aria-hidden="true">
        {drawOrder.map((c) => {
          const blocked = byId.get(c.id)?.state === "blocked";
          const level = emphasis(c.id);
          const cls = `zx-leader${blocked ? " is-blocked" : ""}${level === 3 ? " is-pressed" : level === 2 ? " is-selected" : level === 1 ? " is-hovered" : ""}`;
          return (
            <g key={`l-${c.id}`} data-leader={c.id}>
              <polyline class={cls} points={points(c.leader)} />
              <circle class={cls.replace("zx-leader", "zx-dot")} cx={c.anchor.x} cy={c.anchor.y} r={level === 3 ? 4 : 3} />
              {!blocked && !props.regionEdit && (
                <polyline class="zx-leader-hit" points={points(c.leader)} onClick={() => select(c.id)} onDblClick={() => select(c.id)} {...hover(c.id)} />
              )}
            </g>
          );
        })}
        {layout.callouts.map((c) => {
          const content = byId.get(c.id);
          const level = emphasis(c.id);
          return (
            <rect
              key={`h-${c.id}`}
              data-hotspot={c.id}
              class={`zx-hotspot state-${content?.state ?? "empty"}${level === 3 ? " is-pressed" : level === 2 ? " is-selected" : level === 1 ? " is-hovered" : ""}`}
              x={c.hotspot.x}
              y={c.hotspot.y}
              width={c.hotspot.width}
              height={c.hotspot.height}
              rx={7}
              onClick={() => select(c.id)}
              onDblClick={() => select(c.id)}
              {...hover(c.id)}
            />
          );
        })}
        {drag && (
          <rect
            class="zx-drag-rect"
            x={layout.photo.x + Math.min(drag.a.x, drag.b.x) * layout.photo.width}
            y={layout.photo.y + Math.min(drag.a.y, drag.b.y) * layout.photo.height}
            width={Math.abs(drag.b.x - drag.a.x) * layout.photo.width}
            height={Math.abs(drag.b.y - drag.a.y) * layout.photo.height}
          />
        )}
      </svg>
      {layout.callouts.map((c) => {
        const content = byId.get(c.id)!;
        const classes = [
          "zx-callout-btn",
          `side-${c.side}`,
          `state-${content.state}`,
          content.rows.length > 1 ? "is-multi" : "",
          content.overridden ? "is-override" : "",
          c.id === props.selectedId ? "is-selected" : "",
          c.id === hovered ? "is-hovered" : "",
          props.pressed.has(c.id) ? "is-pressed" : "",
        ].filter(Boolean);
        return (
          <button
            type="button"
            key={`c-${c.id}`}
            data-button={c.id}
            class={classes.join(" ")}
            disabled={content.state === "blocked"}
            tabIndex={c.id === tabStop ? 0 : -1}
            title={`${content.tooltip}\n${content.hint}`}
            style={{ left: `${c.label.x}px`, top: `${c.label.y}px`, width: `${c.label.width}px`, height: `${c.label.height}px` }}
            onClick={() => select(c.id)}
            onDblClick={() => select(c.id)}
            {...hover(c.id)}
          >
            <span class="zx-callout-key">{content.keyLabel}</span>
            {content.note && <span class="zx-callout-note">{content.note}</span>}
            {content.rows.length > 0 && (
              <span class="zx-callout-rows">
                {content.rows.map((r, i) => (
                  <span class="zx-callout-row" key={i}>
                    <span class="zx-callout-badge">{r.badge}</span>
                    <span class="zx-callout-text">{r.text}</span>
                  </span>
                ))}
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}
