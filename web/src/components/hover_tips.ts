// One global hover tip for every element with a `title` or `data-tip`: shown 800 ms after the pointer (or a
// visible keyboard focus) arrives, below the element when there is room, else above it.

export const TIP_DELAY_MS = 800;

export function place_tip(
  target: { left: number; top: number; width: number; height: number },
  tip: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  const below = viewport.height - (target.top + target.height);
  const top = below >= 90 ? target.top + target.height + 8 : target.top - 8 - tip.height;
  const centred = target.left + target.width / 2 - tip.width / 2;
  const left = Math.max(12, Math.min(centred, viewport.width - 12 - tip.width));
  return { left, top };
}

function tip_target(node: EventTarget | null): HTMLElement | null {
  let el = node instanceof Element ? node : null;
  while (el && !(el.hasAttribute("title") || el.hasAttribute("data-tip"))) el = el.parentElement;
  return el as HTMLElement | null;
}

export function install_hover_tips(doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const bubble = doc.createElement("div");
  bubble.className = "zx-tip";
  bubble.setAttribute("role", "tooltip");
  bubble.hidden = true;
  doc.body.appendChild(bubble);
  let timer: ReturnType<typeof setTimeout> | null = null;

  const hide = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    bubble.hidden = true;
  };

  const arm = (el: HTMLElement) => {
    const title = el.getAttribute("title");
    if (title) {
      el.setAttribute("data-tip", title);
      el.removeAttribute("title");
      if (!el.getAttribute("aria-label") && !(el.textContent ?? "").trim()) el.setAttribute("aria-label", title);
    }
    const text = el.getAttribute("data-tip");
    if (!text) return;
    hide();
    timer = setTimeout(() => {
      timer = null;
      if (!el.isConnected) return;
      bubble.textContent = text;
      bubble.hidden = false;
      const r = el.getBoundingClientRect();
      const b = bubble.getBoundingClientRect();
      const at = place_tip(
        { left: r.left, top: r.top, width: r.width, height: r.height },
        { width: b.width, height: b.height },
        { width: win.innerWidth, height: win.innerHeight },
      );
      bubble.style.left = `${at.left}px`;
      bubble.style.top = `${at.top}px`;
    }, TIP_DELAY_MS);
  };

  const over = (e: Event) => {
    const el = tip_target(e.target);
    if (el) arm(el);
  };
  const out = (e: MouseEvent) => {
    if (!e.relatedTarget) hide();
  };
  const focus = (e: FocusEvent) => {
    const el = tip_target(e.target);
    let visible = false;
    try {
      visible = el !== null && el.matches(":focus-visible");
    } catch {
      visible = false;
    }
    if (el && visible) arm(el);
  };
  doc.addEventListener("pointerover", over);
  doc.addEventListener("mouseout", out);
  doc.addEventListener("focusin", focus);
  doc.addEventListener("pointerdown", hide, true);
  doc.addEventListener("keydown", hide, true);
  win.addEventListener("scroll", hide, true);
  win.addEventListener("blur", hide);
  return () => {
    hide();
    bubble.remove();
    doc.removeEventListener("pointerover", over);
    doc.removeEventListener("mouseout", out);
    doc.removeEventListener("focusin", focus);
    doc.removeEventListener("pointerdown", hide, true);
    doc.removeEventListener("keydown", hide, true);
    win.removeEventListener("scroll", hide, true);
    win.removeEventListener("blur", hide);
  };
}
