import { describe, expect, it } from 'vitest';
import {
  canStepNext,
  canStepPrev,
  fitPageZoom,
  fitWidthZoom,
  goToPage,
  issuesOnlyTarget,
  nextIssuePage,
  pageJumpDigits,
  pageRatio,
  parsePageJump,
  splitFromPointer,
  splitStep,
  stepTarget,
  zoomIn,
  zoomOut,
  zoomPercent,
} from './pageNav';

describe('stepping over the displayed pages', () => {
  const issues = [3, 12];
  it.each<[string, number, number[], -1 | 1, number | null]>([
    ['issues only: right from a page without issues goes to the next issue page', 7, issues, 1, 12],
    ['issues only: left from a page without issues goes to the previous issue page', 7, issues, -1, 3],
    ['after the last issue page, right wraps to the first', 13, issues, 1, 3],
    ['before the first issue page, left wraps to the last', 2, issues, -1, 12],
    ['inside the list, the neighbour', 3, issues, 1, 12],
    ['at the end of the list, nowhere', 12, issues, 1, null],
    ['at the start of all pages, nowhere', 1, [1, 2, 3], -1, null],
    ['an empty list, nowhere', 1, [], 1, null],
  ])('%s', (_n, current, displayed, d, expected) => {
    expect(stepTarget(current, displayed, d)).toBe(expected);
  });

  it.each<[number, number[], boolean, boolean]>([
    [7, [3, 12], true, true],
    [3, [3, 12], false, true],
    [12, [3, 12], true, false],
    [1, [3, 12], false, true],
    [13, [3, 12], true, false],
    [1, [], false, false],
  ])('page %i over %j: previous %s, next %s', (current, displayed, prev, next) => {
    expect(canStepPrev(current, displayed)).toBe(prev);
    expect(canStepNext(current, displayed)).toBe(next);
  });
});

describe('going to a page', () => {
  const s = { currentPage: 1, issuesOnly: true, jumpToken: 4 };
  it('clamps, leaves the issues filter for a page without issues, and raises the jump token', () => {
    expect(goToPage(s, 5, 20, [3, 12])).toEqual({ currentPage: 5, issuesOnly: false, jumpToken: 5 });
    expect(goToPage(s, 99, 12, [12])).toEqual({ currentPage: 12, issuesOnly: true, jumpToken: 5 });
    expect(goToPage(s, 0, 12, [])).toEqual({ currentPage: 1, issuesOnly: false, jumpToken: 5 });
    expect(goToPage(s, 3, 0, [])).toBeNull();
  });

  it('turning the issues filter on moves to an issue page at or after the current one', () => {
    expect(issuesOnlyTarget(true, 5, [3, 12])).toBe(12);
    expect(issuesOnlyTarget(true, 13, [3, 12])).toBe(3);
    expect(issuesOnlyTarget(true, 3, [3, 12])).toBe(3);
    expect(issuesOnlyTarget(false, 5, [3, 12])).toBe(5);
    expect(issuesOnlyTarget(true, 5, [])).toBe(5);
  });

  it('next issue page wraps to the first', () => {
    expect(nextIssuePage(3, [3, 12])).toBe(12);
    expect(nextIssuePage(12, [3, 12])).toBe(3);
    expect(nextIssuePage(1, [])).toBeNull();
  });

  it('the page-jump input keeps digits only and parses them', () => {
    expect(pageJumpDigits('9x9')).toBe('99');
    expect(parsePageJump('99')).toBe(99);
    expect(parsePageJump('')).toBeNull();
    expect(parsePageJump('abc')).toBeNull();
  });
});

describe('zoom and fitting', () => {
  it('zooms in steps of 140 between 480 and 1700', () => {
    expect(zoomIn(1640)).toBe(1700);
    expect(zoomIn(1700)).toBe(1700);
    expect(zoomPercent(1700)).toBe(198);
    expect(zoomOut(560)).toBe(480);
    expect(zoomPercent(860)).toBe(100);
  });

  it.each<[string, number, boolean, number]>([
    ['wide body with the rail', 1000, true, 945],
    ['narrow body uses at least 260 px', 200, false, 480],
    ['very wide body stops at 1700', 3000, false, 1700],
  ])('fit width: %s', (_n, width, rail, expected) => {
    expect(fitWidthZoom(width, rail)).toBe(expected);
  });

  it('fit page uses the page ratio, US Letter without a size entry', () => {
    const landscape = pageRatio([{ page: 1, widthPt: 792, heightPt: 612 }], 1);
    expect(landscape).toBeCloseTo(612 / 792);
    expect(pageRatio([{ page: 1, widthPt: 0, heightPt: 612 }], 1)).toBeCloseTo(792 / 612);
    expect(pageRatio([], 4)).toBeCloseTo(792 / 612);
    // 900 × 700 body, single view: D = 848, H = 656; portrait limits by height
    expect(fitPageZoom(900, 700, false, 'single', 792 / 612)).toBe(Math.floor((656 / (792 / 612)) * 1.25 + 0.5));
    // landscape limits by width
    expect(fitPageZoom(900, 700, false, 'single', landscape)).toBe(1060);
    // scroll view keeps 68 px for the page header
    expect(fitPageZoom(900, 700, false, 'scroll', 792 / 612)).toBe(Math.floor((632 / (792 / 612)) * 1.25 + 0.5));
  });

  it('the split stays within 34 and 72 percent', () => {
    expect(splitFromPointer(-50, 0, 1000)).toBe(34);
    expect(splitFromPointer(950, 0, 1000)).toBe(72);
    expect(splitFromPointer(500, 100, 1000)).toBe(40);
    expect(splitFromPointer(500, 0, 0)).toBeNull();
    expect(splitStep(35, -1)).toBe(34);
    expect(splitStep(71, 1)).toBe(72);
  });
});
