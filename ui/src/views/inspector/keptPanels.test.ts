import { describe, expect, it } from 'vitest';
import type { KeptView } from '../../state/keptView';
import { inspection } from '../../test/fixtures';
import type { FigureInfo, FormFieldInfo, ReadingOrderBlock, TableStructure } from '../../types/analysis';
import { figureDraftCodec, initialFigureDrafts } from './alt-text/figureDrafts';
import { fieldDraftCodec, initialFieldDrafts } from './forms/formDrafts';
import { draftsComingBack } from './keptPanels';
import { freshDraft, workingDraftCodec } from './reading-order/readingOrder';
import { tableDraftCodec } from './tables/tableDrafts';

const figures: FigureInfo[] = [
  { figureId: 'f1', page: 1, altText: null, hasAlt: false, hasBBox: true },
  { figureId: 'f2', page: 2, altText: 'Logo', hasAlt: true, hasBBox: true },
];
const tables: TableStructure[] = [
  {
    tableId: 't1',
    rowCount: 1,
    colCount: 2,
    isRegular: true,
    rows: [[{ cellId: 'c1', tag: 'TD', rowIndex: 0 }, { cellId: 'c2', tag: 'TD', rowIndex: 0 }]],
  },
];
const fields: FormFieldInfo[] = [
  { fieldId: 'w1', fieldGroupKey: 'name', fieldType: 'Tx', page: 1, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: false },
  { fieldId: 'w2', fieldGroupKey: 'name', fieldType: 'Tx', page: 2, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: true },
];
const block = (nodeId: string, parentId: string): ReadingOrderBlock => ({ nodeId, parentId, page: 1, tag: 'P', mappedTag: 'P', warnings: [] });
const nodes = [block('a', 'root'), block('b', 'root'), block('c', 's5'), block('d', 's5'), block('e', 's5')];

/** Keeps the drafts, sends them through JSON as the back end hands them back, and restores them. */
const roundTrip = <T,>(codec: { keep(d: T): unknown; restore(f: T, k: unknown): T }, fresh: T, drafts: T) =>
  codec.restore(fresh, JSON.parse(JSON.stringify(codec.keep(drafts))));

