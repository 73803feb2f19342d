// The panels that list one card per element of a large document build their
// cards a chunk at a time; what was typed into a card and the save survive it.
import { act, fireEvent } from '@testing-library/react';
import type { ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installIntersectionObserver } from '../../test/intersection';
import { renderWithShell } from '../../test/shell';
import { AltTextDrawer, FIGURE_CHUNK } from './alt-text/AltTextDrawer';
import { FIELD_CHUNK, FormsPanel } from './forms/FormsPanel';
import { TABLE_CHUNK, TableInspector } from './tables/TableInspector';

const common = { snapshotId: 'snap1', busy: false, onSelectNode: vi.fn(), onJumpPage: vi.fn(), onDirtyChange: vi.fn() };

interface Case {
  chunk: number;
  card: string;
  render(count: number, selectedNodeId: string | null, onSave: (...a: unknown[]) => Promise<boolean>): ReactElement;
  /** Makes a draft in the first card; the save button's name and what it sends. */
  draftFirst(container: HTMLElement): void;
  save: RegExp;
  saved: unknown;
}

const cases: Record<string, Case> = {
  figures: {
    chunk: FIGURE_CHUNK,
    card: '.fig-card',
    render: (n, selectedNodeId, onSave) => (
      <AltTextDrawer
        {...common}
        revision={1}
        isActive
        selectedNodeId={selectedNodeId}
        onSaveFigures={onSave}
        figures={Array.from({ length: n }, (_, i) => ({
          figureId: `e${i}`,
          page: i + 1,
          normBox: null,
          altText: null,
          hasAlt: false,
          hasBBox: false,
        }))}
      />
    ),
    draftFirst: (c) =>
      fireEvent.change(c.querySelector('textarea[aria-label="Alternative text for Figure 1"]')!, { target: { value: 'Map' } }),
    save: /^Save Figure Changes/,
    saved: [{ figureId: 'e0', altText: 'Map', markAsArtifact: false }],
  },
  fields: {
    chunk: FIELD_CHUNK,
    card: '.form-card',
    render: (n, selectedNodeId, onSave) => (
      <FormsPanel
        {...common}
        hasStructTree
        selectedNodeId={selectedNodeId}
        onSaveFormFields={onSave}
        formFields={Array.from({ length: n }, (_, i) => ({
          fieldId: `e${i}`,
          fieldName: `name${i}`,
          fieldType: 'Text',
          page: i + 1,
          annotIndex: 0,
          tooltip: null,
          hasTooltip: false,
          isTaggedInForm: true,
          normBox: null,
        }))}
      />
    ),
    draftFirst: (c) => fireEvent.change(c.querySelector('.form-card input[type="text"], .form-card input:not([type])')!, { target: { value: 'Name' } }),
    save: /^Save /,
    saved: [expect.objectContaining({ fieldId: 'e0', tooltip: 'Name', updateTooltip: true })],
  },
  tables: {
    chunk: TABLE_CHUNK,
    card: '.table-card',
    render: (n, selectedNodeId, onSave) => (
      <TableInspector
        {...common}
        selectedNodeId={selectedNodeId}
        onSaveTables={onSave}
        onUnwrapLayoutTable={vi.fn(async () => true)}
        tables={Array.from({ length: n }, (_, i) => ({
          tableId: `e${i}`,
          page: i + 1,
          normBox: null,
          rowCount: 1,
          colCount: 1,
          isRegular: true,
          missingHeaderScopeCount: 0,
          rows: [[{ cellId: `c${i}`, tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, text: 'x', rowIndex: 0, colIndex: 0 }]],
        }))}
      />
    ),
    draftFirst: (c) => fireEvent.click(c.querySelector('.table-card button.btn.small.primary')!),
    save: /^Save Table Changes/,
    saved: [expect.objectContaining({ cellId: 'c0', tag: 'TH' })],
  },
};

describe.each(Object.entries(cases))('the %s panel of a large document', (_name, c) => {
  let scrolled: Element[];
  const scrollIntoView = HTMLElement.prototype.scrollIntoView;
  beforeEach(() => {
    scrolled = [];
    // (jsdom has no scrollIntoView)
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      scrolled.push(this);
    };
  });
  afterEach(() => {
    HTMLElement.prototype.scrollIntoView = scrollIntoView;
  });

  it('builds a chunk, the next as its end comes near, the selected card at once, and keeps drafts', () => {
    const io = installIntersectionObserver();
    const total = 3 * c.chunk + 5;
    const onSave = vi.fn(async () => true);
    const { container, rerenderWith } = renderWithShell(c.render(total, null, onSave));
    const cards = () => container.querySelectorAll(c.card);
    const more = () => container.querySelector<HTMLButtonElement>('button.show-more');
    expect(cards()).toHaveLength(c.chunk);
    c.draftFirst(container);

    act(() => io.live().enter([more()!]));
    expect(cards()).toHaveLength(2 * c.chunk);

    // a card selected on the page, beyond what is built, is built and scrolled to
    const far = `e${3 * c.chunk + 2}`;
    rerenderWith(c.render(total, far, onSave));
    expect(cards()).toHaveLength(total);
    expect(more()).toBeNull();
    expect(scrolled).toEqual([cards()[3 * c.chunk + 2]]);

    // the draft made in the first card is still there and saved
    const save = [...container.querySelectorAll('button')].find((b) => c.save.test(b.textContent ?? ''))!;
    fireEvent.click(save);
    expect(onSave).toHaveBeenCalledWith(c.saved);
  });
});
