import { Eye, ScanText, Sparkles, Wrench } from 'lucide-react';
import { useMemo, useState } from 'react';
import { OcrOptionSelects } from '../../../components/OcrOptionSelects';
import { OCR_LANGUAGES, OCR_LAYOUTS } from '../../../components/ocrOptions';
import type { AuditIssue } from '../../../types/analysis';
import type { AuditPanelProps } from '../types';
import {
  CATEGORY_LABELS,
  FILTER_CHIPS,
  type FixFilter,
  type JumpButton,
  LOCATION_LIMIT,
  PAGE_CHIP_LIMIT,
  auditFacts,
  filterIssues,
  jumpButtons,
  ocrAlert,
} from './auditRules';
import { ChipRow } from '../panelParts';

const ICON = { size: 14, 'aria-hidden': true } as const;

/** The rule set that checked the file, named where the summary says how it was checked. */
export const RULE_CHECK_NAME = 'Tarvik rules on PDFBox 2.0.27';

export function AuditPanel(props: AuditPanelProps) {
  const { validation: v, inspection, busy } = props;
  const [filter, setFilter] = useState<FixFilter>('all');
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const facts = useMemo(() => auditFacts(inspection, props.currentPage), [inspection, props.currentPage]);
  const issues = Array.isArray(v.issues) ? v.issues : [];
  const shownIssues = filterIssues(issues, filter);
  const ocr = ocrAlert(facts, inspection.scannedPages, props.ocrRebuildAll);
  const fonts = Array.isArray(inspection.missingToUnicodeFonts) ? inspection.missingToUnicodeFonts : [];

  return (
    <div className="audit-panel">
      {v.parserFailed === true ? (
        <section className="alert alert-error" role="alert" aria-labelledby="audit-parser-head">
          <h2 id="audit-parser-head">Damaged PDF Cross-Reference / Trailer Detected (Parser Recovery Mode)</h2>
          <p>
            The rule check's strict parser could not read this file's cross-reference table or <code>%%EOF</code> trailer (
            {v.parserError || 'syntax error'}), while Apache PDFBox loaded all {inspection.pageCount} page(s) intact.
            Rebuild a clean cross-reference table in 1 click (0px visual diff).
          </p>
          <button type="button" className="btn primary" disabled={busy} onClick={props.onRunAutoFix}>
            <Wrench {...ICON} /> Repair XRef &amp; Run Safe Auto-Fix
          </button>
        </section>
      ) : null}

      {facts.needsOcr ? (
        <section className="alert alert-warn" role="alert" aria-labelledby="audit-ocr-head">
          <h2 id="audit-ocr-head">{ocr.heading}</h2>
          <p>{ocr.text}</p>
          <div className="alert-controls">
            <OcrOptionSelects
              langHint={props.ocrLangHint}
              layoutMode={props.ocrLayoutMode}
              languages={OCR_LANGUAGES}
              layouts={OCR_LAYOUTS}
              languageLabel="Document or OCR language hint"
              layoutLabel="Column reading layout"
              disabled={busy}
              onChangeLangHint={props.onChangeOcrLangHint}
              onChangeLayoutMode={props.onChangeOcrLayoutMode}
            />
            {facts.mixedTaggedScanned ? (
              <label
                className="check"
                title="Replace existing tag tree across all pages (discards existing Tables/Alt-Text on digital pages)"
              >
                <input
                  type="checkbox"
                  checked={props.ocrRebuildAll}
                  disabled={busy}
                  onChange={(e) => props.onChangeOcrRebuildAll(e.target.checked)}
                />
                Rebuild all pages
              </label>
            ) : null}
            <button type="button" className="btn accent" disabled={busy} onClick={props.onRunOfflineOcr}>
              {facts.untaggedDigital ? <Sparkles {...ICON} /> : <ScanText {...ICON} />} {ocr.button}
            </button>
          </div>
          <p className="alert-note">
            {facts.untaggedDigital
              ? 'Direct vector stream tagging · 0 raster OCR · 0px diff'
              : '100% local CPU (Tesseract OCR) · 0 bytes uploaded'}
          </p>
        </section>
      ) : null}

      {facts.hasStructTree && facts.untaggedTotal > 0 ? (
        <section className="alert alert-untagged" aria-label="Untagged content quick remediation">
          <h2>
            {facts.untaggedTotal} Untagged Content {facts.untaggedTotal > 1 ? 'Items' : 'Item'} Detected (Clause 7.1-3 /
            Matterhorn 01-005)
          </h2>
          <p>
            Stray running headers, page numbers, borders, or decorative stamps sit outside both <code>/StructTreeRoot</code>{' '}
            MCIDs and <code>/Artifact</code>. Highlight red boxes on the canvas to inspect them, or silence them as{' '}
            <code>/Artifact</code> in 1 click (0px visual diff).
          </p>
          <div className="alert-controls">
            <button type="button" className="btn" disabled={busy} onClick={props.onHighlightUntagged}>
              <Eye {...ICON} /> Highlight Untagged ({facts.untaggedList.length})
            </button>
            {facts.untaggedOnPage > 0 && facts.pageCount > 1 ? (
              <button
                type="button"
                className="btn"
                disabled={busy}
                onClick={() => void props.onMarkUntaggedArtifact(props.currentPage)}
              >
                Mark Page {props.currentPage} as /Artifact ({facts.untaggedOnPage})
              </button>
            ) : null}
            <button type="button" className="btn primary" disabled={busy} onClick={() => void props.onMarkUntaggedArtifact(null)}>
              Mark All Untagged as /Artifact ({facts.untaggedTotal})
            </button>
          </div>
        </section>
      ) : null}

      {fonts.length > 0 ? (
        <div className="alert alert-warn" role="alert">
          <p>
            <strong>Fonts Missing Unicode CMap (/ToUnicode):</strong> <span className="mono">{fonts.join(', ')}</span>. Re-export
            from the source editor with Unicode fonts or supply ActualText.
          </p>
        </div>
      ) : null}

      <div className={`alert ${v.compliant ? 'alert-pass' : 'alert-error'}`} role="status">
        {v.compliant ? (
          <p>
            <strong>Machine-Checkable Checks Passed ({v.profileName})</strong> — Zero machine-checkable errors found across{' '}
            {v.totalRulesChecked} automated rules ({v.durationMs} ms locally via {RULE_CHECK_NAME}). Heading semantics, table
            header speech, alt-text accuracy, and multi-column reading order still require human review in the{' '}
            <em>Screen Reader</em>, <em>Tables</em>, and <em>Alt-Text</em> tabs.
          </p>
        ) : (
          <p>
            <strong>
              {v.failedRules} failing rule(s) · {v.failedChecks} check(s)
            </strong>{' '}
            against {v.profileName} ({v.durationMs} ms).
            {!facts.needsOcr && v.autoFixableCheckCount > 0 ? (
              <>
                {' '}
                <strong>{v.autoFixableCheckCount}</strong> check(s) can be safely resolved with <strong>Auto-Fix</strong>.
              </>
            ) : null}
          </p>
        )}
      </div>

      {issues.length > 0 ? (
        <ChipRow
          name="Filter audit issues"
          chips={FILTER_CHIPS.map((c) => ({
            label: `${c.label} (${filterIssues(issues, c.filter).length})`,
            pressed: filter === c.filter,
            onClick: () => setFilter(c.filter),
          }))}
        />
      ) : null}

      {shownIssues.map((issue) => (
        <IssueCard
          key={issue.id}
          issue={issue}
          buttons={jumpButtons(issue, inspection, facts)}
          untaggedListed={facts.untaggedList.length}
          expanded={expanded.has(issue.id)}
          onExpand={() => setExpanded((prev) => new Set(prev).add(issue.id))}
          props={props}
        />
      ))}
    </div>
  );
}

