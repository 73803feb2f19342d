import type { OutlineEntry, ReadingOrderBlock } from '../../types/analysis';

export interface OutlineSource {
  entries: OutlineEntry[];
  /** The entries come from the heading tags, the document has no bookmarks. */
  derived: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The bookmarks, or without any the headings of the reading order. */
export function outlineSource(outline: OutlineEntry[], readingOrder: ReadingOrderBlock[]): OutlineSource {
  if (outline.length > 0) return { entries: outline, derived: false };
  const entries: OutlineEntry[] = [];
  for (const b of readingOrder) {
    const level = typeof b.headingLevel === 'number' ? b.headingLevel : 0;
    if (b.isHeading !== true || !(level > 0)) continue;
    const title = (b.textPreview || b.mappedTag || 'Heading').trim();
    const page = typeof b.page === 'number' && b.page >= 1 ? b.page : 1;
    entries.push({ title, page, depth: clamp(level - 1, 0, 4) });
  }
  return { entries, derived: true };
}

/** Entries whose title or page number contains the filter text. */
export function filterOutline(entries: OutlineEntry[], filterText: string): OutlineEntry[] {
  const q = filterText.trim().toLowerCase();
  if (q === '') return entries;
  return entries.filter((e) => (e.title ?? '').toLowerCase().includes(q) || String(e.page).includes(q));
}

/** Left indent of an outline row. */
export const outlineIndent = (depth: number) => 8 + 11 * Math.min(Math.max(0, depth || 0), 4);

