// Which page the reader is looking at while the scroll canvas scrolls.
import { type StackLayout, itemBottom, itemTop, itemsBetween } from '../../components/virtualStack';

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

/** The page at the reference line of a view of the page stack (in the stack's coordinates). */
export function pageInView(layout: StackLayout, pages: readonly number[], viewTop: number, viewHeight: number): number | null {
  const span = itemsBetween(layout, viewTop, viewTop + viewHeight);
  if (!span) return null;
  const items: ItemBox[] = [];
  for (let i = span[0]; i <= span[1]; i++) items.push({ page: pages[i], top: itemTop(layout, i), bottom: itemBottom(layout, i) });
  return pageAtReferenceLine(items, viewTop, viewTop + viewHeight);
}
