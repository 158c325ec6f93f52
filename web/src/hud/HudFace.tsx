// Draws one HUD card. The card's content comes from `hud_card`; this file only lays it out.
import { useEffect, useState } from "preact/hooks";
import * as commands from "../bridge/commands";
import type { CommonAction } from "../bridge/types";
import { RemoteDiagram } from "../mapping/RemoteDiagram";
import { profile_photo_src } from "../mapping/MappingPage";
import { KEYPAD_HIGHLIGHT_MS, type HudCard, type HudSettings } from "./hud_cards";

const NO_PRESSED: ReadonlySet<string> = new Set();
const ignore = () => {};

function Keypad(props: { keys: { key: string; label: string }[]; lit: string | null }) {
  return (
    <div class="zx-hud-keypad">
      {props.keys.map((k) => (
        <div key={k.key} class={`zx-hud-key${props.lit === k.key ? " is-lit" : ""}`} data-key={k.key}>
          <b>{k.key}</b>
          <span>{k.label}</span>
        </div>
      ))}
    </div>
  );
}

// Lights the keypad key for a moment after each snapshot that names it (`stamp` changes with every snapshot).
function use_flash(key: string | null, stamp: unknown): string | null {
  const [lit, setLit] = useState<string | null>(null);
  useEffect(() => {
    if (key === null) {
      setLit(null);
      return;
    }
    setLit(key);
    const timer = setTimeout(() => setLit(null), KEYPAD_HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [key, stamp]);
  return lit;
}

function NineKeyCard(props: { card: Extract<HudCard, { kind: "nine_key" }>; stamp: unknown }) {
  const { card } = props;
  const lit = use_flash(card.highlight, props.stamp);
  return (
    <>
      <div class="zx-hud-head">
        <span class="zx-hud-title">{card.title}</span>
        {card.mode && <span class="zx-hud-pill">{card.mode}</span>}
      </div>
      <div class={`zx-hud-composition${card.placeholder ? " is-placeholder" : ""}`}>{card.composition}</div>
      {card.candidates.length > 0 && (
        <div class="zx-hud-candidates">
          {card.candidates.map((c, i) =>
            c ? (
              <span key={i} class={`zx-hud-candidate${c.selected ? " is-selected" : ""}`} data-candidate={c.text}>
                {c.text}
              </span>
            ) : (
              <span key={i} class="zx-hud-candidate is-empty" data-candidate="" />
            ),
          )}
        </div>
      )}
      {card.keypad && <Keypad keys={card.keypad} lit={lit} />}
      <div class="zx-hud-hint">{card.hint}</div>
    </>
  );
}

function CheatSheetCard(props: { card: Extract<HudCard, { kind: "cheat_sheet" }>; common: CommonAction[] }) {
  const { card } = props;
  const photo = card.photo ? profile_photo_src(card.photo.profile) : null;
  return (
    <>
      <div class="zx-hud-head">
        <span class="zx-hud-title">{card.title}</span>
        <span class="zx-hud-pill">{card.layer_pill}</span>
      </div>
      {card.names && <div class="zx-hud-sub">{card.names}</div>}
      {card.photo && photo ? (
        <div class="zx-hud-photo">
          <RemoteDiagram
            buttons={card.photo.profile.buttons}
            layer={card.photo.layer}
            common={props.common}
            photoSrc={photo}
            selectedId={null}
            pressed={NO_PRESSED}
            regionEdit={false}
            onSelect={ignore}
            onClickButton={ignore}
            onRect={ignore}
          />
        </div>
      ) : (
        <ul class="zx-hud-entries">
          {card.entries.map((e, i) => (
            <li key={i}>
              <b>{e.name}</b> <span>{e.actions}</span>
            </li>
          ))}
        </ul>
      )}
      <div class="zx-hud-footer">{card.footer}</div>
    </>
  );
}

function MouseMoveCard(props: { card: Extract<HudCard, { kind: "mouse_move" }> }) {
  const { card } = props;
  const d = card.directions;
  const cell = (label: string, on: boolean, dir: string) => (
    <span class={`zx-hud-pad-key${on ? " is-lit" : ""}`} data-dir={dir}>
      {label}
    </span>
  );
  return (
    <>
      <div class="zx-hud-head">
        <span class="zx-hud-title">{card.title}</span>
        <span class="zx-hud-pill">{card.pill}</span>
      </div>
      <div class="zx-hud-pad">
        <span />
        {cell("↑", d.up, "up")}
        <span />
        {cell("←", d.left, "left")}
        {cell("●", card.dragging, "center")}
        {cell("→", d.right, "right")}
        <span />
        {cell("↓", d.down, "down")}
        <span />
      </div>
      <div class="zx-hud-hint">{card.hint}</div>
      <div class="zx-hud-hint">{card.exit}</div>
    </>
  );
}

function card_body(card: HudCard, stamp: unknown, common: CommonAction[]) {
  switch (card.kind) {
    case "grid":
      return (
        <>
          <div class="zx-hud-head">
            <span class="zx-hud-title">{card.title}</span>
          </div>
          <div class="zx-hud-grid">
            {card.cells.map((c) => (
              <button
                type="button"
                key={c.position}
                class={`zx-hud-cell${c.selected ? " is-selected" : ""}${c.empty ? " is-empty" : ""}`}
                disabled={c.empty}
                data-index={c.index}
                onClick={() => void commands.hud_click_grid_cell(c.position).catch(() => {})}
              >
                <b>{c.index}</b>
                <span>{c.title}</span>
              </button>
            ))}
          </div>
        </>
      );
    case "nine_key":
      return <NineKeyCard card={card} stamp={stamp} />;
    case "cheat_sheet":
      return <CheatSheetCard card={card} common={common} />;
    case "app_switcher":
      return <div class="zx-hud-line">{card.line}</div>;
    case "voice_status":
      return (
        <div role="status" aria-live="polite" class="zx-hud-voice">
          <div class="zx-hud-head">
            <span class={`zx-hud-dot ${card.remote_mic ? "is-remote" : "is-computer"}`} />
            <span class="zx-hud-label">{card.label}</span>
          </div>
          {card.level !== null && (
            <div class="zx-hud-level">
              <div class="zx-hud-level-fill" style={{ width: `${card.level}%` }} />
            </div>
          )}
        </div>
      );
    case "mouse_move":
      return <MouseMoveCard card={card} />;
    case "toast":
      return <div class="zx-hud-line">{card.message}</div>;
    default:
      return null;
  }
}

export function HudCardView(props: { card: HudCard; settings: HudSettings; stamp?: unknown; common?: CommonAction[] }) {
  const { card } = props;
  if (card.kind === "none") return null;
  const error = card.kind === "toast" && card.is_error;
  return (
    <div
      class={`zx-hud-card zx-hud-card-${card.kind}${error ? " is-error" : ""}`}
      data-kind={card.kind}
      style={{ "--zx-hud-alpha": String(props.settings.opacity / 100) }}
    >
      {card_body(card, props.stamp, props.common ?? [])}
    </div>
  );
}
