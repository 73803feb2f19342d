// What reaches the UI from outside the page: external opens, progress
// events, drag and drop, the close request, and the window title.
import type { Unlisten } from '../shell/bridge';
import type { DocumentSession } from '../types/session';
import type { PendingOpenEntry } from '../types/shell';
import { type AppMode, isUnsaved } from './appState';
import { type AppContext, get, set } from './context';
import { openPdfPath } from './openFlow';
import { TEXT, batchProgressText, exportedPdf, exportedReport, ocrProgressText } from './texts';

export const EXTERNAL_PEEK_DELAY_MS = 350;

/** Every external-open id dealt with; lives as long as the page, across re-mounts. */
export const handledExternalIds = new Set<number>();

/** The entries to handle now: acknowledge up to the last new one, open only that one. */
export function takeNewEntries(
  list: unknown,
  handled: Set<number>,
): { ackUpTo: number; open: string } | null {
  if (!Array.isArray(list) || list.length === 0) return null;
  const fresh = list.filter(
    (e): e is PendingOpenEntry =>
      !!e &&
      typeof e === 'object' &&
      typeof (e as PendingOpenEntry).path === 'string' &&
      (e as PendingOpenEntry).path !== '' &&
      typeof (e as PendingOpenEntry).id === 'number' &&
      !handled.has((e as PendingOpenEntry).id),
  );
  if (fresh.length === 0) return null;
  for (const e of fresh) handled.add(e.id);
  const last = fresh[fresh.length - 1];
  return { ackUpTo: last.id, open: last.path };
}

/**
 * Listens for "open-external-pdf" and peeks at the queue at once and again
 * 350 ms later, so that PDFs handed over before the listener existed open.
 * Returns the function that stops it all.
 */
export function startExternalOpen(ctx: AppContext): () => void {
  let mounted = true;
  let unlisten: Unlisten | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const handleList = (list: unknown) => {
    if (!mounted) return;
    const taken = takeNewEntries(list, handledExternalIds);
    if (!taken) return;
    ctx.shell.command('ack_pending_open_files', { upToId: taken.ackUpTo }).catch(() => undefined);
    void openPdfPath(ctx, taken.open);
  };
  const peek = () => {
    ctx.shell
      .command('peek_pending_open_files', {})
      .then(handleList)
      .catch(() => undefined);
  };
  const onEvent = (payload: unknown) => {
    if (!mounted) return;
    if (typeof payload === 'string') {
      if (payload !== '') void openPdfPath(ctx, payload);
    } else if (payload && typeof payload === 'object' && 'path' in payload) {
      handleList([payload]);
    }
  };

  ctx.shell.listen('open-external-pdf', onEvent).then(
    (stop) => {
      if (!mounted) {
        stop();
        return;
      }
      unlisten = stop;
      peek();
      timer = setTimeout(() => {
        timer = null;
        if (mounted) peek();
      }, EXTERNAL_PEEK_DELAY_MS);
    },
    () => {
      if (mounted) peek();
    },
  );

  return () => {
    mounted = false;
    if (timer !== null) clearTimeout(timer);
    unlisten?.();
  };
}

/** Registers a listener once; the returned function removes it, also when it comes late. */
export function listenOnce(ctx: AppContext, event: string, handler: (payload: unknown) => void): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  ctx.shell.listen(event, (p) => {
    if (!stopped) handler(p);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => undefined,
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

/**
 * "tarvik://exported": the shell wrote an export that a page before this one
 * asked for (the view restarted while its save dialog was open). A fixed PDF
 * names the snapshot now counted as exported.
 */
export function onExported(ctx: AppContext, payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as Record<string, unknown>;
  if (typeof p.path !== 'string') return;
  const pdf = p.kind === 'pdf';
  set(ctx, {
    ...(pdf && typeof p.snapshotId === 'string' ? { lastExportedSnapshot: p.snapshotId } : {}),
    successText: pdf ? exportedPdf(p.path) : exportedReport(p.path),
  });
}

export function onOcrProgress(ctx: AppContext, payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  set(ctx, { busyText: ocrProgressText(payload as Record<string, unknown>) });
}

export function onBatchProgress(ctx: AppContext, payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as Record<string, unknown>;
  set(ctx, {
    batchProgress: {
      job: String(p.job ?? ''),
      current: Number(p.current ?? 0),
      total: Number(p.total ?? 0),
      fileName: typeof p.fileName === 'string' ? p.fileName : '',
      cancelled: p.cancelled === true,
    },
    busyText: batchProgressText(p),
  });
}

// ---------------------------------------------------------------------------
// Drag and drop of files onto the window

export type DropDecision = { kind: 'busy' } | { kind: 'open'; path: string } | { kind: 'not-pdf' } | { kind: 'none' };

export function dropDecision(paths: unknown, busy: boolean): DropDecision {
  if (busy) return { kind: 'busy' };
  const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string') : [];
  const pdf = list.find((p) => p.toLowerCase().endsWith('.pdf'));
  if (pdf !== undefined) return { kind: 'open', path: pdf };
  return list.length > 0 ? { kind: 'not-pdf' } : { kind: 'none' };
}

export function onDragDrop(ctx: AppContext, payload: unknown): void {
  if (!payload || typeof payload !== 'object') return;
  const { type, paths } = payload as { type?: unknown; paths?: unknown };
  const busy = get(ctx).busy;
  if (type === 'enter' || type === 'over') {
    if (!busy) set(ctx, { dragHover: true });
  } else if (type === 'leave') {
    set(ctx, { dragHover: false });
  } else if (type === 'drop') {
    set(ctx, { dragHover: false });
    const d = dropDecision(paths, busy);
    if (d.kind === 'busy') set(ctx, { errorText: TEXT.busyDrop });
    else if (d.kind === 'not-pdf') set(ctx, { errorText: TEXT.dropNotPdf });
    else if (d.kind === 'open') void openPdfPath(ctx, d.path);
  }
}

// ---------------------------------------------------------------------------
// Closing the window

export async function onCloseRequested(ctx: AppContext): Promise<void> {
  if (isUnsaved(get(ctx))) {
    let ok: boolean;
    try {
      ok = await ctx.shell.confirm({ title: TEXT.closeTitle, message: TEXT.closeMessage, kind: 'warning' });
    } catch {
      ok = true; // a dialog that cannot be shown does not keep the window open
    }
    if (!ok) return;
  }
  await ctx.shell.destroyWindow().catch(() => undefined);
}

export function windowTitle(mode: AppMode, doc: DocumentSession | null, unsaved: boolean): string {
  if (mode === 'batch') return 'Batch Folder Audit — Tarvik';
  if (doc) return `${unsaved ? '• ' : ''}${doc.displayName} — Tarvik`;
  return 'Tarvik';
}

