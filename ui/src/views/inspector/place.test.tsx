// The user's place in the inspector after a new snapshot (an edit, an undo, a
// redo): the tab, each editing panel's section, filter, focused cell and
// scroll stay; only the drafts go.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppRoot } from '../../AppRoot';
import { FakeBridge } from '../../shell/fakeBridge';
import type { InspectorTab } from '../../state/appState';
import { analysis, memoryStorage, session } from '../../test/fixtures';
import { HeldInspectorPane } from '../../test/heldInspectorPane';
import type { InspectionReport, ReadingOrderBlock } from '../../types/analysis';

const block = (nodeId: string, parentId: string, mappedTag = 'P', parentTag = 'Sect'): ReadingOrderBlock => ({
  nodeId,
  parentId,
  parentTag,
  page: 1,
  tag: mappedTag,
  mappedTag,
  textPreview: `text of ${nodeId}`,
  warnings: [],
});

/** root > d (Document) > a, b (Sect); a holds a1, a2; b holds b1 … b{n}. */
const blocks = (n: number): ReadingOrderBlock[] => [
  block('d', 'root', 'Document', 'StructTreeRoot'),
  block('a', 'd', 'Sect', 'Document'),
  block('b', 'd', 'Sect', 'Document'),
  block('a1', 'a'),
  block('a2', 'a'),
  ...Array.from({ length: n }, (_, i) => block(`b${i + 1}`, 'b')),
];

function report(n = 3): Partial<InspectionReport> {
  return {
    readingOrder: blocks(n),
    tables: [
      {
        tableId: 't1',
        page: 1,
        normBox: null,
        rowCount: 1,
        colCount: 2,
        isRegular: true,
        missingHeaderScopeCount: 0,
        rows: [
          [
            { cellId: 'c1', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, text: 'Week', rowIndex: 0, colIndex: 0 },
            { cellId: 'c2', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, text: 'Topic', rowIndex: 0, colIndex: 1 },
          ],
        ],
      },
    ],
    figures: [
      { figureId: 'f1', page: 1, normBox: null, altText: 'Logo', hasAlt: true, hasBBox: false },
      { figureId: 'f2', page: 1, normBox: null, altText: null, hasAlt: false, hasBBox: false },
    ],
    formFields: [
      { fieldId: 'w1', fieldType: 'Text', fieldName: 'name', page: 1, annotIndex: 0, tooltip: 'Name', hasTooltip: true, isTaggedInForm: true, normBox: null },
      { fieldId: 'w2', fieldType: 'Text', fieldName: 'city', page: 1, annotIndex: 1, tooltip: null, hasTooltip: false, isTaggedInForm: true, normBox: null },
    ],
  };
}

const Harness = HeldInspectorPane;

const tabButton = (id: InspectorTab) => document.getElementById(`insp-tab-${id}`)!;
const scrolledBox = () => document.getElementById('insp-tabpanel')!;
const scrollBox = (top: number) => {
  scrolledBox().scrollTop = top;
  fireEvent.scroll(scrolledBox());
};
const sectionSelect = () => screen.getByRole('combobox', { name: 'Structure container section' }) as HTMLSelectElement;
const pressed = (name: RegExp) => screen.getByRole('button', { name }).getAttribute('aria-pressed');

interface PanelPlace {
  /** Puts the user somewhere in the panel (and leaves a draft where the panel has one to leave). */
  place(): void;
  /** The place is still there. */
  check(): void;
}

