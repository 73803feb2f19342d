import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KeeperContext } from '../../../components/KeeperContext';
import { deferred } from '../../../shell/fakeBridge';
import { ViewKeeper } from '../../../state/viewKeeper';
import { renderWithShell } from '../../../test/shell';
import type { ReadingOrderBlock } from '../../../types/analysis';
import type { ReadingOrderEditorProps } from '../types';
import { ReadingOrderEditor } from './ReadingOrderEditor';
import { buildSections, moveBlock, placeSection, roleSelectValue, sectionLineage, sectionOption } from './readingOrder';

// Blocks in the shape the engine sends (inspection.readingOrder).
const block = (nodeId: string, parentId: string, page: number, mappedTag = 'P', over: Partial<ReadingOrderBlock> = {}): ReadingOrderBlock => ({
  nodeId,
  parentId,
  parentTag: parentId === 'root' ? 'StructTreeRoot' : 'Sect',
  page,
  tag: mappedTag,
  mappedTag,
  textPreview: `text of ${nodeId}`,
  warnings: [],
  ...over,
});

const nodes = [
  block('s1', 'root', 1, 'Document', { parentTag: undefined }),
  block('s2', 's1', 1, 'H1'),
  block('s3', 's1', 1, 'P'),
  block('s4', 's1', 2, 'H', { tag: 'Heading' }),
  block('s5', 's1', 2, 'Table'),
];

describe('sections and moves', () => {
  it('builds one section per parent in list order with its label, count and first page', () => {
    expect(buildSections(nodes).map(sectionOption)).toEqual([
      '<StructTreeRoot> (root) · 1 blocks (p.1)',
      '<Sect> (s1) · 4 blocks (p.1)',
    ]);
    expect(buildSections([block('x', 'k9', 0, 'P', { parentTag: undefined })])[0]).toEqual({
      parentId: 'k9',
      label: '<Container> (k9)',
      count: 1,
      firstPage: 1,
    });
  });

  it.each([
    [0, 2, ['b', 'c', 'a', 'd']],
    [3, 0, ['d', 'a', 'b', 'c']],
    [1, 1, null],
    [0, -1, null],
    [3, 4, null],
  ])('moving %i to %i gives %j', (a, b, result) => {
    expect(moveBlock(['a', 'b', 'c', 'd'], a, b)).toEqual(result);
  });

  it.each([
    ['P', 'P'],
    ['H', 'P'],
    ['H3', 'H3'],
    ['BlockQuote', 'BlockQuote'],
    ['Table', null],
    ['Document', null],
  ])('mapped type %s has the role select value %s', (tag, value) => {
    expect(roleSelectValue(tag)).toBe(value);
  });
});

describe('the section shown after a new analysis', () => {
  // root > d (Document) > a, b (Sect) > a1, a2 / b1 (P); c (Sect) under a
  const tree = [
    block('d', 'root', 1, 'Document'),
    block('a', 'd', 1, 'Sect'),
    block('b', 'd', 2, 'Sect'),
    block('a1', 'a', 1),
    block('c', 'a', 1, 'Sect'),
    block('c1', 'c', 1),
    block('b1', 'b', 2),
  ];
  const ids = (list: ReadingOrderBlock[]) => new Map(list.map((b) => [b.nodeId, b]));
  const without = (...gone: string[]) => tree.filter((b) => !gone.includes(b.nodeId) && !gone.includes(b.parentId));

  it.each([
    ['c', ['a', 'd', 'root']],
    ['b', ['d', 'root']],
    ['root', []],
    ['unknown', []],
  ])('section %s lies in %j', (id, lineage) => {
    expect(sectionLineage(ids(tree), id)).toEqual(lineage);
  });

  it('stops at a parent loop', () => {
    const loop = [block('x', 'y', 1), block('y', 'x', 1)];
    expect(sectionLineage(ids(loop), 'x')).toEqual(['y']);
  });

  it.each([
    ['kept while it exists', tree, 'c', 'c'],
    ['its parent once it is gone', without('c'), 'c', 'a'],
    ['the nearest section still there', without('c', 'a'), 'c', 'd'],
    ['the first section when none of them is', [block('z', 'q', 1)], 'c', 'q'],
  ])('the chosen section: %s', (_name, now, chosen, shown) => {
    expect(placeSection(buildSections(now), chosen, sectionLineage(ids(tree), chosen))).toBe(shown);
  });
});

