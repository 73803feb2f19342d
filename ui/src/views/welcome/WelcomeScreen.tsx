import { FileText, FolderOpen, FolderSearch } from 'lucide-react';
import { modifierLabel } from '../../components/platform';
import type { AppActions } from '../../state/actions';
import type { AppState } from '../../state/appState';

export interface WelcomeScreenProps {
  state: Pick<AppState, 'busy' | 'dragHover' | 'recentDocuments'>;
  actions: Pick<AppActions, 'openFileDialog' | 'openSample' | 'setMode' | 'openPath' | 'clearRecent'>;
}

const SHORTCUTS: [string, string][] = [
  ['O', ' Open'],
  ['F', ' Find'],
  ['G', ' Go to Page'],
  ['S', ' Export'],
  ['Z', ' Undo'],
  ['1–6', ' Inspector Tabs'],
];

export function WelcomeScreen({ state, actions }: WelcomeScreenProps) {
  const { busy, dragHover, recentDocuments } = state;
  const mod = modifierLabel();
  return (
    <main className="welcome">
      <div className="welcome-card">
        <div className={`drop-well${dragHover ? ' active' : ''}`}>
          <FileText size={36} aria-hidden="true" />
          <h1>Open a PDF to inspect compliance</h1>
          <p>
            Drag and drop a PDF anywhere in this window, or choose a local file. All checks run offline via Tarvik&apos;s
            rule set on Apache PDFBox 2.0.27 and PDFium.
          </p>
        </div>
        <div className="welcome-actions">
          <button type="button" className="btn primary" disabled={busy} onClick={actions.openFileDialog}>
            <FolderOpen size={16} aria-hidden="true" /> Open PDF…
          </button>
          <button type="button" className="btn" disabled={busy} onClick={actions.openSample}>
            Open Sample Syllabus
          </button>
          <button type="button" className="btn" disabled={busy} onClick={() => actions.setMode('batch')}>
            <FolderSearch size={16} aria-hidden="true" /> Batch Folder…
          </button>
        </div>
        {recentDocuments.length > 0 ? (
          <section className="recent" aria-labelledby="recent-heading">
            <div className="recent-head">
              <h2 id="recent-heading">Recent Documents</h2>
              <button type="button" className="btn small" aria-label="Clear recent documents" onClick={actions.clearRecent}>
                Clear
              </button>
            </div>
            <ul className="recent-list">
              {recentDocuments.map((r) => (
                <li key={r.path}>
                  <button
                    type="button"
                    className="recent-item"
                    disabled={busy}
                    title={r.path}
                    onClick={() => actions.openPath(r.path)}
                  >
                    <FileText size={16} aria-hidden="true" />
                    <span className="recent-text">
                      <span className="recent-name">{r.name}</span>
                      <span className="recent-path mono">{r.path}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        <ul className="shortcuts" aria-label="Keyboard shortcuts">
          {SHORTCUTS.map(([key, label]) => (
            <li key={key}>
              <kbd>
                {mod}
                {key}
              </kbd>
              {label}
            </li>
          ))}
        </ul>
      </div>
    </main>
  );
}