const places: Record<'reading-order' | 'tables' | 'alt-text' | 'forms', PanelPlace> = {
  'reading-order': {
    place: () => {
      fireEvent.change(sectionSelect(), { target: { value: 'b' } });
      fireEvent.keyDown(screen.getByRole('listitem', { name: /^Block 1:/ }), { key: 'ArrowDown', altKey: true });
    },
    check: () => {
      expect(sectionSelect().value).toBe('b');
      // the new snapshot's order, not the dropped draft's
      expect(screen.getAllByRole('listitem').map((c) => c.dataset.node)).toEqual(['b1', 'b2', 'b3']);
    },
  },
  tables: {
    place: () => fireEvent.click(screen.getByText('Topic').closest('button')!),
    check: () => {
      expect(screen.getByRole('region', { name: 'Span editor for Table 1' }).textContent).toContain('R1C2');
      expect(screen.getByRole('button', { name: /^Save Table Changes/ }).textContent).toContain('(0)');
    },
  },
  'alt-text': {
    place: () => {
      fireEvent.click(screen.getByRole('button', { name: 'Missing Alt (1)' }));
      fireEvent.change(screen.getByRole('textbox', { name: 'Alternative text for Figure 2' }), { target: { value: 'Map' } });
    },
    check: () => {
      expect(pressed(/^Missing Alt/)).toBe('true');
      expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual(['Figure 2 on page 1']);
      expect(screen.getByRole('button', { name: /^Save Figure Changes/ }).textContent).toContain('(0)');
    },
  },
  forms: {
    place: () => {
      fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (1)' }));
      fireEvent.change(screen.getByRole('textbox', { name: 'Accessible /TU tooltip for Field 2' }), { target: { value: 'City' } });
    },
    check: () => {
      expect(pressed(/^Needs Fix/)).toBe('true');
      expect(screen.getByRole('button', { name: /^Save Form Changes/ }).textContent).toContain('(0)');
    },
  },
};

describe('each editing panel keeps its place across new snapshots, without the drafts they dropped', () => {
  it.each(
    Object.keys(places).flatMap((panel) => [
      [panel as keyof typeof places, 'on show'],
      [panel as keyof typeof places, 'hidden behind another tab'],
    ]),
  )('%s, %s', (panel, where) => {
    const { rerender } = render(<Harness snapshotId="snap1" data={report()} />);
    fireEvent.click(tabButton(panel));
    places[panel].place();
    scrollBox(500);
    const other: InspectorTab = panel === 'forms' ? 'tables' : 'forms';
    if (where !== 'on show') {
      fireEvent.click(tabButton(other));
      expect(scrolledBox().scrollTop).toBe(0);
      scrollBox(120);
    }
    rerender(<Harness snapshotId="snap2" data={report()} />);
    if (where !== 'on show') {
      expect(scrolledBox().scrollTop).toBe(120);
      fireEvent.click(tabButton(panel));
    }
    const unchanged = () => {
      expect(tabButton(panel).getAttribute('aria-selected')).toBe('true');
      places[panel].check();
      expect(scrolledBox().scrollTop).toBe(500);
      expect(within(tabButton(panel)).queryByRole('img', { name: 'Unsaved draft edits' })).toBeNull();
    };
    unchanged();
    // undone: the first snapshot again, its drafts not back
    rerender(<Harness snapshotId="snap1" data={report()} />);
    unchanged();
  });
});

