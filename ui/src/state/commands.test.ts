import { describe, expect, it, vi } from 'vitest';
import { analysis, session, testContext, withDocument } from '../test/fixtures';
import { type KeyInput, PAGE_VIEW_ATTR, type ViewHooks, isInNavControl, keyCommand, runMenuAction } from './commands';
import { get, set } from './context';

const base: KeyInput = {
  key: 'a',
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  inField: false,
  inNavControl: false,
  mode: 'single',
  hasDocument: true,
  findOpen: false,
  hasDisplayedPages: true,
};

describe('keyboard shortcuts', () => {
  it.each<[string, Partial<KeyInput>, string | null, boolean?]>([
    ['Ctrl+F opens the find bar, also from a field', { key: 'f', ctrlKey: true, inField: true }, 'find', true],
    ['Cmd+G focuses the page jump', { key: 'G', metaKey: true }, 'goto', true],
    ['Ctrl+Shift+F is the menu’s automatic fix, not find', { key: 'F', ctrlKey: true, shiftKey: true }, null],
    ['Ctrl+F without a document does nothing', { key: 'f', ctrlKey: true, hasDocument: false }, null],
    ['Escape closes an open find bar', { key: 'Escape', findOpen: true, inField: true }, 'close-find', true],
    ['Escape with the bar closed does nothing', { key: 'Escape' }, null],
    ['Ctrl+3 selects the reading-order tab, even in Batch mode', { key: '3', ctrlKey: true, mode: 'batch' }, 'tab:reading-order', true],
    ['Ctrl+3 inside a field does nothing', { key: '3', ctrlKey: true, inField: true }, null],
    ['Ctrl+8 fits the width', { key: '8', ctrlKey: true }, 'fit-width', true],
    ['Ctrl+9 fits the page', { key: '9', ctrlKey: true }, 'fit-page', true],
    ['ArrowRight turns the page without preventing the default', { key: 'ArrowRight' }, 'step:1', false],
    ['ArrowLeft in a text box moves the caret only', { key: 'ArrowLeft', inField: true }, null],
    ['ArrowLeft on a button does nothing', { key: 'ArrowLeft', inNavControl: true }, null],
    ['Home goes to the first displayed page', { key: 'Home' }, 'edge:first', true],
    ['End with no displayed pages does nothing', { key: 'End', hasDisplayedPages: false }, null],
    ['arrows in Batch mode do nothing', { key: 'ArrowRight', mode: 'batch' }, null],
  ])('%s', (_n, over, expected, prevent) => {
    const hit = keyCommand({ ...base, ...over });
    if (expected === null) {
      expect(hit).toBeNull();
      return;
    }
    const c = hit!.command;
    const name =
      c.kind === 'tab' ? `tab:${c.tab}` : c.kind === 'step' ? `step:${c.d}` : c.kind === 'edge' ? `edge:${c.which}` : c.kind;
    expect(name).toBe(expected);
    expect(hit!.preventDefault).toBe(prevent);
  });

  it('recognises controls that use the arrow keys themselves', () => {
    document.body.innerHTML = `
      <div role="tablist"><span id="in-tabs">x</span></div>
      <ul><li id="item">x</li></ul>
      <div tabindex="0" id="region"><p id="in-region">x</p></div>
      <div tabindex="0" ${PAGE_VIEW_ATTR} id="page-view"><div role="toolbar"><button id="box">x</button></div></div>
      <p id="plain">x</p>`;
    expect(isInNavControl(document.getElementById('in-tabs'))).toBe(true);
    expect(isInNavControl(document.getElementById('item'))).toBe(true);
    expect(isInNavControl(document.getElementById('in-region'))).toBe(true);
    // the focused page view turns pages; a box on it uses the arrows itself
    expect(isInNavControl(document.getElementById('page-view'))).toBe(false);
    expect(isInNavControl(document.getElementById('box'))).toBe(true);
    expect(isInNavControl(document.getElementById('plain'))).toBe(false);
    expect(isInNavControl(document.body)).toBe(false);
  });
});

describe('menu actions', () => {
  const view = (): ViewHooks => ({
    focusPageJump: vi.fn(),
    focusFindInput: vi.fn(),
    focusSoon: vi.fn(),
    canvasBodySize: () => ({ width: 1000, height: 800 }),
  });

  it.each<[string, string, boolean, string[]]>([
    ['open while idle', 'file_open', false, ['shell:dialog_open']],
    ['open while busy', 'file_open', true, []],
    ['sample while busy', 'file_sample', true, []],
    ['export while idle', 'file_export_pdf', false, ['shell:dialog_save']],
    ['report while busy', 'file_export_report', true, []],
    ['undo when possible', 'edit_undo', false, ['undo_edit']],
    ['redo when not possible', 'edit_redo', false, []],
    ['automatic fix while busy', 'edit_autofix', true, []],
    ['an unknown id', 'file_print', false, []],
  ])('%s', async (_n, id, busy, expected) => {
    const { ctx, bridge } = testContext({ 'shell:dialog_open': null, 'shell:dialog_save': null, undo_edit: session() });
    withDocument(ctx, session({ canUndo: true, canRedo: false }));
    set(ctx, { busy });
    runMenuAction(ctx, view(), id);
    await Promise.resolve();
    await Promise.resolve();
    expect(bridge.calls.map((c) => c.cmd).filter((c) => c !== 'shell:dialog_confirm')).toEqual(expected);
  });

  it('"file_batch" while busy switches to Batch mode and starts no scan', () => {
    const { ctx, bridge } = testContext();
    set(ctx, { busy: true });
    runMenuAction(ctx, view(), 'file_batch');
    expect(get(ctx).mode).toBe('batch');
    expect(bridge.calls).toEqual([]);
  });

  it('zoom works without a document; fitting and go-to-page need one in Document mode', () => {
    const { ctx } = testContext();
    const v = view();
    runMenuAction(ctx, v, 'view_zoom_in');
    expect(get(ctx).zoomWidth).toBe(1000);
    runMenuAction(ctx, v, 'view_zoom_reset');
    runMenuAction(ctx, v, 'view_fit_width');
    runMenuAction(ctx, v, 'view_goto_page');
    expect(get(ctx).zoomWidth).toBe(860);
    expect(v.focusPageJump).not.toHaveBeenCalled();
    withDocument(ctx, session({}, analysis({ pageSizes: [{ page: 1, widthPt: 612, heightPt: 792 }] })));
    set(ctx, { railOpen: false });
    runMenuAction(ctx, v, 'view_fit_width');
    expect(get(ctx).zoomWidth).toBe(1185);
    runMenuAction(ctx, v, 'view_goto_page');
    expect(v.focusPageJump).toHaveBeenCalledTimes(1);
  });
});
