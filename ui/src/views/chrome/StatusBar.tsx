import { RefreshCw } from 'lucide-react';
import type { AppActions } from '../../state/actions';
import { type AppState, hasShownDocument } from '../../state/appState';
import { roundHalfUp } from '../../state/pageNav';
import { TEXT } from '../../state/texts';

export interface StatusBarProps {
  state: AppState;
  actions: AppActions;
}

export function statusBarText(state: Pick<AppState, 'busy' | 'busyText' | 'document'>): string {
  if (state.busy) return state.busyText || TEXT.working;
  if (hasShownDocument(state.document)) {
    const i = state.document.analysis.inspection;
    return `PDF ${i.pdfVersion} · ${i.pageCount}p · ${roundHalfUp(i.fileSizeBytes / 1024)} KB`;
  }
  return TEXT.engineReady;
}

export function StatusBar({ state, actions }: StatusBarProps) {
  const { busy, update, appVersion } = state;
  const failing = hasShownDocument(state.document) && !state.document.analysis.validation.compliant;
  const dot = busy ? 'busy' : failing ? 'fail' : 'ok';
  return (
    <footer className="statusbar">
      <div className="statusbar-group">
        <span className={`dot dot-${dot}`} aria-hidden="true" />
        <span className="statusbar-text">{statusBarText(state)}</span>
        <span aria-hidden="true">|</span>
        <span className="mono">{TEXT.toolChain}</span>
      </div>
      <div className="statusbar-group" aria-live="polite">
        {update.available ? (
          <button
            type="button"
            className="btn tiny highlight"
            disabled={update.installing}
            onClick={actions.installUpdate}
          >
            <RefreshCw size={12} aria-hidden="true" className={update.installing ? 'spin' : undefined} />
            {update.installing ? `Installing v${update.available.version}…` : `Install Update v${update.available.version}`}
          </button>
        ) : (
          <button
            type="button"
            className="btn tiny"
            disabled={update.checking}
            title="Manual opt-in check — Tarvik never connects to the internet unless you click here"
            onClick={actions.checkForUpdates}
          >
            <RefreshCw size={12} aria-hidden="true" className={update.checking ? 'spin' : undefined} />
            {update.statusText ?? `v${appVersion} · Check Updates`}
          </button>
        )}
      </div>
    </footer>
  );
}
