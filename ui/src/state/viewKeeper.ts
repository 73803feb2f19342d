// Hands the page's view over to the back end while it changes (see
// keptView.ts for what it holds). The page's process can be killed at any
// moment and can say nothing at its end, so the first change after a quiet
// moment is announced at once with a small word ("a change is under way"),
// and the view itself follows once the changes of the next few hundred
// milliseconds have gathered; before a change of the document is asked for,
// and when a new snapshot arrives, the view is handed over at once. A page
// started again then gets the view, and knows when a change announced after
// it never arrived.
import { type AppState, hasShownDocument, isMetadataDirty } from './appState';
import {
  DRAFT_KEYS,
  DRAFT_LABELS,
  type DraftKey,
  type HandedView,
  type KeptMetadataForm,
  type KeptPlace,
  type KeptView,
  METADATA_DRAFT_LABEL,
} from './keptView';

/** How long changes gather before the view is handed over. */
export const KEEP_DELAY_MS = 300;

export interface KeepArgs {
  pageId: string;
  seq: number;
  /** The view, or null for "a change is under way". */
  view: HandedView | null;
}

/** What the page shows of one document, apart from the panels' drafts. */
export interface KeptBase {
  /** Counts the opens: another document (or the same one opened again) starts afresh. */
  opened: number;
  documentPath: string;
  snapshotId: string;
  place: Omit<KeptPlace, 'section'>;
  metadata: KeptMetadataForm | null;
  /** What the panels built on this snapshot reported: whether each holds unsaved drafts. */
  dirtyPanels: Record<string, boolean>;
  /** The metadata form is open with values the document does not hold. */
  metadataDirty: boolean;
}

/** What the page shows of its document now; null without one. */
export function keptBaseOf(s: AppState): KeptBase | null {
  if (!hasShownDocument(s.document)) return null;
  return {
    opened: s.opened,
    documentPath: s.document.originalPath,
    snapshotId: s.document.snapshotId,
    place: { tab: s.tab, page: s.currentPage, selectedId: s.selectedId, overlayMode: s.overlayMode },
    metadata: s.metadataOpen
      ? { title: s.titleDraft, language: s.languageDraft, displayDocTitle: s.displayDocTitleDraft }
      : null,
    dirtyPanels: s.drafts,
    metadataDirty: isMetadataDirty(s),
  };
}

interface HeldDrafts {
  snapshotId: string;
  data: unknown;
  /** Its JSON text, to tell a change from a new object with the same drafts. */
  text: string;
}

