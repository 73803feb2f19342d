import { describe, expect, it } from 'vitest';
import type { BatchFileSummary } from '../../types/batch';
import { batchReport, batchRow as row } from '../../test/fixtures';
import {
  type BatchFilter,
  type BatchSort,
  filterChips,
  filterRows,
  folderName,
  progressPercent,
  reportFigures,
  rowCells,
  rowName,
  sortRows,
  tierInfo,
} from './batchTable';

const names = (rows: BatchFileSummary[]) => rows.map((r) => r.relPath);

// One row with an error, two that pass (one of them scanned) and one untagged that fails.
const four = [
  row({ relPath: 'err.pdf', error: 'Engine refused the file', triageTier: 'error', effortScore: 100, compliant: true }),
  row({ relPath: 'ok.pdf', compliant: true, triageTier: 'pass', effortScore: 0, failedChecks: 0 }),
  row({ relPath: 'scan-ok.pdf', compliant: true, isLikelyScanned: true, triageTier: 'pass', effortScore: 0 }),
  row({ relPath: 'untagged.pdf', hasStructTree: false, triageTier: 'needs_ocr', effortScore: 50, failedChecks: 10 }),
];

describe('filters', () => {
  it('count each chip by its own rule', () => {
    expect(filterChips(four).map((c) => c.text)).toEqual([
      'All (4)',
      'Quick Wins (0)',
      'Needs Fix (2)',
      'Machine Pass (2)',
      'Scanned / Untagged (1)',
    ]);
  });

  const mixed = [
    ...four,
    row({ relPath: 'quick.pdf', triageTier: 'quick_win', effortScore: 12 }),
    // Fixed by a batch job: passes now, though the scan's tier said quick win.
    row({ relPath: 'fixed.pdf', triageTier: 'quick_win', afterCompliant: true, afterFailedChecks: 0 }),
    // A batch job left it failing although the scan passed it.
    row({ relPath: 'worse.pdf', compliant: true, afterCompliant: false, afterFailedChecks: 2, triageTier: 'manual_review' }),
  ];

  it.each<[BatchFilter, string[]]>([
    ['all', ['err.pdf', 'ok.pdf', 'scan-ok.pdf', 'untagged.pdf', 'quick.pdf', 'fixed.pdf', 'worse.pdf']],
    ['quick_win', ['quick.pdf']],
    ['failing', ['err.pdf', 'untagged.pdf', 'quick.pdf', 'worse.pdf']],
    ['compliant', ['ok.pdf', 'scan-ok.pdf', 'fixed.pdf']],
    ['scanned', ['scan-ok.pdf', 'untagged.pdf']],
  ])('"%s" shows %j', (filter, shown) => {
    expect(names(filterRows(mixed, filter))).toEqual(shown);
  });
});

describe('sorts', () => {
  const rows = [
    row({ relPath: 'b.pdf', effortScore: 36, failedChecks: 6 }),
    row({ relPath: 'pass.pdf', compliant: true, effortScore: 0, failedChecks: 0 }),
    row({ relPath: 'a.pdf', effortScore: 36, failedChecks: 5 }),
    row({ relPath: 'hardB.pdf', effortScore: 55, failedChecks: 40, afterFailedChecks: 1 }),
    row({ relPath: 'hardC.pdf', effortScore: 55, failedChecks: 3 }),
    row({ relPath: 'C.pdf', effortScore: 12, failedChecks: 3 }),
    // Equal to hardC.pdf under every key of "hardest" and "checks_desc": stays after it.
    row({ relPath: 'hardA.pdf', effortScore: 55, failedChecks: 3 }),
  ];

  it.each<[BatchSort, string[]]>([
    // Passed rows go last (key 999); equal effort in locale name order.
    ['quick_wins', ['C.pdf', 'a.pdf', 'b.pdf', 'hardA.pdf', 'hardB.pdf', 'hardC.pdf', 'pass.pdf']],
    // Effort 55 ties break on the checks left, counting the fixed row's after count.
    ['hardest', ['hardC.pdf', 'hardA.pdf', 'hardB.pdf', 'b.pdf', 'a.pdf', 'C.pdf', 'pass.pdf']],
    ['checks_desc', ['b.pdf', 'a.pdf', 'hardC.pdf', 'hardA.pdf', 'C.pdf', 'hardB.pdf', 'pass.pdf']],
    ['name_asc', ['a.pdf', 'b.pdf', 'C.pdf', 'hardA.pdf', 'hardB.pdf', 'hardC.pdf', 'pass.pdf']],
  ])('"%s" orders %j', (sort, order) => {
    expect(names(sortRows(rows, sort))).toEqual(order);
    expect(names(rows)[0]).toBe('b.pdf'); // the report's own list is left alone
  });

  it('by name: the names as shown, their paths only between names that read the same', () => {
    // Sorted by the names shown; two names that read the same keep the order of their paths.
    const shown = [
      row({ relPath: 'z\\xE9.pdf', displayName: 'caf\u00e9.pdf' }),
      row({ relPath: 'b\\xE9.pdf', displayName: 'd\ufffd.pdf' }),
      row({ relPath: 'a\\xE9.pdf', displayName: 'd\ufffd.pdf' }),
      row({ relPath: 'c.pdf' }),
    ];
    expect(names(sortRows(shown, 'name_asc'))).toEqual(['c.pdf', 'z\\xE9.pdf', 'a\\xE9.pdf', 'b\\xE9.pdf']);
  });
});

