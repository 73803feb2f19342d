import type { AppActions } from '../../state/actions';
import type { AppState } from '../../state/appState';
import type { InspectionReport } from '../../types/analysis';

export interface MetadataEditorBarProps {
  inspection: InspectionReport;
  state: Pick<AppState, 'busy' | 'metadataOpen' | 'titleDraft' | 'languageDraft' | 'displayDocTitleDraft'>;
  actions: Pick<
    AppActions,
    'openMetadata' | 'cancelMetadata' | 'setTitleDraft' | 'setLanguageDraft' | 'setDisplayDocTitleDraft' | 'saveMetadata'
  >;
}

function Chip({ good, children, title }: { good: boolean | null; children: React.ReactNode; title?: string }) {
  const style = good === null ? 'neutral' : good ? 'good' : 'bad';
  return (
    <span className={`chip chip-${style}`} title={title}>
      {children}
    </span>
  );
}

export function MetadataEditorBar({ inspection, state, actions }: MetadataEditorBarProps) {
  const part = inspection.pdfUaPart ?? '';
  const lang = inspection.language ?? '';
  const title = inspection.title ?? '';
  const { busy, metadataOpen } = state;
  return (
    <div className="metadata">
      <div className="meta-strip" role="group" aria-label="Document accessibility metadata">
        <Chip good={part !== ''}>PDF/UA: {part !== '' ? `Part ${part}` : 'Missing'}</Chip>
        <Chip good={inspection.displayDocTitle === true}>
          DisplayDocTitle: {inspection.displayDocTitle === true ? 'True' : 'False'}
        </Chip>
        <Chip good={lang !== ''}>Lang: {lang !== '' ? lang : 'Missing'}</Chip>
        <Chip good={inspection.marked === true}>Marked: {inspection.marked === true ? 'Yes' : 'No'}</Chip>
        {title !== '' ? (
          <Chip good={null} title={title}>
            Title: {title.slice(0, 30)}
          </Chip>
        ) : null}
        <button
          type="button"
          id="metadata-toggle"
          className="btn small meta-toggle"
          disabled={busy}
          aria-expanded={metadataOpen}
          aria-controls="metadata-form"
          onClick={metadataOpen ? actions.cancelMetadata : actions.openMetadata}
        >
          {metadataOpen ? 'Cancel' : 'Edit Metadata'}
        </button>
      </div>
      {metadataOpen ? (
        <form
          id="metadata-form"
          className="meta-form"
          aria-label="Edit document metadata"
          onSubmit={(e) => {
            e.preventDefault();
            actions.saveMetadata();
          }}
          onKeyDown={(e) => {
            // Escape cancels the form, as its Cancel button does.
            if (e.key !== 'Escape' || busy) return;
            e.preventDefault();
            e.stopPropagation();
            actions.cancelMetadata();
          }}
        >
          <label className="field grow">
            <span>Title</span>
            <input
              type="text"
              value={state.titleDraft}
              placeholder="Document title (dc:title)"
              onChange={(e) => actions.setTitleDraft(e.target.value)}
            />
          </label>
          <label className="field">
            <span>Lang (BCP 47)</span>
            <input
              type="text"
              className="mono lang-input"
              value={state.languageDraft}
              placeholder="en-US"
              onChange={(e) => actions.setLanguageDraft(e.target.value)}
            />
          </label>
          <label className="check">
            <input
              type="checkbox"
              checked={state.displayDocTitleDraft}
              onChange={(e) => actions.setDisplayDocTitleDraft(e.target.checked)}
            />
            DisplayDocTitle
          </label>
          <button type="submit" className="btn primary" disabled={busy}>
            Save
          </button>
        </form>
      ) : null}
    </div>
  );
}
