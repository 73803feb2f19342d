import { describe, expect, it } from 'vitest';
import { deferred } from '../shell/fakeBridge';
import { analysis, session, testContext, withDocument } from '../test/fixtures';
import type { DocumentSession } from '../types/session';
import { get, set } from './context';
import { isUnexported } from './appState';
import { confirmDiscardDrafts, confirmDiscardUnexported, draftsAtRisk, draftsMessage } from './guards';
import { draftsComingBack } from '../views/inspector/keptPanels';
import { openFileDialog, openPdfPath, openSample, restoreSession, switchFlavour, viewWasRestarted } from './openFlow';
import { openMetadataEditor } from './operations';
import { STORAGE_KEYS } from './storage';
import { TEXT, restoreFailed } from './texts';

describe('open flow', () => {
  it('opens a file: resets the document state, records it as recent, sends the flavour', async () => {
    const opened = session({ snapshotId: 'fresh', displayName: 'a.pdf' });
    const { ctx, bridge } = testContext({ open_document: opened, 'shell:dialog_confirm': true });
    set(ctx, {
      flavour: 'ua2',
      currentPage: 4,
      issuesOnly: true,
      jumpToken: 7,
      selectedId: 's1',
      metadataOpen: true,
      ocrRebuildAll: true,
      tab: 'forms',
      errorText: 'old',
      successText: 'old',
      find: { open: true, query: 'x', searching: false, result: null, matchIndex: 2, matchActive: true },
    });
    await openPdfPath(ctx, '/home/u/a.pdf');
    expect(bridge.callsOf('shell:dialog_confirm')[0].message).toBe(TEXT.discardDraftsAndOpen);
    expect(bridge.callsOf('open_document')).toEqual([{ path: '/home/u/a.pdf', flavour: 'ua2' }]);
    const s = get(ctx);
    expect(s).toMatchObject({
      document: opened,
      lastExportedSnapshot: 'fresh',
      mode: 'single',
      currentPage: 1,
      issuesOnly: false,
      jumpToken: 0,
      selectedId: null,
      metadataOpen: false,
      ocrRebuildAll: false,
      tab: 'audit',
      errorText: null,
      successText: null,
      busy: false,
      busyText: '',
    });
    expect(s.find.open).toBe(false);
    expect(s.find.query).toBe('');
    expect(s.recentDocuments).toEqual([{ path: '/home/u/a.pdf', name: 'a.pdf', openedAt: 1000 }]);
    expect(JSON.parse(ctx.storage!.getItem(STORAGE_KEYS.recent)!)).toEqual(s.recentDocuments);
  });

  it('shows the busy text while the open runs', async () => {
    const reply = deferred<DocumentSession>();
    const { ctx } = testContext({ open_document: () => reply.promise });
    const done = openPdfPath(ctx, '/a.pdf');
    await Promise.resolve();
    await Promise.resolve();
    expect(get(ctx)).toMatchObject({ busy: true, busyText: TEXT.openingFile });
    reply.resolve(session());
    await done;
    expect(get(ctx).busy).toBe(false);
  });

  it.each<[string, string, string | null]>([
    ['a superseded open shows nothing and keeps the document', 'STALE_OPEN: superseded by a newer open', null],
    ['any other failure goes to the error banner', 'File not found: /a.pdf', 'File not found: /a.pdf'],
  ])('%s', async (_name, error, shown) => {
    const { ctx, bridge } = testContext();
    bridge.fail('open_document', error);
    const before = withDocument(ctx);
    await openPdfPath(ctx, '/a.pdf');
    expect(get(ctx).errorText).toBe(shown);
    expect(get(ctx).document).toBe(before);
    expect(get(ctx).recentDocuments).toEqual([]);
  });

  it('refuses to open while busy', async () => {
    const { ctx, bridge } = testContext();
    set(ctx, { busy: true });
    await openPdfPath(ctx, '/a.pdf');
    expect(get(ctx).errorText).toBe(TEXT.busyOpen);
    expect(bridge.callsOf('open_document')).toHaveLength(0);
  });

  it('asks before discarding unexported changes and stops on Cancel', async () => {
    const { ctx, bridge } = testContext({ 'shell:dialog_confirm': false, open_document: session() });
    withDocument(ctx);
    set(ctx, { lastExportedSnapshot: 'older' });
    await openPdfPath(ctx, '/b.pdf');
    expect(bridge.callsOf('shell:dialog_confirm')).toEqual([
      { kind: 'warning', title: 'Unsaved Changes', message: TEXT.discardUnexportedAndOpen },
    ]);
    expect(bridge.callsOf('open_document')).toHaveLength(0);
  });

  it('the file dialog opens one chosen path and ignores a cancel or a list', async () => {
    const answers: unknown[] = ['/one.pdf', null, ['/a.pdf', '/b.pdf']];
    const { ctx, bridge } = testContext({ 'shell:dialog_open': () => answers.shift(), open_document: session() });
    for (let i = 0; i < 3; i++) await openFileDialog(ctx);
    expect(bridge.callsOf('shell:dialog_open')[0]).toEqual({
      multiple: false,
      filters: [{ name: 'PDF Document', extensions: ['pdf'] }],
      purpose: 'open_pdf',
    });
    expect(bridge.callsOf('open_document').map((a) => a.path)).toEqual(['/one.pdf']);
  });

  it('the sample keeps rebuild-all-pages and the recent list, and shows STALE_OPEN errors', async () => {
    const { ctx, bridge } = testContext({ create_sample_document: session({ displayName: 'Syllabus_Fall2026_Sample.pdf' }) });
    set(ctx, { ocrRebuildAll: true, flavour: 'wcag22' });
    await openSample(ctx);
    expect(bridge.callsOf('create_sample_document')).toEqual([{ flavour: 'wcag22' }]);
    expect(get(ctx).ocrRebuildAll).toBe(true);
    expect(get(ctx).recentDocuments).toEqual([]);
    expect(get(ctx).document?.displayName).toBe('Syllabus_Fall2026_Sample.pdf');
    bridge.fail('create_sample_document', 'STALE_OPEN: newer');
    await openSample(ctx);
    expect(get(ctx).errorText).toBe('STALE_OPEN: newer');
  });
});

