// The table inspector's model: cell drafts over the analysed cells, the
// HTML-style placement of cells in the grid, the role and scope cycle, the
// first-row and first-column shortcuts and the span steppers.
import type { TableCell, TableStructure } from '../../../types/analysis';
import type { TableCellUpdateInput } from '../../../types/session';
import { type DraftCodec, isKeptId, isRecord, keptList } from '../../../state/keptView';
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

/** A cell in the grid: its row and column, and the spans it takes there. */
export interface PlacedCell {
  cell: TableCell;
  row: number;
  col: number;
  rowSpan: number;
  colSpan: number;
}

/** The cells placed row by row the way an HTML table places them: each in the first column no span from above holds. */
export function placeCells(table: TableStructure, spanOf: SpanOf): PlacedCell[] {
  const taken = new Map<number, Set<number>>();
  const row = (r: number) => {
    let s = taken.get(r);
    if (!s) {
      s = new Set();
      taken.set(r, s);
    }
    return s;
  };
  const placed: PlacedCell[] = [];
  (table.rows ?? []).forEach((cells, r) => {
    let c = 0;
    for (const cell of cells ?? []) {
      while (row(r).has(c)) c += 1;
      const { rowSpan, colSpan } = spanOf(cell);
      const rs = Math.max(1, rowSpan);
      const cs = Math.max(1, colSpan);
      placed.push({ cell, row: r, col: c, rowSpan: rs, colSpan: cs });
      for (let dr = 0; dr < rs; dr++) for (let dc = 0; dc < cs; dc++) row(r + dr).add(c + dc);
      c += cs;
    }
  });
  return placed;
}

