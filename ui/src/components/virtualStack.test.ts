import { describe, expect, it } from 'vitest';
import {
  anchorOf,
  anchoredY,
  builtIndices,
  indexAt,
  itemBottom,
  itemTop,
  itemsBetween,
  scrollTopFor,
  stackHeight,
  stackLayout,
} from './virtualStack';

// Ten items of 100 px, 10 px apart: item i spans [110 i, 110 i + 100].
const even = stackLayout(Array(10).fill(100), 10);

describe('stack layout', () => {
  it('places each item below the one before, a gap apart, and knows the full height', () => {
    const l = stackLayout([50, 200, 30], 8);
    expect([0, 1, 2].map((i) => [itemTop(l, i), itemBottom(l, i)])).toEqual([
      [0, 50],
      [58, 258],
      [266, 296],
    ]);
    expect(stackHeight(l)).toBe(296);
    expect(stackHeight(stackLayout([], 8))).toBe(0);
    expect(indexAt(stackLayout([], 8), 10)).toBe(-1);
  });

  it.each([
    // y, item
    [0, 0],
    [99, 0],
    [105, 0], // in the gap below item 0
    [110, 1],
    [555, 5],
    [-50, 0],
    [99_999, 9],
  ])('height %i lies in item %i', (y, i) => {
    expect(indexAt(even, y)).toBe(i);
  });

  it.each([
    // from, to, items
    [0, 250, [0, 2]],
    [105, 215, [1, 1]], // begins and ends in gaps
    [-300, -1, null], // above the stack
    [1200, 1500, null], // below it
    [990, 1500, [9, 9]],
  ])('the items overlapping %i–%i are %j', (from, to, span) => {
    expect(itemsBetween(even, from, to)).toEqual(span);
  });
});

describe('built items', () => {
  // 5,000 pages of 916 px, 18 apart (a letter page at 100 %)
  const pages = stackLayout(Array(5000).fill(916), 18);
  it.each([
    // view top, view height, overscan, pinned, built
    [0, 800, 0, [], [0]],
    [0, 800, 650, [], [0, 1]],
    [2_000_000, 800, 650, [], [2140, 2141, 2142]],
    [2_000_000, 800, 650, [0, 2141, 4999], [0, 2140, 2141, 2142, 4999]],
    [stackHeight(pages) - 800, 800, 650, [], [4998, 4999]],
    [0, 800, 650, [-1, 5000], [0, 1]], // pins outside the stack are ignored
  ])('at %i (height %i, overscan %i, pinned %j): %j', (top, height, overscan, pinned, built) => {
    expect(builtIndices(pages, top, height, overscan, pinned)).toEqual(built);
  });

  it.each([
    // item, scroll top, block, new scroll top (stack 20 px below the content top, view 250 high)
    [5, 0, 'start', 570],
    [5, 0, 'nearest', 420], // below: scrolled until its bottom shows
    [5, 560, 'nearest', 560], // already in view: no scroll
    [1, 560, 'nearest', 130], // above: scrolled until its top shows
  ] as const)('item %i from %i (%s) scrolls to %i', (i, scrollTop, block, top) => {
    expect(scrollTopFor(even, i, 20, scrollTop, 250, block)).toBe(top);
  });

  it('shows the top of an item taller than the view when it lies below', () => {
    const l = stackLayout([100, 1000], 0);
    expect(scrollTopFor(l, 1, 0, 0, 300, 'nearest')).toBe(100);
  });
});

describe('holding the view through a layout change', () => {
  const keys = Array.from({ length: 10 }, (_, i) => i + 1);
  const indexOf = (k: number) => keys.indexOf(k);

  it('keeps the anchor line in the same place of its item when items above change height', () => {
    const a = anchorOf(even, keys, 575)!; // 25 px into item 5 (key 6)
    expect(a).toEqual({ key: 6, offset: 25, height: 100 });
    const taller = stackLayout([300, ...Array(9).fill(100)], 10);
    expect(anchoredY(taller, keys, a, indexOf)).toBe(775);
  });

  it('scales the offset into the item with its height (a zoom)', () => {
    const a = anchorOf(even, keys, 550 + 40)!;
    const zoomed = stackLayout(Array(10).fill(200), 20);
    expect(anchoredY(zoomed, keys, a, indexOf)).toBe(5 * 220 + 80);
  });

  it('gives up when the item is no longer listed', () => {
    const a = anchorOf(even, keys, 575)!;
    const fewer = [1, 2, 3];
    expect(anchoredY(stackLayout([100, 100, 100], 10), fewer, a, (k) => fewer.indexOf(k))).toBeNull();
  });
});
