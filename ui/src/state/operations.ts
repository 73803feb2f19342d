// The document studio's operations: remediation, undo, redo, export, OCR and
// the metadata save. Each one asks the drafts guard where it must, clears
// its banners, runs busy with its text, calls one command and takes its reply.
import type { CommandArgs, CommandName, CommandReply } from '../shell/client';
import { folderOf, inFolder } from '../shell/paths';
import type { DocumentSession, FigureUpdateInput, FormFieldUpdateInput, TableCellUpdateInput } from '../types/session';
import { type AppState, metadataDraftsOf } from './appState';
import { type AppContext, documentPatch, exportTo, get, runBusy, set, showError } from './context';
import { confirmDiscardDrafts } from './guards';
import { PDF_FILTER } from './openFlow';
import {
  OCR_BUSY,
  OCR_LABEL,
  TEXT,
  autofixWarning,
  changeTagBusy,
  changeTagDone,
  changeTagLabel,
  exportBaseName,
  exportedPdf,
  exportedReport,
  formCounts,
  formsBusy,
  formsDone,
  markManyBusy,
  markManyDone,
  ocrDone,
  ocrKind,
  protectionRefusal,
  protectionText,
  reportFormatOf,
  untaggedBusy,
  untaggedDone,
} from './texts';

interface Operation<K extends CommandName> {
  /** The drafts guard: operation label and the panel that saves, if any. */
  guard: { operation: string; panel?: string };
  /** The automatic fix and OCR clear the success banner too. */
  clearSuccess?: boolean;
  busyText: string;
  command: K;
  args: (s: AppState) => CommandArgs<K>;
  /** The state that the reply brings, besides nothing else changing. */
  onSuccess: (reply: CommandReply<K>, s: AppState) => Partial<AppState>;
}

/**
 * Runs one operation on the open document; false when it did not run or failed.
 * A document that cannot be changed refuses every operation up front, saying
 * why, before any question about drafts: the drafts stay as they are.
 */
async function runOperation<K extends CommandName>(ctx: AppContext, op: Operation<K>): Promise<boolean> {
  const doc = get(ctx).document;
  if (!doc || get(ctx).busy) return false;
  const protectedWhy = protectionText(doc);
  if (protectedWhy !== null) {
    set(ctx, { errorText: protectionRefusal(protectedWhy), successText: null });
    return false;
  }
  if (!(await confirmDiscardDrafts(ctx, op.guard.operation, op.guard.panel))) return false;
  if (!get(ctx).document || get(ctx).busy) return false;
  set(ctx, op.clearSuccess ? { errorText: null, successText: null } : { errorText: null });
  return runBusy(ctx, op.busyText, async () => {
    try {
      const args = op.args(get(ctx));
      // The back end holds the view this change is asked from (a saved
      // metadata form as it was sent, the drafts a panel saves) before it
      // makes the change.
      ctx.keeper.askChange();
      const reply = await ctx.shell.command(op.command, args);
      set(ctx, (s) => op.onSuccess(reply, s));
      return true;
    } catch (e) {
      showError(ctx, e);
      return false;
    } finally {
      ctx.keeper.changeAnswered();
    }
  });
}

/** The reply is the new document. */
const newDocument =
  (extra: (reply: DocumentSession, s: AppState) => Partial<AppState> = () => ({})) =>
  (reply: DocumentSession, s: AppState): Partial<AppState> => ({ ...documentPatch(s, reply), ...extra(reply, s) });

const editSummaryCount = (session: DocumentSession, key: string): number | null => {
  const v = session.editSummary?.[key];
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
};

export function runAutoFix(ctx: AppContext): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Auto-Fix' },
    clearSuccess: true,
    busyText: TEXT.autofixBusy,
    command: 'run_autofix',
    args: (s) => ({
      flavour: s.flavour,
      options: {
        language: s.document?.analysis.inspection.language || 'en-US',
        targetPart: s.flavour === 'ua2' ? '2' : '1',
      },
    }),
    onSuccess: (reply, s) => {
      const warning = autofixWarning(reply.autofix);
      return {
        ...documentPatch(s, reply.session),
        autofixSummary: reply.autofix ?? null,
        visualDiff: reply.visualDiff ?? null,
        ...(warning !== null ? { errorText: warning } : {}),
      };
    },
  });
}

