// The reading-order editor's model: blocks grouped by parent into sections,
// a working order per section, and the moves that change it.
import type { ReadingOrderBlock } from '../../../types/analysis';
import { type DraftCodec, isKeptId, isRecord, keptList } from '../../../state/keptView';

export interface Section {
  parentId: string;
  label: string;
  count: number;
  firstPage: number;
}

export const ROLES = ['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'Caption', 'BlockQuote', 'Note'] as const;

export const blockPage = (b: ReadingOrderBlock) => (typeof b.page === 'number' && b.page > 0 ? b.page : 0);

/** The parents of the blocks in list order; the first block of a parent makes its section. */
export function buildSections(nodes: ReadingOrderBlock[]): Section[] {
  const byParent = new Map<string, Section>();
  for (const b of nodes) {
    const existing = byParent.get(b.parentId);
    if (existing) {
      existing.count += 1;
      continue;
    }
    const type = b.parentTag || (b.parentId === 'root' ? 'StructTreeRoot' : 'Container');
    byParent.set(b.parentId, {
      parentId: b.parentId,
      label: `<${type}> (${b.parentId})`,
      count: 1,
      firstPage: blockPage(b) || 1,
    });
  }
  return [...byParent.values()];
}

export const sectionOption = (s: Section) => `${s.label} · ${s.count} blocks (p.${s.firstPage})`;

/** The blocks of a section in list order, as node ids. */
export const sectionOrder = (nodes: ReadingOrderBlock[], parentId: string) =>
  nodes.filter((b) => b.parentId === parentId).map((b) => b.nodeId);

/** The order with the block at a moved to b; null when nothing moves. */
export function moveBlock<T>(order: readonly T[], a: number, b: number): T[] | null {
  if (b < 0 || b >= order.length || a < 0 || a >= order.length || a === b) return null;
  const next = order.slice();
  const [moved] = next.splice(a, 1);
  next.splice(b, 0, moved);
  return next;
}

/** A role select is offered for the offered roles and for a bare H (shown as P). */
export function roleSelectValue(mappedTag: string): string | null {
  if (mappedTag === 'H') return 'P';
  return (ROLES as readonly string[]).includes(mappedTag) ? mappedTag : null;
}

/**
 * The sections above a section, nearest first: the parent of the section's
 * own block, then its parent, and so on (a section that is no block, such as
 * "root", has none).
 */
export function sectionLineage(nodes: ReadonlyMap<string, ReadingOrderBlock>, parentId: string): string[] {
  const out: string[] = [];
  const seen = new Set([parentId]);
  for (let b = nodes.get(parentId); b && !seen.has(b.parentId); b = nodes.get(b.parentId)) {
    out.push(b.parentId);
    seen.add(b.parentId);
  }
  return out;
}

/**
 * The section to show: the chosen one while it exists; when a new analysis
 * no longer has it, the nearest of the sections it lay in (`lineage`, as it
 * was while it was shown), else the first.
 */
export function placeSection(sections: readonly Section[], chosen: string, lineage: readonly string[]): string {
  const ids = new Set(sections.map((s) => s.parentId));
  if (ids.has(chosen)) return chosen;
  return lineage.find((id) => ids.has(id)) ?? sections[0]?.parentId ?? 'root';
}

/**
 * What the editor holds for the active section; another section starts it
 * afresh, and so does each new snapshot (keeping the ticks of blocks still there).
 */
export interface WorkingDraft {
  section: string;
  order: string[];
  dirty: boolean;
  /** Ticked for the batch artifact action, in the order they were ticked. */
  ticked: string[];
}

export const freshDraft = (nodes: ReadingOrderBlock[], section: string): WorkingDraft => ({
  section,
  order: sectionOrder(nodes, section),
  dirty: false,
  ticked: [],
});

const readId = (v: unknown) => (isKeptId(v) ? v : null);

/**
 * Kept: the section, its new order while it is not applied, and the ticked
 * blocks. An order comes back only as an order of exactly the section's
 * blocks; ticks of blocks no longer in it are left out.
 */
export const workingDraftCodec: DraftCodec<WorkingDraft> = {
  keep: (d) => (d.dirty || d.ticked.length > 0 ? { section: d.section, order: d.dirty ? d.order : null, ticked: d.ticked } : null),
  restore: (fresh, kept) => {
    if (!isRecord(kept) || kept.section !== fresh.section) return fresh;
    const ticked = keptList(kept.ticked, readId);
    const order = kept.order === null ? null : keptList(kept.order, readId);
    if (!ticked || (kept.order !== null && !order)) return fresh;
    const blocks = new Set(fresh.order);
    const same = !!order && order.length === blocks.size && new Set(order).size === blocks.size && order.every((id) => blocks.has(id));
    return {
      ...fresh,
      ...(same ? { order: order!, dirty: true } : {}),
      ticked: [...new Set(ticked)].filter((id) => blocks.has(id)),
    };
  },
};
