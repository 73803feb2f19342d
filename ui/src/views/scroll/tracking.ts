// Which page the reader is looking at while the scroll canvas scrolls.

export interface ItemBox {
  page: number;
  top: number;
  bottom: number;
}

/** The reference line lies this far below the viewport's top. */
export const referenceOffset = (viewportHeight: number) => Math.min(220, 0.35 * viewportHeight);

/**
 * Among the items that overlap the viewport vertically, the page whose centre
 * is nearest the reference line (the first in stack order on a tie); null when
 * no item overlaps.
 */
export function pageAtReferenceLine(items: ItemBox[], viewportTop: number, viewportBottom: number): number | null {
  const line = viewportTop + referenceOffset(viewportBottom - viewportTop);
  let best: number | null = null;
  let bestDistance = Infinity;
  for (const it of items) {
    if (it.bottom <= viewportTop || it.top >= viewportBottom) continue;
    const d = Math.abs((it.top + it.bottom) / 2 - line);
    if (d < bestDistance) {
      best = it.page;
      bestDistance = d;
    }
  }
  return best;
}
