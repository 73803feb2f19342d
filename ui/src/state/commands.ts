// Menu actions and keyboard shortcuts mapped onto the operations.
import { INSPECTOR_TABS, type InspectorTab } from './appState';
import { selectFolderAndScan } from './batchOps';
import { type AppContext, get, set } from './context';
import { openFindBar } from './find';
import { type BodySize, changeZoom, fitPage, fitWidth } from './navigation';
import { openFileDialog, openSample } from './openFlow';
import { exportAuditReport, exportPdf, redo, runAutoFix, undo } from './operations';
import { checkForUpdates } from './updates';

/**
 * Where the focus goes after an action, so that it never falls to the page
 * body: an inspector tab, the first control of the active panel, a field of
 * the metadata form or its toggle, or the selected box on the page.
 */
export type FocusTarget =
  | { kind: 'tab'; tab: InspectorTab }
  | { kind: 'panel' }
  | { kind: 'metadata-form' }
  | { kind: 'metadata-toggle' }
  | { kind: 'selected-box' };

/** What the views lend the handlers: focus moves and the canvas body's size. */
export interface ViewHooks {
  focusPageJump(): void;
  focusFindInput(): void;
  /** Moves the focus to `target` once it is shown (after the next render). */
  focusSoon(target: FocusTarget): void;
  canvasBodySize(): BodySize | null;
}

export const MENU_IDS = [
  'file_open',
  'file_sample',
  'file_batch',
  'file_export_pdf',
  'file_export_report',
  'edit_undo',
  'edit_redo',
  'edit_find',
  'edit_autofix',
  'view_zoom_in',
  'view_zoom_out',
  'view_zoom_reset',
  'view_fit_width',
  'view_fit_page',
  'view_goto_page',
  'app_check_updates',
] as const;

export type MenuId = (typeof MENU_IDS)[number];

export function openFindAndFocus(ctx: AppContext, view: ViewHooks): void {
  if (openFindBar(ctx)) requestAnimationFrame(() => view.focusFindInput());
}

/**
 * Runs an open (file dialog, path, sample) and, when it brought a document,
 * puts the focus on its active inspector tab, where reading its audit starts.
 */
export async function openThenFocus(ctx: AppContext, view: ViewHooks, open: Promise<void>): Promise<void> {
  const before = get(ctx).document;
  await open;
  const s = get(ctx);
  if (s.document && s.document !== before && s.mode === 'single') view.focusSoon({ kind: 'tab', tab: s.tab });
}

export function focusPageJump(ctx: AppContext, view: ViewHooks): void {
  const s = get(ctx);
  if (s.mode === 'single' && s.document) view.focusPageJump();
}

/** The action of a menu item; any other id does nothing. */
export function runMenuAction(ctx: AppContext, view: ViewHooks, id: unknown): void {
  const s = get(ctx);
  const idle = !s.busy;
  const withDoc = idle && !!s.document;
  switch (id) {
    case 'file_open':
      if (idle) void openThenFocus(ctx, view, openFileDialog(ctx));
      break;
    case 'file_sample':
      if (idle) void openThenFocus(ctx, view, openSample(ctx));
      break;
    case 'file_batch':
      set(ctx, { mode: 'batch' });
      if (idle) void selectFolderAndScan(ctx);
      break;
    case 'file_export_pdf':
      if (withDoc) void exportPdf(ctx);
      break;
    case 'file_export_report':
      if (withDoc) void exportAuditReport(ctx);
      break;
    case 'edit_undo':
      if (idle && s.document?.canUndo) void undo(ctx);
      break;
    case 'edit_redo':
      if (idle && s.document?.canRedo) void redo(ctx);
      break;
    case 'edit_find':
      openFindAndFocus(ctx, view);
      break;
    case 'edit_autofix':
      if (withDoc) void runAutoFix(ctx);
      break;
    case 'view_zoom_in':
      changeZoom(ctx, 'in');
      break;
    case 'view_zoom_out':
      changeZoom(ctx, 'out');
      break;
    case 'view_zoom_reset':
      changeZoom(ctx, 'reset');
      break;
    case 'view_fit_width':
      fitWidth(ctx, view.canvasBodySize());
      break;
    case 'view_fit_page':
      fitPage(ctx, view.canvasBodySize());
      break;
    case 'view_goto_page':
      focusPageJump(ctx, view);
      break;
    case 'app_check_updates':
      void checkForUpdates(ctx);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Keyboard

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  /** The event target is an input, text area, select or editable content. */
  inField: boolean;
  /** Focus is on or inside a control that uses the arrow keys itself. */
  inNavControl: boolean;
  mode: 'single' | 'batch';
  hasDocument: boolean;
  findOpen: boolean;
  hasDisplayedPages: boolean;
}

export type KeyCommand =
  | { kind: 'find' }
  | { kind: 'goto' }
  | { kind: 'close-find' }
  | { kind: 'tab'; tab: InspectorTab }
  | { kind: 'fit-width' }
  | { kind: 'fit-page' }
  | { kind: 'step'; d: -1 | 1 }
  | { kind: 'edge'; which: 'first' | 'last' };

/** The command a key press means, and whether its default is prevented. */
export function keyCommand(k: KeyInput): { command: KeyCommand; preventDefault: boolean } | null {
  const mod = k.metaKey || k.ctrlKey;
  const key = k.key.toLowerCase();
  const studio = k.mode === 'single' && k.hasDocument;
  if (mod && !k.shiftKey && key === 'f' && studio) return { command: { kind: 'find' }, preventDefault: true };
  if (mod && !k.shiftKey && key === 'g' && studio) return { command: { kind: 'goto' }, preventDefault: true };
  if (key === 'escape' && k.findOpen) return { command: { kind: 'close-find' }, preventDefault: true };
  if (k.inField) return null;
  if (mod) {
    const digit = '123456'.indexOf(key);
    if (key.length === 1 && digit >= 0) return { command: { kind: 'tab', tab: INSPECTOR_TABS[digit] }, preventDefault: true };
    if (key === '8' && studio) return { command: { kind: 'fit-width' }, preventDefault: true };
    if (key === '9' && studio) return { command: { kind: 'fit-page' }, preventDefault: true };
    return null;
  }
  if (!studio || k.inNavControl) return null;
  if (key === 'arrowleft') return { command: { kind: 'step', d: -1 }, preventDefault: false };
  if (key === 'arrowright') return { command: { kind: 'step', d: 1 }, preventDefault: false };
  if ((key === 'home' || key === 'end') && k.hasDisplayedPages)
    return { command: { kind: 'edge', which: key === 'home' ? 'first' : 'last' }, preventDefault: true };
  return null;
}

/** Inputs, text areas, selects and editable content. */
export function isFieldTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

/**
 * Marks a focusable page view (the single-page view) in which the arrow keys,
 * Home and End still turn pages; its other keys scroll it as usual.
 */
export const PAGE_VIEW_ATTR = 'data-page-view';

const NAV_CONTROLS =
  '[role="tablist"], [role="toolbar"], [role="separator"], hr, [role="listitem"], li, button, select, a[href], [tabindex="0"]';

/** Controls that use the arrow keys or Home/End themselves (a page view is none). */
export function isInNavControl(el: Element | null): boolean {
  if (!el || el === document.body) return false;
  const control = el.closest(NAV_CONTROLS);
  return !!control && !control.hasAttribute(PAGE_VIEW_ATTR);
}
