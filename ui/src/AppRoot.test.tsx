import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it } from 'vitest';
import { AppRoot } from './AppRoot';
import { FakeBridge, deferred } from './shell/fakeBridge';
import type { AppContext } from './state/context';
import { PAGE_FIRST_LIMIT_MS } from './state/openFlow';
import { RAIL_WIDTH } from './state/pageNav';
import { analysis, batchReport, batchRow, memoryStorage, session } from './test/fixtures';
import { auditIssue } from './test/panelProps';
import type { DocumentSession } from './types/session';

const EVENTS = ['menu-action', 'open-external-pdf', 'ocr-progress', 'batch-progress', 'tarvik://drag-drop', 'tarvik://close-requested'];

const sample = session(
  { displayName: 'Syllabus_Fall2026_Sample.pdf', originalPath: '/cache/Syllabus_Fall2026_Sample.pdf', snapshotId: 'first' },
  analysis(
    {
      pageCount: 2,
      readingOrder: [{ nodeId: 's1', parentId: 'root', page: 1, tag: 'H1', mappedTag: 'H1', warnings: [], normBox: [0.1, 0.1, 0.5, 0.05] }],
      pageSizes: [{ page: 1, widthPt: 612, heightPt: 792 }],
    },
    { failedRules: 8, failedChecks: 26, pageIssueCounts: { '1': 19, '2': 5 } },
  ),
);

function mount(
  extra: Record<string, unknown> = {},
  storage = memoryStorage({ tarvik_page_scroll_mode_v1: 'single' }),
  restarted = false,
) {
  const bridge = new FakeBridge({
    create_sample_document: sample,
    render_page: (a: Record<string, unknown>) => ({ page: a.page, width: a.width, height: 1113, dataUrl: 'data:image/png;base64,AA==' }),
    'shell:app_version': '1.4.2',
    ...extra,
  });
  let ctx!: AppContext;
  const view = render(
    <StrictMode>
      <AppRoot bridge={bridge} storage={storage} onContext={(c) => (ctx = c)} restarted={restarted} />
    </StrictMode>,
  );
  return { bridge, view, storage, ctx: () => ctx };
}

async function openSample(bridge: FakeBridge) {
  fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
  await screen.findByText('8 Failing Rules · 26 Checks');
  expect(bridge.callsOf('create_sample_document')).toEqual([{ flavour: 'ua1' }]);
}