describe('flavour switch', () => {
  it('without a document only changes the selection; the next open sends it', async () => {
    const { ctx, bridge } = testContext({ open_document: session() });
    await switchFlavour(ctx, 'ua2');
    expect(bridge.callsOf('revalidate')).toHaveLength(0);
    await openPdfPath(ctx, '/a.pdf');
    expect(bridge.callsOf('open_document')[0].flavour).toBe('ua2');
  });

  it('revalidates and keeps the snapshot, so nothing becomes unexported', async () => {
    const doc = session({ snapshotId: 'same' });
    const { ctx, bridge } = testContext({ revalidate: { ...doc, revision: 0 } });
    withDocument(ctx, doc);
    set(ctx, { drafts: { tables: true } });
    await switchFlavour(ctx, 'wcag22');
    expect(bridge.callsOf('revalidate')).toEqual([{ flavour: 'wcag22' }]);
    expect(get(ctx)).toMatchObject({ flavour: 'wcag22', lastExportedSnapshot: 'same', drafts: { tables: true } });
  });

  it('keeps the old profile and names both on failure', async () => {
    const { ctx, bridge } = testContext();
    bridge.fail('revalidate', 'engine crashed');
    withDocument(ctx);
    await switchFlavour(ctx, 'ua2');
    expect(get(ctx).flavour).toBe('ua1');
    expect(get(ctx).errorText).toBe('Failed to switch to UA2 (still showing UA1 report): engine crashed');
  });

  it('drops the reply when another document was opened meanwhile', async () => {
    const reply = deferred<DocumentSession>();
    const { ctx } = testContext({ revalidate: () => reply.promise });
    withDocument(ctx);
    const run = switchFlavour(ctx, 'ua2');
    const other = withDocument(ctx, session({ originalPath: '/other.pdf' }));
    reply.resolve(session());
    await run;
    expect(get(ctx).document).toBe(other);
    expect(get(ctx).flavour).toBe('ua1');
  });
});

