// What the page hands the back end of its view, so that a page started again
// after its web process ended (killed, or a fault in the web engine) shows
// the user where they were with the drafts they had typed: the place (tab,
// page, selection, overlays, the reading-order section), the open metadata
// form, and each editing panel's drafts for the snapshot they were made on.
//
// What comes back is outside input (the back end keeps it as the page gave
// it, but it may be of another build, cut short or anything else): it is read
// here member by member, and each panel checks its drafts against the
// document before it takes them.
import { INSPECTOR_TABS, type InspectorTab, type OverlayMode } from './appState';

/** The panels that keep drafts, by their draft key. */
export const DRAFT_KEYS = ['reading-order', 'tables', 'alt-text', 'forms'] as const;
export type DraftKey = (typeof DRAFT_KEYS)[number];

/** The names the user knows the panels' drafts by (another key shows as itself). */
export const DRAFT_LABELS: Record<string, string> = {
  'reading-order': 'Reading Order',
  tables: 'Tables',
  'alt-text': 'Alt-Text',
  forms: 'Forms',
};
/** The name of the open metadata form's drafts. */
export const METADATA_DRAFT_LABEL = 'Document Metadata';

const OVERLAY_MODES: readonly OverlayMode[] = ['off', 'zones', 'tables-figures', 'untagged'];

export interface KeptPlace {
  tab: InspectorTab;
  page: number;
  selectedId: string | null;
  overlayMode: OverlayMode;
  /** The reading-order editor's section, once the editor has been shown. */
  section: string | null;
}

export interface KeptMetadataForm {
  title: string;
  language: string;
  displayDocTitle: boolean;
}

export interface KeptView {
  /** The document shown (its originalPath): the view of another document is not shown on this one. */
  documentPath: string;
  /** The snapshot the drafts were made on. */
  snapshotId: string;
  place: KeptPlace;
  /** The metadata form's values while it is open. */
  metadata: KeptMetadataForm | null;
  /** Each panel's drafts in the panel's own kept form (the panel checks them). */
  drafts: Partial<Record<DraftKey, unknown>>;
  /**
   * A change of the document was asked for from this view, and its answer
   * had not come: should the document have moved on since, the drafts were
   * saved by that change or given up for it (the page asked first).
   */
  changeAsked: boolean;
}

/**
 * The view as it is handed over. It also says which drafts the page counts
 * as unsaved (by the names the user knows them by): while no page can answer
 * a close request (the view is stopped, or a page is still starting), the
 * back end asks before a close that would lose them, and keeps the window
 * title's mark of unsaved work. A page started again does not read it back.
 */
export interface HandedView extends KeptView {
  unsavedDrafts: string[];
}

/** Longest id or text taken back; a longer one makes the whole record unreadable. */
export const KEPT_TEXT_MAX = 100_000;
/** Most entries of one list taken back. */
export const KEPT_LIST_MAX = 200_000;

export const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

export const isKeptText = (v: unknown): v is string => typeof v === 'string' && v.length <= KEPT_TEXT_MAX;

export const isKeptId = (v: unknown): v is string => isKeptText(v) && v !== '';

/** A list whose every entry `each` reads; null when it is not one, too long, or any entry fails. */
export function keptList<T>(v: unknown, each: (entry: unknown) => T | null): T[] | null {
  if (!Array.isArray(v) || v.length > KEPT_LIST_MAX) return null;
  const out: T[] = [];
  for (const entry of v) {
    const read = each(entry);
    if (read === null) return null;
    out.push(read);
  }
  return out;
}

function readPlace(v: unknown): KeptPlace | null {
  if (!isRecord(v)) return null;
  const { tab, page, selectedId, overlayMode, section } = v;
  if (!INSPECTOR_TABS.includes(tab as InspectorTab)) return null;
  if (typeof page !== 'number' || !Number.isInteger(page) || page < 1) return null;
  if (selectedId !== null && !isKeptId(selectedId)) return null;
  if (!OVERLAY_MODES.includes(overlayMode as OverlayMode)) return null;
  if (section !== null && !isKeptId(section)) return null;
  return { tab: tab as InspectorTab, page, selectedId, overlayMode: overlayMode as OverlayMode, section };
}

function readMetadata(v: unknown): KeptMetadataForm | null | undefined {
  if (v === null) return null;
  if (!isRecord(v)) return undefined;
  const { title, language, displayDocTitle } = v;
  if (!isKeptText(title) || !isKeptText(language) || typeof displayDocTitle !== 'boolean') return undefined;
  return { title, language, displayDocTitle };
}

/** The kept view as the back end handed it back; null when there is none or it cannot be read. */
export function readKeptView(v: unknown): KeptView | null {
  if (!isRecord(v) || !isKeptId(v.documentPath) || !isKeptId(v.snapshotId)) return null;
  const place = readPlace(v.place);
  const metadata = readMetadata(v.metadata);
  if (!place || metadata === undefined || !isRecord(v.drafts)) return null;
  const drafts: Partial<Record<DraftKey, unknown>> = {};
  for (const key of DRAFT_KEYS) if (v.drafts[key] !== undefined) drafts[key] = v.drafts[key];
  const changeAsked = v.changeAsked === true;
  return { documentPath: v.documentPath, snapshotId: v.snapshotId, place, metadata, drafts, changeAsked };
}

/** How a panel keeps its drafts and takes them back. */
export interface DraftCodec<T> {
  /** What is kept of the drafts (plain JSON); null when they hold nothing worth keeping. */
  keep(drafts: T): unknown;
  /**
   * The fresh drafts with the kept ones laid over them. `kept` is outside
   * input: what cannot be read, or names what the document does not have,
   * is left out.
   */
  restore(fresh: T, kept: unknown): T;
}
