// What every handler works with: the one store, the shell client, storage,
// and the bookkeeping that lives outside rendering (sequence numbers, timers).
import { type TarvikBridge, errorText } from '../shell/bridge';
import { type ConfirmOptions, type SaveDialogOptions, ShellClient } from '../shell/client';
import type { DocumentSession } from '../types/session';
import { type AppState, initialAppState } from './appState';
import type { KeyValueStorage } from './storage';
import { type Patch, type Store, createStore } from './store';
import { ViewKeeper } from './viewKeeper';

export interface PendingSearch {
  query: string;
  jump: boolean;
  queuedSteps: number;
}

export interface FindRuntime {
  seq: number;
  timer: ReturnType<typeof setTimeout> | null;
  pending: PendingSearch | null;
}

export interface PendingRender {
  docKey: string;
  page: number;
  width: number;
}

export interface RenderRuntime {
  seq: number;
  pending: PendingRender | null;
  /** Commands under way that replace the back end's document (an open). */
  replacing: number;
  /** Counts the starts and ends of those commands. */
  epoch: number;
}

export interface AppContext {
  store: Store<AppState>;
  shell: ShellClient;
  storage: KeyValueStorage | null;
  now: () => number;
  find: FindRuntime;
  render: RenderRuntime;
  /** Clears the update status text after its display time. */
  updateStatusTimer: ReturnType<typeof setTimeout> | null;
  /** Hands the view and the drafts to the back end, for a page that starts again. */
  keeper: ViewKeeper;
}

export function createAppContext(bridge: TarvikBridge, storage: KeyValueStorage | null): AppContext {
  const shell = new ShellClient(bridge);
  return {
    store: createStore(initialAppState(storage)),
    shell,
    storage,
    now: () => Date.now(),
    find: { seq: 0, timer: null, pending: null },
    render: { seq: 0, pending: null, replacing: 0, epoch: 0 },
    updateStatusTimer: null,
    keeper: new ViewKeeper((args) => shell.command('keep_view_state', args)),
  };
}

export const get = (ctx: AppContext): AppState => ctx.store.getState();
export const set = (ctx: AppContext, patch: Patch<AppState>): void => ctx.store.setState(patch);

export function showError(ctx: AppContext, error: unknown): void {
  set(ctx, { errorText: errorText(error) });
}

/** A confirmation that cannot be shown counts as Cancel: nothing is discarded. */
export async function confirmOrCancel(ctx: AppContext, options: ConfirmOptions): Promise<boolean> {
  try {
    return await ctx.shell.confirm({ kind: 'warning', ...options });
  } catch {
    return false;
  }
}

/** Runs one long operation: busy with its text while it runs, cleared either way. */
export async function runBusy<T>(ctx: AppContext, busyText: string, work: () => Promise<T>): Promise<T> {
  set(ctx, { busy: true, busyText });
  try {
    return await work();
  } finally {
    set(ctx, { busy: false, busyText: '' });
  }
}

/** The reply becomes the document; a new snapshot empties the drafts. */
export function documentPatch(s: AppState, session: DocumentSession): Partial<AppState> {
  const newSnapshot = s.document?.snapshotId !== session.snapshotId;
  return newSnapshot ? { document: session, drafts: {} } : { document: session };
}

/**
 * Asks for a path, then writes there. A cancelled dialog ends quietly; the
 * dialog's or the command's failure goes to the error banner.
 */
export async function exportTo(
  ctx: AppContext,
  dialog: SaveDialogOptions,
  write: (destPath: string) => Promise<Partial<AppState>>,
): Promise<boolean> {
  set(ctx, { errorText: null });
  try {
    const destPath = await ctx.shell.saveDialog(dialog);
    if (destPath === null) return false;
    set(ctx, await write(destPath));
    return true;
  } catch (e) {
    showError(ctx, e);
    return false;
  }
}
