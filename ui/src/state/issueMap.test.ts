import { describe, expect, it } from 'vitest';
import { inspection, validation } from '../test/fixtures';
import type { InspectionReport, ValidationReport } from '../types/analysis';
import { buildPageIssueMap, displayedPagesOf, issuePagesOf } from './issueMap';

const box = [0.1, 0.1, 0.2, 0.2];

describe('page issue map', () => {
  it.each<[string, Partial<InspectionReport>, Partial<ValidationReport>, Record<number, number>]>([
    ['page-scoped checks', {}, { pageIssueCounts: { '1': 2, '3': 1 } }, { 1: 2, 3: 1 }],
    [
      'a figure without alternative text adds to the page count',
      { figures: [{ figureId: 'f', page: 1, altText: null, hasAlt: false, hasBBox: true, normBox: box }] },
      { pageIssueCounts: { '1': 2 } },
      { 1: 3 },
    ],
    [
      'keys outside the document, non-numbers and non-positive counts add nothing',
      {},
      { pageIssueCounts: { '0': 4, '4': 1, x: 2, '2': 0, '3': -1, '1': 'many' as unknown as number } },
      {},
    ],
    ['a scanned page without other problems counts 1', { scannedPages: [2] }, {}, { 2: 1 }],
    ['a scanned page with 4 problems stays at 4', { scannedPages: [2] }, { pageIssueCounts: { '2': 4 } }, { 2: 4 }],
    [
      'tables add their missing scopes and 1 when irregular',
      {
        tables: [
          { tableId: 't1', page: 2, rowCount: 2, colCount: 2, isRegular: false, missingHeaderScopeCount: 3, rows: [] },
          { tableId: 't2', page: 3, rowCount: 2, colCount: 2, isRegular: true, missingHeaderScopeCount: 0, rows: [] },
        ],
      },
      {},
      { 2: 4 },
    ],
    [
      'form widgets without tooltip or form tag add 1 each',
      {
        formFields: [
          { fieldId: 'a', fieldType: 'Text', page: 1, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: true },
          { fieldId: 'b', fieldType: 'Text', page: 1, annotIndex: 1, tooltip: 'x', hasTooltip: true, isTaggedInForm: false },
          { fieldId: 'c', fieldType: 'Text', page: 1, annotIndex: 2, tooltip: 'x', hasTooltip: true, isTaggedInForm: true },
        ],
      },
      {},
      { 1: 2 },
    ],
    [
      'reading-order warnings count per block; page 0 counts nowhere',
      {
        readingOrder: [
          { nodeId: 's1', parentId: 'root', page: 3, tag: 'P', mappedTag: 'P', warnings: ['a', 'b'] },
          { nodeId: 's2', parentId: 'root', page: 0, tag: 'P', mappedTag: 'P', warnings: ['c'] },
        ],
        figures: [{ figureId: 'f', page: 0, altText: null, hasAlt: false, hasBBox: false }],
      },
      {},
      { 3: 2 },
    ],
  ])('%s', (_name, i, v, expected) => {
    const map = buildPageIssueMap(inspection(i), validation(v));
    expect(Object.fromEntries(map)).toEqual(expected);
  });

  it('is empty without an analysis', () => {
    expect(buildPageIssueMap(null, null).size).toBe(0);
  });

  it('lists issue pages in order and filters the displayed pages', () => {
    const map = buildPageIssueMap(inspection({ pageCount: 20 }), validation({ pageIssueCounts: { '12': 1, '3': 2 } }));
    const issues = issuePagesOf(map, 20);
    expect(issues).toEqual([3, 12]);
    expect(displayedPagesOf(issues, 20, true)).toEqual([3, 12]);
    expect(displayedPagesOf(issues, 4, false)).toEqual([1, 2, 3, 4]);
  });
});
