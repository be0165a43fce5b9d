// The image editor's geometry as pure functions: the working surface for a rotation and a fit
// ratio, the crop box reset for a ratio, the box under a drag, and the pixel rectangle to cut.
// Boxes are fractions (0-1) of the surface.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type Handle = "move" | "nw" | "n" | "ne" | "e" | "se" | "s" | "sw" | "w";

export const MIN_SIDE = 0.08;
export const FULL: Box = { x: 0, y: 0, w: 1, h: 1 };

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The surface size: sides swapped for a quarter turn, and widened or heightened to `ratio` in fit mode. */
export function surfaceSize(width: number, height: number, rotation: number, fit: boolean, ratio: number) {
  let w = rotation % 180 === 0 ? width : height;
  let h = rotation % 180 === 0 ? height : width;
  if (fit && ratio > 0) {
    const nw = Math.max(w, h * ratio);
    w = Math.round(nw);
    h = Math.round(nw / ratio);
  }
  return { w, h };
}

/** The box for a ratio: the whole surface when free, else the largest centred box of that ratio. */
export function resetBox(W: number, H: number, ratio: number): Box {
  if (!ratio) return { ...FULL };
  let bw = Math.min(W, H * ratio);
  let bh = bw / ratio;
  if (bh > H) {
    bh = H;
    bw = H * ratio;
  }
  return { x: (W - bw) / 2 / W, y: (H - bh) / 2 / H, w: bw / W, h: bh / H };
}

/**
 * The box during a drag. `dx`, `dy` are the pointer offsets as fractions of the displayed
 * picture; `L` the ratio in fraction units (ratio × displayed height ÷ displayed width; 0 free).
 */
export function dragBox(start: Box, handle: Handle, dx: number, dy: number, L: number): Box {
  if (handle === "move") {
    return { ...start, x: clamp(start.x + dx, 0, 1 - start.w), y: clamp(start.y + dy, 0, 1 - start.h) };
  }
  let { x, y, w, h } = start;
  if (handle.includes("e")) w += dx;
  if (handle.includes("s")) h += dy;
  if (handle.includes("w")) {
    x += dx;
    w -= dx;
  }
  if (handle.includes("n")) {
    y += dy;
    h -= dy;
  }
  if (L > 0) {
    if (handle === "n" || handle === "s") {
      w = h * L;
      x = start.x + start.w / 2 - w / 2;
    } else {
      h = w / L;
      if (handle === "e" || handle === "w") y = start.y + start.h / 2 - h / 2;
      else if (handle === "ne" || handle === "nw") y = start.y + start.h - h;
    }
  }
  if (w < MIN_SIDE) {
    if (handle.includes("w")) x = start.x + start.w - MIN_SIDE;
    w = MIN_SIDE;
  }
  if (h < MIN_SIDE) {
    if (handle.includes("n")) y = start.y + start.h - MIN_SIDE;
    h = MIN_SIDE;
  }
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  if (x + w > 1) w = 1 - x;
  if (y + h > 1) h = 1 - y;
  if (L > 0) {
    if (w / h > L) w = h * L;
    else h = w / L;
    if (x + w > 1) x = 1 - w;
    if (y + h > 1) y = 1 - h;
  }
  return { x, y, w, h };
}

/** True when the box is the whole picture, within 0.001 on each side. */
export function isWhole(b: Box): boolean {
  return !(b.x > 0.001 || b.y > 0.001 || b.w < 0.999 || b.h < 0.999);
}

/** The box as whole pixels of a W × H surface (at least one pixel each way). */
export function pixelRect(b: Box, W: number, H: number) {
  return {
    sx: Math.round(b.x * W),
    sy: Math.round(b.y * H),
    sw: Math.max(1, Math.round(b.w * W)),
    sh: Math.max(1, Math.round(b.h * H)),
  };
}
