import { CircleAlert, CircleCheck, LoaderCircle, LockKeyhole } from 'lucide-react';
import type { AppActions } from '../../state/actions';
import { type AppState, hasShownDocument } from '../../state/appState';
import { TEXT, protectionNotice, protectionText } from '../../state/texts';

export interface StatusStripsProps {
  state: AppState;
  actions: AppActions;
}

const ICON = { size: 16, 'aria-hidden': true } as const;

interface DismissibleStripProps {
  kind: 'error' | 'success';
  icon: React.ReactNode;
  text: string;
  onDismiss(): void;
}

/**
 * The error banner (an alert) and the success banner (a status), each with
 * Dismiss. The text is a paragraph of its own: WebKitGTK gives an alert or a
 * status no text of its own to read, only to its children that are blocks.
 */
function DismissibleStrip({ kind, icon, text, onDismiss }: DismissibleStripProps) {
  return (
    <div className={`strip strip-${kind}`} role={kind === 'error' ? 'alert' : 'status'}>
      {icon}
      <p className="strip-text">{text}</p>
      <button type="button" className="btn small" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

export function StatusStrips({ state, actions }: StatusStripsProps) {
  const { busy, busyText, errorText, successText, autofixSummary, visualDiff } = state;
  if (busy) {
    return (
      <div className="strip strip-busy" role="status" aria-live="polite">
        <LoaderCircle {...ICON} className="spin" />
        <span className="strip-text">{busyText || TEXT.workingLocally}</span>
        <span className="strip-aside mono">Local CPU · 0 bytes uploaded</span>
      </div>
    );
  }
  const doc = state.mode === 'single' && hasShownDocument(state.document) ? state.document : null;
  const v = doc?.analysis.validation;
  const protectedWhy = doc ? protectionText(doc) : null;
  return (
    <>
      {errorText ? (
        <DismissibleStrip kind="error" icon={<CircleAlert {...ICON} />} text={errorText} onDismiss={actions.dismissError} />
      ) : null}
      {successText ? (
        <DismissibleStrip kind="success" icon={<CircleCheck {...ICON} />} text={successText} onDismiss={actions.dismissSuccess} />
      ) : null}
      {protectedWhy !== null ? (
        // while the document is open: it cannot be changed, whatever is tried
        <div className="strip strip-notice" role="status">
          <LockKeyhole {...ICON} />
          <span className="strip-text">{protectionNotice(protectedWhy)}</span>
        </div>
      ) : null}
      {doc && v ? (
        <div className={`strip strip-compliance ${v.compliant ? 'pass' : 'fail'}`} aria-live="polite">
          <span className="pill">{v.compliant ? 'MACHINE PASS' : 'FAIL'}</span>
          <strong>
            {v.compliant
              ? `0 Machine-Checkable Errors · ${v.profileName} (Human review required)`
              : `${v.failedRules} Failing Rules · ${v.failedChecks} Checks`}
          </strong>
          {autofixSummary ? (
            <span className="pill">
              Auto-Fix {autofixSummary.beforeFailedChecks} → {autofixSummary.afterFailedChecks}
            </span>
          ) : null}
          {visualDiff ? (
            visualDiff.zeroPixelDiff ? (
              <span className="pill">0px Visual Diff ({visualDiff.pagesCompared}p @ 150 DPI)</span>
            ) : (
              <span className="pill warn">
                {visualDiff.totalChangedPixels}px changed (RMSE {visualDiff.maxPageRmse})
              </span>
            )
          ) : null}
          <span className="strip-aside mono">
            Rev #{doc.revision} · {v.durationMs}ms
          </span>
        </div>
      ) : null}
    </>
  );
}
