// Moving the focus to where the user's next action is, once the element that
// takes it has been drawn; never away from where the user has moved it meanwhile.

/** How long a focus move waits for its element (a page can take a while to render). */
export const FOCUS_WAIT_MS = 10_000;

const FOCUSABLE = 'button, a[href], input, select, textarea, summary, [tabindex]';

/** The first control inside `root` that Tab reaches: not hidden, not disabled, not taken out of the Tab order. */
export function firstControl(root: Element): HTMLElement | null {
  for (const el of root.querySelectorAll<HTMLElement>(FOCUSABLE)) {
    if (el.tabIndex < 0 || el.matches(':disabled') || el.closest('[hidden]')) continue;
    return el;
  }
  return null;
}

/**
 * The focus was lost: nothing, or the page body, holds it, or a control that
 * has been disabled since (which takes no key; the browser drops it there).
 */
export function focusIsLost(): boolean {
  const el = document.activeElement;
  return el === null || el === document.body || el === document.documentElement || el.matches(':disabled');
}

export interface FocusMove {
  /** Still waiting for its element. */
  readonly pending: boolean;
  cancel(): void;
}

/**
 * Focuses what `find` returns, checking once per frame until it exists or
 * `timeoutMs` has passed. It gives up as soon as the user has put the focus
 * somewhere else than where it was at the call.
 */
export function focusWhenShown(find: () => HTMLElement | null, timeoutMs = FOCUS_WAIT_MS): FocusMove {
  const start = document.activeElement;
  const until = performance.now() + timeoutMs;
  let frame = 0;
  const attempt = () => {
    frame = 0;
    if (document.activeElement !== start && !focusIsLost()) return;
    const el = find();
    if (el) el.focus();
    else if (performance.now() < until) frame = requestAnimationFrame(attempt);
  };
  frame = requestAnimationFrame(attempt);
  return {
    get pending() {
      return frame !== 0;
    },
    cancel() {
      if (frame !== 0) cancelAnimationFrame(frame);
      frame = 0;
    },
  };
}
