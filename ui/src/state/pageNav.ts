// Page navigation, zoom and fitting as pure functions of the state they read.
import type { PageSizeEntry } from '../types/analysis';
import type { DisplayMode } from './storage';

export const ZOOM_MIN = 480;
export const ZOOM_MAX = 1700;
export const ZOOM_STEP = 140;
export const ZOOM_BASE = 860;
/** Device pixels per CSS pixel in the rendered page bitmaps. */
export const BITMAP_SCALE = 1.25;
export const RAIL_WIDTH = 192;

/** Rounds to the nearest integer, halves up. */
export const roundHalfUp = (x: number): number => Math.floor(x + 0.5);

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const zoomIn = (w: number) => Math.min(ZOOM_MAX, w + ZOOM_STEP);
export const zoomOut = (w: number) => Math.max(ZOOM_MIN, w - ZOOM_STEP);
export const zoomPercent = (w: number) => roundHalfUp((w / ZOOM_BASE) * 100);
/** CSS width of a page bitmap rendered w device pixels wide. */
export const cssWidth = (bitmapWidth: number) => roundHalfUp(bitmapWidth / BITMAP_SCALE);

export interface NavState {
  currentPage: number;
  issuesOnly: boolean;
  jumpToken: number;
}

/** Go to page n: clamped; leaves the issues filter when n is not an issue page. */
export function goToPage(s: NavState, n: number, pageCount: number, issuePages: number[]): NavState | null {
  if (pageCount <= 0 || !Number.isFinite(n)) return null;
  const p = clamp(Math.trunc(n), 1, pageCount);
  return {
    currentPage: p,
    issuesOnly: s.issuesOnly && issuePages.includes(p),
    jumpToken: s.jumpToken + 1,
  };
}

/** The page a step of d over the displayed pages lands on, or null when it stays. */
export function stepTarget(current: number, displayed: number[], d: -1 | 1): number | null {
  if (displayed.length === 0) return null;
  const i = displayed.indexOf(current);
  let target: number;
  if (i >= 0) {
    target = displayed[clamp(i + d, 0, displayed.length - 1)];
  } else if (d > 0) {
    target = displayed.find((p) => p > current) ?? displayed[0];
  } else {
    const below = displayed.filter((p) => p < current);
    target = below.length > 0 ? below[below.length - 1] : displayed[displayed.length - 1];
  }
  return target === current ? null : target;
}

export function canStepPrev(current: number, displayed: number[]): boolean {
  if (displayed.length === 0) return false;
  const i = displayed.indexOf(current);
  return i >= 0 ? i > 0 : displayed[0] < current;
}

export function canStepNext(current: number, displayed: number[]): boolean {
  if (displayed.length === 0) return false;
  const i = displayed.indexOf(current);
  return i >= 0 ? i < displayed.length - 1 : displayed[displayed.length - 1] > current;
}

/** Turning the issues filter on moves to an issue page when the current one has none. */
export function issuesOnlyTarget(on: boolean, current: number, issuePages: number[]): number {
  if (!on || issuePages.length === 0 || issuePages.includes(current)) return current;
  return issuePages.find((p) => p >= current) ?? issuePages[0];
}

export function nextIssuePage(current: number, issuePages: number[]): number | null {
  if (issuePages.length === 0) return null;
  return issuePages.find((p) => p > current) ?? issuePages[0];
}

/** Typing into the page-jump input keeps only the digits. */
export const pageJumpDigits = (text: string) => text.replace(/[^0-9]/g, '');

/** The page the jump input names, or null when it holds no number. */
export function parsePageJump(text: string): number | null {
  const digits = pageJumpDigits(text);
  if (digits === '') return null;
  const n = parseInt(digits, 10);
  return Number.isFinite(n) ? n : null;
}

export function clampPage(n: number, pageCount: number): number {
  return clamp(n, 1, Math.max(1, pageCount));
}

// ---------------------------------------------------------------------------
// Fitting, measured on the canvas body (the area that holds the rail and the page)

export function availableWidth(bodyWidth: number, railOpen: boolean): number {
  return Math.max(260, bodyWidth - (railOpen ? RAIL_WIDTH : 0) - 52);
}

export function fitWidthZoom(bodyWidth: number, railOpen: boolean): number {
  return clamp(roundHalfUp(availableWidth(bodyWidth, railOpen) * BITMAP_SCALE), ZOOM_MIN, ZOOM_MAX);
}

/** Height over width of a page, US Letter when its size entry is missing or unusable. */
export function pageRatio(sizes: PageSizeEntry[] | null | undefined, page: number): number {
  const e = (sizes ?? []).find((s) => s && s.page === page && s.widthPt > 0 && s.heightPt > 0);
  return e ? e.heightPt / e.widthPt : 792 / 612;
}

export function fitPageZoom(
  bodyWidth: number,
  bodyHeight: number,
  railOpen: boolean,
  displayMode: DisplayMode,
  ratio: number,
): number {
  const d = availableWidth(bodyWidth, railOpen);
  const h = Math.max(260, bodyHeight - (displayMode === 'scroll' ? 68 : 44));
  return clamp(roundHalfUp(Math.min(d, h / ratio) * BITMAP_SCALE), ZOOM_MIN, ZOOM_MAX);
}

/** The split while dragging: the pointer's share of the workspace, 34 to 72. */
export function splitFromPointer(pointerX: number, left: number, width: number): number | null {
  if (!(width > 0)) return null;
  return clamp(((pointerX - left) / width) * 100, 34, 72);
}

export const splitStep = (split: number, d: -1 | 1) => clamp(split + 3 * d, 34, 72);
