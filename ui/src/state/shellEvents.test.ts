import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { session, testContext, withDocument } from '../test/fixtures';
import { get, set } from './context';
import {
  dropDecision,
  handledExternalIds,
  onBatchProgress,
  onCloseRequested,
  onDragDrop,
  onExported,
  onOcrProgress,
  startExternalOpen,
  takeNewEntries,
  windowTitle,
} from './shellEvents';
import { TEXT } from './texts';

describe('external open handshake', () => {
  beforeEach(() => {
    handledExternalIds.clear();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it('takes only new entries, acknowledges up to the last and opens only that one', () => {
    const handled = new Set<number>([2]);
    const list = [
      { id: 2, path: '/old.pdf' },
      { id: 3, path: '/a.pdf' },
      { id: 4, path: '' },
      { id: 5, path: '/c.pdf' },
    ];
    expect(takeNewEntries(list, handled)).toEqual({ ackUpTo: 5, open: '/c.pdf' });
    expect([...handled].sort()).toEqual([2, 3, 5]);
    expect(takeNewEntries([{ id: 3, path: '/a.pdf' }], handled)).toBeNull();
    expect(takeNewEntries('not a list', handled)).toBeNull();
    expect(takeNewEntries([], handled)).toBeNull();
  });

  it('peeks at once and 350 ms later; an event for an entry already handled does nothing', async () => {
    const peeks = [
      [
        { id: 3, path: '/a.pdf' },
        { id: 4, path: '/b.pdf' },
        { id: 5, path: '/c.pdf' },
      ],
      [{ id: 5, path: '/c.pdf' }],
    ];
    const { ctx, bridge } = testContext({
      peek_pending_open_files: () => peeks.shift() ?? [],
      ack_pending_open_files: null,
      open_document: session(),
    });
    const stop = startExternalOpen(ctx);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('ack_pending_open_files')).toEqual([{ upToId: 5 }]);
    await vi.advanceTimersByTimeAsync(350);
    expect(bridge.callsOf('peek_pending_open_files')).toHaveLength(2);
    bridge.emit('open-external-pdf', { id: 4, path: '/b.pdf' });
    await vi.runAllTimersAsync();
    expect(bridge.callsOf('open_document').map((a) => a.path)).toEqual(['/c.pdf']);
    stop();
    expect(bridge.listenerCount('open-external-pdf')).toBe(0);
  });

  it('a plain-text payload opens at once without acknowledgement; after stopping nothing happens', async () => {
    const { ctx, bridge } = testContext({ open_document: session(), ack_pending_open_files: null });
    const stop = startExternalOpen(ctx);
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('open-external-pdf', '/plain.pdf');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('open_document').map((a) => a.path)).toEqual(['/plain.pdf']);
    expect(bridge.callsOf('ack_pending_open_files')).toEqual([]);
    stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.callsOf('peek_pending_open_files')).toHaveLength(1);
  });

  it('an entry that arrives while busy is acknowledged, refused with the busy text, and not opened later', async () => {
    const { ctx, bridge } = testContext({ open_document: session(), ack_pending_open_files: null });
    set(ctx, { busy: true });
    const stop = startExternalOpen(ctx);
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('open-external-pdf', { id: 9, path: '/x.pdf' });
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('ack_pending_open_files')).toEqual([{ upToId: 9 }]);
    expect(get(ctx).errorText).toBe(TEXT.busyOpen);
    set(ctx, { busy: false });
    bridge.on('peek_pending_open_files', [{ id: 9, path: '/x.pdf' }]);
    await vi.advanceTimersByTimeAsync(400);
    expect(bridge.callsOf('open_document')).toHaveLength(0);
    stop();
  });

  it('peeks once when the listener cannot be registered', async () => {
    const { ctx, bridge } = testContext();
    bridge.failingListens.add('open-external-pdf');
    startExternalOpen(ctx);
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.callsOf('peek_pending_open_files')).toHaveLength(1);
  });
});

describe('drag and drop', () => {
  it.each<[string, unknown, boolean, ReturnType<typeof dropDecision>]>([
    ['the first PDF of several files', ['/a.txt', '/b.pdf', '/c.pdf'], false, { kind: 'open', path: '/b.pdf' }],
    ['an upper-case extension', ['/scan.PDF'], false, { kind: 'open', path: '/scan.PDF' }],
    ['only a text file', ['/notes.txt'], false, { kind: 'not-pdf' }],
    ['nothing dropped', [], false, { kind: 'none' }],
    ['while busy', ['/a.pdf'], true, { kind: 'busy' }],
  ])('%s', (_n, paths, busy, expected) => {
    expect(dropDecision(paths, busy)).toEqual(expected);
  });

  it('shows the overlay unless busy, and reports refusals', async () => {
    const { ctx, bridge } = testContext({ open_document: session() });
    onDragDrop(ctx, { type: 'enter', paths: ['/a.pdf'] });
    expect(get(ctx).dragHover).toBe(true);
    onDragDrop(ctx, { type: 'leave', paths: [] });
    expect(get(ctx).dragHover).toBe(false);
    set(ctx, { busy: true });
    onDragDrop(ctx, { type: 'over', paths: [] });
    expect(get(ctx).dragHover).toBe(false);
    onDragDrop(ctx, { type: 'drop', paths: ['/a.pdf'] });
    expect(get(ctx).errorText).toBe(TEXT.busyDrop);
    set(ctx, { busy: false });
    onDragDrop(ctx, { type: 'drop', paths: ['/notes.txt'] });
    expect(get(ctx).errorText).toBe(TEXT.dropNotPdf);
    onDragDrop(ctx, { type: 'drop', paths: ['/x.txt', '/y.pdf'] });
    await Promise.resolve();
    expect(bridge.callsOf('open_document').map((a) => a.path)).toEqual(['/y.pdf']);
  });
});