describe('guards', () => {
  it('lists other panels in reporting order, then a changed metadata form', () => {
    const { ctx } = testContext();
    withDocument(ctx, session({}, analysis({ title: 'Sample' })));
    set(ctx, { drafts: { forms: true, tables: true, 'alt-text': false, custom: true } });
    openMetadataEditor(ctx);
    // an open form whose values are the document's own is no draft
    expect(draftsAtRisk(get(ctx), 'tables')).toEqual(['Forms', 'custom']);
    set(ctx, { titleDraft: 'Syllabus' });
    expect(draftsAtRisk(get(ctx), 'tables')).toEqual(['Forms', 'custom', 'Document Metadata']);
    expect(draftsAtRisk(get(ctx), 'metadata')).toEqual(['Forms', 'Tables', 'custom']);
    set(ctx, { drafts: {}, metadataOpen: false });
    expect(draftsAtRisk(get(ctx))).toEqual([]);
  });

  it.each<[string, string | undefined, string]>([
    [
      'a panel save',
      'tables',
      'You have unsaved draft edits in Forms, Document Metadata. Saving Table changes creates a new document snapshot and will clear unapplied drafts in other panels. Discard those drafts and continue?',
    ],
    [
      'an operation',
      undefined,
      'You have unsaved draft edits in Forms, Document Metadata. Running Table changes creates a new document snapshot and will clear unapplied drafts. Discard those drafts and continue?',
    ],
  ])('words the drafts question for %s', (_n, panel, message) => {
    expect(draftsMessage(['Forms', 'Document Metadata'], 'Table changes', panel)).toBe(message);
  });

  it('asks nothing without drafts, and a failing dialog counts as Cancel', async () => {
    const { ctx, bridge } = testContext();
    expect(await confirmDiscardDrafts(ctx, 'Undo')).toBe(true);
    expect(await confirmDiscardUnexported(ctx)).toBe(true);
    expect(bridge.callsOf('shell:dialog_confirm')).toHaveLength(0);
    bridge.fail('shell:dialog_confirm', 'no dialog');
    set(ctx, { metadataOpen: true });
    expect(await confirmDiscardDrafts(ctx, 'Undo')).toBe(false);
  });

  it('asks about drafts before unexported changes when opening another file', async () => {
    const { ctx, bridge } = testContext({ 'shell:dialog_confirm': true });
    withDocument(ctx);
    set(ctx, { drafts: { forms: true } });
    expect(await confirmDiscardUnexported(ctx)).toBe(true);
    expect(bridge.callsOf('shell:dialog_confirm')[0].message).toBe(TEXT.discardDraftsAndOpen);
  });
});

describe('a page that starts again', () => {
  it('shows the document the back end holds at its revision, with undo, profile and export as they were', async () => {
    const held = session({ snapshotId: 'rev3', revision: 3, canUndo: true, canRedo: true });
    const reply = deferred<unknown>();
    const { ctx, bridge } = testContext({ current_session: () => reply.promise });
    const done = restoreSession(ctx, true, draftsComingBack);
    await Promise.resolve();
    expect(get(ctx)).toMatchObject({ busy: true, busyText: TEXT.restoringDocument, document: null });
    reply.resolve({ document: held, flavour: 'wcag22', lastExportedSnapshot: 'rev1' });
    await done;
    const s = get(ctx);
    expect(s).toMatchObject({
      document: held,
      flavour: 'wcag22',
      lastExportedSnapshot: 'rev1',
      mode: 'single',
      busy: false,
      errorText: `${TEXT.viewRestarted} Your document is shown as it was, with its changes and its undo and redo history.`,
    });
    expect(s.document?.canUndo).toBe(true);
    expect(isUnexported(s)).toBe(true);
    expect(bridge.callsOf('current_session')).toEqual([{}]);
  });

  it.each([
    ['restarted without a document', true, { document: null, flavour: 'ua1', lastExportedSnapshot: null }, TEXT.viewRestarted],
    ['at a first start', false, { document: null, flavour: 'ua1', lastExportedSnapshot: null }, null],
    ['restarted with an unknown profile', true, { document: session({ snapshotId: 'x' }), flavour: 'ua9', lastExportedSnapshot: 'x' }, `${TEXT.viewRestarted} Your document is shown as it was.`],
  ])('%s', async (_n, restarted, answer, notice) => {
    const { ctx } = testContext({ current_session: answer });
    set(ctx, { flavour: 'ua2' });
    await restoreSession(ctx, restarted, draftsComingBack);
    expect(get(ctx)).toMatchObject({ document: answer.document, flavour: 'ua2', errorText: notice, busy: false });
    if (answer.document) expect(isUnexported(get(ctx))).toBe(false);
  });

  // The notice names only what the document holds.
  it.each<[string, Partial<DocumentSession>, string]>([
    ['nothing changed, no history', { revision: 0, canUndo: false, canRedo: false }, 'Your document is shown as it was.'],
    ['changes that can be undone', { revision: 2, canUndo: true, canRedo: false }, 'Your document is shown as it was, with its changes and its undo history.'],
    ['every change undone, ready to redo', { revision: 0, canUndo: false, canRedo: true }, 'Your document is shown as it was, with its redo history.'],
    ['changes, the last one undone', { revision: 1, canUndo: true, canRedo: true }, 'Your document is shown as it was, with its changes and its undo and redo history.'],
  ])('a document with %s comes back with a notice that says so', async (_n, history, said) => {
    const { ctx } = testContext({
      current_session: { document: session({ snapshotId: 'x', ...history }), flavour: 'ua1', lastExportedSnapshot: 'x' },
    });
    await restoreSession(ctx, true, draftsComingBack);
    expect(get(ctx).errorText).toBe(`${TEXT.viewRestarted} ${said}`);
  });

  it('leaves a document opened meanwhile alone', async () => {
    const held = session({ snapshotId: 'held' });
    const opened = session({ snapshotId: 'opened' });
    const reply = deferred<unknown>();
    const { ctx } = testContext({ current_session: () => reply.promise, open_document: opened });
    const done = restoreSession(ctx, false, draftsComingBack);
    await openPdfPath(ctx, '/docs/other.pdf');
    reply.resolve({ document: held, flavour: 'ua1', lastExportedSnapshot: 'held' });
    await done;
    expect(get(ctx)).toMatchObject({ document: opened, lastExportedSnapshot: 'opened', errorText: null });
  });

  it('says when the document cannot be shown again; a first start stays quiet', async () => {
    for (const restarted of [false, true]) {
      const { ctx, bridge } = testContext();
      bridge.fail('current_session', 'Snapshot mutex poisoned');
      await restoreSession(ctx, restarted, draftsComingBack);
      const errorText = restarted ? restoreFailed('Snapshot mutex poisoned') : null;
      expect(get(ctx)).toMatchObject({ document: null, errorText, busy: false });
    }
  });

  it('asks once per page, however often the root mounts', async () => {
    const { ctx, bridge } = testContext();
    await Promise.all([restoreSession(ctx, true, draftsComingBack), restoreSession(ctx, true, draftsComingBack)]);
    await restoreSession(ctx, true, draftsComingBack);
    expect(bridge.callsOf('current_session')).toHaveLength(1);
  });

  it.each([
    ['?restarted=1', true],
    ['?x=2&restarted=1', true],
    ['', false],
    ['?restarted=0', false],
    ['?restarted', false],
  ])('the address %j says restarted: %s', (search, restarted) => {
    expect(viewWasRestarted(search)).toBe(restarted);
  });
});

