import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../../AppRoot';
import { FakeBridge, deferred } from '../../shell/fakeBridge';
import { analysis, batchReport, batchRow as row, memoryStorage, session } from '../../test/fixtures';
import type { BatchProgress, BatchScanReport } from '../../types/batch';
import { BatchAuditView } from './BatchAuditView';
import type { BatchAuditViewProps } from './types';

function props(over: Partial<BatchAuditViewProps> = {}): BatchAuditViewProps {
  return {
    report: null,
    flavour: 'ua1',
    busy: false,
    progress: null,
    recursive: true,
    ocrLangHint: 'auto',
    ocrLayoutMode: 'auto',
    onToggleRecursive: vi.fn(),
    onChangeOcrLangHint: vi.fn(),
    onChangeOcrLayoutMode: vi.fn(),
    onSelectFolder: vi.fn(),
    onBatchAutoFix: vi.fn(),
    onBatchOcr: vi.fn(),
    onCancelBatch: vi.fn(),
    onExportReport: vi.fn(),
    onOpenInStudio: vi.fn(),
    ...over,
  };
}

// One row with an error, two passed (one of them scanned), one untagged and failing.
const fourRows = batchReport({
  folderPath: '/audits/spring term',
  totalFiles: 4,
  compliantFiles: 2,
  failingFiles: 1,
  scannedFiles: 1,
  totalFailedChecks: 10,
  totalAutoFixableChecks: 3,
  elapsedMs: 2050,
  files: [
    row({ relPath: 'err.pdf', error: 'Engine refused the file', triageTier: 'error', effortScore: 100 }),
    row({ relPath: 'ok.pdf', compliant: true, triageTier: 'pass', effortScore: 0, failedChecks: 0 }),
    row({ relPath: 'scan-ok.pdf', compliant: true, isLikelyScanned: true, triageTier: 'pass', effortScore: 0 }),
    row({ relPath: 'untagged.pdf', hasStructTree: false, triageTier: 'needs_ocr', effortScore: 50, failedChecks: 10 }),
  ],
});

const bodyRows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const rowNames = () => bodyRows().map((r) => within(r).getByRole('rowheader').querySelector('.batch-doc-name')!.textContent);
const actionNames = () =>
  [...document.querySelectorAll('.batch-actions > *')].map((e) => e.getAttribute('aria-label') ?? e.textContent!.trim());

