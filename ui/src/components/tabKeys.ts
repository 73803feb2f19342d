/**
 * The item a key moves to in a row of items (tabs, overlay boxes): Right and
 * Left step with wrap-around, Home and End go to the first and the last item;
 * null for any other key. With `vertical`, Down and Up step like Right and Left.
 */
export function tabForKey<T>(key: string, tabs: readonly T[], current: T, vertical = false): T | null {
  const i = tabs.indexOf(current);
  const n = tabs.length;
  if (n === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return tabs[(i + 1) % n];
    case 'ArrowLeft':
      return tabs[(i - 1 + n) % n];
    case 'ArrowDown':
      return vertical ? tabs[(i + 1) % n] : null;
    case 'ArrowUp':
      return vertical ? tabs[(i - 1 + n) % n] : null;
    case 'Home':
      return tabs[0];
    case 'End':
      return tabs[n - 1];
    default:
      return null;
  }
}
