import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../shell/fakeBridge';
import { analysis, session, testContext, withDocument } from '../test/fixtures';
import type { DocumentSession, FormFieldUpdateInput } from '../types/session';
import { type AppState, isMetadataDirty, isUnsaved } from './appState';
import type { AppContext } from './context';
import { get, set } from './context';
import * as ops from './operations';
import { keptBaseOf } from './viewKeeper';
import { TEXT } from './texts';

const next = (over: Partial<DocumentSession> = {}) => session({ snapshotId: 'after', canUndo: true, ...over });

interface Row {
  name: string;
  run: (ctx: AppContext) => Promise<boolean>;
  command: string;
  args: Record<string, unknown>;
  reply: unknown;
  busyText: string;
  success: string | null;
  /** The document the studio starts with, when not the default. */
  doc?: DocumentSession;
  extra?: Record<string, unknown>;
}

const fields = (t: number, g: number): FormFieldUpdateInput[] => [
  ...Array.from({ length: t }, (_, i) => ({ fieldId: `t${i}`, page: 1, annotIndex: i, tooltip: 'x', updateTooltip: true, ensureFormTag: false })),
  ...Array.from({ length: g }, (_, i) => ({ fieldId: `g${i}`, page: 1, annotIndex: 10 + i, updateTooltip: false, ensureFormTag: true })),
];