function newPageId(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

export class ViewKeeper {
  readonly pageId = newPageId();
  private seq = 0;
  private running = false;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private base: KeptBase | null = null;
  private baseText = '';
  private section: string | null = null;
  private readonly drafts = new Map<DraftKey, HeldDrafts>();
  /** The snapshot a change of the document was asked from, until its answer comes. */
  private askedFrom: string | null = null;

  constructor(
    private readonly send: (args: KeepArgs) => Promise<unknown>,
    private readonly delayMs = KEEP_DELAY_MS,
  ) {}

  /**
   * Starts handing the view over. Until then nothing is sent: the back end
   * still holds the view of the page before, which must be read first.
   */
  start(): void {
    if (this.running) return;
    this.running = true;
    // The view as this page now shows it replaces the one it was started from.
    this.schedule(false);
  }

  stop(): void {
    this.running = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /**
   * The view the page was started from: the reading-order section and the
   * drafts come back to the panels as they are built, for the document
   * opened as `opened`.
   */
  restore(opened: number, kept: KeptView, withDrafts: boolean): void {
    const { documentPath, snapshotId, metadata } = kept;
    this.base = {
      opened,
      documentPath,
      snapshotId,
      place: { ...kept.place },
      metadata,
      // the page's panels have reported nothing yet
      dirtyPanels: {},
      metadataDirty: false,
    };
    this.baseText = JSON.stringify(this.base);
    this.section = kept.place.section;
    this.drafts.clear();
    this.askedFrom = null;
    if (!withDrafts) return;
    for (const [key, data] of Object.entries(kept.drafts) as [DraftKey, unknown][]) {
      this.drafts.set(key, { snapshotId: kept.snapshotId, data, text: JSON.stringify(data) });
    }
  }

  /** What the page shows now (null without a document). */
  setBase(base: KeptBase | null): void {
    const text = JSON.stringify(base);
    if (text === this.baseText) return;
    const before = this.base;
    this.base = base;
    this.baseText = text;
    if (!base || before?.opened !== base.opened) {
      // another document: nothing of the one before belongs to it
      this.section = null;
      this.drafts.clear();
      this.askedFrom = null;
    } else if (before.snapshotId !== base.snapshotId) {
      // a new snapshot drops the drafts of every panel, built or not
      for (const [key, held] of this.drafts) if (held.snapshotId !== base.snapshotId) this.drafts.delete(key);
    }
    // A new snapshot (or document) is the end of a change the back end has
    // made already: the view that goes with it (drafts dropped, a saved form
    // closed) is handed over at once, not a moment later.
    const moved = !base || !before || before.opened !== base.opened || before.snapshotId !== base.snapshotId;
    if (moved) this.flush();
    else this.changed();
  }

  /** Hands the view over now, with whatever changes were gathering. */
  private flush(): void {
    if (!this.running || !this.base) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const view = this.view();
    if (view) this.post(view);
  }

  /**
   * A change of the document is about to be asked for from the view shown:
   * the view goes over now, saying so, so that a page that ends before the
   * answer comes knows its drafts went into that change (or were given up
   * for it) should the document have moved on.
   */
  askChange(): void {
    this.askedFrom = this.base?.snapshotId ?? null;
    this.flush();
  }

  /** The change asked for has its answer; a refused one leaves the view as it was, now without the mark. */
  changeAnswered(): void {
    if (this.askedFrom === null) return;
    const refused = this.base?.snapshotId === this.askedFrom;
    this.askedFrom = null;
    if (refused) this.flush();
  }

  setSection(section: string): void {
    if (section === this.section) return;
    this.section = section;
    this.changed();
  }

  /** The reading-order section to show (the one the page was started with, until the editor says). */
  keptSection(): string | null {
    return this.section;
  }

  /** A panel's drafts for `snapshotId` (null: it holds none). */
  putDrafts(key: DraftKey, snapshotId: string, data: unknown): void {
    const held = this.drafts.get(key);
    if (data === null) {
      if (!held) return;
      this.drafts.delete(key);
    } else {
      const text = JSON.stringify(data);
      if (held && held.snapshotId === snapshotId && held.text === text) return;
      this.drafts.set(key, { snapshotId, data, text });
    }
    this.changed();
  }

  /** The drafts a panel built for `snapshotId` takes over, if any are held for it. */
  keptDrafts(key: DraftKey, snapshotId: string): unknown {
    const held = this.drafts.get(key);
    return held && held.snapshotId === snapshotId ? held.data : undefined;
  }

  /** The panels that hold drafts for `snapshotId` (they must be built to show them). */
  heldDraftKeys(snapshotId: string): DraftKey[] {
    return [...this.drafts].filter(([, h]) => h.snapshotId === snapshotId).map(([key]) => key);
  }

  /** The view as it would be handed over now. */
  view(): HandedView | null {
    const base = this.base;
    if (!base) return null;
    const drafts: Partial<Record<DraftKey, unknown>> = {};
    for (const [key, held] of this.drafts) if (held.snapshotId === base.snapshotId) drafts[key] = held.data;
    // A panel's drafts are unsaved as the panel reports; until it has (a page
    // started again builds its panels a moment after it shows the document),
    // the drafts held for it are.
    const unsavedDrafts = DRAFT_KEYS.filter((key) => base.dirtyPanels[key] ?? drafts[key] !== undefined).map(
      (key) => DRAFT_LABELS[key],
    );
    if (base.metadataDirty) unsavedDrafts.push(METADATA_DRAFT_LABEL);
    return {
      documentPath: base.documentPath,
      snapshotId: base.snapshotId,
      place: { ...base.place, section: this.section },
      metadata: base.metadata,
      drafts,
      changeAsked: this.askedFrom !== null && this.askedFrom === base.snapshotId,
      unsavedDrafts,
    };
  }

  private changed(): void {
    // without a document there is no view to hand over
    if (this.running && this.base) this.schedule(true);
  }

  private schedule(announce: boolean): void {
    if (this.timer !== null) return;
    if (announce) this.post(null);
    this.timer = setTimeout(() => {
      this.timer = null;
      const view = this.view();
      if (view) this.post(view);
    }, this.delayMs);
  }

  private post(view: HandedView | null): void {
    this.seq += 1;
    // A call that fails leaves the back end's view incomplete, which is what
    // a page started again then says; there is nothing else to do here.
    this.send({ pageId: this.pageId, seq: this.seq, view }).catch(() => undefined);
  }
}