describe('a page that starts again with the view the page before handed over', () => {
  const figures = [{ figureId: 'f1', page: 1, altText: null, hasAlt: false, hasBBox: true }];
  const readingOrder = ['a', 'b'].map((nodeId) => ({ nodeId, parentId: 's5', page: 1, tag: 'P', mappedTag: 'P', warnings: [] }));
  const held = session(
    { snapshotId: 'rev2', revision: 2, canUndo: true },
    analysis({ pageCount: 3, figures, readingOrder, title: 'Old', language: 'en-US', displayDocTitle: true }),
  );
  const view = (over: Record<string, unknown> = {}) => ({
    documentPath: held.originalPath,
    snapshotId: 'rev2',
    place: { tab: 'reading-order', page: 2, selectedId: 'f1', overlayMode: 'tables-figures', section: 's5' },
    metadata: { title: 'New title', language: 'en-US', displayDocTitle: true },
    drafts: { 'alt-text': [{ figureId: 'f1', altText: 'Bar chart', markAsArtifact: false }] },
    ...over,
  });
  const BASE = `${TEXT.viewRestarted} Your document is shown as it was, with its changes and its undo history.`;
  const PLACE = ' You are back on page 2 with the Reading Order tab open, in the section you had open.';

  it.each([
    [
      'the drafts of the snapshot shown come back, with the place and the metadata form',
      view(),
      false,
      `${BASE}${PLACE} Your unsaved drafts in Alt-Text, Document Metadata are back.`,
      true,
      true,
    ],
    [
      'drafts of an earlier snapshot do not; the place and the open form do',
      view({ snapshotId: 'rev1' }),
      false,
      `${BASE}${PLACE} Your unsaved drafts in Document Metadata are back. Unsaved drafts in Alt-Text could not be brought back: the document changed after they were made.`,
      false,
      true,
    ],
    [
      'drafts of an earlier snapshot kept while a change was asked for went into it (or were given up for it): none is called lost',
      view({ snapshotId: 'rev1', changeAsked: true }),
      false,
      `${BASE}${PLACE} Your unsaved drafts in Document Metadata are back.`,
      false,
      true,
    ],
    [
      'drafts of the snapshot shown come back even when a change was asked for from it (it never arrived)',
      view({ changeAsked: true }),
      false,
      `${BASE}${PLACE} Your unsaved drafts in Alt-Text, Document Metadata are back.`,
      true,
      true,
    ],
    [
      'a change that never arrived is owned up to',
      view({ metadata: null, drafts: {} }),
      true,
      `${BASE}${PLACE} What you did in the last moment before it stopped could not be kept: check your latest edits.`,
      false,
      true,
    ],
    [
      'a view too large to keep is owned up to',
      view({ metadata: null, drafts: {} }),
      true,
      `${BASE}${PLACE} Your unsaved drafts grew too large to keep outside the view: the latest of them could not be kept.`,
      false,
      true,
    ],
    [
      'a view that cannot be read is left alone',
      { ...view(), place: { tab: 'charts' } },
      false,
      `${BASE} Where you were and your unsaved drafts could not be read back.`,
      false,
      false,
    ],
    // its drafts were given up when this document was opened
    ['the view of the document open before is not shown on this one', view({ documentPath: '/docs/before.pdf' }), false, BASE, false, false],
    ['no view handed over: as before', null, false, BASE, false, false],
  ])('%s', async (_what, kept, incomplete, notice, altBack, placeBack) => {
    const tooLarge = notice.includes('too large');
    const { ctx } = testContext({
      current_session: { document: held, flavour: 'ua1', lastExportedSnapshot: 'rev0', view: kept, viewIncomplete: incomplete, viewTooLarge: tooLarge },
    });
    await restoreSession(ctx, true, draftsComingBack);
    const s = get(ctx);
    expect(s.errorText).toBe(notice);
    expect(s.document).toBe(held);
    expect(ctx.keeper.keptDrafts('alt-text', 'rev2') !== undefined).toBe(altBack);
    if (placeBack) {
      expect(s).toMatchObject({ tab: 'reading-order', currentPage: 2, pageJumpText: '2', jumpToken: 1, selectedId: 'f1', overlayMode: 'tables-figures' });
      expect(ctx.keeper.keptSection()).toBe('s5');
    } else {
      expect(s).toMatchObject({ tab: 'audit', currentPage: 1, selectedId: null });
    }
    const form = placeBack && kept && 'metadata' in kept && kept.metadata;
    expect(s).toMatchObject(form ? { metadataOpen: true, titleDraft: 'New title' } : { metadataOpen: false });
  });

  // The held document's metadata: title "Old", en-US, DisplayDocTitle on. A
  // form kept on an earlier snapshot that says just that was saved, and the
  // page ended before it heard the reply or handed over its view without it.
  it.each<[string, Record<string, unknown>, boolean, boolean]>([
    ['saved just before the end', { snapshotId: 'rev1', metadata: { title: 'Old', language: 'en-US', displayDocTitle: true } }, false, false],
    ['saved with spaces around its values', { snapshotId: 'rev1', metadata: { title: ' Old ', language: 'en-US ', displayDocTitle: true } }, false, false],
    ['of an earlier snapshot with a title the document lacks', { snapshotId: 'rev1', metadata: { title: 'New title', language: 'en-US', displayDocTitle: true } }, true, true],
    ['of an earlier snapshot with DisplayDocTitle off', { snapshotId: 'rev1', metadata: { title: 'Old', language: 'en-US', displayDocTitle: false } }, true, true],
    ['of the snapshot shown, as opened', { snapshotId: 'rev2', metadata: { title: 'Old', language: 'en-US', displayDocTitle: true } }, true, false],
  ])('a metadata form %s', async (_what, over, formBack, draft) => {
    const { ctx, bridge } = testContext({
      current_session: { document: held, flavour: 'ua1', lastExportedSnapshot: 'rev0', view: view({ drafts: {}, ...over }), viewIncomplete: true },
      'shell:dialog_confirm': false,
    });
    await restoreSession(ctx, true, draftsComingBack);
    const s = get(ctx);
    expect(s.metadataOpen).toBe(formBack);
    expect(s.errorText?.includes('Document Metadata')).toBe(draft);
    // the next undo asks about the form only when it holds a draft
    expect(await confirmDiscardDrafts(ctx, 'Undo')).toBe(!draft);
    expect(bridge.callsOf('shell:dialog_confirm')).toHaveLength(draft ? 1 : 0);
  });

  it('a page past the end of the document comes back as its last page; a first start says nothing', async () => {
    const { ctx } = testContext({
      current_session: { document: held, flavour: 'ua1', lastExportedSnapshot: 'rev2', view: view({ place: { ...view().place, page: 9 } }), viewIncomplete: true },
    });
    await restoreSession(ctx, false, draftsComingBack);
    expect(get(ctx)).toMatchObject({ currentPage: 3, errorText: null, tab: 'reading-order' });
  });
});
