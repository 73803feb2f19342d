/**
 * Watches the elements carrying data-page inside `root` and reports each page
 * whose element comes within `margin` of the root's visible area. Returns the
 * function that stops watching.
 */
export function observePages(root: HTMLElement, margin: string, onPage: (page: number) => void): () => void {
  if (typeof IntersectionObserver === 'undefined') return () => undefined;
  const observer = new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const page = Number((e.target as HTMLElement).dataset.page);
        if (Number.isInteger(page) && page > 0) onPage(page);
      }
    },
    { root, rootMargin: margin, threshold: 0.01 },
  );
  root.querySelectorAll<HTMLElement>('[data-page]').forEach((el) => observer.observe(el));
  return () => observer.disconnect();
}

/** The nearest ancestor of `el` that scrolls its content; null when only the window does. */
export function scrollingAncestor(el: Element): Element | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const { overflowY } = getComputedStyle(p);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return p;
  }
  return null;
}