describe('names', () => {
  it('a row and a folder are shown by their display names, by their paths only when the back end sends none', () => {
    expect(rowName(row({ relPath: 'sub/caf\\xE9.pdf', displayName: 'sub/caf\u00e9.pdf' }))).toBe('sub/caf\u00e9.pdf');
    expect(rowName(row({ relPath: 'a.pdf' }))).toBe('a.pdf');
    expect(rowName(row({ relPath: 'a.pdf', displayName: '' }))).toBe('a.pdf');
    expect(folderName(batchReport({ folderPath: '/in/\\xE0', folderDisplayName: '/in/\u00e0' }))).toBe('/in/\u00e0');
    expect(folderName(batchReport({ folderPath: '/in' }))).toBe('/in');
  });
});

describe('totals and progress', () => {
  it('reads the figures from the report and counts quick wins and OCR candidates from its rows', () => {
    const report = batchReport({
      files: [...four, row({ triageTier: 'quick_win' }), row({ isLikelyScanned: true, triageTier: 'needs_ocr' })],
      totalFiles: 6,
      compliantFiles: 2,
      totalFailedChecks: 17,
      elapsedMs: 12345,
    });
    expect(reportFigures(report)).toEqual({
      folder: '6 PDF(s) · 12.3s offline',
      pass: '33% automated pass · Human review required',
      remediation: '17 check(s) · 1 quick win(s)',
      autoFixable: 'Tier-1 checks · 2 scanned/untagged PDF(s)',
    });
  });

  it('an empty report passes 0%', () => {
    expect(reportFigures(batchReport({ files: [], totalFiles: 0, compliantFiles: 0, elapsedMs: 40 })).pass).toBe(
      '0% automated pass · Human review required',
    );
  });

  it.each([
    [null, 0],
    [{ current: 0, total: 0 }, 0],
    [{ current: 1, total: 3 }, 33],
    [{ current: 2, total: 3 }, 67],
    [{ current: 5, total: 4 }, 100],
    [{ current: 3, total: -1 }, 0],
  ])('progress %j is %i%', (p, percent) => {
    expect(progressPercent(p && { job: 'scan', fileName: '', cancelled: false, ...p })).toBe(percent);
  });
});

