import {
  ArrowDown,
  ArrowUp,
  ExternalLink,
  FileCheck2,
  FileSpreadsheet,
  FolderSearch,
  ScanText,
  Square,
  TriangleAlert,
  WandSparkles,
} from 'lucide-react';
import { memo, useId, useMemo, useState } from 'react';
import { OcrOptionSelects } from '../../components/OcrOptionSelects';
import { BATCH_OCR_LANGUAGES, BATCH_OCR_LAYOUTS } from '../../components/ocrOptions';
import { selectChoice } from '../../components/selectChoice';
import type { BatchFileSummary, BatchProgress, BatchScanReport } from '../../types/batch';
import './batch.css';
import {
  type BatchFilter,
  type BatchSort,
  type PillStyle,
  SORT_OPTIONS,
  filterChips,
  filterRows,
  folderName,
  ocrCandidates,
  progressPercent,
  progressTitle,
  reportFigures,
  rowCells,
  rowName,
  sortRows,
} from './batchTable';
import type { BatchAuditViewProps } from './types';

const ICON = { size: 16, 'aria-hidden': true } as const;

const OCR_TOOLTIP =
  'Run Native Vector Auto-Tag on digital PDFs + 100% offline Tesseract OCR on scanned PDFs (writes copies to chosen folder)';

function Pill({ style, children, title }: { style: PillStyle; children: React.ReactNode; title?: string }) {
  return (
    <span className={`pill pill-${style}`} title={title}>
      {children}
    </span>
  );
}

/** Batch mode: folder audit, triage table, batch jobs and compliance reports. */
export function BatchAuditView(props: BatchAuditViewProps) {
  const { report, flavour, busy, progress } = props;
  const hasFiles = !!report && report.files.length > 0;
  const ocrCount = report ? ocrCandidates(report.files) : 0;
  return (
    <main className="batch" aria-labelledby="batch-heading">
      <section className="batch-card batch-header">
        <h1 id="batch-heading">Team &amp; Batch Folder Compliance Audit</h1>
        <p>
          Scan entire folders of PDFs locally against <strong>{flavour.toUpperCase()}</strong>, triage remediation
          effort, run non-destructive Batch Tier-1 Auto-Fix or Batch Offline OCR with 150 DPI 0px visual diff
          verification, and export ADA Title II / EU EAA reports.
        </p>
        <div className="batch-actions">
          <label className="check">
            <input
              type="checkbox"
              checked={props.recursive}
              disabled={busy}
              onChange={(e) => props.onToggleRecursive(e.target.checked)}
            />
            Include subfolders
          </label>
          <button type="button" id="batch-scan" className="btn primary" disabled={busy} onClick={props.onSelectFolder}>
            <FolderSearch {...ICON} /> Choose Folder &amp; Scan PDFs…
          </button>
          {hasFiles ? (
            <>
              <button
                type="button"
                className="btn accent"
                disabled={busy || report.failingFiles === 0}
                onClick={props.onBatchAutoFix}
              >
                <WandSparkles {...ICON} /> Batch Tier-1 Auto-Fix ({report.failingFiles})
              </button>
              {ocrCount > 0 ? (
                <>
                  <OcrOptionSelects
                    langHint={props.ocrLangHint}
                    layoutMode={props.ocrLayoutMode}
                    languages={BATCH_OCR_LANGUAGES}
                    layouts={BATCH_OCR_LAYOUTS}
                    languageLabel="Batch OCR language hint"
                    layoutLabel="Batch OCR layout mode"
                    disabled={busy}
                    onChangeLangHint={props.onChangeOcrLangHint}
                    onChangeLayoutMode={props.onChangeOcrLayoutMode}
                  />
                  <button type="button" className="btn accent" disabled={busy} title={OCR_TOOLTIP} onClick={props.onBatchOcr}>
                    <ScanText {...ICON} /> Batch Auto-Tag &amp; OCR ({ocrCount})
                  </button>
                </>
              ) : null}
              <button type="button" className="btn" disabled={busy} onClick={() => props.onExportReport('csv')}>
                <FileSpreadsheet {...ICON} /> Export CSV
              </button>
              <button type="button" className="btn" disabled={busy} onClick={() => props.onExportReport('html')}>
                <FileCheck2 {...ICON} /> Export Audit Report (HTML)
              </button>
            </>
          ) : null}
        </div>
      </section>

      {busy && progress ? <ProgressCard progress={progress} onCancel={props.onCancelBatch} /> : null}

      {report ? (
        <ReportBody report={report} busy={busy} onOpenInStudio={props.onOpenInStudio} />
      ) : (
        <section className="batch-card batch-empty" aria-labelledby="batch-empty-heading">
          <FolderSearch size={32} aria-hidden="true" />
          <h2 id="batch-empty-heading">Select a folder to start an offline compliance audit</h2>
          <p>
            All checks, effort triage, Tier-1 Auto-Fix, and Batch Offline OCR run on your local CPU using Tarvik&apos;s
            rule set on Apache PDFBox 2.0.27, BSD-3 PDFium, and Tesseract OCR. Zero files or metadata ever leave your
            machine.
          </p>
          <button type="button" className="btn primary" disabled={busy} onClick={props.onSelectFolder}>
            <FolderSearch {...ICON} /> Select PDF Folder…
          </button>
        </section>
      )}
    </main>
  );
}

