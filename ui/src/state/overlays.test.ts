import { describe, expect, it } from 'vitest';
import { inspection } from '../test/fixtures';
import type { InspectionReport } from '../types/analysis';
import type { InspectorTab, OverlayMode } from './appState';
import { buildCanvasOverlays } from './overlays';

const b = (x: number) => [x, 0.1, 0.2, 0.1];

const doc: InspectionReport = inspection({
  readingOrder: [
    { nodeId: 's1', parentId: 'root', page: 1, tag: 'H1', mappedTag: 'H1', warnings: [], normBox: b(0.1) },
    { nodeId: 's2', parentId: 'root', page: 0, tag: 'P', mappedTag: 'P', warnings: [], normBox: b(0.2) },
    { nodeId: 's3', parentId: 'root', page: 1, tag: 'Para', mappedTag: 'P', warnings: [], normBox: b(0.3) },
    { nodeId: 's4', parentId: 'root', page: 2, tag: 'P', mappedTag: 'P', warnings: [] },
  ],
  tables: [{ tableId: 't1', page: 1, rowCount: 3, colCount: 4, isRegular: true, rows: [], normBox: b(0.4) }],
  figures: [
    { figureId: 'f1', page: 1, altText: 'Logo', hasAlt: true, hasBBox: true, normBox: b(0.5) },
    { figureId: 'f2', page: 2, altText: null, hasAlt: false, hasBBox: true, normBox: b(0.6) },
  ],
  formFields: [
    { fieldId: 'w1', fieldType: 'Text', page: 2, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: true, normBox: b(0.7) },
    { fieldId: 'w2', fieldType: 'Check Box', page: 2, annotIndex: 1, tooltip: 'Ok', hasTooltip: true, isTaggedInForm: true, normBox: b(0.8) },
    { fieldId: 't1', fieldType: 'Text', page: 1, annotIndex: 2, tooltip: 'Dup', hasTooltip: true, isTaggedInForm: true, normBox: b(0.9) },
  ],
  untaggedItems: [
    { untaggedId: 'u-p1-1', page: 1, kind: 'text', preview: 'A running header that is longer than 28 chars', normBox: b(0.1) },
    { untaggedId: 'u-p1-2', page: 1, kind: 'image', preview: 'Image 40×40 px', normBox: b(0.2) },
    { untaggedId: 'u-p2-1', page: 2, kind: 'path', preview: '', normBox: b(0.3) },
  ],
  screenReaderItems: [
    { nodeId: 's9', tag: 'P', mappedTag: 'P', roleLabel: 'paragraph', depth: 1, page: 2, normBox: b(0.5) },
    { nodeId: 's10', tag: 'Span', mappedTag: 'Span', roleLabel: 'text', depth: 2, page: 2 },
  ],
});

type Row = [string, OverlayMode, InspectorTab, string | null, Record<number, string[]>];

/** Each box as "kind id label [#badge] -> tab". */
function describeBoxes(mode: OverlayMode, tab: InspectorTab, selected: string | null) {
  const out: Record<number, string[]> = {};
  for (const [page, list] of buildCanvasOverlays(doc, mode, tab, selected)) {
    out[page] = list.map((o) => `${o.kind} ${o.id} ${o.label}${o.badge ? ` #${o.badge}` : ''}${o.tab ? ` -> ${o.tab}` : ''}`);
  }
  return out;
}

describe('canvas overlays', () => {
  it.each<Row>([
    [
      'zones number every block, also those without a box',
      'zones',
      'audit',
      null,
      { 1: ['zone s1 H1 #1 -> reading-order', 'zone s3 P #3 -> reading-order'] },
    ],
    [
      'tables and figures, then form widgets without a second box for a taken id',
      'tables-figures',
      'audit',
      null,
      {
        1: ['table t1 Table #1 (3×4) -> tables', 'figure f1 Figure #1 -> alt-text'],
        2: [
          'figure-missing f2 Figure #2 · Missing Alt -> alt-text',
          'form-missing w1 Field #1 · Needs Fix -> forms',
          'form w2 Field #2 (Check Box) -> forms',
        ],
      },
    ],
    [
      'untagged content with its three label forms',
      'untagged',
      'audit',
      null,
      {
        1: ['untagged u-p1-1 Untagged Text: A running header that is lon #U 1 -> audit', 'untagged u-p1-2 Image 40×40 px #U 2 -> audit'],
        2: ['untagged u-p2-1 Untagged Vector Path #U 3 -> audit'],
      },
    ],
    [
      'the forms tab shows widgets in mode off',
      'off',
      'forms',
      null,
      {
        1: ['form t1 Field #3 (Text) -> forms'],
        2: ['form-missing w1 Field #1 · Needs Fix -> forms', 'form w2 Field #2 (Check Box) -> forms'],
      },
    ],
    ['a selected screen-reader item in mode off', 'off', 'audit', 's9', { 2: ['selected s9 P · paragraph'] }],
    ['a selected item without a box draws nothing', 'off', 'audit', 's10', {}],
    [
      'a selected untagged item in zones mode is drawn as untagged',
      'zones',
      'audit',
      'u-p2-1',
      {
        1: ['zone s1 H1 #1 -> reading-order', 'zone s3 P #3 -> reading-order'],
        2: ['untagged u-p2-1 Untagged · '],
      },
    ],
    [
      'a selection already boxed gets no second box',
      'zones',
      'audit',
      's1',
      { 1: ['zone s1 H1 #1 -> reading-order', 'zone s3 P #3 -> reading-order'] },
    ],
  ])('%s', (_name, mode, tab, selected, expected) => {
    expect(describeBoxes(mode, tab, selected)).toEqual(expected);
  });

  it('ignores boxes that do not have exactly four numbers', () => {
    const bad = inspection({
      readingOrder: [
        { nodeId: 'a', parentId: 'root', page: 1, tag: 'P', mappedTag: 'P', warnings: [], normBox: [0.1, 0.1, 0.2] },
        { nodeId: 'b', parentId: 'root', page: 1, tag: 'P', mappedTag: 'P', warnings: [], normBox: [0.1, 0.1, 0.2, 0.1, 1] },
      ],
    });
    expect(buildCanvasOverlays(bad, 'zones', 'audit', null).size).toBe(0);
  });
});
