// Where the guided tour's card goes beside the outlined target.

export const CARD_WIDTH = 340;
const EDGE = 12;
const RIGHT_ROOM = 364;
const ABOVE_ROOM = 220;
const BOTTOM_KEEP = 260;
const GAP = 16;

export interface Rect {
  top: number;
  left: number;
  right: number;
  bottom: number;
}

export interface Placement {
  side: "right" | "above" | "below" | "centre";
  top: number;
  left: number;
}

/** Right of the target when more than 364 px remain there, else above it when it is more than
 * 220 px from the top, else below; always 12 px inside the window and at least 260 px above its
 * bottom edge. Without a target the card is centred. */
export function placeCard(target: Rect | null, view: { width: number; height: number }): Placement {
  const clampLeft = (x: number) => Math.max(EDGE, Math.min(x, view.width - CARD_WIDTH - EDGE));
  const clampTop = (y: number) => Math.max(EDGE, Math.min(y, view.height - BOTTOM_KEEP));
  if (!target) {
    return { side: "centre", left: clampLeft((view.width - CARD_WIDTH) / 2), top: clampTop(view.height / 2 - 130) };
  }
  if (view.width - target.right > RIGHT_ROOM) {
    return { side: "right", left: clampLeft(target.right + GAP), top: clampTop(target.top) };
  }
  if (target.top > ABOVE_ROOM) {
    return { side: "above", left: clampLeft(target.left), top: clampTop(target.top - ABOVE_ROOM) };
  }
  return { side: "below", left: clampLeft(target.left), top: clampTop(target.bottom + GAP) };
}