function ProgressCard({ progress, onCancel }: { progress: BatchProgress; onCancel(): void }) {
  const percent = progressPercent(progress);
  const title = progressTitle(progress.job);
  return (
    <section className="batch-card batch-progress" aria-label="Batch job progress">
      <div className="batch-progress-head">
        {/* Only the changing text is announced, not the button beside it. */}
        <div className="batch-progress-text" role="status" aria-live="polite">
          <strong>{title}</strong>{' '}
          <span className="mono">
            ({progress.current} / {progress.total} · {percent}%)
          </span>
          {progress.fileName ? <span className="batch-progress-file">{progress.fileName}</span> : null}
        </div>
        <button type="button" className="btn" onClick={onCancel}>
          <Square {...ICON} /> Cancel
        </button>
      </div>
      <div
        className="batch-bar"
        role="progressbar"
        aria-label={title}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div className="batch-bar-fill" style={{ width: `${percent}%` }} />
      </div>
    </section>
  );
}

interface ReportBodyProps {
  report: BatchScanReport;
  busy: boolean;
  onOpenInStudio(path: string): void;
}

function ReportBody({ report, busy, onOpenInStudio }: ReportBodyProps) {
  const [filter, setFilter] = useState<BatchFilter>('all');
  const [sort, setSort] = useState<BatchSort>('quick_wins');
  const sortId = useId();
  const captionId = useId();
  const figures = reportFigures(report);
  const chips = useMemo(() => filterChips(report.files), [report.files]);
  const rows = useMemo(() => sortRows(filterRows(report.files, filter), sort), [report.files, filter, sort]);
  const sortLabel = SORT_OPTIONS.find((o) => o.key === sort)?.label ?? '';

  return (
    <>
      {report.cancelled ? (
        <div className="batch-card batch-cancelled">
          <TriangleAlert {...ICON} />
          <p>
            <strong>Batch operation cancelled by user.</strong> Showing partial results completed before cancellation (
            {report.totalFiles} file(s) processed).
          </p>
        </div>
      ) : null}

      <p className="batch-card batch-note">
        <strong>Automated vs. Human Review Scope:</strong> Batch validation verifies <em>machine-checkable</em> PDF/UA
        &amp; WCAG rules via Tarvik&apos;s rule set on Apache PDFBox 2.0.27. Even when <strong>Automated Status</strong>{' '}
        is <strong>MACHINE PASS</strong>, heading semantics, table header speech, alt-text accuracy, and multi-column
        reading order still require human review.
      </p>

      <dl className="batch-kpis">
        <div className="batch-kpi">
          <dt>Folder Audited</dt>
          <dd className="batch-kpi-path mono">{folderName(report)}</dd>
          <dd className="batch-kpi-sub">{figures.folder}</dd>
        </div>
        <div className="batch-kpi kpi-pass">
          <dt>Machine-Checkable Pass</dt>
          <dd className="batch-kpi-value">{report.compliantFiles}</dd>
          <dd className="batch-kpi-sub">{figures.pass}</dd>
        </div>
        <div className="batch-kpi kpi-fail">
          <dt>Needs Remediation</dt>
          <dd className="batch-kpi-value">{report.failingFiles}</dd>
          <dd className="batch-kpi-sub">{figures.remediation}</dd>
        </div>
        <div className="batch-kpi">
          <dt>Auto-Fixable / Needs OCR</dt>
          <dd className="batch-kpi-value">{report.totalAutoFixableChecks}</dd>
          <dd className="batch-kpi-sub">{figures.autoFixable}</dd>
        </div>
      </dl>

      <div className="batch-toolbar">
        <div className="batch-chips" role="group" aria-label="Filter batch files">
          {chips.map((c) => (
            <button
              key={c.key}
              type="button"
              className="btn small pill-btn"
              aria-pressed={filter === c.key}
              onClick={() => setFilter(c.key)}
            >
              {c.text}
            </button>
          ))}
        </div>
        <div className="batch-sort">
          <label htmlFor={sortId}>Sort:</label>
          <select
            id={sortId}
            className="select"
            aria-label="Sort batch files"
            value={sort}
            {...selectChoice((v) => setSort(v as BatchSort))}
          >
            {SORT_OPTIONS.map((o) => (
              <option key={o.key} value={o.key}>
                {o.label}
              </option>
            ))}
          </select>
        </div>
      </div>

      {rows.length === 0 ? (
        <p className="batch-card batch-none">No PDFs match the current filter.</p>
      ) : (
        <div className="batch-table-wrap">
          <table className="batch-table">
            <caption id={captionId} className="sr-only">
              Audited PDFs: {rows.length} of {report.files.length} shown, sorted by {sortLabel}
            </caption>
            <thead>
              <tr>
                <SortHeader label="Document" sort={sort} onSort={setSort} asc="name_asc" />
                <th scope="col">Automated Status</th>
                <th scope="col">Human Review</th>
                <SortHeader label="Effort Triage" sort={sort} onSort={setSort} asc="quick_wins" desc="hardest" />
                <th scope="col">Pages</th>
                <SortHeader label="Checks" sort={sort} onSort={setSort} desc="checks_desc" />
                <th scope="col">Visual Diff</th>
                <th scope="col">Lang</th>
                <th scope="col">Audit Findings / Actions</th>
                <th scope="col">Action</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <BatchRow key={r.filePath} row={r} busy={busy} onOpenInStudio={onOpenInStudio} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </>
  );
}

interface SortHeaderProps {
  label: string;
  sort: BatchSort;
  onSort(sort: BatchSort): void;
  /** The sort that orders this column ascending, and the one that orders it descending. */
  asc?: BatchSort;
  desc?: BatchSort;
}

/** A column header that sorts the table; a click picks the column's other direction when it has one. */
function SortHeader({ label, sort, onSort, asc, desc }: SortHeaderProps) {
  const direction = sort === asc ? 'ascending' : sort === desc ? 'descending' : undefined;
  const next = (direction === 'ascending' ? desc : direction === 'descending' ? asc : asc ?? desc) ?? sort;
  const nextLabel = SORT_OPTIONS.find((o) => o.key === next)?.label;
  return (
    <th scope="col" aria-sort={direction}>
      <button type="button" className="batch-sort-btn" title={`Sort: ${nextLabel}`} onClick={() => onSort(next)}>
        {label}
        {direction === 'ascending' ? <ArrowUp size={12} aria-hidden="true" /> : null}
        {direction === 'descending' ? <ArrowDown size={12} aria-hidden="true" /> : null}
      </button>
    </th>
  );
}

interface BatchRowProps {
  row: BatchFileSummary;
  busy: boolean;
  onOpenInStudio(path: string): void;
}

// Rows are drawn again only when their own record or the busy state changes,
// not on every progress event of a running job.
const BatchRow = memo(function BatchRow({ row, busy, onOpenInStudio }: BatchRowProps) {
  const c = rowCells(row);
  const name = rowName(row);
  const tier = c.tier;
  const effortTip = `Remediation Effort Score: ${row.effortScore}/100`;
  return (
    <tr>
      <th scope="row" className="batch-doc">
        <span className="batch-doc-name mono" title={row.filePath}>
          {name}
        </span>
        {c.sourcePill ? <Pill style="warning">{c.sourcePill}</Pill> : null}
      </th>
      <td>
        <Pill style={c.status.style}>{c.status.text}</Pill>
      </td>
      <td>
        {c.review.style === 'warning' ? (
          <Pill style="warning">{c.review.text}</Pill>
        ) : (
          <span className={c.review.style === 'muted' ? 'batch-muted' : 'batch-review'} title={c.review.tip}>
            {c.review.text}
          </span>
        )}
      </td>
      <td>
        <div className="batch-effort">
          <Pill style={tier.style}>{tier.label}</Pill>
          <span className="effort-bar" role="img" aria-label={effortTip} title={effortTip}>
            <span className={`effort-fill tier-${tier.key}`} style={{ width: `${c.effortWidth}%` }} />
          </span>
        </div>
      </td>
      <td className="num">{row.pageCount ?? '—'}</td>
      <td className="num">{c.checks.changed ? <strong>{c.checks.text}</strong> : c.checks.text}</td>
      <td>
        {c.visualDiff ? (
          <Pill style={c.visualDiff.style} title={c.visualDiff.tip}>
            {c.visualDiff.text}
          </Pill>
        ) : (
          '—'
        )}
      </td>
      <td>{c.language}</td>
      <td className={`batch-findings ${c.findings.tone}`}>{c.findings.text}</td>
      <td>
        <button
          type="button"
          className="btn small"
          disabled={busy}
          aria-label={`Open in Studio: ${c.opensFixedCopy ? 'fixed copy of ' : ''}${name}`}
          title={c.openPath}
          onClick={() => onOpenInStudio(c.openPath)}
        >
          <ExternalLink size={14} aria-hidden="true" /> Open in Studio
        </button>
      </td>
    </tr>
  );
});
