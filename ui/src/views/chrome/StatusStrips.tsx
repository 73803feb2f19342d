import { CircleAlert, CircleCheck, LoaderCircle } from 'lucide-react';
import type { AppActions } from '../../state/actions';
import { type AppState, hasShownDocument } from '../../state/appState';
import { TEXT } from '../../state/texts';

export interface StatusStripsProps {
  state: AppState;
  actions: AppActions;
}

const ICON = { size: 16, 'aria-hidden': true } as const;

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
  return (
    <>
      {errorText ? (
        <div className="strip strip-error" role="alert">
          <CircleAlert {...ICON} />
          <span className="strip-text">{errorText}</span>
          <button type="button" className="btn small" onClick={actions.dismissError}>
            Dismiss
          </button>
        </div>
      ) : null}
      {successText ? (
        <div className="strip strip-success" role="status">
          <CircleCheck {...ICON} />
          <span className="strip-text">{successText}</span>
          <button type="button" className="btn small" onClick={actions.dismissSuccess}>
            Dismiss
          </button>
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
