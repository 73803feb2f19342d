/**
 * The tab a key moves to in a tab row: Right and Left step with wrap-around,
 * Home and End go to the first and the last tab; null for any other key.
 */
export function tabForKey<T>(key: string, tabs: readonly T[], current: T): T | null {
  const i = tabs.indexOf(current);
  const n = tabs.length;
  if (n === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return tabs[(i + 1) % n];
    case 'ArrowLeft':
      return tabs[(i - 1 + n) % n];
    case 'Home':
      return tabs[0];
    case 'End':
      return tabs[n - 1];
    default:
      return null;
  }
}
