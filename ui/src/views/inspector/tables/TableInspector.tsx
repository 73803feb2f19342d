import { type Ref, useMemo, useState } from 'react';
import { useProgressiveList } from '../../../components/useProgressiveList';
import { ShowMore } from '../../../components/ShowMore';
import type { TableCell, TableStructure } from '../../../types/analysis';
import type { TableInspectorProps } from '../types';
import { useDirtyReport } from '../useDirtyReport';
import { useSnapshotState } from '../useSnapshotState';
import {
  type CellDraft,
  type CellDrafts,
  ROLE_OPTIONS,
  applyRoleOption,
  cellBadge,
  cellColumn,
  computeCellColumns,
  cycleRole,
  draftedSpans,
  effectiveCell,
  firstColumnHeaders,
  firstRowHeaders,
  roleOptionOf,
  spanLimits,
  stepSpan,
  withDrafts,
} from './tableDrafts';

/** Tables built at a time (each is a grid of its cells). */
export const TABLE_CHUNK = 20;

export function TableInspector(props: TableInspectorProps) {
  const { tables, busy } = props;
  const [drafts, setDrafts] = useSnapshotState<CellDrafts>(props.snapshotId, () => new Map());
  const [focused, setFocused] = useState<Record<string, string>>({});
  useDirtyReport(drafts.size > 0, props.onDirtyChange);
  const selectedIndex = useMemo(() => tables.findIndex((t) => t.tableId === props.selectedNodeId), [tables, props.selectedNodeId]);
  const list = useProgressiveList<HTMLElement>(tables.length, TABLE_CHUNK, selectedIndex);

  if (tables.length === 0) return <p className="panel-empty">No &lt;Table&gt; structures detected in this PDF.</p>;

  const draft = (changed: CellDraft[]) => setDrafts((d) => withDrafts(d, changed));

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
          focusedCellId={focused[table.tableId]}
          onFocusCell={(cellId) => setFocused((f) => ({ ...f, [table.tableId]: cellId }))}
          onDraft={draft}
          props={props}
        />
      ))}
      <ShowMore shown={list.shown} total={tables.length} endRef={list.endRef} more={list.more} />
      <div className="panel-footer">
        <button type="button" className="btn" disabled={drafts.size === 0 || busy} onClick={() => setDrafts(new Map())}>
          Reset ({drafts.size})
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={drafts.size === 0 || busy}
          onClick={() => void props.onSaveTables([...drafts.values()])}
        >
          Save Table Changes &amp; Re-Validate ({drafts.size})
        </button>
      </div>
    </div>
  );
}

interface TableCardProps {
  k: number;
  cardRef?: Ref<HTMLElement>;
  table: TableStructure;
  drafts: CellDrafts;
  focusedCellId: string | undefined;
  onFocusCell(cellId: string): void;
  onDraft(changed: CellDraft[]): void;
  props: TableInspectorProps;
}

function TableCard({ k, cardRef, table, drafts, focusedCellId, onFocusCell, onDraft, props }: TableCardProps) {
  const { busy } = props;
  const rows = Array.isArray(table.rows) ? table.rows : [];
  const cells = rows.flat();
  const focusedCell = cells.find((c) => c.cellId === focusedCellId) ?? rows[0]?.[0];
  const columns = computeCellColumns(table, draftedSpans(drafts));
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
                        className={`cell-btn${e.tag === 'TH' ? ' th' : ''}${isFocused ? ' focused' : ''}`}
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
        <SpanBar k={k} table={table} cell={focusedCell} column={cellColumn(focusedCell, columns)} drafts={drafts} onDraft={onDraft} busy={busy} />
      ) : null}
    </section>
  );
}

interface SpanBarProps {
  k: number;
  table: TableStructure;
  cell: TableCell;
  column: number;
  drafts: CellDrafts;
  onDraft(changed: CellDraft[]): void;
  busy: boolean;
}

function SpanBar({ k, table, cell, column, drafts, onDraft, busy }: SpanBarProps) {
  const e = effectiveCell(cell, drafts);
  const text = cell.text ? cell.text : '(empty cell)';
  const stepper = (which: 'rowSpan' | 'colSpan', name: 'RowSpan' | 'ColSpan') => {
    const limits = spanLimits(table, which);
    const value = e[which];
    const step = (d: 1 | -1) => {
      const next = stepSpan(value, d, d < 0 ? limits.downCap : limits.upCap);
      if (next !== value) onDraft([{ ...e, [which]: next }]);
    };
    return (
      <div className="stepper" role="group" aria-label={name}>
        <span className="stepper-name" aria-hidden="true">
          {name}
        </span>
        <button type="button" className="btn small" aria-label={`Decrease ${name}`} disabled={busy || value <= 1} onClick={() => step(-1)}>
          −
        </button>
        <output className="stepper-value" aria-live="polite">
          {value}
        </output>
        <button
          type="button"
          className="btn small"
          aria-label={`Increase ${name}`}
          disabled={busy || value >= limits.upCap}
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
        R{(typeof cell.rowIndex === 'number' ? cell.rowIndex : 0) + 1}C{column + 1}
      </span>
      <span className="span-text" title={text}>
        {cell.text ? cell.text.slice(0, 28) : '(empty cell)'}
      </span>
      <select
        className="select small"
        aria-label="Selected cell role and scope"
        value={roleOptionOf(e)}
        disabled={busy}
        onChange={(ev) => onDraft([applyRoleOption(e, ev.target.value)])}
      >
        {ROLE_OPTIONS.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      {stepper('rowSpan', 'RowSpan')}
      {stepper('colSpan', 'ColSpan')}
    </div>
  );
}
