// The table inspector's model: cell drafts over the analysed cells, the
// HTML-style placement of cells in the grid, the role and scope cycle, the
// first-row and first-column shortcuts and the span steppers.
import type { TableCell, TableStructure } from '../../../types/analysis';
import type { TableCellUpdateInput } from '../../../types/session';
import { tableProblems } from '../../../state/problems';

/** A drafted cell: exactly the update the back end receives. */
export type CellDraft = TableCellUpdateInput;
/** Drafts by cell id, in the order the cells were first edited. */
export type CellDrafts = ReadonlyMap<string, CellDraft>;

const span = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) && n >= 1 ? Math.floor(n) : 1);

/** The cell as it is edited: its draft, else its analysed values. */
export function effectiveCell(cell: TableCell, drafts: CellDrafts): CellDraft {
  return (
    drafts.get(cell.cellId) ?? {
      cellId: cell.cellId,
      tag: cell.tag,
      scope: cell.scope ?? '',
      rowSpan: span(cell.rowSpan),
      colSpan: span(cell.colSpan),
    }
  );
}

export type SpanOf = (cell: TableCell) => { rowSpan: number; colSpan: number };

export const draftedSpans =
  (drafts: CellDrafts): SpanOf =>
  (cell) => {
    const e = effectiveCell(cell, drafts);
    return { rowSpan: e.rowSpan, colSpan: e.colSpan };
  };

/** Each cell's grid column, placed the way an HTML table places cells. */
export function computeCellColumns(table: TableStructure, spanOf: SpanOf): Map<string, number> {
  const taken = new Map<number, Set<number>>();
  const row = (r: number) => {
    let s = taken.get(r);
    if (!s) {
      s = new Set();
      taken.set(r, s);
    }
    return s;
  };
  const columns = new Map<string, number>();
  (table.rows ?? []).forEach((cells, r) => {
    let c = 0;
    for (const cell of cells ?? []) {
      while (row(r).has(c)) c += 1;
      columns.set(cell.cellId, c);
      const { rowSpan, colSpan } = spanOf(cell);
      const rs = Math.max(1, rowSpan);
      const cs = Math.max(1, colSpan);
      for (let dr = 0; dr < rs; dr++) for (let dc = 0; dc < cs; dc++) row(r + dr).add(c + dc);
      c += cs;
    }
  });
  return columns;
}

/** A cell's column: the placement, else the engine's colIndex. */
export function cellColumn(cell: TableCell, columns: Map<string, number>): number {
  return columns.get(cell.cellId) ?? (typeof cell.colIndex === 'number' ? cell.colIndex : 0);
}

/** TD → TH Column → TH Row → TH Both → TD. */
export function cycleRole(c: CellDraft): CellDraft {
  if (c.tag !== 'TH') return { ...c, tag: 'TH', scope: 'Column' };
  switch (c.scope) {
    case 'Column':
      return { ...c, scope: 'Row' };
    case 'Row':
      return { ...c, scope: 'Both' };
    case 'Both':
      return { ...c, tag: 'TD', scope: '' };
    default:
      return { ...c, scope: 'Column' };
  }
}

/** Drafts with the given cells replaced; a drafted cell keeps its place. */
export function withDrafts(drafts: CellDrafts, changed: CellDraft[]): Map<string, CellDraft> {
  const next = new Map(drafts);
  for (const c of changed) next.set(c.cellId, c);
  return next;
}

const asHeader = (c: CellDraft, scope: string): CellDraft => ({ ...c, tag: 'TH', scope });

/** "Row 1 → TH (Col)": the first row's cells become column headers. */
export function firstRowHeaders(table: TableStructure, drafts: CellDrafts): CellDraft[] {
  const first = table.rows?.[0] ?? [];
  return first.map((cell) => asHeader(effectiveCell(cell, drafts), 'Column'));
}

/** "Col 1 → TH (Row)": the cells placed in column 0 become row headers. */
export function firstColumnHeaders(table: TableStructure, drafts: CellDrafts): CellDraft[] {
  const columns = computeCellColumns(table, draftedSpans(drafts));
  return (table.rows ?? [])
    .flat()
    .filter((cell) => cellColumn(cell, columns) === 0)
    .map((cell) => asHeader(effectiveCell(cell, drafts), 'Row'));
}

/** The span after a step of d under the cap m. */
export const stepSpan = (current: number, d: 1 | -1, cap: number) => Math.max(1, Math.min(Math.max(1, cap), current + d));

export interface SpanLimits {
  /** The cap a decrease is computed with. */
  downCap: number;
  /** The cap an increase is computed with, and the value at which "+" stops. */
  upCap: number;
}

export function spanLimits(table: TableStructure, which: 'rowSpan' | 'colSpan'): SpanLimits {
  const rows = typeof table.rowCount === 'number' ? table.rowCount : 0;
  const cols = typeof table.colCount === 'number' ? table.colCount : 0;
  if (which === 'rowSpan') return { downCap: Math.max(24, rows), upCap: Math.max(1, rows) };
  const cap = Math.max(24, cols + 4);
  return { downCap: cap, upCap: cap };
}

/** The badge of a cell: "TD", "TH · Row", "TH · NO SCOPE", with its spans when above 1. */
export function cellBadge(c: CellDraft): string {
  const role = c.tag === 'TH' ? `TH · ${c.scope ? c.scope : 'NO SCOPE'}` : c.tag;
  return c.rowSpan > 1 || c.colSpan > 1 ? `${role} [${c.rowSpan}r×${c.colSpan}c]` : role;
}

/** The span bar's role select: its value for a cell, and the cell after a choice. */
export function roleOptionOf(c: CellDraft): string {
  if (c.tag !== 'TH') return 'TD';
  return `TH:${c.scope === 'Row' || c.scope === 'Both' ? c.scope : 'Column'}`;
}

export function applyRoleOption(c: CellDraft, option: string): CellDraft {
  if (option === 'TD') return { ...c, tag: 'TD', scope: '' };
  return { ...c, tag: 'TH', scope: option.slice('TH:'.length) };
}

export const ROLE_OPTIONS: { value: string; label: string }[] = [
  { value: 'TD', label: 'TD' },
  { value: 'TH:Column', label: 'TH · Column' },
  { value: 'TH:Row', label: 'TH · Row' },
  { value: 'TH:Both', label: 'TH · Both' },
];

/** Problems the tables tab counts: TH cells without scope, plus one per irregular grid. */
export function tableProblemCount(tables: TableStructure[]): number {
  return tables.reduce((n, t) => n + tableProblems(t), 0);
}
