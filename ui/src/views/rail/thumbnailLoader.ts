// Lazy thumbnail loading for the page rail: pages near the visible part of
// the list are gathered for a moment, then asked for in small ascending
// batches; a reply that comes back for an older document is dropped.
import type { RenderedPage } from '../../types/session';

export const THUMB_WIDTH = 176;
export const THUMB_BATCH = 16;
/** Gathering time before a chain's first call. */
export const THUMB_GATHER_MS = 45;
/** Pause before each follow-up call of a chain. */
export const THUMB_FOLLOW_UP_MS = 30;

export interface ThumbnailLoaderDeps {
  request(pages: number[]): Promise<RenderedPage[]>;
  /** Thumbnails that arrived for the current document key. */
  onThumbnails(thumbnails: RenderedPage[]): void;
}

export class ThumbnailLoader {
  private key = '';
  readonly waiting = new Set<number>();
  readonly inFlight = new Set<number>();
  readonly done = new Set<number>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly deps: ThumbnailLoaderDeps) {}

  get documentKey(): string {
    return this.key;
  }

  /** A new document key drops every queue and cancels a scheduled flush. */
  setDocumentKey(key: string): void {
    if (key === this.key) return;
    this.key = key;
    this.waiting.clear();
    this.inFlight.clear();
    this.done.clear();
    this.cancelTimer();
  }

  /** A card came into range. */
  enqueue(page: number): void {
    if (this.done.has(page) || this.inFlight.has(page)) return;
    this.waiting.add(page);
    if (this.timer === null) this.schedule(THUMB_GATHER_MS);
  }

  dispose(): void {
    this.cancelTimer();
    this.key = '';
  }

  private cancelTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(ms: number): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.flush();
    }, ms);
  }

  /** Asks for the lowest waiting pages; returns when that call has ended. */
  async flush(): Promise<void> {
    const key = this.key;
    for (const p of this.waiting) if (this.done.has(p)) this.waiting.delete(p);
    const batch = [...this.waiting]
      .filter((p) => !this.inFlight.has(p))
      .sort((a, b) => a - b)
      .slice(0, THUMB_BATCH);
    if (batch.length === 0) return;
    for (const p of batch) {
      this.waiting.delete(p);
      this.inFlight.add(p);
    }
    try {
      const reply = await this.deps.request(batch);
      if (this.key === key && Array.isArray(reply)) {
        const usable = reply.filter((t) => t && typeof t.page === 'number' && typeof t.dataUrl === 'string');
        for (const t of usable) this.done.add(t.page);
        if (usable.length > 0) this.deps.onThumbnails(usable);
      }
    } catch {
      // The pages keep their placeholders and are asked for again when they come back into range.
    } finally {
      if (this.key === key) {
        for (const p of batch) this.inFlight.delete(p);
        if (this.waiting.size > 0 && this.timer === null) this.schedule(THUMB_FOLLOW_UP_MS);
      }
    }
  }
}