describe('progress events', () => {
  it.each([
    [{ phase: 'ocr', currentPage: 2, totalPages: 5 }, 'Running Offline Tesseract OCR — Page 2 / 5…'],
    [{ phase: 'tagging', currentPage: 5, totalPages: 5 }, TEXT.ocrTagging],
    [{ phase: 'verify', currentPage: 5, totalPages: 5 }, TEXT.ocrVerifying],
  ])('OCR progress %j', (payload, text) => {
    const { ctx } = testContext();
    onOcrProgress(ctx, payload);
    expect(get(ctx).busyText).toBe(text);
  });

  it.each([
    [{ job: 'scan', current: 3, total: 10, fileName: 'a.pdf', cancelled: false }, 'Scanning 3/10 · a.pdf…'],
    [{ job: 'ocr', current: 1, total: 2, fileName: '', cancelled: false }, 'Offline OCR 1/2…'],
    [{ job: 'autofix', current: 2, total: 2, fileName: 'b.pdf', cancelled: false }, 'Auto-Fixing 2/2 · b.pdf…'],
  ])('batch progress %j', (payload, text) => {
    const { ctx } = testContext();
    onBatchProgress(ctx, payload);
    expect(get(ctx).busyText).toBe(text);
    expect(get(ctx).batchProgress).toEqual(payload);
  });
});

describe('an export the shell wrote for a page before this one', () => {
  it.each<[string, unknown, string | null, string | null]>([
    ['a fixed PDF counts as exported', { kind: 'pdf', path: '/o/a.pdf', snapshotId: 'edited' }, 'edited', 'Exported fixed PDF to: /o/a.pdf'],
    ['a fixed PDF written from an older snapshot', { kind: 'pdf', path: '/o/a.pdf', snapshotId: null }, 'original', 'Exported fixed PDF to: /o/a.pdf'],
    ['a report changes nothing exported', { kind: 'report', path: '/o/r.csv', snapshotId: 'edited' }, 'original', 'Exported compliance report to: /o/r.csv'],
    ['no path is no export', { kind: 'pdf', snapshotId: 'edited' }, 'original', null],
    ['not an object', 'pdf', 'original', null],
  ])('%s', (_n, payload, exported, success) => {
    const { ctx } = testContext();
    withDocument(ctx, session({ snapshotId: 'edited' }));
    set(ctx, { lastExportedSnapshot: 'original' });
    onExported(ctx, payload);
    expect(get(ctx).lastExportedSnapshot).toBe(exported);
    expect(get(ctx).successText).toBe(success);
  });
});

describe('closing the window', () => {
  it.each<[string, boolean, unknown, boolean, boolean]>([
    ['nothing unsaved closes without a question', false, true, false, true],
    ['unsaved work asks; OK closes', true, true, true, true],
    ['unsaved work asks; Cancel keeps the window', true, false, true, false],
    ['a failing dialog lets the close go on', true, new Error('no dialog'), true, true],
  ])('%s', async (_n, unsaved, answer, asked, destroyed) => {
    const { ctx, bridge } = testContext({ 'shell:window_destroy': null });
    if (answer instanceof Error) bridge.fail('shell:dialog_confirm', answer.message);
    else bridge.on('shell:dialog_confirm', answer);
    withDocument(ctx);
    if (unsaved) set(ctx, { lastExportedSnapshot: 'older' });
    await onCloseRequested(ctx);
    expect(bridge.callsOf('shell:dialog_confirm').length > 0).toBe(asked);
    if (asked) {
      expect(bridge.callsOf('shell:dialog_confirm')[0]).toMatchObject({
        title: 'Unexported Remediation Changes',
        message: 'You have unexported PDF/UA remediation changes. Close Tarvik without exporting your fixed PDF?',
      });
    }
    expect(bridge.callsOf('shell:window_destroy').length).toBe(destroyed ? 1 : 0);
  });

  it('titles the window by mode, document and unsaved work', () => {
    const doc = session({ displayName: 'a.pdf' });
    expect(windowTitle('batch', doc, true)).toBe('Batch Folder Audit — Tarvik');
    expect(windowTitle('single', doc, true)).toBe('• a.pdf — Tarvik');
    expect(windowTitle('single', doc, false)).toBe('a.pdf — Tarvik');
    expect(windowTitle('single', null, false)).toBe('Tarvik');
  });
});
