// The heights of the page stack, known before any page is built: from the
// page sizes of the document reply, a size learnt from a rendered page, or
// for a page of unknown size its nearest neighbour's.
import { type StackLayout, stackLayout } from '../../components/virtualStack';
import { roundHalfUp } from '../../state/pageNav';
import type { PageSizeEntry } from '../../types/analysis';
import type { RenderedPage } from '../../types/session';

/** US Letter, for a document without one known page size. */
export const DEFAULT_RATIO = 792 / 612;
/** The height of a page's head line (its number and issue pill) and the space below it. */
export const PAGE_HEAD_HEIGHT = 20;
export const PAGE_HEAD_GAP = 6;
/** The space between two pages. */
export const PAGE_GAP = 18;

/** Height over width of every page whose size the document reply gives. */
export function knownRatios(sizes: readonly PageSizeEntry[] | null | undefined): Map<number, number> {
  const known = new Map<number, number>();
  for (const s of sizes ?? []) {
    if (s && Number.isInteger(s.page) && s.widthPt > 0 && s.heightPt > 0 && !known.has(s.page)) known.set(s.page, s.heightPt / s.widthPt);
  }
  return known;
}

/**
 * The ratio a rendered image shows when it differs from the known one by more
 * than its own rounding (a size the reply lacked or got wrong); else null.
 */
export function learntRatio(image: RenderedPage, known: number | undefined): number | null {
  if (!(image.width > 0 && image.height > 0)) return null;
  const r = image.height / image.width;
  return known === undefined || Math.abs(r - known) > 2 / image.width ? r : null;
}

/**
 * Height over width of each of `pages`: the learnt ratio, else the known one,
 * else the nearest page's with a known ratio (the one before on a tie), else
 * US Letter.
 */
export function pageRatios(pages: readonly number[], known: ReadonlyMap<number, number>, learnt: ReadonlyMap<number, number>): Float64Array {
  const out = new Float64Array(pages.length);
  const ratioOf = (p: number) => learnt.get(p) ?? known.get(p);
  let sorted: number[] | null = null;
  pages.forEach((p, i) => {
    const r = ratioOf(p);
    if (r !== undefined) {
      out[i] = r;
      return;
    }
    sorted ??= [...new Set([...known.keys(), ...learnt.keys()])].sort((a, b) => a - b);
    out[i] = nearestRatio(sorted, p, ratioOf) ?? DEFAULT_RATIO;
  });
  return out;
}

function nearestRatio(sorted: number[], page: number, ratioOf: (p: number) => number | undefined): number | undefined {
  if (sorted.length === 0) return undefined;
  // the first known page above `page`
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] <= page) lo = mid + 1;
    else hi = mid;
  }
  const below = lo > 0 ? sorted[lo - 1] : undefined;
  const above = lo < sorted.length ? sorted[lo] : undefined;
  const pick = below === undefined ? above : above === undefined || page - below <= above - page ? below : above;
  return pick === undefined ? undefined : ratioOf(pick);
}

/** The height of the page frame (the sheet) at a display width. */
export const frameHeight = (displayWidth: number, ratio: number) => roundHalfUp(displayWidth * ratio);

/** The stack of `pages` at a display width: each page its head line and its frame. */
export function pageStackLayout(ratios: Float64Array, displayWidth: number): StackLayout {
  const heights = new Float64Array(ratios.length);
  for (let i = 0; i < ratios.length; i++) heights[i] = PAGE_HEAD_HEIGHT + PAGE_HEAD_GAP + frameHeight(displayWidth, ratios[i]);
  return stackLayout(heights, PAGE_GAP);
}
