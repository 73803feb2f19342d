// Lazy page rendering for the scroll canvas: one render_page call at a time,
// always the waiting page nearest the current page, and images kept for at
// most MAX_CACHED_PAGES pages (the current and the just-rendered page may
// come on top).
import type { RenderedPage } from '../../types/session';

export const MAX_CACHED_PAGES = 22;

/** The pending pages in the order they would be rendered: nearest first, ties by enqueue order. */
export function renderOrder(pending: Iterable<number>, currentPage: number): number[] {
  // Array.prototype.sort is stable, so equal distances keep the enqueue order.
  return [...pending].sort((a, b) => Math.abs(a - currentPage) - Math.abs(b - currentPage));
}

/**
 * The pages whose images are dropped after a new one was stored: the
 * (cached − limit) farthest from the current page (ties: the lower page
 * first), except the current page and the page just rendered, which are
 * skipped and not replaced.
 */
export function pagesToEvict(cached: Iterable<number>, currentPage: number, justRendered: number, limit = MAX_CACHED_PAGES): number[] {
  const pages = [...cached];
  const excess = pages.length - limit;
  if (excess <= 0) return [];
  return pages
    .sort((a, b) => Math.abs(b - currentPage) - Math.abs(a - currentPage) || a - b)
    .slice(0, excess)
    .filter((p) => p !== justRendered && p !== currentPage);
}

export interface PageRenderQueueDeps {
  render(page: number, width: number): Promise<RenderedPage>;
  currentPage(): number;
  zoomWidth(): number;
  /** The held images changed. */
  onImagesChange(images: ReadonlyMap<number, RenderedPage>): void;
  onRenderError(page: number, error: unknown): void;
}

export class PageRenderQueue {
  private key = '';
  readonly images = new Map<number, RenderedPage>();
  readonly rendered = new Set<number>();
  readonly inFlight = new Set<number>();
  /** Insertion order is the enqueue order. */
  readonly pending = new Set<number>();
  private running = false;
  private mounted = true;

  constructor(private readonly deps: PageRenderQueueDeps) {}

  get cacheKey(): string {
    return this.key;
  }

  /** A new document, page count or zoom drops every image and queue. */
  setCacheKey(key: string): void {
    if (key === this.key) return;
    this.key = key;
    this.rendered.clear();
    this.inFlight.clear();
    this.pending.clear();
    if (this.images.size > 0) {
      this.images.clear();
      this.deps.onImagesChange(this.images);
    }
  }

  setMounted(mounted: boolean): void {
    this.mounted = mounted;
    if (mounted && this.pending.size > 0) void this.run();
  }

  isMounted(): boolean {
    return this.mounted;
  }

  has(page: number): boolean {
    return this.rendered.has(page) || this.inFlight.has(page);
  }

  enqueue(page: number): void {
    if (this.has(page)) return;
    this.pending.add(page);
    void this.run();
  }

  /** Renders the pending pages one by one; a second start while it runs does nothing. */
  async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    const key = this.key;
    try {
      while (this.mounted && this.pending.size > 0 && this.key === key) {
        const candidates = [...this.pending].filter((p) => !this.has(p));
        if (candidates.length === 0) {
          this.pending.clear();
          break;
        }
        const page = renderOrder(candidates, this.deps.currentPage())[0];
        this.pending.delete(page);
        this.inFlight.add(page);
        try {
          const image = await this.deps.render(page, this.deps.zoomWidth());
          if (!this.mounted || this.key !== key) break;
          this.rendered.add(page);
          this.images.set(page, image);
          for (const p of pagesToEvict(this.images.keys(), this.deps.currentPage(), page)) {
            this.images.delete(p);
            this.rendered.delete(p);
          }
          this.deps.onImagesChange(this.images);
        } catch (e) {
          if (this.mounted && this.key === key) this.deps.onRenderError(page, e);
        } finally {
          if (this.key === key) this.inFlight.delete(page);
        }
      }
    } finally {
      this.running = false;
    }
    if (this.mounted && this.pending.size > 0) void this.run();
  }
}
