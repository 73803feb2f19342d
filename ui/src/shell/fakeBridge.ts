// A scriptable stand-in for the desktop shell, for tests: commands answer
// through handlers (a value, a thrown error, or a promise the test settles),
// every call is logged, and events are delivered with emit().
import type { TarvikBridge, Unlisten } from './bridge';

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeBridge implements TarvikBridge {
  readonly calls: FakeCall[] = [];
  private handlers = new Map<string, FakeHandler>();
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  /** Events whose registration should fail, to test that path. */
  readonly failingListens = new Set<string>();

  constructor(handlers: Record<string, FakeHandler | unknown> = {}) {
    // Shell operations that every mount uses answer quietly by default.
    this.on('shell:app_version', () => '1.4.0');
    this.on('shell:window_set_title', () => null);
    this.on('shell:close_hook', () => null);
    this.on('peek_pending_open_files', () => []);
    this.on('current_session', () => ({ document: null, flavour: 'ua1', lastExportedSnapshot: null }));
    this.on('keep_view_state', () => null);
    for (const [cmd, h] of Object.entries(handlers)) this.on(cmd, h);
  }

  /** A handler, or a plain value to answer with. */
  on(cmd: string, handler: FakeHandler | unknown): this {
    this.handlers.set(cmd, typeof handler === 'function' ? (handler as FakeHandler) : () => handler);
    return this;
  }

  /** Answers the next call of cmd with an error carrying exactly this text. */
  fail(cmd: string, text: string): this {
    return this.on(cmd, () => {
      throw new Error(text);
    });
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const h = this.handlers.get(cmd);
    if (!h) return Promise.reject(new Error(`Operation not allowed: ${cmd}`));
    try {
      return Promise.resolve(h(args));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    if (this.failingListens.has(event)) return Promise.reject(new Error(`cannot listen to ${event}`));
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(handler);
    return Promise.resolve(() => {
      set!.delete(handler);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
