import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { TableCell, TableStructure } from '../../../types/analysis';
import type { TableInspectorProps } from '../types';
import { TableInspector } from './TableInspector';
import {
  type CellDraft,
  applyRoleOption,
  cellBadge,
  cellName,
  checkDraftedGrid,
  computeCellColumns,
  cycleRole,
  draftedSpans,
  effectiveCell,
  firstColumnHeaders,
  firstRowHeaders,
  roleOptionOf,
  spanRoom,
  stepSpan,
  withDrafts,
} from './tableDrafts';

// Cells in the shape the engine sends ("analyze" → inspection.tables[].rows).
const cell = (cellId: string, rowIndex: number, colIndex: number, over: Partial<TableCell> = {}): TableCell => ({
  cellId,
  tag: 'TD',
  scope: '',
  rowSpan: 1,
  colSpan: 1,
  text: cellId,
  rowIndex,
  colIndex,
  ...over,
});

/** A 3×3 table whose first cell spans two rows. */
const spanning: TableStructure = {
  tableId: 's10',
  page: 1,
  normBox: [0.1, 0.1, 0.8, 0.3],
  rowCount: 3,
  colCount: 3,
  isRegular: true,
  missingHeaderScopeCount: 1,
  rows: [
    [cell('a', 0, 0, { tag: 'TH', scope: '', rowSpan: 2 }), cell('b', 0, 1), cell('c', 0, 2)],
    [cell('d', 1, 0), cell('e', 1, 2)],
    [cell('f', 2, 0), cell('g', 2, 1), cell('h', 2, 2)],
  ],
};

const none = new Map<string, CellDraft>();

