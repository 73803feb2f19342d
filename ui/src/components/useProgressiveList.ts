import { useEffect, useRef, useState } from 'react';
import { scrollingAncestor } from './observePages';

/** How far below the visible area the end of a progressive list starts the next chunk. */
export const PROGRESSIVE_MARGIN = '800px';

export interface ProgressiveList<T extends HTMLElement> {
  /** How many rows to build, from the first. */
  shown: number;
  /** For the element placed after the last row built. */
  endRef(el: HTMLElement | null): void;
  /** Builds the next chunk (from the list's button: the first new row then takes the focus). */
  more(): void;
  /**
   * The ref for row `index`: the selected row is scrolled into view once built
   * and whenever the selection changes; the first row built by `more` takes
   * the focus. Undefined for every other row.
   */
  refFor(index: number): ((el: T | null) => void) | undefined;
}

/**
 * A long list (tens of thousands of rows on a large document) built a chunk at a
 * time: the first `chunk` rows at once, the next chunk whenever the element given
 * to `endRef` comes within PROGRESSIVE_MARGIN of what is visible (or on `more`),
 * and at once every row up to `selectedIndex`, which is then scrolled to.
 */
export function useProgressiveList<T extends HTMLElement>(total: number, chunk: number, selectedIndex = -1): ProgressiveList<T> {
  const [built, setBuilt] = useState(() => Math.min(total, chunk));
  const [end, setEnd] = useState<HTMLElement | null>(null);
  const need = selectedIndex >= built ? Math.ceil((selectedIndex + 1) / chunk) * chunk : built;
  const shown = Math.min(total, Math.max(need, chunk));
  const shownRef = useRef(shown);
  shownRef.current = shown;
  const selectedRow = useRef<T | null>(null);
  const focusFrom = useRef(-1);
  const selectedBuilt = selectedIndex >= 0 && selectedIndex < shown;

  useEffect(() => {
    if (need !== built) setBuilt(need);
  }, [need, built]);

  // Once for each selection, not again as later chunks are built below it.
  useEffect(() => {
    if (selectedBuilt) selectedRow.current?.scrollIntoView?.({ block: 'nearest' });
  }, [selectedIndex, selectedBuilt]);

  // Observed afresh after each chunk: an end still in range asks for the next one.
  useEffect(() => {
    if (!end || shown >= total || typeof IntersectionObserver === 'undefined') return undefined;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setBuilt(Math.min(total, shownRef.current + chunk));
      },
      { root: scrollingAncestor(end), rootMargin: `0px 0px ${PROGRESSIVE_MARGIN} 0px` },
    );
    observer.observe(end);
    return () => observer.disconnect();
  }, [end, shown, total, chunk]);

  const more = () => {
    focusFrom.current = shownRef.current;
    setBuilt(Math.min(total, shownRef.current + chunk));
  };
  const refFor = (index: number) => {
    if (index !== selectedIndex && index !== focusFrom.current) return undefined;
    return (el: T | null) => {
      if (index === selectedIndex) selectedRow.current = el;
      if (el && index === focusFrom.current) {
        focusFrom.current = -1;
        el.focus();
      }
    };
  };
  return { shown, endRef: setEnd, more, refFor };
}
