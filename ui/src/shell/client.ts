import type { SearchResult } from '../types/analysis';
import type { BatchScanReport } from '../types/batch';
import type { OcrRunResult } from '../types/ocr';
import type {
  AutofixResult,
  DocumentSession,
  FigureUpdateInput,
  FormFieldUpdateInput,
  RenderedPage,
  TableCellUpdateInput,
} from '../types/session';
import type { FileFilter, PendingOpenEntry, UpdateInfo } from '../types/shell';
import type { KeepArgs } from '../state/viewKeeper';
import type { TarvikBridge, Unlisten } from './bridge';

/** Every back-end command the UI calls: its arguments and its reply. */
export interface CommandMap {
  open_document: [{ path: string; flavour: string }, DocumentSession];
  create_sample_document: [{ flavour: string }, DocumentSession];
  revalidate: [{ flavour: string }, DocumentSession];
  render_page: [{ page: number; width: number }, RenderedPage];
  render_thumbnails: [{ pages: number[]; width: number }, RenderedPage[]];
  render_figure_crop: [{ page: number; normBox: number[] }, string];
  search_document_text: [{ query: string; caseSensitive: boolean; maxMatches: number }, SearchResult];
  update_metadata: [
    { title: string | null; language: string | null; displayDocTitle: boolean; flavour: string },
    DocumentSession,
  ];
  run_autofix: [{ flavour: string; options: { language: string; targetPart: string } }, AutofixResult];
  run_offline_ocr_and_tag: [
    { flavour: string; langHint: string | null; layoutMode: string; rebuildAll: boolean },
    OcrRunResult,
  ];
  reorder_nodes: [{ parentId: string; orderedChildIds: string[]; flavour: string }, DocumentSession];
  change_node_tag: [{ nodeId: string; newTag: string; flavour: string }, DocumentSession];
  mark_node_as_artifact: [{ nodeId: string; flavour: string }, DocumentSession];
  mark_nodes_as_artifact: [{ nodeIds: string[]; flavour: string }, DocumentSession];
  mark_untagged_as_artifact: [{ page: number | null; flavour: string }, DocumentSession];
  update_table_cells: [{ updates: TableCellUpdateInput[]; flavour: string }, DocumentSession];
  unwrap_layout_table: [{ tableId: string; flavour: string }, DocumentSession];
  update_figures: [{ updates: FigureUpdateInput[]; flavour: string }, DocumentSession];
  update_form_fields: [{ updates: FormFieldUpdateInput[]; flavour: string }, DocumentSession];
  undo_edit: [{ flavour: string }, DocumentSession];
  redo_edit: [{ flavour: string }, DocumentSession];
  export_pdf: [{ destPath: string }, string];
  export_single_audit_report: [{ destPath: string; format: string; flavour: string }, string];
  batch_scan_folder: [{ folderPath: string; flavour: string; recursive: boolean }, BatchScanReport];
  batch_autofix_folder: [{ report: BatchScanReport; outputDir: string }, BatchScanReport];
  batch_ocr_folder: [
    { report: BatchScanReport; outputDir: string; langHint: string | null; layoutMode: string },
    BatchScanReport,
  ];
  cancel_batch_job: [Record<string, never>, unknown];
  export_compliance_report: [
    { destPath: string; format: string; reportTitle: string; flavour: string; rows: unknown[] },
    string,
  ];
  peek_pending_open_files: [Record<string, never>, PendingOpenEntry[]];
  ack_pending_open_files: [{ upToId: number }, unknown];
  current_session: [Record<string, never>, CurrentSession];
  keep_view_state: [KeepArgs, null];
}

/**
 * The open document as the back end holds it, for a page that starts again
 * (after its web process ended): the session at its current revision, the
 * profile it was analysed with, and the snapshot last exported or opened.
 */
export interface CurrentSession {
  document: DocumentSession | null;
  flavour: string;
  lastExportedSnapshot: string | null;
  /** The view the page before handed over (its place and drafts), as it gave it: outside input. */
  view?: unknown;
  /** That page announced a change of its view that never arrived. */
  viewIncomplete?: boolean;
  /** Its newest view was refused as too large to keep. */
  viewTooLarge?: boolean;
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K][0];
export type CommandReply<K extends CommandName> = CommandMap[K][1];

/**
 * What the page does with a file dialog's answer. Should the view restart
 * while the dialog is open, the shell does it instead (and announces an
 * export as "tarvik://exported").
 */
export type DialogPurpose = 'open_pdf' | 'export_pdf' | 'export_audit_report';

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
  title?: string;
  defaultPath?: string;
  purpose?: DialogPurpose;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: FileFilter[];
  title?: string;
  purpose?: DialogPurpose;
}

export interface ConfirmOptions {
  message: string;
  title: string;
  kind?: 'info' | 'warning' | 'error';
}

/** The typed client of the shell bridge that the rest of the UI uses. */
export class ShellClient {
  constructor(readonly bridge: TarvikBridge) {}

  command<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandReply<K>> {
    return this.bridge.invoke(name, args as Record<string, unknown>) as Promise<CommandReply<K>>;
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    return this.bridge.listen(event, handler);
  }

  async appVersion(): Promise<string> {
    const v = await this.bridge.invoke('shell:app_version');
    if (typeof v !== 'string' || v === '') throw new Error('The shell reported no app version');
    return v;
  }

  setTitle(title: string): Promise<unknown> {
    return this.bridge.invoke('shell:window_set_title', { title });
  }

  setCloseHook(enabled: boolean): Promise<unknown> {
    return this.bridge.invoke('shell:close_hook', { enabled });
  }

  destroyWindow(): Promise<unknown> {
    return this.bridge.invoke('shell:window_destroy');
  }

  /** One path, a list of paths, or null when cancelled. */
  async openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
    const r = await this.bridge.invoke('shell:dialog_open', { ...options });
    if (typeof r === 'string' || Array.isArray(r)) return r as string | string[];
    return null;
  }

  async saveDialog(options: SaveDialogOptions): Promise<string | null> {
    const r = await this.bridge.invoke('shell:dialog_save', { ...options });
    return typeof r === 'string' && r !== '' ? r : null;
  }

  /** True only when the user chose OK. */
  async confirm(options: ConfirmOptions): Promise<boolean> {
    const r = await this.bridge.invoke('shell:dialog_confirm', { kind: 'warning', ...options });
    return r === true;
  }

  async checkForUpdate(): Promise<UpdateInfo | null> {
    const r = await this.bridge.invoke('shell:updater_check');
    if (r && typeof r === 'object' && typeof (r as UpdateInfo).version === 'string') return r as UpdateInfo;
    return null;
  }

  downloadAndInstallUpdate(): Promise<unknown> {
    return this.bridge.invoke('shell:updater_download_and_install');
  }

  restartProcess(): Promise<unknown> {
    return this.bridge.invoke('shell:process_restart');
  }
}