const rows: Row[] = [
  {
    name: 'automatic fix with the document language and part 1',
    run: (ctx) => ops.runAutoFix(ctx),
    command: 'run_autofix',
    args: { flavour: 'ua1', options: { language: 'de-DE', targetPart: '1' } },
    doc: session({}, analysis({ language: 'de-DE' })),
    reply: {
      session: next(),
      autofix: { beforeFailedChecks: 5, afterFailedChecks: 2, afterFailedRules: 1, actionsApplied: [{ code: 'a', title: 'b', count: 1 }] },
      visualDiff: { pagesCompared: 3, totalChangedPixels: 0, maxPageRmse: 0, zeroPixelDiff: true },
    },
    busyText: TEXT.autofixBusy,
    success: null,
    extra: { autofixSummary: { beforeFailedChecks: 5 }, visualDiff: { zeroPixelDiff: true }, errorText: null },
  },
  {
    name: 'automatic fix that applies nothing shows its first warning as an error',
    run: (ctx) => ops.runAutoFix(ctx),
    command: 'run_autofix',
    args: { flavour: 'ua1', options: { language: 'en-US', targetPart: '1' } },
    doc: session({}, analysis({ language: '' })),
    reply: {
      session: next(),
      autofix: { beforeFailedChecks: 5, afterFailedChecks: 5, afterFailedRules: 2, actionsApplied: [], warnings: ['Encrypted file', 'x'] },
      visualDiff: null,
    },
    busyText: TEXT.autofixBusy,
    success: null,
    extra: { errorText: 'Encrypted file', document: { snapshotId: 'after' } },
  },
  {
    name: 'change role',
    run: (ctx) => ops.changeNodeTag(ctx, 's4', 'H2'),
    command: 'change_node_tag',
    args: { nodeId: 's4', newTag: 'H2', flavour: 'ua1' },
    reply: next(),
    busyText: 'Updating semantic role to <H2>…',
    success: 'Changed semantic tag to <H2>. Undo anytime.',
  },
  {
    name: 'mark one element as artifact clears the selection',
    run: (ctx) => ops.markArtifact(ctx, 's4'),
    command: 'mark_node_as_artifact',
    args: { nodeId: 's4', flavour: 'ua1' },
    reply: next(),
    busyText: 'Marking element as /Artifact…',
    success: 'Marked element as /Artifact (silent to screen readers). Undo anytime.',
    extra: { selectedId: null },
  },
  {
    name: 'mark one block of a batch',
    run: (ctx) => ops.markNodesAsArtifact(ctx, ['s1']),
    command: 'mark_nodes_as_artifact',
    args: { nodeIds: ['s1'], flavour: 'ua1' },
    reply: next(),
    busyText: 'Marking 1 block(s) as /Artifact in one batch…',
    success: 'Marked 1 block as /Artifact (silent to screen readers). Undo anytime.',
  },
  {
    name: 'mark several blocks',
    run: (ctx) => ops.markNodesAsArtifact(ctx, ['s1', 's2', 's3']),
    command: 'mark_nodes_as_artifact',
    args: { nodeIds: ['s1', 's2', 's3'], flavour: 'ua1' },
    reply: next(),
    busyText: 'Marking 3 block(s) as /Artifact in one batch…',
    success: 'Marked 3 blocks as /Artifact (silent to screen readers). Undo anytime.',
  },
  {
    name: 'untagged content on one page',
    run: (ctx) => ops.markUntaggedArtifact(ctx, 2),
    command: 'mark_untagged_as_artifact',
    args: { page: 2, flavour: 'ua1' },
    reply: next({ editSummary: { wrappedUntagged: 1 } }),
    busyText: 'Wrapping untagged content on page 2 as /Artifact (0px diff)…',
    success: 'Wrapped 1 untagged operator run on page 2 as /Artifact (0px visual diff). Undo anytime.',
    extra: { selectedId: null },
  },
  {
    name: 'untagged content that wraps nothing',
    run: (ctx) => ops.markUntaggedArtifact(ctx, null),
    command: 'mark_untagged_as_artifact',
    args: { page: null, flavour: 'ua1' },
    reply: next({ editSummary: { wrappedUntagged: 0 } }),
    busyText: 'Wrapping all stray untagged content as /Artifact (0px diff)…',
    success: 'Wrapped 0 untagged operator runs as /Artifact (0px visual diff). Undo anytime.',
  },
  {
    name: 'reading order',
    run: (ctx) => ops.saveOrder(ctx, 'root', ['s2', 's1']),
    command: 'reorder_nodes',
    args: { parentId: 'root', orderedChildIds: ['s2', 's1'], flavour: 'ua1' },
    reply: next(),
    busyText: 'Updating StructTreeRoot reading order…',
    success: null,
  },
  {
    name: 'tables',
    run: (ctx) => ops.saveTables(ctx, [{ cellId: 'c1', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 }]),
    command: 'update_table_cells',
    args: { updates: [{ cellId: 'c1', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 }], flavour: 'ua1' },
    reply: next(),
    busyText: 'Updating Table TH, Scope & RowSpan/ColSpan attributes…',
    success: null,
  },
  {
    name: 'unwrap a layout table',
    run: (ctx) => ops.unwrapLayoutTable(ctx, 't1'),
    command: 'unwrap_layout_table',
    args: { tableId: 't1', flavour: 'ua1' },
    reply: next(),
    busyText: 'Unwrapping layout table into semantic <Div>/<P> tags…',
    success: 'Unwrapped layout table into semantic <Div>/<P> tags. Undo anytime.',
  },
  {
    name: 'figures',
    run: (ctx) => ops.saveFigures(ctx, [{ figureId: 'f1', altText: ' Logo ', markAsArtifact: false }]),
    command: 'update_figures',
    args: { updates: [{ figureId: 'f1', altText: ' Logo ', markAsArtifact: false }], flavour: 'ua1' },
    reply: next(),
    busyText: 'Saving Figure Alt-Text & Artifact conversions…',
    success: null,
  },
  {
    name: 'form fields with both kinds, counts from the edit summary',
    run: (ctx) => ops.saveFormFields(ctx, fields(2, 1)),
    command: 'update_form_fields',
    args: { updates: fields(2, 1), flavour: 'ua1' },
    reply: next({ editSummary: { tooltipApplied: 1, taggedApplied: 3 } }),
    busyText: 'Updating Form /TU tooltips & <Form> OBJR structure…',
    success: 'Saved /TU tooltip for 1 field and tagged 3 widgets with <Form> OBJR. Undo anytime.',
  },
  {
    name: 'form tags only, counts from the request without an edit summary',
    run: (ctx) => ops.saveFormFields(ctx, fields(0, 2)),
    command: 'update_form_fields',
    args: { updates: fields(0, 2), flavour: 'ua1' },
    reply: next(),
    busyText: 'Updating <Form> OBJR structure tags…',
    success: 'Tagged 2 form widgets with <Form> OBJR. Undo anytime.',
  },
  {
    name: 'tooltips only',
    run: (ctx) => ops.saveFormFields(ctx, fields(1, 0)),
    command: 'update_form_fields',
    args: { updates: fields(1, 0), flavour: 'ua1' },
    reply: next({ editSummary: { tooltipApplied: 1, taggedApplied: 0 } }),
    busyText: 'Saving Form /TU tooltips…',
    success: 'Saved /TU tooltip for 1 form field. Undo anytime.',
  },
  {
    name: 'form fields where nothing applied',
    run: (ctx) => ops.saveFormFields(ctx, fields(1, 0)),
    command: 'update_form_fields',
    args: { updates: fields(1, 0), flavour: 'ua1' },
    reply: next({ editSummary: { tooltipApplied: 0, taggedApplied: 0 } }),
    busyText: 'Saving Form /TU tooltips…',
    success: 'No form field changes were applied.',
  },
  {
    name: 'undo',
    run: (ctx) => ops.undo(ctx),
    command: 'undo_edit',
    args: { flavour: 'ua1' },
    doc: session({ canUndo: true }),
    reply: next({ canUndo: false, canRedo: true }),
    busyText: 'Reverting snapshot…',
    success: null,
  },
  {
    name: 'redo',
    run: (ctx) => ops.redo(ctx),
    command: 'redo_edit',
    args: { flavour: 'ua1' },
    doc: session({ canRedo: true }),
    reply: next(),
    busyText: 'Restoring snapshot…',
    success: null,
  },
  {
    name: 'OCR on an untagged digital document runs the vector auto-tag',
    run: (ctx) => ops.runOfflineOcr(ctx),
    command: 'run_offline_ocr_and_tag',
    args: { flavour: 'ua1', langHint: null, layoutMode: 'auto', rebuildAll: false },
    doc: session({}, analysis({ hasStructTree: false, scannedPages: [] })),
    reply: {
      session: next(),
      visualDiff: { pagesCompared: 3, totalChangedPixels: 0, maxPageRmse: 0, zeroPixelDiff: true },
      ocrEngine: 'Native Vector Auto-Tag',
      totalLines: 12,
      detectedLanguage: 'en-US',
      detectedLayout: 'multi_column',
      ocrTag: { pagesTagged: 3, fontUsed: 'DejaVu Sans' },
    },
    busyText: 'Running Native Vector Auto-Tag (direct glyph tagging, 0 OCR, 0px diff)…',
    success: 'Native Vector Auto-Tag: Built 12 semantic block(s) (en-US, 2-column), tagged 3 page(s) via DejaVu Sans — 0px visual diff.',
    extra: { autofixSummary: null },
  },
];