function editorProps(over: Partial<ReadingOrderEditorProps> = {}): ReadingOrderEditorProps {
  return {
    snapshotId: 'snap1',
    nodes,
    currentPage: 1,
    busy: false,
    selectedNodeId: null,
    onSelectNode: vi.fn(),
    onJumpPage: vi.fn(),
    onSaveOrder: vi.fn(async () => true),
    onChangeNodeTag: vi.fn(async () => true),
    onMarkArtifact: vi.fn(async () => true),
    onMarkNodesAsArtifact: vi.fn(async () => true),
    onDirtyChange: vi.fn(),
    ...over,
  };
}

function setup(over: Partial<ReadingOrderEditorProps> = {}, confirm = true) {
  const props = editorProps(over);
  const r = renderWithShell(<ReadingOrderEditor {...props} />, { 'shell:dialog_confirm': () => confirm });
  const chooseSection = (value: string) =>
    fireEvent.change(screen.getByRole('combobox', { name: 'Structure container section' }), { target: { value } });
  const card = (i: number) => screen.getByRole('listitem', { name: new RegExp(`^Block ${i}:`) });
  const apply = () => screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' });
  return { props, ...r, chooseSection, card, apply, rerender: (p: Partial<ReadingOrderEditorProps>) => r.rerenderWith(<ReadingOrderEditor {...props} {...p} />) };
}

