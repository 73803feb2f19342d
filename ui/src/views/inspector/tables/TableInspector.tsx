import { type Ref, useMemo, useState } from 'react';
import { useProgressiveList } from '../../../components/useProgressiveList';
import { ShowMore } from '../../../components/ShowMore';
import { selectChoice } from '../../../components/selectChoice';
import type { TableCell, TableStructure } from '../../../types/analysis';
import type { TableInspectorProps } from '../types';
import { useDirtyReport } from '../useDirtyReport';
import { useKeptDrafts } from '../useKeptDrafts';
import {
  type CellDraft,
  type CellDrafts,
  type DraftedGridCheck,
  type PlacedCell,
  ROLE_OPTIONS,
  applyRoleOption,
  cellBadge,
  cellColumn,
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
  tableDraftCodec,
  withDrafts,
} from './tableDrafts';

/** Tables built at a time (each is a grid of its cells). */
export const TABLE_CHUNK = 20;

export function TableInspector(props: TableInspectorProps) {
  const { tables, busy } = props;
  const codec = useMemo(() => tableDraftCodec(tables), [tables]);
  const [drafts, setDrafts] = useKeptDrafts<CellDrafts>('tables', props.snapshotId, () => new Map(), codec);
  const [focused, setFocused] = useState<Record<string, string>>({});
  useDirtyReport(drafts.size > 0, props.onDirtyChange);
  const selectedIndex = useMemo(() => tables.findIndex((t) => t.tableId === props.selectedNodeId), [tables, props.selectedNodeId]);
  const list = useProgressiveList<HTMLElement>(tables.length, TABLE_CHUNK, selectedIndex);

  const checks = useMemo(() => tables.map((t) => checkDraftedGrid(t, drafts)), [tables, drafts]);

  if (tables.length === 0) return <p className="panel-empty">No &lt;Table&gt; structures detected in this PDF.</p>;

  const draft = (changed: CellDraft[]) => setDrafts((d) => withDrafts(d, changed));
  // A span over another cell, or one that leaves a regular table's rows uneven, is not saved.
  const refusals = checks.flatMap((check, i) => refusalsOf(i + 1, check));

  return (
    <div className="table-inspector">
      <p className="panel-note">
        <strong>Visual Table &amp; Span Inspector (Matterhorn 15-003 / 15-004):</strong> Click any cell to cycle{' '}
        <code>TD → TH (Column) → TH (Row) → TH (Both)</code>, tune <code>RowSpan / ColSpan</code> below the grid, or unwrap
        decorative layout pseudo-tables into <code>&lt;Div&gt;</code> without altering page layout.
      </p>
      {tables.slice(0, list.shown).map((table, i) => (
        <TableCard
          key={table.tableId}
          cardRef={list.refFor(i)}
          k={i + 1}
          table={table}
          drafts={drafts}
          check={checks[i]}
          focusedCellId={focused[table.tableId]}
          onFocusCell={(cellId) => setFocused((f) => ({ ...f, [table.tableId]: cellId }))}
          onDraft={draft}
          props={props}
        />
      ))}
      <ShowMore shown={list.shown} total={tables.length} endRef={list.endRef} more={list.more} />
      {refusals.length > 0 ? (
        <div id={SAVE_REFUSED_ID} className="alert alert-warn table-save-refused">
          <p>Not saved while a span lies over another cell or leaves the rows of a table uneven:</p>
          <ul>
            {refusals.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
          <p>Reduce the span, or Reset.</p>
        </div>
      ) : null}
      <div className="panel-footer">
        <button type="button" className="btn" disabled={drafts.size === 0 || busy} onClick={() => setDrafts(new Map())}>
          Reset ({drafts.size})
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={drafts.size === 0 || busy || refusals.length > 0}
          aria-describedby={refusals.length > 0 ? SAVE_REFUSED_ID : undefined}
          onClick={() => void props.onSaveTables([...drafts.values()])}
        >
          Save Table Changes &amp; Re-Validate ({drafts.size})
        </button>
      </div>
    </div>
  );
}

const SAVE_REFUSED_ID = 'table-save-refused';

const names = (cells: PlacedCell[]) => cells.map(cellName).join(', ');

/** Why the drafts of table #k cannot be saved, one line per cause. */
function refusalsOf(k: number, check: DraftedGridCheck): string[] {
  const lines = check.overlaps.map((o) => `Table #${k}: ${cellName(o.cell)} lies over ${names(o.covers)}.`);
  if (lines.length === 0 && check.breaksGrid) lines.push(`Table #${k}: its rows would no longer cover the same columns.`);
  return lines;
}

interface TableCardProps {
  k: number;
  cardRef?: Ref<HTMLElement>;
  table: TableStructure;
  drafts: CellDrafts;
  check: DraftedGridCheck;
  focusedCellId: string | undefined;
  onFocusCell(cellId: string): void;
  onDraft(changed: CellDraft[]): void;
  props: TableInspectorProps;
}

function TableCard({ k, cardRef, table, drafts, check, focusedCellId, onFocusCell, onDraft, props }: TableCardProps) {
  const { busy } = props;
  const rows = Array.isArray(table.rows) ? table.rows : [];
  const cells = rows.flat();
  const focusedCell = cells.find((c) => c.cellId === focusedCellId) ?? rows[0]?.[0];
  const columns = computeCellColumns(table, draftedSpans(drafts));
  const covered = new Set(check.overlaps.flatMap((o) => o.covers.map((c) => c.cell.cellId)));
  const page = typeof table.page === 'number' && table.page > 0 ? table.page : 0;
  const missing = typeof table.missingHeaderScopeCount === 'number' ? table.missingHeaderScopeCount : 0;
  const selected = table.tableId === props.selectedNodeId;

  return (
    <section ref={cardRef} tabIndex={-1} className={`table-card${selected ? ' selected' : ''}`} aria-labelledby={`table-head-${table.tableId}`}>
      <div className="table-card-head">
        <h2 id={`table-head-${table.tableId}`}>Table #{k}</h2>
        <span className="label">
          {table.rowCount}×{table.colCount}
        </span>
        <span className={`label${table.isRegular ? '' : ' warn'}`}>{table.isRegular ? 'Regular Grid' : 'Irregular Grid'}</span>
        {missing > 0 ? <span className="label bad">{missing} TH missing Scope</span> : null}
      </div>
      <div className="table-card-actions">
        {page > 0 ? (
          <button type="button" className="btn small" onClick={() => props.onSelectNode(table.tableId, page)}>
            Highlight p.{page}
          </button>
        ) : null}
        <button type="button" className="btn small primary" disabled={busy} onClick={() => onDraft(firstRowHeaders(table, drafts))}>
          Row 1 → TH (Col)
        </button>
        <button type="button" className="btn small" disabled={busy} onClick={() => onDraft(firstColumnHeaders(table, drafts))}>
          Col 1 → TH (Row)
        </button>
        <button
          type="button"
          className={`btn small${table.isRegular ? '' : ' warn'}`}
          disabled={busy}
          title="Unwrap layout pseudo-table into semantic <Div>/<P> tags (0px visual diff; nested inner data tables remain intact)"
          onClick={() => void props.onUnwrapLayoutTable(table.tableId)}
        >
          Unwrap → Div
        </button>
      </div>
      <div className="cell-grid-wrap">
        <table className="cell-grid" aria-label={`Table #${k} cells`}>
          <tbody>
            {rows.map((row, r) => (
              <tr key={r}>
                {(row ?? []).map((cell) => {
                  const e = effectiveCell(cell, drafts);
                  const isFocused = cell === focusedCell;
                  return (
                    <td key={cell.cellId} rowSpan={e.rowSpan > 1 ? e.rowSpan : undefined} colSpan={e.colSpan > 1 ? e.colSpan : undefined}>
                      <button
                        type="button"
                        className={`cell-btn${e.tag === 'TH' ? ' th' : ''}${isFocused ? ' focused' : ''}${covered.has(cell.cellId) ? ' covered' : ''}`}
                        title="Click to cycle TD / TH Scope and focus for RowSpan/ColSpan editing"
                        aria-current={isFocused ? 'true' : undefined}
                        disabled={busy}
                        onClick={() => {
                          onFocusCell(cell.cellId);
                          onDraft([cycleRole(e)]);
                        }}
                      >
                        <span className={`cell-badge${e.tag === 'TH' && !e.scope ? ' missing' : ''}`}>{cellBadge(e)}</span>
                        <span className="cell-text">{cell.text || '—'}</span>
                      </button>
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {focusedCell ? (
        <SpanBar
          k={k}
          table={table}
          cell={focusedCell}
          row={rows.findIndex((r) => r?.includes(focusedCell))}
          column={cellColumn(focusedCell, columns)}
          covers={check.overlaps.find((o) => o.cell.cell === focusedCell)?.covers ?? null}
          drafts={drafts}
          onDraft={onDraft}
          busy={busy}
        />
      ) : null}
    </section>
  );
}

interface SpanBarProps {
  k: number;
  table: TableStructure;
  cell: TableCell;
  /** Where the cell lies in the grid as drafted. */
  row: number;
  column: number;
  /** The cells its drafted span lies over, or null. */
  covers: PlacedCell[] | null;
  drafts: CellDrafts;
  onDraft(changed: CellDraft[]): void;
  busy: boolean;
}

function SpanBar({ k, table, cell, row, column, covers, drafts, onDraft, busy }: SpanBarProps) {
  const e = effectiveCell(cell, drafts);
  const text = cell.text ? cell.text : '(empty cell)';
  const warningId = `span-warning-${table.tableId}`;
  const describedBy = covers ? warningId : undefined;
  const stepper = (which: 'rowSpan' | 'colSpan', name: 'RowSpan' | 'ColSpan') => {
    const room = spanRoom(table, row, column, which);
    const value = e[which];
    const step = (d: 1 | -1) => {
      const next = stepSpan(value, d, room);
      if (next !== value) onDraft([{ ...e, [which]: next }]);
    };
    return (
      <div className="stepper" role="group" aria-label={name} aria-describedby={describedBy}>
        <span className="stepper-name" aria-hidden="true">
          {name}
        </span>
        <button
          type="button"
          className="btn small"
          aria-label={`Decrease ${name}`}
          aria-describedby={describedBy}
          disabled={busy || value <= 1}
          onClick={() => step(-1)}
        >
          −
        </button>
        <output className="stepper-value" aria-live="polite">
          {value}
        </output>
        <button
          type="button"
          className="btn small"
          aria-label={`Increase ${name}`}
          aria-describedby={describedBy}
          title={value >= room ? `The table ends here: no ${name} above ${room} from this cell` : undefined}
          disabled={busy || value >= room}
          onClick={() => step(1)}
        >
          +
        </button>
      </div>
    );
  };
  return (
    <div className="span-bar" role="region" aria-label={`Span editor for Table ${k}`}>
      <span className="mono">
        R{Math.max(0, row) + 1}C{column + 1}
      </span>
      <span className="span-text" title={text}>
        {cell.text ? cell.text.slice(0, 28) : '(empty cell)'}
      </span>
      <select
        className="select small"
        aria-label="Selected cell role and scope"
        value={roleOptionOf(e)}
        disabled={busy}
        {...selectChoice((v) => onDraft([applyRoleOption(e, v)]))}
      >
        {ROLE_OPTIONS.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      {stepper('rowSpan', 'RowSpan')}
      {stepper('colSpan', 'ColSpan')}
      <p id={warningId} className="span-warning" role="alert">
        {covers ? `This span lies over ${names(covers)}: the table would be irregular, so it cannot be saved. Reduce the span.` : null}
      </p>
    </div>
  );
}