describe('the drafts each panel keeps', () => {
  it('alt text: the changed figures come back as typed; unchanged ones are not kept', () => {
    const codec = figureDraftCodec(figures);
    const fresh = initialFigureDrafts(figures);
    expect(codec.keep(fresh)).toBeNull();
    const typed = new Map(fresh).set('f1', { figureId: 'f1', altText: '  Bar chart ', markAsArtifact: false });
    typed.set('f2', { figureId: 'f2', altText: 'Logo', markAsArtifact: true });
    expect(roundTrip(codec, fresh, typed)).toEqual(typed);
    // only spaces typed into a figure without text is no change
    expect(codec.keep(new Map(fresh).set('f1', { figureId: 'f1', altText: '   ', markAsArtifact: false }))).toBeNull();
  });

  it('tables: drafted cells come back in the order they were edited', () => {
    const codec = tableDraftCodec(tables);
    const drafts = new Map([
      ['c2', { cellId: 'c2', tag: 'TH', scope: 'Row', rowSpan: 1, colSpan: 1 }],
      ['c1', { cellId: 'c1', tag: 'TD', scope: '', rowSpan: 1, colSpan: 2 }],
    ]);
    expect(codec.keep(new Map())).toBeNull();
    const back = roundTrip(codec, new Map(), drafts);
    expect([...back.entries()]).toEqual([...drafts.entries()]);
  });

  it('forms: a tooltip typed into one widget of a field, and an unticked Form tag, come back', () => {
    const codec = fieldDraftCodec(fields, true);
    const fresh = initialFieldDrafts(fields, true);
    expect(codec.keep(fresh)).toBeNull();
    const typed = new Map(fresh);
    for (const id of ['w1', 'w2']) typed.set(id, { ...fresh.get(id)!, tooltip: 'Full name ' });
    typed.set('w1', { ...typed.get('w1')!, ensureFormTag: false });
    expect(roundTrip(codec, fresh, typed)).toEqual(typed);
  });

  it('reading order: the new order of the section and the ticked blocks come back', () => {
    const fresh = freshDraft(nodes, 's5');
    const moved = { ...fresh, order: ['e', 'c', 'd'], dirty: true, ticked: ['d'] };
    expect(workingDraftCodec.keep(fresh)).toBeNull();
    expect(roundTrip(workingDraftCodec, fresh, moved)).toEqual(moved);
    // ticks alone keep no order
    expect(workingDraftCodec.keep({ ...fresh, ticked: ['c'] })).toEqual({ section: 's5', order: null, ticked: ['c'] });
  });

  // What comes back from outside is read with care: a panel takes nothing
  // it cannot read, nor names that its document does not have.
  it.each([
    ['a figure that is not in the document', 'alt-text', [{ figureId: 'f9', altText: 'x', markAsArtifact: false }], false],
    ['a figure whose text is no text', 'alt-text', [{ figureId: 'f1', altText: 5, markAsArtifact: false }], false],
    ['figures that are no list', 'alt-text', { f1: 'x' }, false],
    ['a cell that is not in the document', 'tables', [{ cellId: 'c9', tag: 'TH', scope: 'Row', rowSpan: 1, colSpan: 1 }], false],
    ['an unknown cell role', 'tables', [{ cellId: 'c1', tag: 'TR', scope: '', rowSpan: 1, colSpan: 1 }], false],
    ['a span below 1', 'tables', [{ cellId: 'c1', tag: 'TD', scope: '', rowSpan: 0, colSpan: 1 }], false],
    ['an unknown scope', 'tables', [{ cellId: 'c1', tag: 'TH', scope: 'Col', rowSpan: 1, colSpan: 1 }], false],
    ['a widget that is not in the document', 'forms', [{ fieldId: 'w9', tooltip: 'x', ensureFormTag: true }], false],
    ['a tooltip that is no text', 'forms', [{ fieldId: 'w1', tooltip: null, ensureFormTag: true }], false],
    ['an order that loses a block', 'reading-order', { section: 's5', order: ['e', 'c'], ticked: [] }, false],
    ['an order with a block twice', 'reading-order', { section: 's5', order: ['e', 'c', 'c'], ticked: [] }, false],
    ['an order of another section', 'reading-order', { section: 'root', order: ['b', 'a'], ticked: [] }, false],
    // the ticks of its own blocks still come back
    ['ticks of blocks elsewhere', 'reading-order', { section: 's5', order: null, ticked: ['a', 'd'] }, true],
  ])('%s is left out', (_what, key, data, comesBack) => {
    const kept: KeptView = {
      documentPath: '/docs/a.pdf',
      snapshotId: 'x',
      place: { tab: 'audit', page: 1, selectedId: null, overlayMode: 'zones', section: 's5' },
      metadata: null,
      drafts: { [key]: data },
      changeAsked: false,
    };
    const doc = inspection({ figures, tables, formFields: fields, readingOrder: nodes, hasStructTree: true });
    expect(draftsComingBack(doc, kept)).toEqual(comesBack ? [key] : []);
  });

  it('names every panel whose drafts come back, in tab order', () => {
    const doc = inspection({ figures, tables, formFields: fields, readingOrder: nodes, hasStructTree: true });
    const kept: KeptView = {
      documentPath: '/docs/a.pdf',
      snapshotId: 'x',
      place: { tab: 'forms', page: 1, selectedId: null, overlayMode: 'zones', section: 's5' },
      metadata: null,
      drafts: {
        forms: [{ fieldId: 'w2', tooltip: 'Name', ensureFormTag: true }],
        'alt-text': [{ figureId: 'f1', altText: 'Chart', markAsArtifact: false }],
        'reading-order': { section: 's5', order: ['d', 'c', 'e'], ticked: [] },
      },
      changeAsked: false,
    };
    expect(draftsComingBack(doc, kept)).toEqual(['reading-order', 'alt-text', 'forms']);
  });
});