describe('BatchAuditView', () => {
  it('without a report: the start card and only the folder actions', () => {
    const p = props({ flavour: 'wcag22' });
    const { rerender } = render(<BatchAuditView {...p} />);
    expect(screen.getByRole('heading', { level: 1, name: 'Team & Batch Folder Compliance Audit' })).toBeTruthy();
    expect(screen.getByText('WCAG22').tagName).toBe('STRONG');
    expect(screen.getByRole('heading', { name: 'Select a folder to start an offline compliance audit' })).toBeTruthy();
    expect(actionNames()).toEqual(['Include subfolders', 'Choose Folder & Scan PDFs…']);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Include subfolders' }));
    expect(p.onToggleRecursive).toHaveBeenCalledWith(false);
    fireEvent.click(screen.getByRole('button', { name: 'Select PDF Folder…' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose Folder & Scan PDFs…' }));
    expect(p.onSelectFolder).toHaveBeenCalledTimes(2);

    rerender(<BatchAuditView {...p} busy />);
    for (const b of screen.getAllByRole('button')) expect((b as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('checkbox') as HTMLInputElement).disabled).toBe(true);
  });

  it('shows the totals, chips and buttons of a four-row report', () => {
    render(<BatchAuditView {...props({ report: fourRows })} />);
    const kpis = [...document.querySelectorAll('.batch-kpi')].map((k) => k.textContent);
    expect(kpis).toEqual([
      'Folder Audited/audits/spring term4 PDF(s) · 2.1s offline',
      'Machine-Checkable Pass250% automated pass · Human review required',
      'Needs Remediation110 check(s) · 0 quick win(s)',
      'Auto-Fixable / Needs OCR3Tier-1 checks · 1 scanned/untagged PDF(s)',
    ]);
    expect(within(screen.getByRole('group', { name: 'Filter batch files' })).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'All (4)',
      'Quick Wins (0)',
      'Needs Fix (2)',
      'Machine Pass (2)',
      'Scanned / Untagged (1)',
    ]);
    expect(actionNames()).toEqual([
      'Include subfolders',
      'Choose Folder & Scan PDFs…',
      'Batch Tier-1 Auto-Fix (1)',
      'Batch OCR language hint',
      'Batch OCR layout mode',
      'Batch Auto-Tag & OCR (1)',
      'Export CSV',
      'Export Audit Report (HTML)',
    ]);
    const options = (name: string) =>
      within(screen.getByRole('combobox', { name })).getAllByRole('option').map((o) => [(o as HTMLOptionElement).value, o.textContent]);
    expect(options('Batch OCR language hint')).toEqual([
      ['auto', 'OCR: Auto Lang'],
      ...['en-US', 'zh-CN', 'de-DE', 'fr-FR', 'es-ES', 'ja-JP'].map((t) => [t, t]),
    ]);
    expect(options('Batch OCR layout mode')).toEqual([
      ['auto', 'Auto Columns'],
      ['single_column', 'Single Column'],
      ['multi_column', '2-Column'],
    ]);
    expect(screen.getByText(/Batch validation verifies/).textContent).not.toMatch(/veraPDF/);
  });

  it.each<[string, Partial<BatchScanReport>, string[], string[]]>([
    [
      'nothing failing and nothing to OCR',
      { failingFiles: 0, files: [row({ compliant: true }), row({ relPath: 'b.pdf', compliant: true, isLikelyScanned: true })] },
      ['Include subfolders', 'Choose Folder & Scan PDFs…', 'Batch Tier-1 Auto-Fix (0)', 'Export CSV', 'Export Audit Report (HTML)'],
      ['Batch Tier-1 Auto-Fix (0)'],
    ],
    ['no files', { totalFiles: 0, compliantFiles: 0, failingFiles: 0, files: [] }, ['Include subfolders', 'Choose Folder & Scan PDFs…'], []],
  ])('%s', (_name, over, actions, disabled) => {
    render(<BatchAuditView {...props({ report: batchReport(over) })} />);
    expect(actionNames()).toEqual(actions);
    const off = screen.getAllByRole('button').filter((b) => (b as HTMLButtonElement).disabled);
    expect(off.map((b) => b.textContent!.trim())).toEqual(disabled);
    if (over.files!.length === 0) {
      expect(screen.getByText('0% automated pass · Human review required')).toBeTruthy();
      expect(screen.getByText('No PDFs match the current filter.')).toBeTruthy();
      expect(screen.queryByRole('table')).toBeNull();
    }
  });

  it('filters by chip and sorts by the select or the column headers', () => {
    render(<BatchAuditView {...props({ report: fourRows })} />);
    expect(rowNames()).toEqual(['untagged.pdf', 'err.pdf', 'ok.pdf', 'scan-ok.pdf']);
    const chip = screen.getByRole('button', { name: 'Scanned / Untagged (1)' });
    fireEvent.click(chip);
    expect(chip.getAttribute('aria-pressed')).toBe('true');
    expect(rowNames()).toEqual(['untagged.pdf', 'scan-ok.pdf']);
    fireEvent.click(screen.getByRole('button', { name: 'Quick Wins (0)' }));
    expect(screen.getByText('No PDFs match the current filter.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'All (4)' }));

    const header = (name: string) => screen.getByRole('columnheader', { name: new RegExp(`^${name}`) });
    const select = screen.getByRole('combobox', { name: 'Sort batch files' }) as HTMLSelectElement;
    expect(header('Effort Triage').getAttribute('aria-sort')).toBe('ascending');
    fireEvent.click(within(header('Effort Triage')).getByRole('button'));
    expect(select.value).toBe('hardest');
    expect(header('Effort Triage').getAttribute('aria-sort')).toBe('descending');
    expect(rowNames()).toEqual(['err.pdf', 'untagged.pdf', 'scan-ok.pdf', 'ok.pdf']);
    fireEvent.click(within(header('Document')).getByRole('button'));
    expect(select.value).toBe('name_asc');
    expect(header('Document').getAttribute('aria-sort')).toBe('ascending');
    expect(header('Effort Triage').hasAttribute('aria-sort')).toBe(false);
    expect(rowNames()).toEqual(['err.pdf', 'ok.pdf', 'scan-ok.pdf', 'untagged.pdf']);
    fireEvent.change(select, { target: { value: 'checks_desc' } });
    expect(header('Checks').getAttribute('aria-sort')).toBe('descending');
    expect(rowNames()).toEqual(['untagged.pdf', 'err.pdf', 'scan-ok.pdf', 'ok.pdf']);
  });

  it('keeps filter and sort across new reports, and starts again from the defaults when shown again', () => {
    const view = render(<BatchAuditView {...props({ report: fourRows })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (2)' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Sort batch files' }), { target: { value: 'name_asc' } });
    view.rerender(<BatchAuditView {...props({ report: { ...fourRows, files: [...fourRows.files, row({ relPath: 'b.pdf' })] } })} />);
    expect(rowNames()).toEqual(['b.pdf', 'err.pdf', 'untagged.pdf']);
    view.unmount();
    render(<BatchAuditView {...props({ report: fourRows })} />);
    expect(screen.getByRole('button', { name: 'All (4)' }).getAttribute('aria-pressed')).toBe('true');
    expect((screen.getByRole('combobox', { name: 'Sort batch files' }) as HTMLSelectElement).value).toBe('quick_wins');
  });

  it('draws each cell of a fixed row and opens its fixed copy; an unfixed row opens its file', () => {
    const fixed = row({
      relPath: 'sub/a.pdf',
      failedChecks: 7,
      afterFailedChecks: 0,
      afterCompliant: true,
      triageTier: 'pass',
      effortScore: 0,
      pageCount: 12,
      actionsApplied: ['[META] Title set'],
      visualDiffZero: true,
      visualDiffChangedPixels: 0,
      fixedOutputPath: '/out/sub/a_PDFUA_Fixed.pdf',
    });
    const p = props({ report: batchReport({ files: [fixed, row({ relPath: 'b.pdf', language: '' })] }) });
    render(<BatchAuditView {...p} />);
    const [second, first] = bodyRows(); // failing rows first
    expect(within(first).getAllByRole('cell').map((c) => c.textContent!.trim())).toEqual([
      'MACHINE PASS',
      'Required',
      'Machine Pass',
      '12',
      '7 → 0',
      '0px Diff',
      'en-US',
      'Fixed: [META] Title set · Human review required',
      'Open in Studio',
    ]);
    expect(within(first).getByText('7 → 0').tagName).toBe('STRONG');
    expect(within(first).getByRole('img').getAttribute('aria-label')).toBe('Remediation Effort Score: 0/100');
    expect(within(first).getByTitle('/in/sub/a.pdf').textContent).toBe('sub/a.pdf');
    fireEvent.click(within(first).getByRole('button', { name: 'Open in Studio: fixed copy of sub/a.pdf' }));
    fireEvent.click(within(second).getByRole('button', { name: 'Open in Studio: b.pdf' }));
    expect(p.onOpenInStudio).toHaveBeenNthCalledWith(1, '/out/sub/a_PDFUA_Fixed.pdf');
    expect(p.onOpenInStudio).toHaveBeenNthCalledWith(2, '/in/b.pdf');
    expect(within(second).getAllByRole('cell')[6].textContent).toBe('—');
  });

  it('hands the actions their arguments', () => {
    const p = props({ report: fourRows });
    render(<BatchAuditView {...p} />);
    fireEvent.click(screen.getByRole('button', { name: 'Export CSV' }));
    fireEvent.click(screen.getByRole('button', { name: 'Export Audit Report (HTML)' }));
    expect(p.onExportReport).toHaveBeenNthCalledWith(1, 'csv');
    expect(p.onExportReport).toHaveBeenNthCalledWith(2, 'html');
    fireEvent.change(screen.getByRole('combobox', { name: 'Batch OCR language hint' }), { target: { value: 'ja-JP' } });
    fireEvent.change(screen.getByRole('combobox', { name: 'Batch OCR layout mode' }), { target: { value: 'multi_column' } });
    expect(p.onChangeOcrLangHint).toHaveBeenCalledWith('ja-JP');
    expect(p.onChangeOcrLayoutMode).toHaveBeenCalledWith('multi_column');
    fireEvent.click(screen.getByRole('button', { name: 'Batch Tier-1 Auto-Fix (1)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Batch Auto-Tag & OCR (1)' }));
    expect(p.onBatchAutoFix).toHaveBeenCalledTimes(1);
    expect(p.onBatchOcr).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['scan', 'Scanning PDFs Offline'],
    ['autofix', 'Running Batch Tier-1 Auto-Fix'],
    ['ocr', 'Running Batch Offline OCR & Auto-Tag'],
    ['other', 'Running Batch Tier-1 Auto-Fix'],
  ])('progress of job "%s": %s, with Cancel always enabled', (job, title) => {
    const progress: BatchProgress = { job, current: 1, total: 3, fileName: 'chapter 1.pdf', cancelled: false };
    const p = props({ report: fourRows, busy: true, progress });
    const { rerender } = render(<BatchAuditView {...p} />);
    expect(screen.getByRole('status').textContent).toBe(`${title} (1 / 3 · 33%)chapter 1.pdf`);
    expect(screen.getByRole('progressbar', { name: title }).getAttribute('aria-valuenow')).toBe('33');
    // Only Cancel and the view's own filter and sort controls stay usable.
    const enabled = screen.getAllByRole('button').filter((b) => !(b as HTMLButtonElement).disabled);
    expect(enabled.map((b) => b.textContent!.trim())).toEqual([
      'Cancel',
      ...['All (4)', 'Quick Wins (0)', 'Needs Fix (2)', 'Machine Pass (2)', 'Scanned / Untagged (1)'],
      ...['Document', 'Effort Triage', 'Checks'],
    ]);
    expect(screen.getAllByRole('combobox').filter((s) => !(s as HTMLSelectElement).disabled)).toEqual([
      screen.getByRole('combobox', { name: 'Sort batch files' }),
    ]);
    fireEvent.click(enabled[0]);
    expect(p.onCancelBatch).toHaveBeenCalledTimes(1);

    rerender(<BatchAuditView {...p} progress={{ ...progress, fileName: '' }} />);
    expect(screen.getByRole('status').textContent).toBe(`${title} (1 / 3 · 33%)`);
    rerender(<BatchAuditView {...p} busy={false} />);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('a cancelled report says so', () => {
    render(<BatchAuditView {...props({ report: { ...fourRows, cancelled: true, totalFiles: 3 } })} />);
    const box = document.querySelector('.batch-cancelled')!;
    expect(box.textContent).toBe(
      'Batch operation cancelled by user. Showing partial results completed before cancellation (3 file(s) processed).',
    );
    expect(within(box as HTMLElement).getByText('Batch operation cancelled by user.').tagName).toBe('STRONG');
  });

  it('shows the display names of a row and its folder, and opens the row by its path', () => {
    const onOpenInStudio = vi.fn();
    const report = batchReport({
      folderPath: '/in/sc\\xE0n',
      folderDisplayName: '/in/sc\u00e0n',
      files: [row({ relPath: 'sub/r\\xE9sum\\xE9.pdf', displayName: 'sub/r\u00e9sum\u00e9.pdf', filePath: '/in/sc\\xE0n/sub/r\\xE9sum\\xE9.pdf' })],
    });
    render(<BatchAuditView {...props({ report, onOpenInStudio })} />);
    expect(rowNames()).toEqual(['sub/r\u00e9sum\u00e9.pdf']);
    expect(screen.getByText('/in/sc\u00e0n')).toBeTruthy();
    expect(screen.queryByText(/\\x/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Open in Studio: sub/r\u00e9sum\u00e9.pdf' }));
    expect(onOpenInStudio).toHaveBeenCalledWith('/in/sc\\xE0n/sub/r\\xE9sum\\xE9.pdf');
  });

  it('shows hostile names and texts as text', () => {
    const evil = '<img src=x onerror="window.__owned=1">.pdf';
    const report = batchReport({
      folderPath: '/in/<b>folder</b>',
      files: [row({ relPath: evil, error: '<script>window.__owned=2</script>' }), row({ relPath: 'b.pdf', topIssues: ['<i>x</i>'], language: '<u>' })],
    });
    render(<BatchAuditView {...props({ report })} />);
    const main = screen.getByRole('main');
    expect(main.querySelectorAll('img, script, b, i, u')).toHaveLength(0);
    expect(screen.getByText(evil)).toBeTruthy();
    expect(screen.getByText('<script>window.__owned=2</script>')).toBeTruthy();
    expect(screen.getByText('/in/<b>folder</b>')).toBeTruthy();
    expect(screen.getByText('<i>x</i>')).toBeTruthy();
    expect((window as unknown as { __owned?: number }).__owned).toBeUndefined();
  });
});

describe('Batch mode in the app', () => {
  const scanned = batchReport({
    files: [
      row({ relPath: 'a.pdf', fixedOutputPath: '/out/a_PDFUA_Fixed.pdf', afterCompliant: true, afterFailedChecks: 0 }),
      row({ relPath: 'b.pdf' }),
    ],
    failingFiles: 1,
  });

  it('scans, keeps its view state while shown, opens a fixed copy in Document mode and comes back with defaults', async () => {
    const bridge = new FakeBridge({
      'shell:dialog_open': '/in',
      batch_scan_folder: scanned,
      open_document: (a: Record<string, unknown>) =>
        session({ displayName: 'a_PDFUA_Fixed.pdf', originalPath: String(a.path) }, analysis({ pageCount: 1 })),
      render_page: { page: 1, width: 860, height: 1113, dataUrl: 'data:image/png;base64,AA==' },
    });
    render(<AppRoot bridge={bridge} storage={memoryStorage({ tarvik_page_scroll_mode_v1: 'single' })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    await waitFor(() => expect(bridge.callsOf('shell:window_set_title').at(-1)).toEqual({ title: 'Batch Folder Audit — Tarvik' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select PDF Folder…' }));
    await screen.findByRole('table');
    expect(bridge.callsOf('batch_scan_folder')).toEqual([{ folderPath: '/in', flavour: 'ua1', recursive: true }]);
    fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (1)' }));
    expect(rowNames()).toEqual(['b.pdf']);
    fireEvent.click(screen.getByRole('button', { name: 'All (2)' }));

    fireEvent.click(screen.getByRole('button', { name: 'Open in Studio: fixed copy of a.pdf' }));
    await waitFor(() => expect(bridge.callsOf('shell:window_set_title').at(-1)).toEqual({ title: 'a_PDFUA_Fixed.pdf — Tarvik' }));
    expect(bridge.callsOf('open_document')).toEqual([{ path: '/out/a_PDFUA_Fixed.pdf', flavour: 'ua1' }]);
    expect(screen.queryByRole('table')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    expect(screen.getByRole('button', { name: 'All (2)' }).getAttribute('aria-pressed')).toBe('true');
    expect(rowNames()).toEqual(['b.pdf', 'a.pdf']);
  });

  it('a row whose batch fix failed shows the failure and its reason, never a tier or a copy of an earlier job', async () => {
    const refusal =
      "The PDF's owner has protected it against changes, and Tarvik does not remove that protection, so it cannot be edited: /in/locked résumé.pdf";
    const before = batchReport({
      files: [
        row({ relPath: 'locked résumé.pdf', displayName: 'locked résumé.pdf', topIssues: ['[07-001] Title (1x)'] }),
        // fixed by an earlier run, with failures left: the next run takes it again
        row({
          relPath: 'kept.pdf',
          fixedOutputPath: '/out/kept_PDFUA_Fixed.pdf',
          afterCompliant: false,
          afterFailedChecks: 2,
          visualDiffZero: true,
          visualDiffChangedPixels: 0,
        }),
      ],
      failingFiles: 2,
    });
    // What the back end answers: each engine refusal is its row's error (the triage "error", no new copy);
    // the earlier copy and its verdict stay in the record.
    const after = batchReport({
      files: [
        { ...before.files[0], error: refusal, triageTier: 'error', effortScore: 100 },
        { ...before.files[1], error: 'File not found: /in/kept.pdf', triageTier: 'error', effortScore: 100 },
      ],
      failingFiles: 0,
    });
    const bridge = new FakeBridge({ 'shell:dialog_open': '/out', batch_scan_folder: before, batch_autofix_folder: after });
    render(<AppRoot bridge={bridge} storage={memoryStorage()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select PDF Folder…' }));
    await screen.findByRole('table');
    fireEvent.click(screen.getByRole('button', { name: 'Batch Tier-1 Auto-Fix (2)' }));
    await screen.findByText(refusal);
    const cells = (name: string) => {
      const tr = bodyRows().find((r) => within(r).getByRole('rowheader').textContent === name)!;
      return within(tr).getAllByRole('cell').map((c) => c.textContent!.trim());
    };
    // Automated Status, Human Review, Effort Triage, Pages, Checks, Visual Diff, Lang, Findings, Action
    const failed = (checks: string, reason: string) =>
      ['ERROR', 'Blocked (Error)', 'Error', '2', checks, '—', 'en-US', reason, 'Open in Studio'];
    expect(cells('locked résumé.pdf')).toEqual(failed('5', refusal));
    expect(cells('kept.pdf')).toEqual(failed('5 → 2', 'File not found: /in/kept.pdf'));
    expect(screen.queryByText('Manual Fix')).toBeNull();
    expect(screen.queryByText('0px Diff')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (2)' }));
    expect(rowNames()).toEqual(['kept.pdf', 'locked résumé.pdf']);
  });

  it('while a job runs: the progress card follows the events and Cancel reaches the back end', async () => {
    const fix = deferred<BatchScanReport>();
    const bridge = new FakeBridge({
      'shell:dialog_open': '/out',
      batch_scan_folder: scanned,
      batch_autofix_folder: () => fix.promise,
      cancel_batch_job: null,
    });
    render(<AppRoot bridge={bridge} storage={memoryStorage()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Batch' }));
    fireEvent.click(screen.getByRole('button', { name: 'Select PDF Folder…' }));
    await screen.findByRole('table');
    fireEvent.click(screen.getByRole('button', { name: 'Batch Tier-1 Auto-Fix (1)' }));
    const card = await screen.findByRole('region', { name: 'Batch job progress' });
    expect(within(card).getByRole('status').textContent).toBe('Running Batch Tier-1 Auto-Fix (0 / 1 · 0%)');
    act(() => bridge.emit('batch-progress', { job: 'autofix', current: 1, total: 1, fileName: 'b.pdf', cancelled: false }));
    expect(within(card).getByRole('status').textContent).toBe('Running Batch Tier-1 Auto-Fix (1 / 1 · 100%)b.pdf');
    fireEvent.click(within(card).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(document.querySelector('.strip-busy')!.textContent).toMatch('Cancelling batch job after current file…'));
    expect(bridge.callsOf('cancel_batch_job')).toEqual([{}]);
    await act(async () => fix.resolve({ ...scanned, cancelled: true, totalFiles: 1 }));
    await screen.findByText('Batch operation cancelled by user.');
    expect(screen.queryByRole('region', { name: 'Batch job progress' })).toBeNull();
    expect(screen.getByText('Batch Auto-Fix cancelled. Partial fixed copies written to: /out')).toBeTruthy();
  });
});