export function runOfflineOcr(ctx: AppContext): Promise<boolean> {
  const inspection = get(ctx).document?.analysis.inspection;
  if (!inspection) return Promise.resolve(false);
  const kind = ocrKind(inspection);
  return runOperation(ctx, {
    guard: { operation: OCR_LABEL[kind] },
    clearSuccess: true,
    busyText: OCR_BUSY[kind],
    command: 'run_offline_ocr_and_tag',
    args: (s) => ({
      flavour: s.flavour,
      langHint: s.ocrLangHint === 'auto' ? null : s.ocrLangHint,
      layoutMode: s.ocrLayoutMode,
      rebuildAll: s.ocrRebuildAll,
    }),
    onSuccess: (reply, s) => ({
      ...documentPatch(s, reply.session),
      autofixSummary: null,
      visualDiff: reply.visualDiff ?? null,
      successText: ocrDone(reply),
    }),
  });
}

export function saveOrder(ctx: AppContext, parentId: string, orderedChildIds: string[]): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Reading Order changes', panel: 'reading-order' },
    busyText: TEXT.reorderBusy,
    command: 'reorder_nodes',
    args: (s) => ({ parentId, orderedChildIds, flavour: s.flavour }),
    onSuccess: newDocument(),
  });
}

export function changeNodeTag(ctx: AppContext, nodeId: string, tag: string): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: changeTagLabel(tag) },
    busyText: changeTagBusy(tag),
    command: 'change_node_tag',
    args: (s) => ({ nodeId, newTag: tag, flavour: s.flavour }),
    onSuccess: newDocument(() => ({ successText: changeTagDone(tag) })),
  });
}

export function markArtifact(ctx: AppContext, nodeId: string): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Mark as /Artifact' },
    busyText: TEXT.markArtifactBusy,
    command: 'mark_node_as_artifact',
    args: (s) => ({ nodeId, flavour: s.flavour }),
    onSuccess: newDocument(() => ({ selectedId: null, successText: TEXT.markArtifactDone })),
  });
}

export function markNodesAsArtifact(ctx: AppContext, nodeIds: string[]): Promise<boolean> {
  if (nodeIds.length === 0) return Promise.resolve(false);
  const n = nodeIds.length;
  return runOperation(ctx, {
    guard: { operation: 'Batch Mark as /Artifact' },
    busyText: markManyBusy(n),
    command: 'mark_nodes_as_artifact',
    args: (s) => ({ nodeIds, flavour: s.flavour }),
    onSuccess: newDocument(() => ({ selectedId: null, successText: markManyDone(n) })),
  });
}

export function markUntaggedArtifact(ctx: AppContext, page: number | null): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Mark Untagged Content as /Artifact' },
    busyText: untaggedBusy(page),
    command: 'mark_untagged_as_artifact',
    args: (s) => ({ page, flavour: s.flavour }),
    onSuccess: newDocument((reply, s) => ({
      ...(s.selectedId?.startsWith('u-p') ? { selectedId: null } : {}),
      successText: untaggedDone(editSummaryCount(reply, 'wrappedUntagged') ?? 0, page),
    })),
  });
}

export function saveTables(ctx: AppContext, updates: TableCellUpdateInput[]): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Table changes', panel: 'tables' },
    busyText: TEXT.tablesBusy,
    command: 'update_table_cells',
    args: (s) => ({ updates, flavour: s.flavour }),
    onSuccess: newDocument(),
  });
}

export function unwrapLayoutTable(ctx: AppContext, tableId: string): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'unwrapping layout table' },
    busyText: TEXT.unwrapBusy,
    command: 'unwrap_layout_table',
    args: (s) => ({ tableId, flavour: s.flavour }),
    onSuccess: newDocument(() => ({ selectedId: null, successText: TEXT.unwrapDone })),
  });
}

export function saveFigures(ctx: AppContext, updates: FigureUpdateInput[]): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Alt-Text changes', panel: 'alt-text' },
    busyText: TEXT.figuresBusy,
    command: 'update_figures',
    args: (s) => ({ updates, flavour: s.flavour }),
    onSuccess: newDocument(),
  });
}

