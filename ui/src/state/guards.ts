// The two questions asked before work is thrown away.
import { type AppState, type MetadataFormState, isDraftsDirty, isMetadataDirty, isUnsaved } from './appState';
import { type AppContext, confirmOrCancel, get } from './context';
import { DRAFT_LABELS, METADATA_DRAFT_LABEL } from './keptView';
import { TEXT } from './texts';

/** The drafts that an operation would lose, in the order the panels reported. */
export function draftsAtRisk(
  s: Pick<AppState, 'drafts'> & MetadataFormState,
  panelKey?: string,
): string[] {
  const list = Object.entries(s.drafts)
    .filter(([key, dirty]) => dirty && key !== panelKey)
    .map(([key]) => DRAFT_LABELS[key] ?? key);
  if (panelKey !== 'metadata' && isMetadataDirty(s)) list.push(METADATA_DRAFT_LABEL);
  return list;
}

export function draftsMessage(list: string[], operation: string, panelKey?: string): string {
  const names = list.join(', ');
  return panelKey !== undefined
    ? `You have unsaved draft edits in ${names}. Saving ${operation} creates a new document snapshot and will clear unapplied drafts in other panels. Discard those drafts and continue?`
    : `You have unsaved draft edits in ${names}. Running ${operation} creates a new document snapshot and will clear unapplied drafts. Discard those drafts and continue?`;
}

/** Asks before an operation whose new snapshot would drop other panels' drafts. */
export async function confirmDiscardDrafts(ctx: AppContext, operation: string, panelKey?: string): Promise<boolean> {
  const list = draftsAtRisk(get(ctx), panelKey);
  if (list.length === 0) return true;
  return confirmOrCancel(ctx, { title: TEXT.draftsTitle, message: draftsMessage(list, operation, panelKey) });
}

/** Asks before another document replaces one with unsaved work. */
export async function confirmDiscardUnexported(ctx: AppContext): Promise<boolean> {
  const s = get(ctx);
  if (!isUnsaved(s)) return true;
  return confirmOrCancel(ctx, {
    title: TEXT.unsavedTitle,
    message: isDraftsDirty(s) ? TEXT.discardDraftsAndOpen : TEXT.discardUnexportedAndOpen,
  });
}