/** Each cell's grid column, placed the way an HTML table places cells. */
export function computeCellColumns(table: TableStructure, spanOf: SpanOf): Map<string, number> {
  return new Map(placeCells(table, spanOf).map((p) => [p.cell.cellId, p.col]));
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

/** The spans as the analysis gives them. */
const analysedSpans: SpanOf = draftedSpans(new Map());

/** The table's rows and columns as the analysis counts them; without a count, as its cells lie. */
function gridSize(table: TableStructure): { rows: number; cols: number } {
  const rows = typeof table.rowCount === 'number' && table.rowCount > 0 ? table.rowCount : (table.rows ?? []).length;
  const cols =
    typeof table.colCount === 'number' && table.colCount > 0
      ? table.colCount
      : placeCells(table, analysedSpans).reduce((w, p) => Math.max(w, p.col + p.colSpan), 0);
  return { rows, cols };
}

/**
 * The largest span a cell placed at `row`, `column` may take: down to the
 * table's last row, or right to its last column (at least 1).
 */
export function spanRoom(table: TableStructure, row: number, column: number, which: 'rowSpan' | 'colSpan'): number {
  const { rows, cols } = gridSize(table);
  return Math.max(1, which === 'rowSpan' ? rows - row : cols - column);
}

/** The span after a step of d: never below 1, and a step up never past `room` (a span already beyond it only comes down). */
export const stepSpan = (current: number, d: 1 | -1, room: number) =>
  d < 0 ? Math.max(1, current - 1) : current >= room ? current : current + 1;

/** Whether every row of the placed cells covers the columns 0 to cols − 1 exactly once, and no span reaches below the last row. */
function fillsGrid(placed: PlacedCell[], rows: number, cols: number): boolean {
  const covered = Array.from({ length: rows }, () => new Set<number>());
  for (const p of placed) {
    if (p.row + p.rowSpan > rows || p.col + p.colSpan > cols) return false;
    for (let r = p.row; r < p.row + p.rowSpan; r++) {
      for (let c = p.col; c < p.col + p.colSpan; c++) {
        if (covered[r].has(c)) return false;
        covered[r].add(c);
      }
    }
  }
  return covered.every((s) => s.size === cols);
}

/** A drafted span that reaches over other cells of the table as it was analysed. */
export interface SpanOverlap {
  cell: PlacedCell;
  /** The cells it lies over, where they stand in the analysed grid, in grid order. */
  covers: PlacedCell[];
}

export interface DraftedGridCheck {
  overlaps: SpanOverlap[];
  /** The analysed table's rows all covered its columns; with the drafted spans they do not. */
  breaksGrid: boolean;
}

const GRID_OK: DraftedGridCheck = { overlaps: [], breaksGrid: false };

/**
 * What the drafted spans do to a table's grid. Nothing to say when no span
 * changed or when the drafted cells still fill the grid (one span given up
 * for another). Otherwise each cell whose drafted span, at its place in the
 * analysed grid, lies over other cells names them, and `breaksGrid` tells
 * that a regular table would be saved irregular.
 */
export function checkDraftedGrid(table: TableStructure, drafts: CellDrafts): DraftedGridCheck {
  if (drafts.size === 0) return GRID_OK;
  const drafted = draftedSpans(drafts);
  const cells = (table.rows ?? []).flatMap((row) => row ?? []);
  const changed = new Set(
    cells
      .filter((cell) => {
        if (!drafts.has(cell.cellId)) return false;
        const a = analysedSpans(cell);
        const d = drafted(cell);
        return a.rowSpan !== d.rowSpan || a.colSpan !== d.colSpan;
      })
      .map((cell) => cell.cellId),
  );
  if (changed.size === 0) return GRID_OK;
  const { rows, cols } = gridSize(table);
  if (fillsGrid(placeCells(table, drafted), rows, cols)) return GRID_OK;

  const analysed = placeCells(table, analysedSpans);
  const owner = new Map<string, PlacedCell>();
  for (const p of analysed) {
    for (let r = p.row; r < p.row + p.rowSpan; r++) {
      for (let c = p.col; c < p.col + p.colSpan; c++) if (!owner.has(`${r}:${c}`)) owner.set(`${r}:${c}`, p);
    }
  }
  const overlaps: SpanOverlap[] = [];
  for (const p of analysed) {
    if (!changed.has(p.cell.cellId)) continue;
    const { rowSpan, colSpan } = drafted(p.cell);
    const covers = new Set<PlacedCell>();
    for (let r = p.row; r < p.row + rowSpan; r++) {
      for (let c = p.col; c < p.col + colSpan; c++) {
        const o = owner.get(`${r}:${c}`);
        if (o && o !== p) covers.add(o);
      }
    }
    if (covers.size > 0) overlaps.push({ cell: { ...p, rowSpan, colSpan }, covers: [...covers] });
  }
  return { overlaps, breaksGrid: fillsGrid(analysed, rows, cols) };
}

/** A cell as the warnings name it: "R3C1 “Total”", or "R3C1 (empty cell)". */
export const cellName = (p: PlacedCell) => `R${p.row + 1}C${p.col + 1} ${p.cell.text ? `“${p.cell.text.slice(0, 28)}”` : '(empty cell)'}`;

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

const CELL_TAGS = ['TD', 'TH'];
const CELL_SCOPES = ['', 'Column', 'Row', 'Both'];
/** A kept span above this is not read (no table of a page comes near it). */
const KEPT_SPAN_MAX = 10_000;
const isKeptSpan = (n: unknown): n is number => typeof n === 'number' && Number.isInteger(n) && n >= 1 && n <= KEPT_SPAN_MAX;

function readKeptCell(v: unknown): CellDraft | null {
  if (!isRecord(v) || !isKeptId(v.cellId)) return null;
  const { cellId, tag, scope, rowSpan, colSpan } = v;
  if (!CELL_TAGS.includes(tag as string) || !CELL_SCOPES.includes(scope as string)) return null;
  if (!isKeptSpan(rowSpan) || !isKeptSpan(colSpan)) return null;
  return { cellId, tag: tag as string, scope: scope as string, rowSpan, colSpan };
}

/** Kept: every drafted cell, in the order the cells were first edited. */
export function tableDraftCodec(tables: TableStructure[]): DraftCodec<CellDrafts> {
  return {
    keep: (drafts) => (drafts.size > 0 ? [...drafts.values()] : null),
    restore: (fresh, kept) => {
      const list = keptList(kept, readKeptCell);
      if (!list) return fresh;
      const cells = new Set(tables.flatMap((t) => (t.rows ?? []).flatMap((r) => (r ?? []).map((c) => c.cellId))));
      return withDrafts(fresh, list.filter((d) => cells.has(d.cellId)));
    },
  };
}