describe('the reading order editor after a new snapshot', () => {
  it('falls back to the section that held a section that is gone, and returns when it is back', () => {
    const { rerender } = render(<Harness snapshotId="snap1" data={report()} />);
    fireEvent.click(tabButton('reading-order'));
    fireEvent.change(sectionSelect(), { target: { value: 'b' } });
    // Sect b marked as an artifact: it and its blocks are gone
    const gone = { ...report(), readingOrder: blocks(3).filter((b) => b.nodeId !== 'b' && b.parentId !== 'b') };
    rerender(<Harness snapshotId="snap2" data={gone} />);
    expect(sectionSelect().value).toBe('d');
    expect(screen.getAllByRole('listitem').map((c) => c.dataset.node)).toEqual(['a']);
    // undone: the section chosen is there again
    rerender(<Harness snapshotId="snap3" data={report()} />);
    expect(sectionSelect().value).toBe('b');
  });

  describe('on a long section', () => {
    const STEP = 92 + 6;
    // the panel scrolls as inspector.css makes it, in a view 600 px high
    const style = document.createElement('style');
    style.textContent = '.insp-panel { overflow-y: auto; }';
    beforeEach(() => {
      document.head.append(style);
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
    });
    afterEach(() => {
      style.remove();
      vi.restoreAllMocks();
    });

    const scrollAndSettle = async (top: number) => {
      await act(async () => {
        scrollBox(top);
        await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
      });
    };
    const built = () => [...document.querySelectorAll<HTMLElement>('.ro-card')].map((c) => c.dataset.node);

    it('keeps the blocks in view, and while hidden leaves the scroll of the tab on show alone', async () => {
      const { rerender } = render(<Harness snapshotId="snap1" data={report(3000)} />);
      fireEvent.click(tabButton('reading-order'));
      fireEvent.change(sectionSelect(), { target: { value: 'b' } });
      const listTop = () => scrolledBox().scrollTop;
      await scrollAndSettle(2000 * STEP);
      const before = built();
      expect(before).toContain('b2001');
      // an edit that keeps every block: the same cards, the same scroll
      rerender(<Harness snapshotId="snap2" data={report(3000)} />);
      expect(sectionSelect().value).toBe('b');
      expect(built()).toEqual(before);
      expect(listTop()).toBe(2000 * STEP);

      // on another tab, a new snapshot with a block less above the view
      fireEvent.click(tabButton('tables'));
      scrollBox(77);
      const fewer = { ...report(3000), readingOrder: blocks(3000).filter((b) => b.nodeId !== 'b5') };
      rerender(<Harness snapshotId="snap3" data={fewer} />);
      expect(scrolledBox().scrollTop).toBe(77);
      // back on the editor, the same block at the top of the view
      fireEvent.click(tabButton('reading-order'));
      expect(listTop()).toBe(1999 * STEP);
      await waitFor(() => expect(built()).toContain('b2001'));
    });
  });
});

describe('a retag by keyboard in the studio', () => {
  it('changes the role once, on Return, and leaves the tab, section and focus where they were through undo and redo', async () => {
    const first = session({ displayName: 'long.pdf' }, analysis(report()));
    const retagged = analysis({ ...report(), readingOrder: blocks(3).map((b) => (b.nodeId === 'b2' ? { ...b, tag: 'H2', mappedTag: 'H2' } : b)) });
    const bridge = new FakeBridge({
      create_sample_document: first,
      render_page: () => new Promise(() => {}),
      render_thumbnails: () => [],
      change_node_tag: () => session({ displayName: 'long.pdf', canUndo: true, revision: 1 }, retagged),
      undo_edit: () => session({ displayName: 'long.pdf', canRedo: true, revision: 0 }, analysis(report())),
      redo_edit: () => session({ displayName: 'long.pdf', canUndo: true, revision: 1 }, retagged),
    });
    render(<AppRoot bridge={bridge} storage={memoryStorage()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    await screen.findByRole('tablist', { name: 'Inspector views' });
    fireEvent.click(tabButton('reading-order'));
    fireEvent.change(sectionSelect(), { target: { value: 'b' } });
    const role = () => screen.getByRole('combobox', { name: 'Semantic role for block 2' }) as HTMLSelectElement;
    act(() => role().focus());
    for (const value of ['H1', 'H2']) {
      fireEvent.keyDown(role(), { key: 'ArrowDown' });
      fireEvent.change(role(), { target: { value } });
    }
    expect(bridge.callsOf('change_node_tag')).toEqual([]);
    fireEvent.keyDown(role(), { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('button', { name: 'Undo' })).toHaveProperty('disabled', false));
    expect(bridge.callsOf('change_node_tag')).toEqual([{ nodeId: 'b2', newTag: 'H2', flavour: 'ua1' }]);
    await waitFor(() => expect(document.activeElement).toBe(role()));
    expect(role().value).toBe('H2');

    const place = () => [tabButton('reading-order').getAttribute('aria-selected'), sectionSelect().value, role().value];
    expect(place()).toEqual(['true', 'b', 'H2']);
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await waitFor(() => expect(place()).toEqual(['true', 'b', 'P']));
    fireEvent.click(screen.getByRole('button', { name: 'Redo' }));
    await waitFor(() => expect(place()).toEqual(['true', 'b', 'H2']));
  });
});
