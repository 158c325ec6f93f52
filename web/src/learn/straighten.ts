// Straightening a skewed photo: the pixels go to the program's rectifier at most 960 px on the longer side,
// and every marked rectangle follows the photo through the projective map of the four corners.
import type { Button } from "../bridge/types";

export type Corner = [number, number];
export type Homography = [number, number, number, number, number, number, number, number];

export const START_CORNERS: Corner[] = [
  [0.12, 0.08],
  [0.88, 0.08],
  [0.88, 0.92],
  [0.12, 0.92],
];
export const MAX_SIDE = 960;

// The projective map (ninth coefficient 1) taking the corners (top-left, top-right, bottom-right,
// bottom-left) to the unit square; null when the corners are degenerate.
export function quad_to_unit_square(corners: Corner[]): Homography | null {
  if (!Array.isArray(corners) || corners.length !== 4) return null;
  const dst: Corner[] = [
    [0, 0],
    [1, 0],
    [1, 1],
    [0, 1],
  ];
  const m: number[][] = [];
  for (let i = 0; i < 4; i += 1) {
    const [x, y] = corners[i]!;
    const [u, v] = dst[i]!;
    if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
    m.push([x, y, 1, 0, 0, 0, -u * x, -u * y, u]);
    m.push([0, 0, 0, x, y, 1, -v * x, -v * y, v]);
  }
  for (let col = 0; col < 8; col += 1) {
    let pivot = col;
    for (let r = col + 1; r < 8; r += 1) if (Math.abs(m[r]![col]!) > Math.abs(m[pivot]![col]!)) pivot = r;
    if (Math.abs(m[pivot]![col]!) < 1e-12) return null;
    [m[col], m[pivot]] = [m[pivot]!, m[col]!];
    const p = m[col]![col]!;
    for (let c = col; c < 9; c += 1) m[col]![c]! /= p;
    for (let r = 0; r < 8; r += 1) {
      if (r === col) continue;
      const f = m[r]![col]!;
      if (f === 0) continue;
      for (let c = col; c < 9; c += 1) m[r]![c]! -= f * m[col]![c]!;
    }
  }
  return m.map((row) => row[8]!) as Homography;
}

export function map_point(h: Homography, x: number, y: number): Corner | null {
  const d = h[6] * x + h[7] * y + 1;
  if (Math.abs(d) < 1e-9) return null;
  return [(h[0] * x + h[1] * y + h[2]) / d, (h[3] * x + h[4] * y + h[5]) / d];
}

const round4 = (v: number) => Math.round(v * 10000) / 10000;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function transform_rect(h: Homography, rect: readonly number[]): [number, number, number, number] {
  const [x, y, w, hh] = [0, 1, 2, 3].map((i) => (Number.isFinite(rect[i]) ? (rect[i] as number) : 0)) as [number, number, number, number];
  const pts = [
    [x, y],
    [x + w, y],
    [x + w, y + hh],
    [x, y + hh],
  ]
    .map(([px, py]) => map_point(h, px!, py!))
    .filter((p): p is Corner => p !== null && Number.isFinite(p[0]) && Number.isFinite(p[1]))
    .map(([px, py]) => [clamp(px, 0, 1), clamp(py, 0, 1)] as Corner);
  if (pts.length === 0) return [round4(clamp(x, 0, 0.97)), round4(clamp(y, 0, 0.975)), 0.03, 0.025];
  const xs = pts.map((p) => p[0]);
  const ys = pts.map((p) => p[1]);
  const width = Math.min(1, Math.max(0.03, Math.max(...xs) - Math.min(...xs)));
  const height = Math.min(1, Math.max(0.025, Math.max(...ys) - Math.min(...ys)));
  return [round4(clamp(Math.min(...xs), 0, 1 - width)), round4(clamp(Math.min(...ys), 0, 1 - height)), round4(width), round4(height)];
}

export function transform_buttons(buttons: Button[], corners: Corner[]): Button[] {
  const h = quad_to_unit_square(corners);
  if (!h) return buttons;
  return buttons.map((b) => ({ ...b, rect: transform_rect(h, Array.isArray(b.rect) ? b.rect : [0, 0, 0, 0]) }));
}

export function scaled_size(width: number, height: number): { width: number; height: number } {
  const f = Math.min(1, MAX_SIDE / Math.max(width, height));
  return { width: Math.max(32, Math.round(width * f)), height: Math.max(32, Math.round(height * f)) };
}

export function photo_data_url(photo: string): string {
  if (photo.startsWith("data:")) return photo;
  return photo.startsWith("/9j/") ? `data:image/jpeg;base64,${photo}` : `data:image/png;base64,${photo}`;
}

export type Rectifier = (rgba: number[], width: number, height: number, corners: Corner[]) => Promise<{ rgba: number[]; width: number; height: number }>;

function load_image(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("decode"));
    img.src = src;
  });
}

export class StraightenError extends Error {}

// A chosen file is taken as a photo only when the page can decode it as a picture.
export async function is_decodable_image(dataUrl: string): Promise<boolean> {
  if (!/^data:image\/(png|jpeg|webp);/i.test(dataUrl)) return false;
  try {
    const img = await load_image(dataUrl);
    return img.naturalWidth > 0 && img.naturalHeight > 0;
  } catch {
    return false;
  }
}

// Straightens the photo in the page: decode, scale, rectify, encode as PNG. Resolves to the new Base64 PNG
// and the buttons carried over; rejects with the reason (the caller shows "裁切拉正失败：{err}").
export async function straighten_photo(
  photo: string,
  corners: Corner[],
  buttons: Button[],
  rectify: Rectifier,
  texts: { decode: string; context: string; render: string },
): Promise<{ photo: string; buttons: Button[] }> {
  let img: HTMLImageElement;
  try {
    img = await load_image(photo_data_url(photo));
  } catch {
    throw new StraightenError(texts.decode);
  }
  if (!img.naturalWidth || !img.naturalHeight) throw new StraightenError(texts.decode);
  const size = scaled_size(img.naturalWidth, img.naturalHeight);
  const canvas = document.createElement("canvas");
  canvas.width = size.width;
  canvas.height = size.height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new StraightenError(texts.context);
  ctx.drawImage(img, 0, 0, size.width, size.height);
  const pixels = ctx.getImageData(0, 0, size.width, size.height).data;
  const px: Corner[] = corners.map(([x, y]) => [x * size.width, y * size.height]);
  const answer = await rectify(Array.from(pixels), size.width, size.height, px);
  const w = Number(answer?.width);
  const h = Number(answer?.height);
  if (!Number.isInteger(w) || !Number.isInteger(h) || w <= 0 || h <= 0 || !Array.isArray(answer.rgba) || answer.rgba.length !== w * h * 4) {
    throw new StraightenError(texts.render);
  }
  const out = document.createElement("canvas");
  out.width = w;
  out.height = h;
  const octx = out.getContext("2d");
  if (!octx) throw new StraightenError(texts.render);
  octx.putImageData(new ImageData(Uint8ClampedArray.from(answer.rgba), w, h), 0, 0);
  const url = out.toDataURL("image/png");
  const comma = url.indexOf(",");
  if (comma < 0 || comma === url.length - 1) throw new StraightenError(texts.render);
  return { photo: url.slice(comma + 1), buttons: transform_buttons(buttons, corners) };
}