async function runRow(row: Row) {
  const { ctx, bridge } = testContext({ [row.command]: () => busyWhile.promise, 'shell:dialog_confirm': true });
  const busyWhile = deferred<unknown>();
  withDocument(ctx, row.doc ?? session());
  set(ctx, {
    selectedId: 'u-p1-1',
    errorText: 'earlier',
    autofixSummary: { beforeFailedChecks: 9, afterFailedChecks: 9, afterFailedRules: 1, actionsApplied: [] },
    // drafts in two panels (their loss was confirmed): the new snapshot empties them
    drafts: { tables: true, forms: true },
  });
  const done = row.run(ctx);
  for (let i = 0; i < 5; i++) await Promise.resolve();
  const during = { busy: get(ctx).busy, busyText: get(ctx).busyText, errorText: get(ctx).errorText };
  busyWhile.resolve(row.reply);
  const ok = await done;
  return { ctx, bridge, ok, during };
}

describe('operation handlers', () => {
  it.each(rows.map((r) => [r.name, r] as const))('%s', async (_name, row) => {
    const { ctx, bridge, ok, during } = await runRow(row);
    expect(bridge.callsOf(row.command)).toEqual([row.args]);
    expect(during).toEqual({ busy: true, busyText: row.busyText, errorText: null });
    expect(ok).toBe(true);
    const s = get(ctx);
    expect(s.busy).toBe(false);
    expect(s.busyText).toBe('');
    expect(s.document?.snapshotId).toBe('after');
    expect(s.drafts).toEqual({});
    if (row.success !== null) expect(s.successText).toBe(row.success);
    if (row.extra) expect(s).toMatchObject(row.extra);
  });

  // A panel's drafts saved just before the page ends: the back end holds
  // them marked as asked for, so that a page started again after the change
  // was made does not call them lost; a refusal takes the mark back at once.
  it.each([
    ['made', true],
    ['refused', false],
  ])('a panel save that is %s: the view goes over marked as a change asked for, and unmarked with its answer', async (_what, made) => {
    const reply = deferred<unknown>();
    const { ctx, bridge } = testContext({ update_figures: () => reply.promise });
    withDocument(ctx, session({ snapshotId: 'before' }));
    ctx.store.subscribe(() => ctx.keeper.setBase(keptBaseOf(get(ctx))));
    ctx.keeper.setBase(keptBaseOf(get(ctx)));
    ctx.keeper.start();
    const alt = [{ figureId: 'f1', altText: 'Bar chart', markAsArtifact: false }];
    ctx.keeper.putDrafts('alt-text', 'before', alt);
    const views = () =>
      bridge
        .callsOf('keep_view_state')
        .map((c) => c.view as { snapshotId: string; drafts: Record<string, unknown>; changeAsked: boolean } | null)
        .filter((v) => v !== null)
        .map((v) => `${v.snapshotId}${v.changeAsked ? ' asked' : ''}: ${Object.keys(v.drafts).join(',') || 'none'}`);

    const saving = ops.saveFigures(ctx, [{ figureId: 'f1', altText: 'Bar chart', markAsArtifact: false }]);
    await vi.waitFor(() => expect(bridge.callsOf('update_figures')).toHaveLength(1));
    expect(views().at(-1)).toBe('before asked: alt-text');
    const cmds = bridge.calls.map((c) => c.cmd);
    expect(cmds.lastIndexOf('keep_view_state')).toBeLessThan(cmds.indexOf('update_figures'));

    if (made) reply.resolve(next({ snapshotId: 'saved' }));
    else reply.reject(new Error('The Figure cannot be changed.'));
    expect(await saving).toBe(made);
    expect(views().at(-1)).toBe(made ? 'saved: none' : 'before: alt-text');
    expect(ctx.keeper.view()?.changeAsked).toBe(false);
  });

  it('a failed command shows its text and leaves the document as it was', async () => {
    const { ctx, bridge } = testContext();
    bridge.fail('mark_node_as_artifact', 'STALE_SESSION: the document changed meanwhile');
    const doc = withDocument(ctx);
    set(ctx, { selectedId: 's4' });
    expect(await ops.markArtifact(ctx, 's4')).toBe(false);
    expect(get(ctx)).toMatchObject({
      document: doc,
      selectedId: 's4',
      errorText: 'STALE_SESSION: the document changed meanwhile',
      busy: false,
    });
  });

  it('asks about other panels’ drafts first and runs nothing on Cancel', async () => {
    const { ctx, bridge } = testContext({ 'shell:dialog_confirm': false });
    withDocument(ctx);
    set(ctx, { drafts: { tables: true, forms: true }, metadataOpen: true });
    expect(await ops.saveTables(ctx, [])).toBe(false);
    expect(bridge.callsOf('shell:dialog_confirm')[0]).toMatchObject({
      title: 'Unsaved Drafts in Other Panel',
      message: expect.stringContaining('in Forms, Document Metadata. Saving Table changes'),
    });
    expect(bridge.callsOf('update_table_cells')).toHaveLength(0);
  });

  it.each([
    [false, 'Locked.pdf is protected by its owner against changes, and Tarvik does not remove that protection'],
    [true, 'Locked.pdf is encrypted, and Tarvik does not remove its encryption'],
  ])('an encrypted document (changes allowed: %s) refuses every operation before asking or calling, and says why', async (changesAllowed, why) => {
    for (const row of [...rows, { name: 'metadata', run: (ctx: AppContext) => ops.saveMetadata(ctx) }]) {
      const { ctx, bridge } = testContext({ 'shell:dialog_confirm': true });
      const locked = analysis({ encryption: { changesAllowed } });
      const doc = withDocument(ctx, session({ displayName: 'Locked.pdf', canUndo: true, canRedo: true }, locked));
      set(ctx, { drafts: { tables: true }, metadataOpen: true, titleDraft: 'Typed', successText: 'earlier' });
      expect(await row.run(ctx), row.name).toBe(false);
      expect(bridge.calls, row.name).toEqual([]);
      expect(get(ctx), row.name).toMatchObject({
        document: doc,
        drafts: { tables: true },
        metadataOpen: true,
        titleDraft: 'Typed',
        successText: null,
        errorText: `${why}, so it cannot be edited or fixed here. Nothing you entered is lost.`,
        busy: false,
      });
    }
  });

  it('undo, redo and an empty batch do nothing when they cannot apply', async () => {
    const { ctx, bridge } = testContext();
    withDocument(ctx, session({ canUndo: false, canRedo: false }));
    expect(await ops.undo(ctx)).toBe(false);
    expect(await ops.redo(ctx)).toBe(false);
    expect(await ops.markNodesAsArtifact(ctx, [])).toBe(false);
    expect(bridge.calls.filter((c) => !c.cmd.startsWith('shell:'))).toEqual([]);
  });
});

