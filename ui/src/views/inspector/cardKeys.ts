import type { KeyboardEvent } from 'react';

/**
 * Enter or Space on a focusable card runs its action, only when the card
 * itself has focus (typing into a field inside it stays typing).
 */
export function activateOnEnterOrSpace(e: KeyboardEvent<HTMLElement>, action: () => void): void {
  if (e.target !== e.currentTarget) return;
  if (e.key !== 'Enter' && e.key !== ' ') return;
  e.preventDefault();
  action();
}

/** The click started on a control inside the card (a field, a box, a button), not on the card itself. */
export function isFromControl(e: { target: EventTarget | null; currentTarget: EventTarget | null }): boolean {
  const el = e.target instanceof Element ? e.target.closest('button, select, input, textarea, label') : null;
  return !!el && el !== e.currentTarget;
}
