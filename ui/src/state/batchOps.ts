// Batch mode's operations: folder scan, batch automatic fix, batch OCR,
// cancel and the compliance report. They never touch the open document, so
// they ask no unsaved-changes question.
import type { CommandArgs, CommandName, CommandReply } from '../shell/client';
import { folderOf, inFolder } from '../shell/paths';
import type { BatchScanReport } from '../types/batch';
import type { AppState } from './appState';
import { type AppContext, exportTo, get, runBusy, set, showError } from './context';
import { openPdfPath } from './openFlow';
import {
  BATCH_AUTOFIX_BUSY,
  BATCH_OCR_BUSY,
  TEXT,
  batchAutofixDone,
  batchOcrDone,
  batchReportExported,
  batchScanBusy,
} from './texts';

/** A folder from the dialog, which starts in `start`; null when cancelled, a list, or the dialog failed. */
async function chooseFolder(ctx: AppContext, start: string | null, title?: string): Promise<string | null> {
  try {
    const r = await ctx.shell.openDialog({
      directory: true,
      multiple: false,
      ...(title ? { title } : {}),
      ...(start ? { defaultPath: start } : {}),
    });
    return typeof r === 'string' ? r : null;
  } catch (e) {
    showError(ctx, e);
    return null;
  }
}

interface BatchJob<K extends CommandName> {
  job: 'scan' | 'autofix' | 'ocr';
  total: number;
  busyText: string;
  command: K;
  args: CommandArgs<K>;
  onSuccess: (reply: CommandReply<K>) => Partial<AppState>;
}

async function runBatchJob<K extends CommandName>(ctx: AppContext, job: BatchJob<K>): Promise<void> {
  set(ctx, { batchProgress: { job: job.job, current: 0, total: job.total, fileName: '', cancelled: false } });
  try {
    await runBusy(ctx, job.busyText, async () => {
      try {
        const reply = await ctx.shell.command(job.command, job.args);
        set(ctx, job.onSuccess(reply));
      } catch (e) {
        showError(ctx, e);
      }
    });
  } finally {
    set(ctx, { batchProgress: null });
  }
}

export async function selectFolderAndScan(ctx: AppContext): Promise<void> {
  if (get(ctx).busy) return;
  set(ctx, { errorText: null, successText: null });
  // The folder audited last, else the open document's folder.
  const { batchReport, document } = get(ctx);
  const folderPath = await chooseFolder(ctx, batchReport?.folderPath ?? (document ? folderOf(document.originalPath) : null));
  if (folderPath === null || get(ctx).busy) return;
  const { flavour, includeSubfolders } = get(ctx);
  await runBatchJob(ctx, {
    job: 'scan',
    total: 1,
    busyText: batchScanBusy(flavour),
    command: 'batch_scan_folder',
    args: { folderPath, flavour, recursive: includeSubfolders },
    onSuccess: (report) => ({ batchReport: report, mode: 'batch' }),
  });
}

/** The batch automatic fix and batch OCR: copies go into a folder the user picks. */
async function runOutputJob(
  ctx: AppContext,
  title: string,
  start: (report: BatchScanReport, outputDir: string) => Promise<void>,
): Promise<void> {
  const report = get(ctx).batchReport;
  if (!report || get(ctx).busy) return;
  set(ctx, { errorText: null, successText: null });
  // Beside the audited folder: copies never go among the originals unasked.
  const outputDir = await chooseFolder(ctx, folderOf(report.folderPath), title);
  if (outputDir === null || get(ctx).busy) return;
  await start(report, outputDir);
}

export const batchAutoFix = (ctx: AppContext) =>
  runOutputJob(ctx, 'Choose Output Folder for Fixed PDF Copies (Originals Never Overwritten)', (report, outputDir) =>
    runBatchJob(ctx, {
      job: 'autofix',
      total: Math.max(1, report.failingFiles),
      busyText: BATCH_AUTOFIX_BUSY,
      command: 'batch_autofix_folder',
      args: { report, outputDir },
      onSuccess: (r) => ({ batchReport: r, successText: batchAutofixDone(!!r.cancelled, outputDir) }),
    }),
  );

export const batchOcr = (ctx: AppContext) =>
  runOutputJob(ctx, 'Choose Output Folder for OCR-Tagged PDF Copies (Originals Never Overwritten)', (report, outputDir) => {
    const { ocrLangHint, ocrLayoutMode } = get(ctx);
    return runBatchJob(ctx, {
      job: 'ocr',
      total: Math.max(1, report.scannedFiles),
      busyText: BATCH_OCR_BUSY,
      command: 'batch_ocr_folder',
      args: { report, outputDir, langHint: ocrLangHint === 'auto' ? null : ocrLangHint, layoutMode: ocrLayoutMode },
      onSuccess: (r) => ({ batchReport: r, successText: batchOcrDone(!!r.cancelled, outputDir) }),
    });
  });

export async function cancelBatch(ctx: AppContext): Promise<void> {
  set(ctx, { errorText: null });
  try {
    await ctx.shell.command('cancel_batch_job', {});
    if (get(ctx).busy) set(ctx, { busyText: TEXT.batchCancelling });
  } catch {
    // the job ends at its next file anyway
  }
}

export async function exportBatchReport(ctx: AppContext, format: 'csv' | 'html'): Promise<void> {
  const report = get(ctx).batchReport;
  if (!report) return;
  const filter =
    format === 'csv' ? { name: 'CSV Spreadsheet', extensions: ['csv'] } : { name: 'HTML Audit Certificate', extensions: ['html'] };
  const defaultPath = inFolder(report.folderPath, `Tarvik_Batch_Compliance_Audit.${format}`);
  await exportTo(ctx, { defaultPath, filters: [filter] }, async (destPath) => {
    const written = await ctx.shell.command('export_compliance_report', {
      destPath,
      format,
      reportTitle: `Batch PDF/UA Compliance Audit (${report.totalFiles} PDFs)`,
      flavour: String(report.flavour),
      rows: report.files,
    });
    return { successText: batchReportExported(format, written) };
  });
}

/** "Open in Studio": the open flow; the report stays for a return to Batch mode. */
export const openInStudio = (ctx: AppContext, path: string) => openPdfPath(ctx, path);