describe('cell model', () => {
  it.each([
    [{ tag: 'TD', scope: '' }, { tag: 'TH', scope: 'Column' }],
    [{ tag: 'TD', scope: 'Row' }, { tag: 'TH', scope: 'Column' }],
    [{ tag: 'TH', scope: 'Column' }, { tag: 'TH', scope: 'Row' }],
    [{ tag: 'TH', scope: 'Row' }, { tag: 'TH', scope: 'Both' }],
    [{ tag: 'TH', scope: 'Both' }, { tag: 'TD', scope: '' }],
    [{ tag: 'TH', scope: '' }, { tag: 'TH', scope: 'Column' }],
    [{ tag: 'TH', scope: 'Colgroup' }, { tag: 'TH', scope: 'Column' }],
  ])('a click on %j makes it %j and keeps the spans', (from, to) => {
    const c = { cellId: 'x', rowSpan: 2, colSpan: 3, ...from };
    expect(cycleRole(c)).toEqual({ cellId: 'x', rowSpan: 2, colSpan: 3, ...to });
  });

  it('reads absent, zero and negative spans as 1', () => {
    expect(effectiveCell(cell('x', 0, 0, { rowSpan: null, colSpan: 0 }), none)).toMatchObject({ rowSpan: 1, colSpan: 1 });
    expect(effectiveCell(cell('x', 0, 0, { rowSpan: -2, colSpan: undefined, scope: undefined }), none)).toEqual({
      cellId: 'x',
      tag: 'TD',
      scope: '',
      rowSpan: 1,
      colSpan: 1,
    });
  });

  it('places cells like an HTML table, with drafted spans moving the cells after them', () => {
    const cols = computeCellColumns(spanning, draftedSpans(none));
    expect(Object.fromEntries(cols)).toEqual({ a: 0, b: 1, c: 2, d: 1, e: 2, f: 0, g: 1, h: 2 });
    const wideB = withDrafts(none, [{ ...effectiveCell(spanning.rows[0][1], none), colSpan: 2 }]);
    expect(computeCellColumns(spanning, draftedSpans(wideB)).get('c')).toBe(3);
  });

  it('"Col 1 → TH (Row)" takes the spanning first cell but not the cell beside it below', () => {
    expect(firstColumnHeaders(spanning, none).map((c) => [c.cellId, c.tag, c.scope])).toEqual([
      ['a', 'TH', 'Row'],
      ['f', 'TH', 'Row'],
    ]);
  });

  it('"Row 1 → TH (Col)" makes the first row column headers and keeps its spans; no rows, no drafts', () => {
    expect(firstRowHeaders(spanning, none)).toEqual([
      { cellId: 'a', tag: 'TH', scope: 'Column', rowSpan: 2, colSpan: 1 },
      { cellId: 'b', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
      { cellId: 'c', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 },
    ]);
    expect(firstRowHeaders({ ...spanning, rows: [] }, none)).toEqual([]);
  });

  it.each([
    // table rows × cols, the cell's row and column, which span, from, step, expected
    [3, 3, 2, 0, 'rowSpan', 1, 1, 1], // the last row: nothing below to reach
    [3, 3, 1, 0, 'rowSpan', 1, 1, 2],
    [3, 3, 1, 0, 'rowSpan', 2, 1, 2],
    [3, 3, 0, 0, 'rowSpan', 2, 1, 3],
    [3, 3, 0, 0, 'rowSpan', 3, 1, 3],
    [3, 3, 0, 2, 'colSpan', 1, 1, 1], // the last column
    [3, 3, 0, 1, 'colSpan', 1, 1, 2],
    [3, 3, 0, 1, 'colSpan', 2, 1, 2],
    [30, 30, 0, 0, 'colSpan', 29, 1, 30],
    [3, 3, 2, 0, 'rowSpan', 3, 1, 3], // a span already past the edge goes no further up...
    [3, 3, 2, 0, 'rowSpan', 3, -1, 2], // ...and comes down a step at a time
    [3, 3, 0, 0, 'colSpan', 1, -1, 1],
    [0, 0, 0, 0, 'rowSpan', 1, 1, 2], // no counts: the three rows of cells, and their three columns
    [0, 0, 0, 1, 'colSpan', 1, 1, 2],
  ] as const)('%i×%i table, cell at row %i column %i: %s %i stepped by %i is %i', (rows, cols, row, column, which, from, d, to) => {
    const t = { ...spanning, rowCount: rows, colCount: cols };
    expect(stepSpan(from, d, spanRoom(t, row, column, which))).toBe(to);
  });

  it.each([
    [{ tag: 'TD', scope: '', rowSpan: 1, colSpan: 1 }, 'TD', 'TD'],
    [{ tag: 'TH', scope: '', rowSpan: 1, colSpan: 1 }, 'TH · NO SCOPE', 'TH:Column'],
    [{ tag: 'TH', scope: 'Row', rowSpan: 2, colSpan: 1 }, 'TH · Row [2r×1c]', 'TH:Row'],
    [{ tag: 'TH', scope: 'Both', rowSpan: 1, colSpan: 3 }, 'TH · Both [1r×3c]', 'TH:Both'],
  ])('%j shows the badge %j and the role option %j', (c, badge, option) => {
    expect(cellBadge({ cellId: 'x', ...c })).toBe(badge);
    expect(roleOptionOf({ cellId: 'x', ...c })).toBe(option);
  });

  it('the role select sets TD with no scope or TH with the chosen scope', () => {
    const th = { cellId: 'x', tag: 'TH', scope: 'Row', rowSpan: 1, colSpan: 2 };
    expect(applyRoleOption(th, 'TD')).toEqual({ ...th, tag: 'TD', scope: '' });
    expect(applyRoleOption({ ...th, tag: 'TD', scope: '' }, 'TH:Both')).toEqual({ ...th, scope: 'Both' });
  });
});

/** A 2×3 table whose first cell spans two columns. */
const wideFirst: TableStructure = {
  ...spanning,
  tableId: 's20',
  rowCount: 2,
  colCount: 3,
  rows: [
    [cell('x', 0, 0, { colSpan: 2 }), cell('y', 0, 2)],
    [cell('p', 1, 0), cell('q', 1, 1), cell('r', 1, 2)],
  ],
};

const shortRow: TableStructure = { ...spanning, isRegular: false, rows: [spanning.rows[0], [cell('d', 1, 1)], spanning.rows[2]] };

const spansOf = (t: TableStructure, changes: [string, Partial<CellDraft>][]) =>
  withDrafts(
    none,
    changes.map(([id, change]) => ({ ...effectiveCell(t.rows.flat().find((c) => c.cellId === id)!, none), ...change })),
  );

describe('drafted spans against the grid', () => {
  it.each([
    // table, drafted changes, cells lain over (by the drafted cell), the grid broken
    ['a regular table without drafts', spanning, [], [], false],
    ['only a role changed', spanning, [['b', { tag: 'TH', scope: 'Column' }]], [], false],
    ['RowSpan 3 of the first cell', spanning, [['a', { rowSpan: 3 }]], [['a', ['R3C1 “f”']]], true],
    ['ColSpan 2 of a cell that already spans two rows', spanning, [['a', { colSpan: 2 }]], [['a', ['R1C2 “b”', 'R2C2 “d”']]], true],
    ['RowSpan 2 beside a cell spanning from above', spanning, [['b', { rowSpan: 2 }]], [['b', ['R2C2 “d”']]], true],
    ['ColSpan 2 at the last column', spanning, [['h', { colSpan: 2 }]], [], true],
    ['a span given up', spanning, [['a', { rowSpan: 1 }]], [], true],
    ['a span given up for the neighbour', wideFirst, [['x', { colSpan: 1 }], ['y', { colSpan: 2 }]], [], false],
    ['two spans, each over a cell', wideFirst, [['p', { colSpan: 2 }], ['y', { rowSpan: 2 }]], [['y', ['R2C3 “r”']], ['p', ['R2C2 “q”']]], true],
    // the second row of `shortRow` has one cell beside the first cell's row span: a column short
    ['the short row filled', shortRow, [['d', { colSpan: 2 }]], [], false],
    ['a span that leaves an irregular table irregular', shortRow, [['c', { colSpan: 2 }]], [], false],
  ] as const)('%s', (_, table, changes, overlaps, breaks) => {
    const check = checkDraftedGrid(table, spansOf(table, changes as unknown as [string, Partial<CellDraft>][]));
    expect(check.overlaps.map((o) => [o.cell.cell.cellId, o.covers.map(cellName)])).toEqual(overlaps);
    expect(check.breaksGrid).toBe(breaks);
  });
});

function props(over: Partial<TableInspectorProps> = {}): TableInspectorProps {
  return {
    snapshotId: 'snap1',
    tables: [spanning],
    busy: false,
    selectedNodeId: null,
    onSelectNode: vi.fn(),
    onJumpPage: vi.fn(),
    onSaveTables: vi.fn(async () => true),
    onUnwrapLayoutTable: vi.fn(async () => true),
    onDirtyChange: vi.fn(),
    ...over,
  };
}

describe('TableInspector', () => {
  it('saves every drafted cell in the order first edited, also one cycled back to its analysed values', () => {
    const p = props();
    render(<TableInspector {...p} />);
    const grid = screen.getByRole('table', { name: 'Table #1 cells' });
    const cellButton = (text: string) => within(grid).getByText(text).closest('button')!;
    for (let i = 0; i < 4; i++) fireEvent.click(cellButton('b'));
    fireEvent.click(cellButton('a'));
    expect(p.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole('button', { name: 'Save Table Changes & Re-Validate (2)' }));
    expect(p.onSaveTables).toHaveBeenCalledWith([
      { cellId: 'b', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1 },
      { cellId: 'a', tag: 'TH', scope: 'Column', rowSpan: 2, colSpan: 1 },
    ]);
  });

  it('edits the focused cell in the span bar and stops RowSpan at the row count', () => {
    const p = props();
    render(<TableInspector {...p} />);
    const bar = screen.getByRole('region', { name: 'Span editor for Table 1' });
    // the first cell is focused at start
    expect(bar.textContent).toContain('R1C1');
    expect((within(bar).getByRole('combobox', { name: 'Selected cell role and scope' }) as HTMLSelectElement).value).toBe('TH:Column');
    fireEvent.click(within(bar).getByRole('button', { name: 'Increase RowSpan' }));
    expect(within(bar).getByRole('button', { name: 'Increase RowSpan' })).toHaveProperty('disabled', true);
    // a now spans all three rows, so g moves one column to the right
    fireEvent.click(screen.getByRole('button', { name: /^TD g$/ }));
    expect(bar.textContent).toContain('R3C3');
    fireEvent.click(screen.getByRole('button', { name: 'Reset (2)' }));
    expect(screen.getByRole('button', { name: 'Save Table Changes & Re-Validate (0)' })).toHaveProperty('disabled', true);
    expect(p.onDirtyChange).toHaveBeenLastCalledWith(false);
  });

  it('stops the steppers at the edge of the table, below and right of the focused cell', () => {
    render(<TableInspector {...props()} />);
    const grid = screen.getByRole('table', { name: 'Table #1 cells' });
    const bar = screen.getByRole('region', { name: 'Span editor for Table 1' });
    const increase = (name: string) => within(bar).getByRole('button', { name: `Increase ${name}` }) as HTMLButtonElement;
    fireEvent.click(within(grid).getByText('h').closest('button')!);
    expect(bar.textContent).toContain('R3C3');
    expect([increase('RowSpan').disabled, increase('ColSpan').disabled]).toEqual([true, true]);
    fireEvent.click(within(grid).getByText('d').closest('button')!);
    expect(bar.textContent).toContain('R2C2');
    fireEvent.click(increase('RowSpan'));
    fireEvent.click(increase('ColSpan'));
    expect(within(bar).getAllByRole('status').map((o) => o.textContent)).toEqual(['2', '2']);
    expect([increase('RowSpan').disabled, increase('ColSpan').disabled]).toEqual([true, true]);
  });

  it('names the cells a drafted span lies over at the steppers and refuses the save until the span is reduced', () => {
    const p = props();
    render(<TableInspector {...p} />);
    const grid = screen.getByRole('table', { name: 'Table #1 cells' });
    const bar = screen.getByRole('region', { name: 'Span editor for Table 1' });
    const save = () => screen.getByRole('button', { name: /^Save Table Changes/ }) as HTMLButtonElement;
    fireEvent.click(within(grid).getByText('b').closest('button')!);
    const warning = within(bar).getByRole('alert');
    expect(warning.textContent).toBe('');
    expect(save().disabled).toBe(false);

    fireEvent.click(within(bar).getByRole('button', { name: 'Increase RowSpan' }));
    expect(warning.textContent).toContain('lies over R2C2 “d”');
    // tied to the steppers for assistive technology
    for (const group of within(bar).getAllByRole('group')) expect(group.getAttribute('aria-describedby')).toBe(warning.id);
    expect(within(bar).getByRole('button', { name: 'Increase RowSpan' }).getAttribute('aria-describedby')).toBe(warning.id);
    expect(within(grid).getByText('d').closest('button')!.className).toContain('covered');
    expect(save().disabled).toBe(true);
    const reason = document.getElementById(save().getAttribute('aria-describedby')!)!;
    expect(reason.textContent).toContain('Table #1: R1C2 “b” lies over R2C2 “d”.');
    fireEvent.click(save());
    expect(p.onSaveTables).not.toHaveBeenCalled();

    fireEvent.click(within(bar).getByRole('button', { name: 'Decrease RowSpan' }));
    expect(warning.textContent).toBe('');
    expect(within(bar).getByRole('group', { name: 'RowSpan' }).hasAttribute('aria-describedby')).toBe(false);
    expect(save().disabled).toBe(false);
    expect(save().hasAttribute('aria-describedby')).toBe(false);
    fireEvent.click(save());
    expect(p.onSaveTables).toHaveBeenCalledWith([{ cellId: 'b', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 }]);
  });

  it('refuses to save spans that leave a regular table uneven without lying over a cell', () => {
    render(<TableInspector {...props()} />);
    const bar = screen.getByRole('region', { name: 'Span editor for Table 1' });
    fireEvent.click(within(bar).getByRole('button', { name: 'Decrease RowSpan' }));
    expect(within(bar).getByRole('alert').textContent).toBe('');
    const save = screen.getByRole('button', { name: /^Save Table Changes/ });
    expect(save).toHaveProperty('disabled', true);
    expect(document.getElementById(save.getAttribute('aria-describedby')!)!.textContent).toContain(
      'Table #1: its rows would no longer cover the same columns.',
    );
  });

  it('unwraps a table and highlights it on its page', () => {
    const p = props({ tables: [{ ...spanning, isRegular: false }] });
    render(<TableInspector {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Unwrap → Div' }));
    expect(p.onUnwrapLayoutTable).toHaveBeenCalledWith('s10');
    fireEvent.click(screen.getByRole('button', { name: 'Highlight p.1' }));
    expect(p.onSelectNode).toHaveBeenCalledWith('s10', 1);
    expect(screen.getByText('Irregular Grid')).toBeTruthy();
    expect(screen.getByText('1 TH missing Scope')).toBeTruthy();
  });

  it('shows a table without cells with its head and no span bar', () => {
    render(<TableInspector {...props({ tables: [{ ...spanning, rows: [] }] })} />);
    expect(screen.getByRole('heading', { name: 'Table #1' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Span editor for Table 1' })).toBeNull();
  });
});
