// Opening a file, the sample document, and switching the validation profile.
import { errorText } from '../shell/bridge';
import type { CurrentSession } from '../shell/client';
import type { InspectionReport } from '../types/analysis';
import type { DocumentSession, Flavour } from '../types/session';
import {
  type AppState,
  CLOSED_FIND,
  TAB_LABELS,
  documentKey,
  isMetadataDirty,
  isMetadataHeld,
  pageCountOf,
} from './appState';
import { type AppContext, get, runBusy, set, showError } from './context';
import { cancelPendingSearch } from './find';
import { confirmDiscardUnexported } from './guards';
import {
  DRAFT_KEYS,
  DRAFT_LABELS,
  type DraftKey,
  type KeptView,
  METADATA_DRAFT_LABEL,
  readKeptView,
} from './keptView';
import { replacingDocument } from './pageRender';
import { recordRecent } from './recent';
import {
  type RestartReport,
  TEXT,
  flavourSwitchFailed,
  restoreFailed,
  restoredDocumentOf,
  revalidatingText,
  viewRestartedText,
} from './texts';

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
        recentDocuments: recordRecent(ctx.storage, path, ctx.now(), session.displayName),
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
    chosen = await ctx.shell.openDialog({ multiple: false, filters: [PDF_FILTER], purpose: 'open_pdf' });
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

const FLAVOURS: readonly Flavour[] = ['ua1', 'ua2', 'wcag22'];

/** The shell loads the page again with "?restarted=1" after its web process ended. */
export function viewWasRestarted(search: string): boolean {
  return new URLSearchParams(search).get('restarted') === '1';
}

/** The panels whose kept drafts come back on a document's analysis (the editing panels know). */
export type DraftsComingBack = (inspection: InspectionReport, kept: KeptView) => DraftKey[];

/**
 * Picks up the document the back end still holds: after the web process
 * ended, the page starts again and shows it at its current revision, with
 * undo, redo, the profile and the last export as they were, and with the
 * place and the unsaved drafts the page before handed over; and says that
 * the view was restarted, what came back and what could not (the back end
 * answers once a change still running, such as an automatic fix, has ended).
 * At a first start the back end holds no document. A document opened
 * meanwhile is left alone.
 */
export function restoreSession(ctx: AppContext, restarted: boolean, comingBack: DraftsComingBack): Promise<void> {
  // Once per page, however often the root mounts.
  let running = restores.get(ctx);
  if (!running) {
    running = pickUpSession(ctx, restarted, comingBack);
    restores.set(ctx, running);
  }
  return running;
}

const restores = new WeakMap<AppContext, Promise<void>>();

/**
 * Settles once the page has picked up what the back end holds (at once when
 * it is not doing so): a PDF handed to a page that is still coming back opens
 * after it, not into its busy state.
 */
export function sessionRestored(ctx: AppContext): Promise<void> {
  return (restores.get(ctx) ?? Promise.resolve()).catch(() => undefined);
}

async function pickUpSession(ctx: AppContext, restarted: boolean, comingBack: DraftsComingBack): Promise<void> {
  const opensBefore = get(ctx).opened;
  const pick = async () => {
    let current: CurrentSession;
    try {
      current = await ctx.shell.command('current_session', {});
    } catch (e) {
      if (restarted) set(ctx, { errorText: restoreFailed(errorText(e)) });
      return;
    }
    const s = get(ctx);
    const doc = current?.document;
    if (!doc || s.document || s.opened !== opensBefore) {
      if (restarted) set(ctx, { errorText: TEXT.viewRestarted });
      return;
    }
    const flavour = FLAVOURS.find((f) => f === current.flavour) ?? s.flavour;
    const resets = documentResets(doc);
    const back = takeBackView(ctx, doc, current, resets.opened ?? 0, comingBack);
    set(ctx, {
      ...resets,
      ...back.patch,
      flavour,
      lastExportedSnapshot: current.lastExportedSnapshot,
      errorText: restarted ? viewRestartedText(back.report) : s.errorText,
    });
  };
  if (restarted) await runBusy(ctx, TEXT.restoringDocument, pick);
  else await pick();
}

/**
 * The view the page before handed over, laid over the document that came
 * back when it is of that document: the place (a page past the end is the last page), the open
 * metadata form (it stays open across snapshots, unless the document now
 * holds what it says), and the panels' drafts
 * when they were made on the snapshot shown now; the keeper gets them for
 * the panels to take. Also what to tell the user of it.
 */
export function takeBackView(
  ctx: AppContext,
  doc: DocumentSession,
  current: Pick<CurrentSession, 'view' | 'viewIncomplete' | 'viewTooLarge'>,
  opened: number,
  comingBack: DraftsComingBack,
): { patch: Partial<AppState>; report: RestartReport } {
  const kept = readKeptView(current.view);
  const report: RestartReport = {
    document: restoredDocumentOf(doc),
    place: null,
    drafts: [],
    lost: null,
    unreadable: current.view !== undefined && current.view !== null && !kept,
    lastMoment: current.viewIncomplete === true,
    tooLarge: current.viewTooLarge === true,
  };
  // the view of a document opened before this one: its drafts were given up by that open
  if (!kept || kept.documentPath !== doc.originalPath) return { patch: {}, report };

  const same = kept.snapshotId === doc.snapshotId;
  ctx.keeper.restore(opened, kept, same);
  const page = Math.max(1, Math.min(kept.place.page, pageCountOf(doc)));
  const patch: Partial<AppState> = {
    tab: kept.place.tab,
    currentPage: page,
    pageJumpText: String(page),
    jumpToken: page > 1 ? 1 : 0,
    selectedId: kept.place.selectedId,
    overlayMode: kept.place.overlayMode,
  };
  // A form kept on an earlier snapshot whose values the document holds now
  // was saved, and the page ended before the reply reached it (or before
  // it could hand over its view without the form): it is not a draft.
  const saved = !same && kept.metadata !== null && isMetadataHeld(kept.metadata, doc.analysis.inspection);
  const form = kept.metadata && !saved && {
    metadataOpen: true,
    titleDraft: kept.metadata.title,
    languageDraft: kept.metadata.language,
    displayDocTitleDraft: kept.metadata.displayDocTitle,
  };
  if (form) Object.assign(patch, form);
  const inSection = kept.place.tab === 'reading-order' && kept.place.section !== null;
  report.place = { tab: TAB_LABELS[kept.place.tab], page, section: inSection };

  const keptKeys = DRAFT_KEYS.filter((key) => kept.drafts[key] !== undefined);
  const back = same ? comingBack(doc.analysis.inspection, kept) : [];
  report.drafts = back.map((key) => DRAFT_LABELS[key]);
  if (form && isMetadataDirty({ ...form, document: doc })) report.drafts.push(METADATA_DRAFT_LABEL);
  // Drafts of an earlier snapshot kept while a change was asked for went
  // into that change (the panel that saved) or were given up for it when
  // the page asked: none of them is lost now.
  const spent = !same && kept.changeAsked;
  const lost = spent ? [] : keptKeys.filter((key) => !back.includes(key));
  if (lost.length > 0) report.lost = { labels: lost.map((key) => DRAFT_LABELS[key]), documentChanged: !same };
  return { patch, report };
}
