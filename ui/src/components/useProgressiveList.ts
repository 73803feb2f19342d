import { useEffect, useRef, useState } from 'react';
import { scrollingAncestor } from './observePages';

/** How far below the visible area the end of a progressive list starts the next chunk. */
export const PROGRESSIVE_MARGIN = '800px';

/**
 * A long list (tens of thousands of rows on a large document) built a chunk at a
 * time: the first `chunk` rows at once, the next chunk whenever the element given
 * to `endRef` (placed after the last row) comes within PROGRESSIVE_MARGIN of what
 * is visible, and at once every row up to `mustShow` (e.g. the selected row), so
 * that it can be scrolled to. Returns how many rows to build.
 */
export function useProgressiveList(total: number, chunk: number, mustShow = -1) {
  const [built, setBuilt] = useState(() => Math.min(total, chunk));
  const [end, setEnd] = useState<HTMLElement | null>(null);
  const need = mustShow >= built ? Math.ceil((mustShow + 1) / chunk) * chunk : built;
  const shown = Math.min(total, Math.max(need, chunk));
  const shownRef = useRef(shown);
  shownRef.current = shown;

  useEffect(() => {
    if (need !== built) setBuilt(need);
  }, [need, built]);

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

  const more = () => setBuilt(Math.min(total, shown + chunk));
  return { shown, endRef: setEnd, more };
}
