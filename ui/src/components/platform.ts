/** "⌘" on Apple platforms, "Ctrl+" elsewhere. */
export function modifierLabel(): string {
  const nav = typeof navigator !== 'undefined' ? navigator : null;
  const platform = (nav?.platform || nav?.userAgent || '').toString();
  return /mac|iphone|ipad/i.test(platform) ? '⌘' : 'Ctrl+';
}
