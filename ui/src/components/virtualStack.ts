// Windowing for long vertical lists (the page stack, the page rail): the
// items' heights are known or estimated up front, so the list keeps its full
// height while only the items in or near the visible part are built.
import { type RefObject, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';

/** Where each item of a stack lies, from the top of the stack. */
export interface StackLayout {
  readonly count: number;
  readonly gap: number;
  /** tops[i] is the top of item i; tops[count] the top of a next item (the height plus one gap). */
  readonly tops: Float64Array;
}

export function stackLayout(heights: ArrayLike<number>, gap: number): StackLayout {
  const count = heights.length;
  const tops = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) tops[i + 1] = tops[i] + Math.max(0, heights[i]) + gap;
  return { count, gap, tops };
}

export const itemTop = (l: StackLayout, i: number) => l.tops[i];
export const itemHeight = (l: StackLayout, i: number) => l.tops[i + 1] - l.tops[i] - l.gap;
export const itemBottom = (l: StackLayout, i: number) => l.tops[i + 1] - l.gap;
/** The stack's full height. */
export const stackHeight = (l: StackLayout) => (l.count === 0 ? 0 : l.tops[l.count] - l.gap);

/** The item at height y (the one above when y falls in a gap), clamped to the stack; -1 when it is empty. */
export function indexAt(l: StackLayout, y: number): number {
  if (l.count === 0) return -1;
  let lo = 0;
  let hi = l.count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (l.tops[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** The first and last item that overlap [from, to], or null when none does. */
export function itemsBetween(l: StackLayout, from: number, to: number): [number, number] | null {
  if (l.count === 0 || to < from) return null;
  let first = indexAt(l, from);
  if (itemBottom(l, first) <= from) first += 1;
  const last = indexAt(l, to);
  if (first > last || to <= 0 || from >= stackHeight(l)) return null;
  return [first, last];
}

/**
 * The indices to build: those overlapping the view widened by `overscan` on
 * both sides, and the pinned ones (the current item, the focused one),
 * ascending and without repeats.
 */
export function builtIndices(l: StackLayout, viewTop: number, viewHeight: number, overscan: number, pinned: number[] = []): number[] {
  const out = new Set<number>();
  const span = itemsBetween(l, viewTop - overscan, viewTop + viewHeight + overscan);
  if (span) for (let i = span[0]; i <= span[1]; i++) out.add(i);
  for (const i of pinned) if (i >= 0 && i < l.count) out.add(i);
  return [...out].sort((a, b) => a - b);
}

/**
 * The scroll position that shows item i in the viewport: its top at the
 * top ("start"), or scrolled no further than needed ("nearest"); the
 * position of the stack in the scrolled content is `stackTop`.
 */
export function scrollTopFor(
  l: StackLayout,
  i: number,
  stackTop: number,
  scrollTop: number,
  viewHeight: number,
  block: 'start' | 'nearest',
): number {
  const top = stackTop + itemTop(l, i);
  if (block === 'start') return top;
  const bottom = stackTop + itemBottom(l, i);
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewHeight) return Math.min(top, bottom - viewHeight);
  return scrollTop;
}

/** What identifies an item across layouts (a page number, a node id). */
export type StackKey = number | string;

/** The part of the stack that a scrolled viewport shows, in the stack's coordinates. */
export interface StackView {
  top: number;
  height: number;
  /** The viewport's inner width (items of text change height with it). */
  width: number;
  /** Where the stack begins in the viewport's scrolled content. */
  stackTop: number;
}

/** Where `stack` begins in the scrolled content of `viewport`, one of its ancestors; 0 while it is not laid out. */
export function stackOffset(viewport: HTMLElement, stack: HTMLElement): number {
  if (!stack.offsetParent) return 0;
  let top = 0;
  for (let el: HTMLElement = stack; el.offsetParent instanceof HTMLElement; el = el.offsetParent) {
    top += el.offsetTop;
    if (el.offsetParent === viewport) return top;
  }
  // the viewport is not positioned: measured on screen instead
  return stack.getBoundingClientRect().top - viewport.getBoundingClientRect().top - viewport.clientTop + viewport.scrollTop;
}

export function readStackView(viewport: HTMLElement, stack: HTMLElement | null): StackView {
  const stackTop = stack ? stackOffset(viewport, stack) : 0;
  return { top: viewport.scrollTop - stackTop, height: viewport.clientHeight, width: viewport.clientWidth, stackTop };
}

/** An item the view holds on to while the layout changes under it. */
export interface StackAnchor<K extends StackKey = StackKey> {
  key: K;
  /** How far the anchor line lies below the item's top. */
  offset: number;
  height: number;
}

/** The anchor at height y of the stack: the item there, and how far into it y lies. */
export function anchorOf<K extends StackKey>(l: StackLayout, keys: readonly K[], y: number): StackAnchor<K> | null {
  const i = indexAt(l, y);
  if (i < 0) return null;
  return { key: keys[i], offset: y - itemTop(l, i), height: itemHeight(l, i) };
}

/**
 * Where the anchor line lies once the layout has changed: at the same place
 * in the anchor item, scaled with the item's height (a zoom); null when the
 * item is gone.
 */
export function anchoredY<K extends StackKey>(
  l: StackLayout,
  keys: readonly K[],
  a: StackAnchor<K>,
  indexOf: (key: K) => number,
): number | null {
  const i = indexOf(a.key);
  if (i < 0 || i >= l.count || keys[i] !== a.key) return null;
  const h = itemHeight(l, i);
  const offset = a.height > 0 && h !== a.height ? (a.offset * h) / a.height : a.offset;
  return itemTop(l, i) + offset;
}

export interface VirtualStackOptions<K extends StackKey> {
  /** The scrolling element, an ancestor of the stack. */
  viewport: RefObject<HTMLElement | null> | (() => HTMLElement | null);
  /** The element the items are placed in, at their layout tops. */
  stack: RefObject<HTMLElement | null>;
  layout: StackLayout;
  /** The item keys (page numbers, node ids), in stack order. */
  keys: readonly K[];
  /** Extra height built above and below the view. */
  overscan: number;
  /** Keys built wherever they are (the current page, the focused card). */
  pinned: readonly K[];
  /** How far below the view's top the line lies that a layout change holds still (default: the top). */
  anchorLine?: (viewHeight: number) => number;
  /**
   * The view is being scrolled to an item on purpose: a layout change
   * scrolls to that item again instead of holding the view's top item.
   */
  heldKey?: () => K | null;
}

export interface VirtualStack<K extends StackKey> {
  /** The indices built now, ascending. */
  built: number[];
  /** The view at the last scroll, resize or layout change. */
  view: StackView;
  indexOf(key: K): number;
  /** Scrolls item `key` into the view; false when it is not in the stack. */
  scrollToKey(key: K, block: 'start' | 'nearest', behavior?: ScrollBehavior): boolean;
}

const sameList = (a: number[], b: number[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * Keeps the built indices in step with the viewport's scroll position and
 * size, and holds the view still when the layout changes (a zoom, a size
 * learnt from a rendered page): the item at the top stays where it was.
 */
export function useVirtualStack<K extends StackKey>(o: VirtualStackOptions<K>): VirtualStack<K> {
  const latest = useRef(o);
  latest.current = o;
  const [view, setView] = useState<StackView>({ top: 0, height: 0, width: 0, stackTop: 0 });
  const viewportOf = useCallback(() => {
    const v = latest.current.viewport;
    return typeof v === 'function' ? v() : v.current;
  }, []);
  // The viewport can come and go with the stack (a list shown only when it has items).
  const [viewportEl, setViewportEl] = useState<HTMLElement | null>(null);
  useLayoutEffect(() => {
    const el = viewportOf();
    if (el !== viewportEl) setViewportEl(el);
  });
  const [built, setBuilt] = useState<number[]>([]);
  /** The view as the last read found it: the layout, the anchor line, its item and the scroll position. */
  const anchor = useRef<{ layout: StackLayout; keys: readonly K[]; line: number; anchor: StackAnchor<K> | null; scrollTop: number } | null>(null);

  // The key index is rebuilt with the keys only.
  const keyIndex = useRef<{ keys: readonly K[]; map: Map<K, number> } | null>(null);
  const indexOf = useCallback((key: K) => {
    const { keys } = latest.current;
    if (keyIndex.current?.keys !== keys) keyIndex.current = { keys, map: new Map(keys.map((k, i) => [k, i])) };
    return keyIndex.current.map.get(key) ?? -1;
  }, []);

  const read = useCallback(() => {
    const { stack, layout, keys, overscan, pinned } = latest.current;
    const vp = viewportOf();
    if (!vp) return;
    const v = readStackView(vp, stack.current);
    const line = latest.current.anchorLine?.(v.height) ?? 0;
    anchor.current = { layout, keys, line, anchor: anchorOf(layout, keys, v.top + line), scrollTop: vp.scrollTop };
    const next = builtIndices(layout, v.top, v.height, overscan, pinned.map(indexOf));
    setView((prev) => (prev.top === v.top && prev.height === v.height && prev.width === v.width && prev.stackTop === v.stackTop ? prev : v));
    setBuilt((prev) => (sameList(prev, next) ? prev : next));
  }, [indexOf, viewportOf]);

  // A new layout keeps the view on the item it showed at the top, then reads the view again.
  const { layout, keys, pinned } = o;
  const pinnedKey = pinned.join(',');
  useLayoutEffect(() => {
    const vp = viewportOf();
    const before = anchor.current;
    if (vp && before && before.layout !== layout) {
      const held = latest.current.heldKey?.() ?? null;
      const stackTop = readStackView(vp, o.stack.current).stackTop;
      // A scroll that no frame has read yet has moved the view since: its
      // anchor is taken where the view is now, in the layout it was scrolled
      // over (unless the shorter stack has only pulled the view back to its end).
      const scrolled = Math.abs(vp.scrollTop - before.scrollTop) >= 1;
      const clamped = vp.scrollTop < before.scrollTop && vp.scrollTop >= vp.scrollHeight - vp.clientHeight - 1;
      const from = scrolled && !clamped ? anchorOf(before.layout, before.keys, vp.scrollTop - stackTop + before.line) : before.anchor;
      let top: number | null = null;
      if (held !== null && indexOf(held) >= 0) top = itemTop(layout, indexOf(held));
      else if (from) {
        const y = anchoredY(layout, keys, from, indexOf);
        top = y === null ? null : y - before.line;
      }
      if (top !== null && Math.abs(stackTop + top - vp.scrollTop) >= 1) vp.scrollTop = stackTop + top;
    }
    read();
    // the stack ref is stable
  }, [layout, keys, pinnedKey, read, indexOf, viewportOf, viewportEl]);

  // Scrolling and resizing read the view again, at most once a frame.
  useEffect(() => {
    const vp = viewportEl;
    if (!vp) return;
    let frame = 0;
    const onChange = () => {
      if (frame === 0)
        frame = requestAnimationFrame(() => {
          frame = 0;
          read();
        });
    };
    vp.addEventListener('scroll', onChange, { passive: true });
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onChange);
    resize?.observe(vp);
    return () => {
      vp.removeEventListener('scroll', onChange);
      resize?.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [read, viewportEl]);

  const scrollToKey = useCallback(
    (key: K, block: 'start' | 'nearest', behavior: ScrollBehavior = 'auto') => {
      const { stack, layout: l } = latest.current;
      const vp = viewportOf();
      const i = indexOf(key);
      if (!vp || i < 0) return false;
      const v = readStackView(vp, stack.current);
      const top = scrollTopFor(l, i, v.stackTop, vp.scrollTop, v.height, block);
      if (Math.abs(top - vp.scrollTop) < 1) return true;
      if (typeof vp.scrollTo === 'function') vp.scrollTo({ top, behavior });
      else vp.scrollTop = top;
      // an instant scroll is read at once, so the item is built before the next paint
      if (behavior !== 'smooth') read();
      return true;
    },
    [indexOf, read, viewportOf],
  );

  return { built, view, indexOf, scrollToKey };
}