export function saveFormFields(ctx: AppContext, updates: FormFieldUpdateInput[]): Promise<boolean> {
  const { t, g } = formCounts(updates);
  return runOperation(ctx, {
    guard: { operation: 'Form Field changes', panel: 'forms' },
    busyText: formsBusy(updates),
    command: 'update_form_fields',
    args: (s) => ({ updates, flavour: s.flavour }),
    onSuccess: newDocument((reply) => ({
      successText: formsDone(editSummaryCount(reply, 'tooltipApplied') ?? t, editSummaryCount(reply, 'taggedApplied') ?? g),
    })),
  });
}

export function undo(ctx: AppContext): Promise<boolean> {
  if (!get(ctx).document?.canUndo) return Promise.resolve(false);
  return runOperation(ctx, {
    guard: { operation: 'Undo' },
    busyText: TEXT.undoBusy,
    command: 'undo_edit',
    args: (s) => ({ flavour: s.flavour }),
    onSuccess: newDocument(),
  });
}

export function redo(ctx: AppContext): Promise<boolean> {
  if (!get(ctx).document?.canRedo) return Promise.resolve(false);
  return runOperation(ctx, {
    guard: { operation: 'Redo' },
    busyText: TEXT.redoBusy,
    command: 'redo_edit',
    args: (s) => ({ flavour: s.flavour }),
    onSuccess: newDocument(),
  });
}

// ---------------------------------------------------------------------------
// Exports: no busy state.

export function exportPdf(ctx: AppContext): Promise<boolean> {
  const doc = get(ctx).document;
  if (!doc) return Promise.resolve(false);
  // The dialog starts beside the original file (never the session folder).
  const dialog = {
    defaultPath: inFolder(folderOf(doc.originalPath), `${exportBaseName(doc.displayName)}_PDFUA_Fixed.pdf`),
    filters: [PDF_FILTER],
    purpose: 'export_pdf' as const,
  };
  return exportTo(ctx, dialog, async (destPath) => {
    // The back end exports the snapshot that is current when the call starts.
    const snapshotId = get(ctx).document?.snapshotId ?? doc.snapshotId;
    const written = await ctx.shell.command('export_pdf', { destPath });
    return { lastExportedSnapshot: snapshotId, successText: exportedPdf(written) };
  });
}

export function exportAuditReport(ctx: AppContext): Promise<boolean> {
  const doc = get(ctx).document;
  if (!doc) return Promise.resolve(false);
  const dialog = {
    defaultPath: inFolder(folderOf(doc.originalPath), `${exportBaseName(doc.displayName)}_Compliance_Audit.html`),
    filters: [
      { name: 'HTML Audit Certificate (Printable PDF)', extensions: ['html'] },
      { name: 'CSV Spreadsheet', extensions: ['csv'] },
    ],
    purpose: 'export_audit_report' as const,
  };
  return exportTo(ctx, dialog, async (destPath) => {
    const written = await ctx.shell.command('export_single_audit_report', {
      destPath,
      format: reportFormatOf(destPath),
      flavour: get(ctx).flavour,
    });
    return { successText: exportedReport(written) };
  });
}

// ---------------------------------------------------------------------------
// Metadata editor

export function openMetadataEditor(ctx: AppContext): void {
  const inspection = get(ctx).document?.analysis.inspection;
  if (!inspection) return;
  set(ctx, { ...metadataDraftsOf(inspection), metadataOpen: true });
}

export const closeMetadataEditor = (ctx: AppContext) => set(ctx, { metadataOpen: false });

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export function saveMetadata(ctx: AppContext): Promise<boolean> {
  return runOperation(ctx, {
    guard: { operation: 'Document Metadata changes', panel: 'metadata' },
    busyText: TEXT.metadataBusy,
    command: 'update_metadata',
    args: (s) => ({
      title: orNull(s.titleDraft),
      language: orNull(s.languageDraft),
      displayDocTitle: s.displayDocTitleDraft,
      flavour: s.flavour,
    }),
    onSuccess: newDocument(() => ({ metadataOpen: false, successText: TEXT.metadataSaved })),
  });
}
