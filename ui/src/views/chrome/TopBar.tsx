import { Download, FileCheck2, FileText, FolderOpen, FolderSearch, Redo2, ScanText, Undo2, WandSparkles } from 'lucide-react';
import { selectChoice } from '../../components/selectChoice';
import type { AppActions } from '../../state/actions';
import { type AppState, hasShownDocument, isUnexported } from '../../state/appState';
import { FLAVOUR_LABELS } from '../../state/texts';
import type { Flavour } from '../../types/session';

export interface TopBarProps {
  state: AppState;
  actions: AppActions;
}

const ICON = { size: 16, 'aria-hidden': true } as const;

export function TopBar({ state, actions }: TopBarProps) {
  const { mode, busy, flavour } = state;
  const doc = mode === 'single' && hasShownDocument(state.document) ? state.document : null;
  const inspection = doc?.analysis.inspection;
  const needsOcr = !!inspection && (inspection.isLikelyScanned || !inspection.hasStructTree);
  return (
    <header className="topbar">
      <div className="topbar-group">
        <span className="brand">
          <img src="/icon.svg" width={18} height={18} alt="" />
          Tarvik
        </span>
        <div className="segmented" role="group" aria-label="Workspace mode">
          <button type="button" aria-pressed={mode === 'single'} onClick={() => actions.setMode('single')}>
            <FileText {...ICON} /> Document
          </button>
          <button type="button" aria-pressed={mode === 'batch'} onClick={() => actions.setMode('batch')}>
            <FolderSearch {...ICON} /> Batch
          </button>
        </div>
        {doc ? (
          <span className="doc-pill" title={doc.originalPath}>
            <span className="doc-name">{doc.displayName}</span>
            {isUnexported(state) ? (
              <span className="unsaved" title="Unexported remediation changes — click Export PDF to save">
                • Unsaved
              </span>
            ) : null}
          </span>
        ) : null}
      </div>
      <div className="topbar-group topbar-center">
        <button type="button" className="btn" disabled={busy} title="Open PDF (Cmd/Ctrl+O)" onClick={actions.openFileDialog}>
          <FolderOpen {...ICON} /> Open…
        </button>
        <select
          className="select"
          aria-label="Validation standard flavour"
          value={flavour}
          disabled={busy}
          {...selectChoice((v) => actions.switchFlavour(v as Flavour))}
        >
          {Object.entries(FLAVOUR_LABELS).map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
        {doc ? (
          <>
            <span className="divider" aria-hidden="true" />
            {needsOcr ? (
              <button
                type="button"
                className="btn accent"
                disabled={busy}
                title="Run 100% offline Tesseract OCR & build PDF/UA tags"
                onClick={actions.runOfflineOcr}
              >
                <ScanText {...ICON} /> Offline OCR &amp; Auto-Tag
              </button>
            ) : (
              <button
                type="button"
                className="btn accent"
                disabled={busy}
                title="Run Tier-1 Safe Auto-Fix (Cmd/Ctrl+Shift+F)"
                onClick={actions.runAutoFix}
              >
                <WandSparkles {...ICON} /> Auto-Fix
              </button>
            )}
            <button
              type="button"
              className="btn icon"
              aria-label="Undo"
              title="Undo remediation (Cmd/Ctrl+Z)"
              disabled={busy || !doc.canUndo}
              onClick={actions.undo}
            >
              <Undo2 {...ICON} />
            </button>
            <button
              type="button"
              className="btn icon"
              aria-label="Redo"
              title="Redo remediation (Cmd/Ctrl+Shift+Z)"
              disabled={busy || !doc.canRedo}
              onClick={actions.redo}
            >
              <Redo2 {...ICON} />
            </button>
          </>
        ) : null}
      </div>
      <div className="topbar-group topbar-right">
        {doc ? (
          <>
            <button
              type="button"
              className="btn"
              disabled={busy}
              title="Export ADA Title II / EU EAA Compliance Report (HTML/CSV)"
              onClick={actions.exportAuditReport}
            >
              <FileCheck2 {...ICON} /> Report
            </button>
            <button
              type="button"
              className="btn primary"
              disabled={busy}
              title="Export Fixed PDF (Cmd/Ctrl+S)"
              onClick={actions.exportPdf}
            >
              <Download {...ICON} /> Export PDF
            </button>
            <span className="divider" aria-hidden="true" />
          </>
        ) : null}
      </div>
    </header>
  );
}