describe('AppRoot', () => {
  it('registers every listener once, and removes them and the close hook on unmount', async () => {
    const { bridge, view } = mount();
    await waitFor(() => expect(bridge.listenerCount('tarvik://close-requested')).toBe(1));
    for (const e of EVENTS) expect(bridge.listenerCount(e)).toBe(1);
    await screen.findByText(/v1\.4\.2 · Check Updates/);
    view.unmount();
    for (const e of EVENTS) expect(bridge.listenerCount(e)).toBe(0);
    expect(bridge.callsOf('shell:close_hook').at(-1)).toEqual({ enabled: false });
  });

  it('after a restart shows the document the back end holds, says so, and answers close requests only then', async () => {
    const held: DocumentSession = { ...sample, snapshotId: 'rev2', revision: 2, canUndo: true };
    const reply = deferred<unknown>();
    const { bridge } = mount({ current_session: () => reply.promise }, undefined, true);
    expect((await screen.findAllByText('The view was restarted: restoring the open document…')).length).toBeGreaterThan(0);
    expect(bridge.callsOf('current_session')).toEqual([{}]);
    expect(bridge.callsOf('shell:close_hook')).not.toContainEqual({ enabled: true });
    await act(async () => reply.resolve({ document: held, flavour: 'ua1', lastExportedSnapshot: 'first' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('The Tarvik view stopped unexpectedly and was restarted.');
    expect(screen.getByText(/Rev #2/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Undo' }) as HTMLButtonElement).disabled).toBe(false);
    await waitFor(() =>
      expect(bridge.callsOf('shell:window_set_title').at(-1)).toEqual({ title: '• Syllabus_Fall2026_Sample.pdf — Tarvik' }),
    );
    await waitFor(() => expect(bridge.callsOf('shell:close_hook').at(-1)).toEqual({ enabled: true }));
  });

  it('after a restart shows the drafts, the tab and the metadata form handed over, and hands over what is typed next', async () => {
    const figures = [{ figureId: 'f1', page: 1, normBox: null, altText: null, hasAlt: false, hasBBox: false }];
    const held: DocumentSession = { ...sample, snapshotId: 'rev2', analysis: { ...sample.analysis, inspection: { ...sample.analysis.inspection, figures } } };
    const view = {
      documentPath: held.originalPath,
      snapshotId: 'rev2',
      place: { tab: 'reading-order', page: 2, selectedId: null, overlayMode: 'zones', section: 'root' },
      metadata: { title: 'Course plan', language: 'en-US', displayDocTitle: true },
      drafts: { 'alt-text': [{ figureId: 'f1', altText: 'Bar chart', markAsArtifact: false }] },
    };
    const { bridge } = mount(
      { current_session: { document: held, flavour: 'ua1', lastExportedSnapshot: 'rev2', view, viewIncomplete: false } },
      undefined,
      true,
    );
    const alert = await screen.findByText(/Your unsaved drafts in Alt-Text, Document Metadata are back\./);
    expect(alert.textContent).toContain('You are back on page 2 with the Reading Order tab open, in the section you had open.');
    expect(screen.getByRole('tab', { name: /^Reading Order/ }).getAttribute('aria-selected')).toBe('true');
    expect((screen.getByLabelText('Jump to page number') as HTMLInputElement).value).toBe('2');
    expect((within(screen.getByRole('form', { name: 'Edit document metadata' })).getByLabelText('Title') as HTMLInputElement).value).toBe(
      'Course plan',
    );
    // the alt-text drawer holds its drafts before its tab is opened: its tab says so, and so does the title
    await waitFor(() => expect(within(screen.getByRole('tab', { name: /^Alt-Text/ })).queryByLabelText('Unsaved draft edits')).not.toBeNull());
    await waitFor(() =>
      expect(bridge.callsOf('shell:window_set_title').at(-1)).toEqual({ title: '• Syllabus_Fall2026_Sample.pdf — Tarvik' }),
    );
    fireEvent.click(screen.getByRole('tab', { name: /^Alt-Text/ }));
    const box = screen.getByLabelText('Alternative text for Figure 1') as HTMLTextAreaElement;
    expect(box.value).toBe('Bar chart');

    // The page hands its own view over: at once a word that it changes, then the view.
    const kept = () => bridge.callsOf('keep_view_state');
    await waitFor(() => expect(kept().at(-1)?.view).toMatchObject({ place: { tab: 'alt-text' } }));
    const before = kept().length;
    fireEvent.change(box, { target: { value: 'Bar chart of grades' } });
    await waitFor(() => expect(kept().length).toBeGreaterThanOrEqual(before + 2));
    const [word, next] = kept().slice(before);
    expect(word.view).toBeNull();
    expect(next.seq).toBeGreaterThan(word.seq as number);
    expect(next.view).toMatchObject({
      snapshotId: 'rev2',
      place: { tab: 'alt-text', page: 2, section: 'root' },
      metadata: { title: 'Course plan' },
      drafts: { 'alt-text': [{ figureId: 'f1', altText: 'Bar chart of grades', markAsArtifact: false }] },
    });
  });

  it('opens the sample: compliance summary, page 1 rendered, document facts, title', async () => {
    const { bridge } = mount();
    await openSample(bridge);
    const img = await screen.findByAltText('Page 1 of Syllabus_Fall2026_Sample.pdf');
    expect(img.getAttribute('width')).toBe('688');
    expect(bridge.callsOf('render_page')).toContainEqual({ page: 1, width: 860 });
    expect(screen.getByText('PDF 1.7 · 2p · 2 KB')).toBeTruthy();
    expect(screen.getByRole('toolbar', { name: 'Interactive structure overlays' })).toBeTruthy();
    await waitFor(() => expect(bridge.callsOf('shell:window_set_title').at(-1)).toEqual({ title: 'Syllabus_Fall2026_Sample.pdf — Tarvik' }));
  });

  it.each([
    ['single', 'Unable to render page 1 of Syllabus_Fall2026_Sample.pdf'],
    ['scroll', 'PDFium render error (p.1): PDFium render failed: page 1 is broken'],
  ])('after an open in the %s view shows the page and the summary first; the rail follows the painted page in the place kept for it, an editing panel its first showing', async (displayMode, renderError) => {
    const rail = () => screen.queryByRole('navigation', { name: 'Document pages and outline' });
    const readingOrderPanel = () => document.querySelector('.ro-editor');
    // What stands left of the page view, and how wide: the page must not move when the rail comes.
    const leftOfPage = () => {
      const body = document.querySelector('.canvas-body')!;
      const view = body.querySelector(':scope > .single-viewport, :scope > .scroll-viewport')!;
      return [...body.children].slice(0, [...body.children].indexOf(view)).map((e) => (e as HTMLElement).style.width);
    };
    const edited: DocumentSession = { ...sample, snapshotId: 'second', canUndo: true };
    const storage = memoryStorage({ tarvik_page_scroll_mode_v1: displayMode });
    const { bridge, ctx } = mount({ mark_node_as_artifact: edited, 'shell:dialog_confirm': true }, storage);
    await openSample(bridge);
    const img = await screen.findByAltText('Page 1 of Syllabus_Fall2026_Sample.pdf');
    // The summary is there; the rail and the reading-order editor (a tab not on show) are not built yet.
    expect(screen.getByText('8 Failing Rules · 26 Checks')).toBeTruthy();
    expect(rail()).toBeNull();
    expect(readingOrderPanel()).toBeNull();
    expect(leftOfPage()).toEqual([`${RAIL_WIDTH}px`]);
    fireEvent.load(img);
    await waitFor(() => expect(rail()).not.toBeNull());
    expect(leftOfPage()).toEqual([`${RAIL_WIDTH}px`]);
    // An editing panel is built when its tab is first shown, then kept hidden with its draft.
    expect(readingOrderPanel()).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: /^Reading Order/ }));
    expect(readingOrderPanel()).not.toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: /^Audit/ }));
    expect((readingOrderPanel()!.closest('.insp-editor') as HTMLElement).hidden).toBe(true);
    // An edit keeps them: only an open starts with the page alone.
    await act(async () => {
      await import('./state/operations').then((ops) => ops.markArtifact(ctx(), 's1'));
    });
    expect(rail()).not.toBeNull();
    expect(ctx().store.getState().pageFirst).toBe(false);
    // Opening again starts with the page alone; a page that cannot be
    // rendered lets the rest follow all the same.
    bridge.fail('render_page', 'PDFium render failed: page 1 is broken');
    const pageFirst: boolean[] = [];
    ctx().store.subscribe(() => pageFirst.push(ctx().store.getState().pageFirst));
    act(() => bridge.emit('menu-action', 'file_sample'));
    if (renderError) await screen.findByText(renderError);
    // well before the time limit
    await waitFor(() => expect(pageFirst.at(-1)).toBe(false), { timeout: PAGE_FIRST_LIMIT_MS / 2 });
    expect(pageFirst).toContain(true);
    await waitFor(() => expect(rail()).not.toBeNull());
  });

  it('walks the pages from the keyboard, with the page view focused, and the page-jump input', async () => {
    const { bridge } = mount();
    await openSample(bridge);
    // the page view takes the focus for scrolling (a click on it does too); the arrows still turn pages
    const view = screen.getByRole('region', { name: 'Page 1 view' });
    view.focus();
    fireEvent.keyDown(view, { key: 'ArrowRight' });
    await screen.findByAltText('Page 2 of Syllabus_Fall2026_Sample.pdf');
    const input = screen.getByLabelText('Jump to page number') as HTMLInputElement;
    expect(input.value).toBe('2');
    fireEvent.change(input, { target: { value: '9x9' } });
    expect(input.value).toBe('99');
    fireEvent.submit(input);
    fireEvent.blur(input);
    expect(input.value).toBe('2');
    screen.getByRole('region', { name: 'Page 2 view' }).focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Home' });
    await screen.findByAltText('Page 1 of Syllabus_Fall2026_Sample.pdf');
  });

  it('Ctrl+F opens the find bar with the focus in it; Escape closes it', async () => {
    const { bridge } = mount({ search_document_text: { query: 'x', matches: [], truncated: false } });
    await openSample(bridge);
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    const input = await screen.findByLabelText('Find text');
    await waitFor(() => expect(document.activeElement).toBe(input));
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByRole('search')).toBeNull();
  });

  it('after an edit the title marks unsaved work and the pill says so; the close request asks', async () => {
    const edited: DocumentSession = { ...sample, snapshotId: 'second', canUndo: true };
    const { bridge, ctx } = mount({
      mark_node_as_artifact: edited,
      'shell:dialog_confirm': false,
      'shell:window_destroy': null,
    });
    await openSample(bridge);
    await act(async () => {
      await import('./state/operations').then((ops) => ops.markArtifact(ctx(), 's1'));
    });
    expect(screen.getByText('• Unsaved')).toBeTruthy();
    await waitFor(() =>
      expect(bridge.callsOf('shell:window_set_title').at(-1)).toEqual({ title: '• Syllabus_Fall2026_Sample.pdf — Tarvik' }),
    );
    await act(async () => bridge.emit('tarvik://close-requested', {}));
    expect(bridge.callsOf('shell:dialog_confirm')).toHaveLength(1);
    expect(bridge.callsOf('shell:window_destroy')).toHaveLength(0);
  });

  it('menu actions reach the handlers; a drag shows the overlay', async () => {
    const { bridge } = mount();
    await waitFor(() => expect(bridge.listenerCount('menu-action')).toBe(1));
    act(() => bridge.emit('menu-action', 'file_sample'));
    await screen.findByText('8 Failing Rules · 26 Checks');
    act(() => bridge.emit('menu-action', 'view_zoom_in'));
    expect(screen.getByText('116%')).toBeTruthy();
    act(() => bridge.emit('tarvik://drag-drop', { type: 'enter', paths: ['/a.pdf'] }));
    expect(screen.getByText('Drop PDF to Inspect')).toBeTruthy();
    act(() => bridge.emit('tarvik://drag-drop', { type: 'leave', paths: [] }));
    expect(screen.queryByText('Drop PDF to Inspect')).toBeNull();
  });

  it('the metadata editor saves its drafts and reports success', async () => {
    const { bridge } = mount({ update_metadata: { ...sample, snapshotId: 'meta' } });
    await openSample(bridge);
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    const form = screen.getByRole('form', { name: 'Edit document metadata' });
    fireEvent.change(within(form).getByLabelText('Title'), { target: { value: '  New title ' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await screen.findByText('Updated document Title & Language metadata.');
    expect(bridge.callsOf('update_metadata')[0]).toMatchObject({ title: 'New title', language: 'en-US', displayDocTitle: true });
    expect(screen.queryByRole('form', { name: 'Edit document metadata' })).toBeNull();
  });

  it('puts the focus where the next action is, never on the page body', async () => {
    const doc = session(
      { displayName: 'a.pdf', originalPath: '/docs/a.pdf', snapshotId: 'one' },
      analysis(
        { pageCount: 1, figures: [{ figureId: 'f1', page: 1, normBox: null, altText: null, hasAlt: false, hasBBox: true }] },
        { issues: [auditIssue({ id: 'fig', title: 'Figure without alternative text', matterhornCode: '13-004', clause: '7.3' })] },
      ),
    );
    const { bridge } = mount({ create_sample_document: doc, update_figures: { ...doc, snapshotId: 'two', revision: 1 } });
    const focused = (el: () => Element) => waitFor(() => expect(document.activeElement).toBe(el()));
    const tab = (id: string) => () => document.getElementById(`insp-tab-${id}`)!;

    // opening: the audit tab, where the audit starts (the welcome button is gone)
    const open = screen.getByRole('button', { name: 'Open Sample Syllabus' });
    open.focus();
    fireEvent.click(open);
    await screen.findByRole('tablist', { name: 'Inspector views' });
    await focused(tab('audit'));

    // Ctrl+3 and Ctrl+1: the chosen tab
    fireEvent.keyDown(document.activeElement!, { key: '3', ctrlKey: true });
    await focused(tab('reading-order'));
    fireEvent.keyDown(document.activeElement!, { key: '1', ctrlKey: true });
    await focused(tab('audit'));

    // a jump button: the first control of the panel it opens
    const jump = screen.getByRole('button', { name: 'Open Alt-Text Drawer' });
    jump.focus();
    fireEvent.click(jump);
    await focused(() => screen.getByRole('button', { name: 'All Figures (1)' }));

    // a save leaves its button disabled (nothing more to save): the focus goes to the panel's tab
    fireEvent.change(screen.getByRole('textbox', { name: 'Alternative text for Figure 1' }), { target: { value: 'Logo' } });
    const save = screen.getByRole('button', { name: 'Save Figure Changes & Re-Validate (1)' });
    save.focus();
    fireEvent.click(save);
    await screen.findByRole('button', { name: 'Save Figure Changes & Re-Validate (0)' });
    expect(bridge.callsOf('update_figures')).toHaveLength(1);
    await focused(tab('alt-text'));

    // the metadata form: its first field; Escape cancels it and gives the focus back to its button
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    await focused(() => screen.getByRole('textbox', { name: 'Title' }));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('form', { name: 'Edit document metadata' })).toBeNull();
    await focused(() => screen.getByRole('button', { name: 'Edit Metadata' }));
  });

  it('"Highlight Untagged" puts the focus on the untagged box it jumped to, once its page is drawn', async () => {
    const doc = session(
      { displayName: 'u.pdf', originalPath: '/docs/u.pdf', snapshotId: 'u1' },
      analysis({
        pageCount: 2,
        untaggedItems: [{ untaggedId: 'u-p2-1', page: 2, kind: 'text', preview: 'Page 2 of 2', normBox: [0.45, 0.95, 0.1, 0.02] }],
      }),
    );
    mount({ create_sample_document: doc });
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    const highlight = await screen.findByRole('button', { name: 'Highlight Untagged (1)' });
    highlight.focus();
    fireEvent.click(highlight);
    await screen.findByAltText('Page 2 of u.pdf');
    await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('#U 1 Untagged Text: Page 2 of 2'));
    expect(document.activeElement?.getAttribute('aria-pressed')).toBe('true');
  });

  it('a batch scan started from the menu in Document mode leaves the focus on the scan button', async () => {
    const scan = deferred<unknown>();
    const { bridge } = mount({ 'shell:dialog_open': '/in', batch_scan_folder: () => scan.promise });
    await openSample(bridge);
    await waitFor(() => expect(document.activeElement?.id).toBe('insp-tab-audit'));
    act(() => bridge.emit('menu-action', 'file_batch'));
    await waitFor(() => expect(bridge.callsOf('batch_scan_folder')).toHaveLength(1));
    await act(async () => scan.resolve(batchReport({ files: [batchRow()] })));
    await screen.findByRole('table');
    await waitFor(() => expect(document.activeElement?.id).toBe('batch-scan'));
  });

  it('opening the metadata form without typing marks nothing unsaved', async () => {
    const { bridge } = mount();
    await openSample(bridge);
    const title = () => bridge.callsOf('shell:window_set_title').at(-1)?.title;
    await waitFor(() => expect(title()).toBe('Syllabus_Fall2026_Sample.pdf — Tarvik'));
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    expect(screen.getByRole('form', { name: 'Edit document metadata' })).toBeTruthy();
    await act(async () => {});
    expect(title()).toBe('Syllabus_Fall2026_Sample.pdf — Tarvik');
    fireEvent.change(screen.getByRole('textbox', { name: 'Title' }), { target: { value: 'Other' } });
    await waitFor(() => expect(title()).toBe('• Syllabus_Fall2026_Sample.pdf — Tarvik'));
    // back to the document's own value (as sent: trimmed): no draft again
    fireEvent.change(screen.getByRole('textbox', { name: 'Title' }), { target: { value: 'Sample ' } });
    await waitFor(() => expect(title()).toBe('Syllabus_Fall2026_Sample.pdf — Tarvik'));
  });

  it('the welcome screen lists recent documents and clears them', async () => {
    const storage = memoryStorage({
      tarvik_recent_pdfs_v1: JSON.stringify([{ path: '/docs/a.pdf', name: 'a.pdf', openedAt: 1 }]),
    });
    mount({}, storage);
    expect(screen.getByRole('button', { name: /a\.pdf/ }).getAttribute('title')).toBe('/docs/a.pdf');
    fireEvent.click(screen.getByRole('button', { name: 'Clear recent documents' }));
    expect(screen.queryByText('Recent Documents')).toBeNull();
    expect(storage.data.has('tarvik_recent_pdfs_v1')).toBe(false);
    await waitFor(() => expect(storage.data.get('tarvik_split_pct_v1')).toBe('54'));
  });
});
