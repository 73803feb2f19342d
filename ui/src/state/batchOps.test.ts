import { describe, expect, it } from 'vitest';
import { deferred } from '../shell/fakeBridge';
import { batchReport, session, testContext, withDocument } from '../test/fixtures';
import type { BatchScanReport } from '../types/batch';
import { batchAutoFix, batchOcr, cancelBatch, exportBatchReport, selectFolderAndScan } from './batchOps';
import type { AppContext } from './context';
import { get, set } from './context';
import { onBatchProgress } from './shellEvents';

const report = batchReport;

interface Row {
  name: string;
  run: (ctx: AppContext) => Promise<void>;
  command: string;
  args: Record<string, unknown>;
  reply: BatchScanReport;
  progress: { job: string; total: number };
  busyText: string;
  success: string | null;
}

const rows: Row[] = [
  {
    name: 'folder scan',
    run: selectFolderAndScan,
    command: 'batch_scan_folder',
    args: { folderPath: '/out', flavour: 'ua2', recursive: false },
    reply: report(),
    progress: { job: 'scan', total: 1 },
    busyText: 'Scanning folder PDFs offline against UA2…',
    success: null,
  },
  {
    name: 'batch automatic fix',
    run: batchAutoFix,
    command: 'batch_autofix_folder',
    args: { report: report(), outputDir: '/out' },
    reply: report({ failingFiles: 0 }),
    progress: { job: 'autofix', total: 3 },
    busyText: 'Running Batch Tier-1 Safe Auto-Fix + 150 DPI 0px Visual Diff…',
    success: 'Batch Auto-Fix finished. Fixed copies written to: /out',
  },
  {
    name: 'cancelled batch OCR',
    run: batchOcr,
    command: 'batch_ocr_folder',
    args: { report: report(), outputDir: '/out', langHint: 'de-DE', layoutMode: 'multi_column' },
    reply: report({ cancelled: true }),
    progress: { job: 'ocr', total: 2 },
    busyText: 'Running Batch Offline OCR & Auto-Tag + 150 DPI 0px Visual Diff…',
    success: 'Batch Offline OCR cancelled. Partial OCR copies written to: /out',
  },
];

describe('batch handlers', () => {
  it.each(rows.map((r) => [r.name, r] as const))('%s', async (_n, row) => {
    const reply = deferred<BatchScanReport>();
    const { ctx, bridge } = testContext({ 'shell:dialog_open': '/out', [row.command]: () => reply.promise });
    set(ctx, { batchReport: report(), flavour: 'ua2', includeSubfolders: false, ocrLangHint: 'de-DE', ocrLayoutMode: 'multi_column', successText: 'old' });
    const run = row.run(ctx);
    for (let i = 0; i < 5; i++) await Promise.resolve();
    expect(get(ctx)).toMatchObject({ busy: true, busyText: row.busyText, successText: null });
    expect(get(ctx).batchProgress).toEqual({ ...row.progress, current: 0, fileName: '', cancelled: false });
    onBatchProgress(ctx, { job: row.progress.job, current: 1, total: 4, fileName: 'x.pdf', cancelled: false });
    expect(get(ctx).busyText).toMatch(/ 1\/4 · x\.pdf…$/);
    reply.resolve(row.reply);
    await run;
    expect(bridge.callsOf(row.command)).toEqual([row.args]);
    expect(get(ctx)).toMatchObject({ busy: false, busyText: '', batchProgress: null, batchReport: row.reply, successText: row.success });
  });

  it('a failed job keeps the earlier report; a cancelled folder dialog does nothing', async () => {
    const earlier = report();
    const { ctx, bridge } = testContext({ 'shell:dialog_open': null });
    set(ctx, { batchReport: earlier });
    await batchAutoFix(ctx);
    expect(bridge.callsOf('batch_autofix_folder')).toHaveLength(0);
    bridge.on('shell:dialog_open', '/out').fail('batch_autofix_folder', 'Output folder is not writable');
    await batchAutoFix(ctx);
    expect(get(ctx)).toMatchObject({ batchReport: earlier, errorText: 'Output folder is not writable', busy: false });
  });

  it.each([
    ['the scan, after an audit', selectFolderAndScan, '/home/u/audit', true, '/home/u/audit'],
    ['the scan, before any audit, with a document', selectFolderAndScan, null, true, '/docs'],
    ['the scan, before any audit', selectFolderAndScan, null, false, undefined],
    ['the automatic fix’s output', batchAutoFix, '/home/u/audit', true, '/home/u'],
    ['the OCR output', batchOcr, '/home/u/audit/', false, '/home/u'],
    ['an output beside a folder at the root', batchOcr, '/audit', false, '/'],
  ] as const)('the folder chooser of %s starts in the audited folder or beside it', async (_n, run, audited, withDoc, start) => {
    const { ctx, bridge } = testContext({ 'shell:dialog_open': null });
    if (audited) set(ctx, { batchReport: report({ folderPath: audited }) });
    if (withDoc) withDocument(ctx, session({ originalPath: '/docs/report.pdf' }));
    await run(ctx);
    expect(bridge.callsOf('shell:dialog_open')).toHaveLength(1);
    expect(bridge.callsOf('shell:dialog_open')[0].defaultPath).toBe(start);
    expect(bridge.callsOf('shell:dialog_open')[0].directory).toBe(true);
  });

  it('cancel asks the back end and says so until the next progress event', async () => {
    const { ctx, bridge } = testContext({ cancel_batch_job: null });
    set(ctx, { busy: true, busyText: 'Scanning 1/4…' });
    await cancelBatch(ctx);
    expect(bridge.callsOf('cancel_batch_job')).toEqual([{}]);
    expect(get(ctx).busyText).toBe('Cancelling batch job after current file…');
  });

  it('exports every row with the button’s format, whatever the chosen extension', async () => {
    const files = [{ filePath: '/in/a.pdf' }] as unknown as BatchScanReport['files'];
    const { ctx, bridge } = testContext({ 'shell:dialog_save': '/r/audit.csv', export_compliance_report: '/r/audit.csv' });
    set(ctx, { batchReport: report({ files, flavour: 'wcag22' }) });
    await exportBatchReport(ctx, 'html');
    expect(bridge.callsOf('shell:dialog_save')).toEqual([
      { defaultPath: '/in/Tarvik_Batch_Compliance_Audit.html', filters: [{ name: 'HTML Audit Certificate', extensions: ['html'] }] },
    ]);
    expect(bridge.callsOf('export_compliance_report')).toEqual([
      { destPath: '/r/audit.csv', format: 'html', reportTitle: 'Batch PDF/UA Compliance Audit (4 PDFs)', flavour: 'wcag22', rows: files },
    ]);
    expect(get(ctx).successText).toBe('Exported HTML compliance report to: /r/audit.csv');
  });
});