describe('exports', () => {
  it('exports the PDF to the chosen path and marks the snapshot exported', async () => {
    const { ctx, bridge } = testContext({ 'shell:dialog_save': '/out/fixed.pdf', export_pdf: '/out/fixed.pdf' });
    withDocument(ctx, session({ displayName: 'Report.PDF', snapshotId: 'edited' }));
    set(ctx, { lastExportedSnapshot: 'original' });
    expect(await ops.exportPdf(ctx)).toBe(true);
    expect(bridge.callsOf('shell:dialog_save')).toEqual([
      {
        defaultPath: '/docs/Report_PDFUA_Fixed.pdf',
        filters: [{ name: 'PDF Document', extensions: ['pdf'] }],
        purpose: 'export_pdf',
      },
    ]);
    expect(bridge.callsOf('export_pdf')).toEqual([{ destPath: '/out/fixed.pdf' }]);
    expect(get(ctx)).toMatchObject({ lastExportedSnapshot: 'edited', successText: 'Exported fixed PDF to: /out/fixed.pdf', busy: false });
  });

  it.each([
    ['/out/audit.CSV', 'csv'],
    ['/out/audit.html', 'html'],
    ['/out/audit.txt', 'html'],
  ])('the audit report at %s is written as %s', async (path, format) => {
    const { ctx, bridge } = testContext({ 'shell:dialog_save': path, export_single_audit_report: path });
    withDocument(ctx, session({ displayName: 'r.pdf' }));
    await ops.exportAuditReport(ctx);
    expect(bridge.callsOf('shell:dialog_save')[0]).toMatchObject({
      defaultPath: '/docs/r_Compliance_Audit.html',
      purpose: 'export_audit_report',
    });
    expect(bridge.callsOf('export_single_audit_report')).toEqual([{ destPath: path, format, flavour: 'ua1' }]);
    expect(get(ctx).successText).toBe(`Exported compliance report to: ${path}`);
  });

  it.each([
    ['/home/u/in/r.pdf', '/home/u/in/r_PDFUA_Fixed.pdf', '/home/u/in/r_Compliance_Audit.html'],
    ['/r.pdf', '/r_PDFUA_Fixed.pdf', '/r_Compliance_Audit.html'],
    ['/home/u/a b/\\xff.pdf', '/home/u/a b/r_PDFUA_Fixed.pdf', '/home/u/a b/r_Compliance_Audit.html'],
    ['r.pdf', 'r_PDFUA_Fixed.pdf', 'r_Compliance_Audit.html'],
  ])('the export dialogs for %s start beside the original file', async (originalPath, pdf, report) => {
    const { ctx, bridge } = testContext({ 'shell:dialog_save': null });
    withDocument(ctx, session({ displayName: 'r.pdf', originalPath }));
    await ops.exportPdf(ctx);
    await ops.exportAuditReport(ctx);
    expect(bridge.callsOf('shell:dialog_save').map((a) => a.defaultPath)).toEqual([pdf, report]);
  });

  it('a cancelled save dialog ends quietly; a failed export keeps the document unexported', async () => {
    const { ctx, bridge } = testContext({ 'shell:dialog_save': null });
    withDocument(ctx, session({ snapshotId: 'edited' }));
    set(ctx, { lastExportedSnapshot: 'original' });
    expect(await ops.exportPdf(ctx)).toBe(false);
    expect(bridge.callsOf('export_pdf')).toHaveLength(0);
    expect(get(ctx).errorText).toBeNull();
    bridge.on('shell:dialog_save', '/ro/x.pdf').fail('export_pdf', 'Permission denied: /ro/x.pdf');
    expect(await ops.exportPdf(ctx)).toBe(false);
    expect(get(ctx)).toMatchObject({ errorText: 'Permission denied: /ro/x.pdf', lastExportedSnapshot: 'original' });
  });
});

