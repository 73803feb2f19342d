// The end of a list that is built a chunk at a time (useProgressiveList).

/**
 * The end of a list built a chunk at a time: building the next chunk when it
 * comes near the visible area (see useProgressiveList) or when pressed.
 */
export function ShowMore({ shown, total, endRef, more }: { shown: number; total: number; endRef(el: HTMLElement | null): void; more(): void }) {
  if (shown >= total) return null;
  return (
    <button type="button" className="btn show-more" ref={endRef} onClick={more}>
      Show more ({shown.toLocaleString('en-US')} of {total.toLocaleString('en-US')} shown)
    </button>
  );
}