describe('row cells', () => {
  it.each([
    ['pass', 'Machine Pass', 'pass'],
    ['quick_win', 'Quick Win', 'autofix'],
    ['needs_ocr', 'Needs OCR', 'warning'],
    ['manual_review', 'Manual Fix', 'fail'],
    ['error', 'Error', 'warning'],
    ['Pass', 'Manual Fix', 'fail'],
    ['', 'Manual Fix', 'fail'],
    ['toString', 'Manual Fix', 'fail'],
  ])('tier "%s" shows "%s" in %s style', (tier, label, style) => {
    expect(tierInfo(tier)).toMatchObject({ label, style });
  });

  it.each<[string, Partial<BatchFileSummary>, object]>([
    [
      'error',
      { error: 'Bad xref', compliant: true, afterCompliant: true, topIssues: ['x'], effortScore: 100 },
      {
        status: { text: 'ERROR', style: 'warning' },
        review: { text: 'Blocked (Error)', style: 'warning' },
        findings: { text: 'Bad xref', tone: 'error' },
        effortWidth: 100,
      },
    ],
    [
      'passed at the scan',
      { compliant: true, failedChecks: 0, effortScore: 0 },
      {
        status: { text: 'MACHINE PASS', style: 'pass' },
        review: { text: 'Required', style: 'plain' },
        findings: { text: '0 automated errors · Human review required', tone: 'plain' },
        checks: { text: '0', changed: false },
        effortWidth: 0,
        visualDiff: null,
        sourcePill: null,
      },
    ],
    [
      'fixed by the batch fix',
      {
        failedChecks: 7,
        afterFailedChecks: 0,
        afterCompliant: true,
        actionsApplied: ['[A] one', '[B] two', '[C] three', '[D] four'],
        visualDiffZero: true,
        visualDiffChangedPixels: 0,
        fixedOutputPath: '/out/a_PDFUA_Fixed.pdf',
      },
      {
        status: { text: 'MACHINE PASS', style: 'pass' },
        checks: { text: '7 → 0', changed: true },
        findings: { text: 'Fixed: [A] one · [B] two · [C] three · Human review required', tone: 'fixed' },
        visualDiff: { text: '0px Diff', style: 'autofix' },
        openPath: '/out/a_PDFUA_Fixed.pdf',
        opensFixedCopy: true,
      },
    ],
    [
      'failing with issues, after count equal to the scan',
      { failedChecks: 4, afterFailedChecks: 4, topIssues: ['[06-001] Missing language (1x)', 'Two', 'Three'], effortScore: 3 },
      {
        status: { text: 'NEEDS FIX', style: 'fail' },
        review: { text: 'Pending Fix', style: 'muted' },
        checks: { text: '4', changed: false },
        findings: { text: '[06-001] Missing language (1x) · Two', tone: 'plain' },
        effortWidth: 8,
        openPath: '/in/a.pdf',
        opensFixedCopy: false,
      },
    ],
    [
      'scanned and failing',
      { isLikelyScanned: true, hasStructTree: false, language: '' },
      { sourcePill: 'Scanned', language: '—' },
    ],
    ['untagged and failing', { hasStructTree: false, language: 'de-DE' }, { sourcePill: 'Untagged', language: 'de-DE' }],
    ['scanned but passed', { isLikelyScanned: true, compliant: true }, { sourcePill: null }],
    [
      'output refused with a count',
      { visualDiffZero: false, visualDiffChangedPixels: 1234, fixedOutputPath: '' },
      { visualDiff: { text: '1234px', style: 'warning' }, openPath: '/in/a.pdf' },
    ],
    [
      'output refused without a count',
      { visualDiffZero: false, visualDiffChangedPixels: null },
      { visualDiff: { text: 'Changed', style: 'warning' } },
    ],
    [
      'failing now, after an earlier job verified a copy',
      {
        error: 'File not found: /in/a.pdf',
        triageTier: 'manual_review',
        visualDiffZero: true,
        visualDiffChangedPixels: 0,
        fixedOutputPath: '/out/a_PDFUA_Fixed.pdf',
      },
      { status: { text: 'ERROR', style: 'warning' }, tier: { key: 'error', label: 'Error', style: 'warning' }, visualDiff: null },
    ],
    [
      'refused by the visual check',
      { error: 'Batch Auto-Fix aborted: the output differs', triageTier: 'error', visualDiffZero: false, visualDiffChangedPixels: null },
      { tier: { label: 'Error' }, visualDiff: { text: 'Changed', style: 'warning' } },
    ],
    ['a tier of its own', { triageTier: 'quick_win' }, { tier: { key: 'quick_win', label: 'Quick Win', style: 'autofix' } }],
  ])('%s', (_name, over, cells) => {
    expect(rowCells(row(over))).toMatchObject(cells);
  });
});
