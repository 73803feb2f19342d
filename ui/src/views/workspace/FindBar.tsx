import { ChevronDown, ChevronUp, Search, X } from 'lucide-react';
import type { Ref } from 'react';
import type { AppActions } from '../../state/actions';
import type { FindState } from '../../state/appState';
import { findStatus, matchPage, resultIsCurrent } from '../../state/find';

export interface FindBarProps {
  find: FindState;
  actions: Pick<AppActions, 'typeQuery' | 'stepMatch' | 'closeFind' | 'activateMatch'>;
  inputRef: Ref<HTMLInputElement>;
}

const ICON = { size: 16, 'aria-hidden': true } as const;

export function FindBar({ find, actions, inputRef }: FindBarProps) {
  const current = resultIsCurrent(find) ? find.result : null;
  const noMatches = find.query.trim() === '' || (current !== null && current.matches.length === 0);
  const match = current?.matches[find.matchIndex];
  const page = matchPage(match);
  return (
    <div className="find-bar" role="search" aria-label="Find text in PDF">
      <div className="find-row">
        <Search {...ICON} />
        <input
          ref={inputRef}
          type="text"
          aria-label="Find text"
          placeholder="Find text across all pages… (Enter = next, Shift+Enter = prev)"
          value={find.query}
          onChange={(e) => actions.typeQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              actions.stepMatch(e.shiftKey ? -1 : 1);
            } else if (e.key === 'Escape') {
              e.preventDefault();
              actions.closeFind();
            }
          }}
        />
        <span className="find-status mono" role="status" aria-live="polite">
          {findStatus(find)}
        </span>
        <button
          type="button"
          className="btn icon"
          aria-label="Previous match"
          title="Previous match (Shift+Enter)"
          disabled={noMatches}
          onClick={() => actions.stepMatch(-1)}
        >
          <ChevronUp {...ICON} />
        </button>
        <button
          type="button"
          className="btn icon"
          aria-label="Next match"
          title="Next match (Enter)"
          disabled={noMatches}
          onClick={() => actions.stepMatch(1)}
        >
          <ChevronDown {...ICON} />
        </button>
        <button type="button" className="btn icon" aria-label="Close search bar" title="Close (Esc)" onClick={actions.closeFind}>
          <X {...ICON} />
        </button>
      </div>
      {match ? (
        <button
          type="button"
          className="find-snippet"
          title={`Jump to page ${page}: ${match.snippetBefore}${match.matchText}${match.snippetAfter}`}
          onClick={actions.activateMatch}
        >
          <span className="mono">p.{page}</span> {match.snippetBefore}
          <mark>{match.matchText}</mark>
          {match.snippetAfter}
        </button>
      ) : null}
    </div>
  );
}
