// Opening a file, the sample document, and switching the validation profile.
import { errorText } from '../shell/bridge';
import type { DocumentSession, Flavour } from '../types/session';
import { type AppState, CLOSED_FIND, documentKey } from './appState';
import { type AppContext, get, runBusy, set, showError } from './context';
import { cancelPendingSearch } from './find';
import { confirmDiscardUnexported } from './guards';
import { replacingDocument } from './pageRender';
import { recordRecent } from './recent';
import { TEXT, flavourSwitchFailed, revalidatingText } from './texts';

let opens = 0;

/** Everything that belongs to one document goes back to its start. */
export function documentResets(session: DocumentSession): Partial<AppState> {
  opens += 1;
  return {
    opened: opens,
    renderedPage: null,
    renderError: null,
    document: session,
    drafts: {},
    lastExportedSnapshot: session.snapshotId,
    mode: 'single',
    currentPage: 1,
    pageJumpText: '1',
    issuesOnly: false,
    jumpToken: 0,
    selectedId: null,
    metadataOpen: false,
    find: CLOSED_FIND,
    autofixSummary: null,
    visualDiff: null,
    tab: 'audit',
    pageFirst: true,
  };
}

/** How long the page may take before the rest of the workspace is built all the same. */
export const PAGE_FIRST_LIMIT_MS = 2000;

/**
 * Ends the open's page-first time once the browser has painted what it
 * shows now (the next frame, then the task after it), unless another
 * document has been opened meanwhile.
 */
export function endPageFirst(ctx: AppContext): void {
  const s = get(ctx);
  if (!s.pageFirst) return;
  const key = documentKey(s.document);
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (documentKey(get(ctx).document) === key) set(ctx, { pageFirst: false });
    }, 0),
  );
}

export async function openPdfPath(ctx: AppContext, path: string): Promise<void> {
  if (get(ctx).busy) {
    set(ctx, { errorText: TEXT.busyOpen });
    return;
  }
  if (!(await confirmDiscardUnexported(ctx))) return;
  if (get(ctx).busy) return;
  cancelPendingSearch(ctx);
  set(ctx, { errorText: null, successText: null });
  await runBusy(ctx, TEXT.openingFile, async () => {
    try {
      const flavour = get(ctx).flavour;
      const session = await replacingDocument(ctx, () => ctx.shell.command('open_document', { path, flavour }));
      cancelPendingSearch(ctx);
      set(ctx, {
        ...documentResets(session),
        ocrRebuildAll: false,
        recentDocuments: recordRecent(ctx.storage, path, ctx.now()),
      });
    } catch (e) {
      const text = errorText(e);
      if (!text.includes('STALE_OPEN')) set(ctx, { errorText: text });
    }
  });
}

export const PDF_FILTER = { name: 'PDF Document', extensions: ['pdf'] };

export async function openFileDialog(ctx: AppContext): Promise<void> {
  set(ctx, { errorText: null, successText: null });
  let chosen: string | string[] | null;
  try {
    chosen = await ctx.shell.openDialog({ multiple: false, filters: [PDF_FILTER] });
  } catch (e) {
    showError(ctx, e);
    return;
  }
  if (typeof chosen === 'string') await openPdfPath(ctx, chosen);
}

export async function openSample(ctx: AppContext): Promise<void> {
  if (!(await confirmDiscardUnexported(ctx))) return;
  cancelPendingSearch(ctx);
  set(ctx, { errorText: null, successText: null });
  await runBusy(ctx, TEXT.openingSample, async () => {
    try {
      const flavour = get(ctx).flavour;
      const session = await replacingDocument(ctx, () => ctx.shell.command('create_sample_document', { flavour }));
      cancelPendingSearch(ctx);
      set(ctx, documentResets(session));
    } catch (e) {
      showError(ctx, e);
    }
  });
}

export async function switchFlavour(ctx: AppContext, next: Flavour): Promise<void> {
  const s = get(ctx);
  if (next === s.flavour) return;
  if (!s.document || s.mode === 'batch') {
    set(ctx, { flavour: next });
    return;
  }
  const old = s.flavour;
  const key = documentKey(s.document);
  set(ctx, { errorText: null });
  await runBusy(ctx, revalidatingText(next), async () => {
    try {
      const session = await ctx.shell.command('revalidate', { flavour: next });
      if (documentKey(get(ctx).document) === key) set(ctx, { flavour: next, document: session });
    } catch (e) {
      set(ctx, { errorText: flavourSwitchFailed(next, old, errorText(e)) });
    }
  });
}