describe('metadata editor', () => {
  it('fills the drafts from the inspection with en-US for a missing language', () => {
    const { ctx } = testContext();
    withDocument(ctx, session({}, analysis({ title: 'T', language: '', displayDocTitle: false })));
    ops.openMetadataEditor(ctx);
    expect(get(ctx)).toMatchObject({ metadataOpen: true, titleDraft: 'T', languageDraft: 'en-US', displayDocTitleDraft: false });
  });

  it('sends trimmed values, null for blank ones, and closes on success', async () => {
    const { ctx, bridge } = testContext({ update_metadata: next() });
    withDocument(ctx);
    ops.openMetadataEditor(ctx);
    set(ctx, { titleDraft: '   ', languageDraft: ' de-DE ', displayDocTitleDraft: true, flavour: 'ua2' });
    expect(await ops.saveMetadata(ctx)).toBe(true);
    expect(bridge.callsOf('update_metadata')).toEqual([{ title: null, language: 'de-DE', displayDocTitle: true, flavour: 'ua2' }]);
    expect(get(ctx)).toMatchObject({ metadataOpen: false, successText: 'Updated document Title & Language metadata.' });
  });

  // The page may end at any moment around a save: the back end must hold
  // the form as it was sent before the change, and the view without the
  // form as soon as the change is made, not a moment later.
  it('hands the form over as sent before the save, and the view without it as soon as the reply comes', async () => {
    vi.useFakeTimers();
    try {
      const reply = deferred<unknown>();
      const { ctx, bridge } = testContext({ update_metadata: () => reply.promise });
      withDocument(ctx, session({ snapshotId: 'before' }));
      ctx.store.subscribe(() => ctx.keeper.setBase(keptBaseOf(get(ctx))));
      ctx.keeper.setBase(keptBaseOf(get(ctx)));
      ctx.keeper.start();
      vi.runOnlyPendingTimers();
      ops.openMetadataEditor(ctx);
      set(ctx, { titleDraft: 'Typed a moment ago' });
      const order = () =>
        bridge.calls
          .filter((c) => c.cmd === 'keep_view_state' || c.cmd === 'update_metadata')
          .map((c) => {
            if (c.cmd === 'update_metadata') return 'save';
            const v = c.args.view as { snapshotId: string; metadata: { title: string } | null } | null;
            return v ? `${v.snapshotId}: ${v.metadata ? v.metadata.title : 'no form'}` : 'changing';
          });

      const saving = ops.saveMetadata(ctx);
      await vi.waitFor(() => expect(bridge.callsOf('update_metadata')).toHaveLength(1));
      expect(order().slice(-2)).toEqual(['before: Typed a moment ago', 'save']);

      reply.resolve(next({ snapshotId: 'saved' }));
      expect(await saving).toBe(true);
      // no timer has run: the view went at once
      expect(order().at(-1)).toBe('saved: no form');
    } finally {
      vi.useRealTimers();
    }
  });

  it('asks only about other panels, and stays open with its values on failure', async () => {
    const { ctx, bridge } = testContext({ 'shell:dialog_confirm': true });
    bridge.fail('update_metadata', 'Invalid language tag');
    withDocument(ctx);
    ops.openMetadataEditor(ctx);
    set(ctx, { titleDraft: 'New', drafts: { forms: true } });
    await ops.saveMetadata(ctx);
    expect(bridge.callsOf('shell:dialog_confirm')[0].message).toContain('in Forms. Saving Document Metadata changes');
    expect(get(ctx)).toMatchObject({ metadataOpen: true, titleDraft: 'New', errorText: 'Invalid language tag' });
  });

  it('a changed form is asked about before the automatic fix and stays open after it', async () => {
    const { ctx, bridge } = testContext({
      'shell:dialog_confirm': true,
      run_autofix: { session: next(), autofix: { beforeFailedChecks: 1, afterFailedChecks: 0, afterFailedRules: 0, actionsApplied: [{ code: 'c', title: 't', count: 1 }] }, visualDiff: null },
    });
    withDocument(ctx);
    ops.openMetadataEditor(ctx);
    set(ctx, { languageDraft: 'de-DE' });
    await ops.runAutoFix(ctx);
    expect(bridge.callsOf('shell:dialog_confirm')[0].message).toContain('in Document Metadata. Running Auto-Fix');
    expect(get(ctx).metadataOpen).toBe(true);
  });

  it('opening the form changes nothing: not unsaved, and the automatic fix asks nothing', async () => {
    const { ctx, bridge } = testContext({
      run_autofix: { session: next(), autofix: { beforeFailedChecks: 1, afterFailedChecks: 0, afterFailedRules: 0, actionsApplied: [] }, visualDiff: null },
    });
    withDocument(ctx, session({}, analysis({ title: 'T', language: '', displayDocTitle: false })));
    ops.openMetadataEditor(ctx);
    expect(isUnsaved(get(ctx))).toBe(false);
    expect(await ops.runAutoFix(ctx)).toBe(true);
    expect(bridge.callsOf('shell:dialog_confirm')).toEqual([]);
  });

  it.each<[string, Partial<AppState>, boolean]>([
    ['as opened', {}, false],
    ['the title with spaces around it', { titleDraft: '  T ' }, false],
    ['another title', { titleDraft: 'Report' }, true],
    ['the title cleared', { titleDraft: '' }, true],
    ['the filled-in en-US cleared', { languageDraft: ' ' }, true],
    ['another language', { languageDraft: 'fr' }, true],
    ['DisplayDocTitle ticked', { displayDocTitleDraft: true }, true],
  ])('a form with %s is a draft: %s', (_n, change, dirty) => {
    const { ctx } = testContext();
    withDocument(ctx, session({}, analysis({ title: 'T', language: null, displayDocTitle: false })));
    ops.openMetadataEditor(ctx);
    set(ctx, change);
    expect(isMetadataDirty(get(ctx))).toBe(dirty);
    expect(isUnsaved(get(ctx))).toBe(dirty);
    set(ctx, { metadataOpen: false });
    expect(isMetadataDirty(get(ctx))).toBe(false);
  });
});