interface IssueCardProps {
  issue: AuditIssue;
  buttons: JumpButton[];
  untaggedListed: number;
  expanded: boolean;
  onExpand(): void;
  props: AuditPanelProps;
}

function IssueCard({ issue, buttons, untaggedListed, expanded, onExpand, props }: IssueCardProps) {
  const pages = Array.isArray(issue.affectedPages) ? issue.affectedPages : [];
  const shownPages = expanded ? pages : pages.slice(0, PAGE_CHIP_LIMIT);
  const locations = Array.isArray(issue.locations) ? issue.locations : [];
  const category = CATEGORY_LABELS[issue.fixCategory];
  const headId = `issue-${issue.id}`;
  return (
    <article className={`issue-card cat-${issue.fixCategory}`} aria-labelledby={headId}>
      <div className="issue-head">
        <h2 id={headId}>{issue.title}</h2>
        <span className="pill">{issue.failedChecks}×</span>
      </div>
      <div className="issue-labels">
        {issue.matterhornCode ? <span className="label">Matterhorn {issue.matterhornCode}</span> : null}
        <span className="label">
          Clause {issue.clause}-{issue.testNumber}
        </span>
        {category ? <span className={`label cat-label cat-${issue.fixCategory}`}>{category}</span> : null}
      </div>
      <p>{issue.explanation}</p>
      <p>
        <strong>How to fix:</strong> {issue.howToFix}
      </p>
      {buttons.length > 0 ? (
        <div className="issue-actions">
          {buttons.map((b) => (
            <JumpButtonView key={b} kind={b} untaggedListed={untaggedListed} props={props} />
          ))}
        </div>
      ) : null}
      {pages.length > 0 ? (
        <div className="issue-pages">
          <span>Affected pages ({pages.length}):</span>
          {shownPages.map((p) => (
            <button key={p} type="button" className="page-chip" title={`Jump to page ${p}`} onClick={() => props.onJumpPage(p)}>
              p.{p}
            </button>
          ))}
          {!expanded && pages.length > PAGE_CHIP_LIMIT ? (
            <button type="button" className="page-chip more" onClick={onExpand}>
              +{pages.length - PAGE_CHIP_LIMIT} more
            </button>
          ) : null}
        </div>
      ) : null}
      {locations.length > 0 ? (
        <details className="issue-details">
          <summary>
            Technical Details ({locations.length} sample {locations.length > 1 ? 'locations' : 'location'})
          </summary>
          <ul>
            {locations.slice(0, LOCATION_LIMIT).map((loc, i) => (
              <li key={i}>
                {typeof loc.page === 'number' && loc.page > 0 ? (
                  <button type="button" className="page-chip" onClick={() => props.onJumpPage(loc.page as number)}>
                    Page {loc.page}
                  </button>
                ) : null}
                <span className="mono">{loc.errorMessage || loc.context}</span>
              </li>
            ))}
          </ul>
        </details>
      ) : null}
    </article>
  );
}

const JUMP_LABELS: Record<Exclude<JumpButton, 'untagged'>, string> = {
  tables: 'Open Tables Tab',
  'alt-text': 'Open Alt-Text Drawer',
  forms: 'Open Forms Tab',
  metadata: 'Edit Metadata',
  'reading-order': 'Open Reading Order',
};

function JumpButtonView({ kind, untaggedListed, props }: { kind: JumpButton; untaggedListed: number; props: AuditPanelProps }) {
  if (kind === 'untagged') {
    return (
      <>
        <button type="button" className="btn small" onClick={props.onHighlightUntagged}>
          Highlight Untagged ({untaggedListed})
        </button>
        <button type="button" className="btn small" disabled={props.busy} onClick={() => void props.onMarkUntaggedArtifact(null)}>
          Mark Untagged as /Artifact
        </button>
      </>
    );
  }
  const open = kind === 'metadata' ? props.onOpenMetadata : () => props.onJumpTab(kind);
  return (
    <button type="button" className="btn small" onClick={open}>
      {JUMP_LABELS[kind]}
    </button>
  );
}