describe('ReadingOrderEditor after a restart of the view', () => {
  const kept = (order: string[] | null) => ({
    documentPath: '/docs/a.pdf',
    snapshotId: 'snap1',
    place: { tab: 'reading-order' as const, page: 1, selectedId: null, overlayMode: 'zones' as const, section: 's1' },
    metadata: null,
    drafts: { 'reading-order': { section: 's1', order, ticked: ['s3'] } },
    changeAsked: false,
  });

  function restored(order: string[] | null, snapshotId = 'snap1') {
    const keeper = new ViewKeeper(async () => null);
    keeper.restore(1, kept(order), true);
    const props = editorProps({ snapshotId });
    renderWithShell(
      <KeeperContext.Provider value={keeper}>
        <ReadingOrderEditor {...props} />
      </KeeperContext.Provider>,
    );
    return { keeper, props };
  }

  it('opens the section the user had open, with the order and ticks not yet applied', () => {
    const { keeper, props } = restored(['s5', 's2', 's3', 's4']);
    expect((screen.getByRole('combobox', { name: 'Structure container section' }) as HTMLSelectElement).value).toBe('s1');
    const cards = screen.getAllByRole('listitem').map((li) => li.getAttribute('data-node'));
    expect(cards).toEqual(['s5', 's2', 's3', 's4']);
    expect(screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' })).toHaveProperty('disabled', false);
    expect(screen.getByRole('button', { name: 'Mark Selected as /Artifact (1)' })).toBeTruthy();
    expect(props.onDirtyChange).toHaveBeenLastCalledWith(true);
    // and hands them over again as they are
    expect(keeper.view()?.drafts['reading-order']).toEqual({ section: 's1', order: ['s5', 's2', 's3', 's4'], ticked: ['s3'] });
  });

  it('an order that is not one of the section\'s blocks is left out; on another snapshot nothing but the section comes back', () => {
    restored(['s5', 's2']);
    expect(screen.getAllByRole('listitem').map((li) => li.getAttribute('data-node'))).toEqual(['s2', 's3', 's4', 's5']);
    expect(screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' })).toHaveProperty('disabled', true);
    cleanup();
    const { keeper } = restored(['s5', 's2', 's3', 's4'], 'snap2');
    expect((screen.getByRole('combobox', { name: 'Structure container section' }) as HTMLSelectElement).value).toBe('s1');
    expect(screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('region', { name: 'Batch artifact actions' })).toBeNull();
    expect(keeper.keptSection()).toBe('s1');
  });
});

describe('ReadingOrderEditor', () => {
  it('reorders with Alt+arrows and saves the section with the ids in working order', () => {
    const { props, chooseSection, card, apply } = setup();
    chooseSection('s1');
    fireEvent.keyDown(card(1), { key: 'ArrowUp', altKey: true });
    expect(apply()).toHaveProperty('disabled', true);
    fireEvent.keyDown(card(1), { key: 'ArrowDown', altKey: true });
    expect(document.activeElement).toBe(card(2));
    expect(card(2).getAttribute('aria-label')).toBe('Block 2: H1 — text of s2');
    expect(screen.getByRole('status').textContent).toBe('Block 1 moved to position 2 of 4.');
    expect(props.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(apply());
    expect(props.onSaveOrder).toHaveBeenCalledWith('s1', ['s3', 's2', 's4', 's5']);
  });

  it('moves by dragging one card onto another, and not at all onto itself', () => {
    const { props, chooseSection, card, apply } = setup();
    chooseSection('s1');
    const dt = { setData: vi.fn(), effectAllowed: '', dropEffect: '' };
    fireEvent.dragStart(card(4), { dataTransfer: dt });
    fireEvent.dragOver(card(4), { dataTransfer: dt });
    fireEvent.drop(card(4), { dataTransfer: dt });
    expect(apply()).toHaveProperty('disabled', true);
    fireEvent.dragStart(card(4), { dataTransfer: dt });
    fireEvent.drop(card(1), { dataTransfer: dt });
    fireEvent.click(apply());
    expect(props.onSaveOrder).toHaveBeenCalledWith('s1', ['s5', 's2', 's3', 's4']);
  });

  it('with the page filter on, keeps drags and Alt moves off but lets ↑ pass hidden blocks', () => {
    const { props, chooseSection, card, apply } = setup({ currentPage: 2 });
    chooseSection('s1');
    fireEvent.click(screen.getByRole('button', { name: 'Page 2 (2)' }));
    expect(screen.queryByRole('listitem', { name: /^Block 1:/ })).toBeNull();
    expect(card(3).getAttribute('draggable')).toBeNull();
    fireEvent.keyDown(card(3), { key: 'ArrowUp', altKey: true });
    expect(apply()).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Move block 3 up' }));
    fireEvent.click(apply());
    expect(props.onSaveOrder).toHaveBeenCalledWith('s1', ['s2', 's4', 's3', 's5']);
  });

  it('marks ticked blocks as artifacts in the order ticked, and unticks only the visible ones', async () => {
    const { props, chooseSection } = setup({ currentPage: 1 });
    chooseSection('s1');
    const tick = (i: number) => fireEvent.click(screen.getByRole('checkbox', { name: `Select block ${i} for batch artifact` }));
    tick(4);
    tick(2);
    tick(1);
    const region = screen.getByRole('region', { name: 'Batch artifact actions' });
    expect(region.textContent).toContain('3 blocks selected');
    fireEvent.click(screen.getByRole('button', { name: 'Page 1 (2)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Deselect Visible' }));
    expect(screen.getByRole('region', { name: 'Batch artifact actions' }).textContent).toContain('1 block selected');
    fireEvent.click(screen.getByRole('button', { name: 'All Pages (4)' }));
    tick(1);
    tick(3);
    fireEvent.click(screen.getByRole('button', { name: 'Mark Selected as /Artifact (3)' }));
    expect(props.onMarkNodesAsArtifact).toHaveBeenCalledWith(['s5', 's2', 's4']);
    await waitFor(() => expect(screen.queryByRole('region', { name: 'Batch artifact actions' })).toBeNull());
  });

  it('retags through the role select; a bare H shows P and changes only to another role', async () => {
    const { props, chooseSection } = setup();
    chooseSection('s1');
    const h = screen.getByRole('combobox', { name: 'Semantic role for block 3' }) as HTMLSelectElement;
    expect(h.value).toBe('P');
    expect(screen.getByText('(Heading)')).toBeTruthy();
    fireEvent.change(h, { target: { value: 'H2' } });
    expect(props.onChangeNodeTag).toHaveBeenCalledWith('s4', 'H2');
    await act(async () => undefined);
    expect(screen.queryByRole('combobox', { name: 'Semantic role for block 4' })).toBeNull();
    fireEvent.click(within(screen.getByRole('listitem', { name: /^Block 4:/ })).getByRole('button', { name: 'Artifact' }));
    expect(props.onMarkArtifact).toHaveBeenCalledWith('s5');
  });

  it('follows a new selection into its section unless a draft is open, then follows it after Reset', () => {
    const { props, rerender, card } = setup();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    rerender({ selectedNodeId: 's3' });
    expect(screen.getAllByRole('listitem')).toHaveLength(4);
    fireEvent.keyDown(card(1), { key: 'ArrowDown', altKey: true });
    rerender({ selectedNodeId: 's1' });
    expect(screen.getAllByRole('listitem')).toHaveLength(4);
    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    expect(props.onDirtyChange).toHaveBeenLastCalledWith(false);
  });

  it('asks before a section switch throws a draft away', async () => {
    const { chooseSection, card, bridge } = setup({}, false);
    chooseSection('s1');
    fireEvent.keyDown(card(1), { key: 'ArrowDown', altKey: true });
    chooseSection('root');
    await waitFor(() => expect(bridge.callsOf('shell:dialog_confirm')).toHaveLength(1));
    expect(bridge.callsOf('shell:dialog_confirm')[0]).toMatchObject({
      title: 'Unsaved Reading Order Draft',
      message: 'You have unsaved Reading Order changes in the current section. Discard them and switch sections?',
    });
    expect(screen.getAllByRole('listitem')).toHaveLength(4);
  });

  it('says so when nothing can be reordered', () => {
    setup({ nodes: [] });
    expect(screen.getByText(/No reorderable structural blocks found/)).toBeTruthy();
  });
});

describe('the role select', () => {
  const roleSelect = (i: number) => screen.getByRole('combobox', { name: `Semantic role for block ${i}` }) as HTMLSelectElement;
  /** One step on the closed select the way WebKitGTK takes it: the key, then a change to the next role. */
  const step = (sel: HTMLSelectElement, value: string, key = 'ArrowDown') => {
    fireEvent.keyDown(sel, { key });
    fireEvent.change(sel, { target: { value } });
  };
  const focused = (i: number) => {
    const sel = roleSelect(i);
    act(() => sel.focus());
    return sel;
  };

  type Use = (sel: HTMLSelectElement) => void;
  it.each<[string, number, Use, [string, string][]]>([
    ['walked by arrows and settled by Return', 1, (sel) => {
      step(sel, 'H3');
      step(sel, 'H4');
      fireEvent.keyDown(sel, { key: 'Enter' });
    }, [['s3', 'H4']]],
    ['walked by arrows and left', 1, (sel) => {
      step(sel, 'H1');
      act(() => screen.getAllByRole('button', { name: 'p.1' })[0].focus());
    }, [['s3', 'H1']]],
    ['walked away and back, then Return', 1, (sel) => {
      step(sel, 'H1');
      step(sel, 'P', 'ArrowUp');
      fireEvent.keyDown(sel, { key: 'Enter' });
    }, []],
    ['walked, then Escape, then left', 1, (sel) => {
      step(sel, 'H1');
      fireEvent.keyDown(sel, { key: 'Escape' });
      act(() => sel.blur());
    }, []],
    ['typed ahead, then left', 1, (sel) => {
      step(sel, 'Caption', 'c');
      act(() => sel.blur());
    }, [['s3', 'Caption']]],
    ['chosen from the list the pointer opened', 1, (sel) => {
      fireEvent.mouseDown(sel);
      fireEvent.change(sel, { target: { value: 'Note' } });
    }, [['s3', 'Note']]],
    // WebKit sends "input" then "change"; a render between them puts the
    // select back, so the change carries the old role: the pick still counts.
    ['chosen from the list, its change carrying the role a render put back', 1, (sel) => {
      fireEvent.mouseDown(sel);
      fireEvent.input(sel, { target: { value: 'Note' } });
      fireEvent.change(sel, { target: { value: 'P' } });
    }, [['s3', 'Note']]],
    ['walked with each change carrying the role a render put back, then Return', 1, (sel) => {
      fireEvent.keyDown(sel, { key: 'ArrowDown' });
      fireEvent.input(sel, { target: { value: 'H3' } });
      fireEvent.change(sel, { target: { value: 'P' } });
      fireEvent.keyDown(sel, { key: 'Enter' });
    }, [['s3', 'H3']]],
    ['chosen from the list Space opened', 1, (sel) => {
      fireEvent.keyDown(sel, { key: ' ' });
      fireEvent.change(sel, { target: { value: 'H2' } });
    }, [['s3', 'H2']]],
    ['walked after the pointer opened the list and chose nothing', 1, (sel) => {
      fireEvent.mouseDown(sel);
      step(sel, 'H1');
    }, []],
    ['a bare H (shown as P) walked to H1 and back, then Return', 2, (sel) => {
      step(sel, 'H1');
      step(sel, 'P', 'ArrowUp');
      fireEvent.keyDown(sel, { key: 'Enter' });
    }, []],
  ])('%s', async (_name, k, use, sent) => {
    const { props, chooseSection } = setup();
    chooseSection('s1');
    // block 2 is s3 (P), block 3 is s4 (H)
    const sel = focused(k + 1);
    use(sel);
    await act(async () => undefined);
    expect((props.onChangeNodeTag as ReturnType<typeof vi.fn>).mock.calls).toEqual(sent);
  });

  it('shows the walked role without changing anything until Return', () => {
    const { props, chooseSection } = setup();
    chooseSection('s1');
    const sel = focused(2);
    step(sel, 'H1');
    step(sel, 'H2');
    expect(roleSelect(2).value).toBe('H2');
    expect(props.onChangeNodeTag).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(roleSelect(2));
  });

  it.each([
    ['Return', 'its select, though the focus was lost while busy', () => act(() => roleSelect(2).blur()), () => roleSelect(2)],
    ['leaving for a button', 'the button the user went to', () => undefined, () => screen.getAllByRole('button', { name: 'p.1' })[1]],
  ])('after a retag settled by %s, the new snapshot leaves the focus on %s', async (how, _where, whileBusy, expected) => {
    const reply = deferred<boolean>();
    const { props, chooseSection, rerender } = setup({ onChangeNodeTag: vi.fn(() => reply.promise) });
    chooseSection('s1');
    const sel = focused(2);
    step(sel, 'H1');
    if (how === 'Return') fireEvent.keyDown(sel, { key: 'Enter' });
    else act(() => screen.getAllByRole('button', { name: 'p.1' })[1].focus());
    expect(props.onChangeNodeTag).toHaveBeenCalledWith('s3', 'H1');
    // while the edit runs the select is disabled and shows the role sent
    rerender({ busy: true });
    expect(roleSelect(2).value).toBe('H1');
    expect(roleSelect(2).disabled).toBe(true);
    whileBusy();
    // the new analysis: the same ids, block s3 retagged
    const retagged = nodes.map((b) => (b.nodeId === 's3' ? { ...b, tag: 'H1', mappedTag: 'H1' } : { ...b }));
    rerender({ busy: false, nodes: retagged, snapshotId: 'snap2' });
    await act(async () => reply.resolve(true));
    expect(document.activeElement).toBe(expected());
    expect(roleSelect(2).value).toBe('H1');
    expect(props.onChangeNodeTag).toHaveBeenCalledTimes(1);
  });

  it('goes back to the block\'s role when the retag fails', async () => {
    const reply = deferred<boolean>();
    const { chooseSection, rerender } = setup({ onChangeNodeTag: vi.fn(() => reply.promise) });
    chooseSection('s1');
    const sel = focused(2);
    step(sel, 'H5');
    fireEvent.keyDown(sel, { key: 'Enter' });
    rerender({ busy: true });
    rerender({ busy: false });
    await act(async () => reply.resolve(false));
    expect(roleSelect(2).value).toBe('P');
    expect(document.activeElement).toBe(roleSelect(2));
  });
});

describe('ReadingOrderEditor on thousands of blocks', () => {
  const PANEL_HEIGHT = 600;
  /** An unmeasured card without warnings, and the gap below it. */
  const STEP = 92 + 6;
  const many = Array.from({ length: 5000 }, (_, i) => block(`b${i + 1}`, 'sect', 1 + Math.floor(i / 10)));

  beforeEach(() => {
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(PANEL_HEIGHT);
  });
  afterEach(() => vi.restoreAllMocks());

  /** The editor in a scrolling panel, as in the inspector. */
  function inPanel(over: Partial<ReadingOrderEditorProps> = {}) {
    const props = editorProps({ nodes: many, ...over });
    const ui = (p: ReadingOrderEditorProps) => (
      <div className="panel" style={{ overflowY: 'auto' }}>
        <ReadingOrderEditor {...p} />
      </div>
    );
    const r = renderWithShell(ui(props), {});
    const panel = r.container.querySelector<HTMLElement>('.panel')!;
    const built = () => [...r.container.querySelectorAll<HTMLElement>('.ro-card')].map((c) => c.dataset.node);
    const scrollPanel = async (top: number) => {
      await act(async () => {
        panel.scrollTop = top;
        panel.dispatchEvent(new Event('scroll'));
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      });
    };
    return { props, panel, built, scrollPanel, rerender: (p: Partial<ReadingOrderEditorProps>) => r.rerenderWith(ui({ ...props, ...p })) };
  }

  it('builds only the cards near the view, in a list of full height that says where each card stands', async () => {
    const { built, scrollPanel } = inPanel();
    const list = screen.getByRole('list', { name: 'Reorderable reading order blocks' });
    expect(list.style.height).toBe(`${5000 * STEP - 6}px`);
    // the view shows [0, 600]; 600 px more reach the 13th card
    expect(built()).toEqual(Array.from({ length: 13 }, (_, i) => `b${i + 1}`));
    const card2 = screen.getByRole('listitem', { name: /^Block 2:/ });
    expect([card2.getAttribute('aria-posinset'), card2.getAttribute('aria-setsize'), card2.style.top]).toEqual(['2', '5000', `${STEP}px`]);
    await scrollPanel(3000 * STEP);
    // [294000 - 600, 294000 + 1200]: from the 2994th card to the 3013th
    expect(built()).toEqual(Array.from({ length: 20 }, (_, i) => `b${2994 + i}`));
  });

  it('moves a far card with Alt+arrows, keeping its focus, and drags it onto a neighbour', async () => {
    const { props, scrollPanel } = inPanel();
    await scrollPanel(3000 * STEP);
    const card = (i: number) => screen.getByRole('listitem', { name: new RegExp(`^Block ${i}:`) });
    act(() => card(3001).focus());
    fireEvent.keyDown(card(3001), { key: 'ArrowDown', altKey: true });
    expect(screen.getByRole('status').textContent).toBe('Block 3001 moved to position 3002 of 5000.');
    expect(document.activeElement).toBe(card(3002));
    expect(card(3002).dataset.node).toBe('b3001');
    const dt = { setData: vi.fn(), effectAllowed: '', dropEffect: '' };
    fireEvent.dragStart(card(3005), { dataTransfer: dt });
    fireEvent.drop(card(3003), { dataTransfer: dt });
    fireEvent.click(screen.getByRole('button', { name: 'Apply Reading Order & Re-Validate' }));
    const saved = (props.onSaveOrder as ReturnType<typeof vi.fn>).mock.calls[0][1] as string[];
    expect(saved.slice(3000, 3006)).toEqual(['b3002', 'b3001', 'b3005', 'b3003', 'b3004', 'b3006']);
    expect(saved).toHaveLength(5000);
  });

  it('builds a block selected elsewhere and scrolls it into view', () => {
    const { panel, rerender } = inPanel();
    rerender({ selectedNodeId: 'b4500' });
    const card = screen.getByRole('listitem', { name: /^Block 4500:/ });
    expect(card.getAttribute('aria-current')).toBe('true');
    // no further than needed: its bottom at the view's bottom
    expect(panel.scrollTop).toBe(4499 * STEP + 92 - PANEL_HEIGHT);
  });

  it('places the cards below a built one by its measured height', () => {
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.dataset.node === 'b1' ? 150 : 0;
    });
    inPanel();
    const list = screen.getByRole('list', { name: 'Reorderable reading order blocks' });
    expect(screen.getByRole('listitem', { name: /^Block 2:/ }).style.top).toBe('156px');
    expect(list.style.height).toBe(`${5000 * STEP - 6 + 58}px`);
  });
});
