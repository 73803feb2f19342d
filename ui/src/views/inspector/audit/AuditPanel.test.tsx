import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { inspection, validation } from '../../../test/fixtures';
import { auditIssue, auditPanelProps } from '../../../test/panelProps';
import type { InspectionReport } from '../../../types/analysis';
import type { AuditPanelProps } from '../types';
import { AuditPanel } from './AuditPanel';
import { auditFacts, jumpButtons, ocrAlert } from './auditRules';

const issue = auditIssue;

const table = { tableId: 's26', page: 1, rowCount: 2, colCount: 2, isRegular: true, missingHeaderScopeCount: 1, rows: [] };
const untagged = { untaggedId: 'u-p1-1', page: 1, kind: 'text', preview: 'Page 1' };
const rich: Partial<InspectionReport> = {
  tables: [table],
  figures: [],
  formFields: [{ fieldId: 'f-p1-a0', fieldType: 'Text', page: 1, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: false }],
  readingOrder: [{ nodeId: 's2', parentId: 'root', tag: 'P', mappedTag: 'P', warnings: [] }],
  untaggedItems: [untagged],
};

describe('jump buttons', () => {
  it.each([
    [{ matterhornCode: '15-003', clause: '7.5' }, rich, ['tables']],
    [{ matterhornCode: '', clause: '7.5' }, rich, ['tables']],
    [{ matterhornCode: '15-004', clause: '7.5' }, { tables: [] }, []],
    [{ matterhornCode: '13-004', clause: '7.3' }, { figures: [] }, ['alt-text']],
    [{ matterhornCode: '28-005', clause: '7.18.1' }, rich, ['forms']],
    [{ matterhornCode: '', clause: '7.18.4.2' }, rich, ['forms']],
    [{ matterhornCode: '28-010', clause: '7.18.4' }, { formFields: undefined }, []],
    [{ matterhornCode: '06-002', clause: '5' }, rich, ['metadata']],
    [{ matterhornCode: '14-006', clause: '7.4.4' }, rich, ['reading-order']],
    [{ matterhornCode: '09-004', clause: '7.2' }, { readingOrder: [] }, []],
    [{ matterhornCode: '01-005', clause: '7.1', testNumber: 3 }, rich, ['reading-order', 'untagged']],
    [{ matterhornCode: '', clause: '7.1', testNumber: 3 }, rich, ['untagged']],
    [{ matterhornCode: '01-005', clause: '7.1' }, { ...rich, hasStructTree: false }, ['reading-order']],
    [{ matterhornCode: '01-005', clause: '7.1' }, { ...rich, untaggedItems: [], untaggedTotalCount: 0 }, ['reading-order']],
  ])('%j on %j shows %j', (fields, inspected, buttons) => {
    const ins = inspection(inspected as Partial<InspectionReport>);
    expect(jumpButtons(issue(fields), ins, auditFacts(ins, 1))).toEqual(buttons);
  });
});

describe('OCR alert', () => {
  it.each([
    // has tree, scanned pages, page count, rebuild, heading, button
    [true, [1, 2, 3], 3, false, 'Scanned Image-Only PDF Detected (Pages: 1, 2, 3)', 'Run Offline OCR & Auto-Tag'],
    [true, [2], 3, false, 'Mixed Tagged + Scanned PDF (Scanned Pages: 2)', 'OCR Scanned Pages (1)'],
    [true, [2], 3, true, 'Mixed Tagged + Scanned PDF (Scanned Pages: 2)', 'Run Offline OCR & Auto-Tag'],
    [false, [], 3, false, 'Untagged Digital PDF Detected (Word / PPT / LaTeX Vector Text)', 'Run Native Vector Auto-Tag'],
    [false, [1, 3], 3, false, 'Hybrid Untagged PDF (Digital Pages + Scanned Pages: 1, 3)', 'Vector Auto-Tag + OCR (2p)'],
    [true, undefined, 2, false, 'Scanned Image-Only PDF Detected (Pages: )', 'Run Offline OCR & Auto-Tag'],
  ])('tree %s, scanned %j of %i, rebuild %s: %s', (tree, scanned, pages, rebuild, heading, button) => {
    const ins = inspection({ hasStructTree: tree, scannedPages: scanned, pageCount: pages, isLikelyScanned: true });
    const facts = auditFacts(ins, 1);
    expect(facts.needsOcr).toBe(true);
    expect(ocrAlert(facts, ins.scannedPages, rebuild)).toMatchObject({ heading, button });
  });
});

const props = (over: Partial<AuditPanelProps> = {}) =>
  auditPanelProps({ validation: validation({ issues: [issue()] }), inspection: inspection(rich), ...over });

describe('AuditPanel', () => {
  it('shows one card per failing rule with its labels, advice and jump buttons', () => {
    const p = props();
    render(<AuditPanel {...p} />);
    const card = screen.getByRole('article', { name: 'Table header cells without scope' });
    expect(card.textContent).toContain('3×');
    expect(card.textContent).toContain('Matterhorn 15-003');
    expect(card.textContent).toContain('Clause 7.5-1');
    expect(card.textContent).toContain('Visual Editor Fix');
    expect(card.textContent).toContain('How to fix: Give every TH a Scope.');
    fireEvent.click(within(card).getByRole('button', { name: 'Open Tables Tab' }));
    expect(p.onJumpTab).toHaveBeenCalledWith('tables');
    fireEvent.click(within(card).getByRole('button', { name: 'p.1' }));
    expect(p.onJumpPage).toHaveBeenCalledWith(1);
  });

  it('lists 10 page chips and expands the rest for good', () => {
    const pages = Array.from({ length: 12 }, (_, i) => i + 1);
    render(<AuditPanel {...props({ validation: validation({ issues: [issue({ affectedPages: pages })] }) })} />);
    expect(screen.getAllByTitle(/^Jump to page/)).toHaveLength(10);
    fireEvent.click(screen.getByRole('button', { name: '+2 more' }));
    expect(screen.getAllByTitle(/^Jump to page/)).toHaveLength(12);
    expect(screen.queryByRole('button', { name: /more$/ })).toBeNull();
  });

  it('filters the cards by fix category', () => {
    const issues = [
      issue({ id: 'a', title: 'Auto one', fixCategory: 'tier1_auto' }),
      issue({ id: 'b', title: 'Visual one', fixCategory: 'tier2_visual' }),
      issue({ id: 'c', title: 'Font one', fixCategory: 'source_required' }),
    ];
    render(<AuditPanel {...props({ validation: validation({ issues }) })} />);
    const chips = screen.getByRole('group', { name: 'Filter audit issues' });
    expect(within(chips).getAllByRole('button').map((b) => b.textContent)).toEqual([
      'All (3)',
      '1-Click Auto-Fix (1)',
      'Visual Fix (1)',
      'Source Font (1)',
    ]);
    fireEvent.click(within(chips).getByRole('button', { name: 'Visual Fix (1)' }));
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-labelledby'))).toEqual(['issue-b']);
  });

  it('offers Auto-Fix in the summary only when the document needs no OCR', () => {
    const v = validation({ autoFixableCheckCount: 4, failedRules: 2, failedChecks: 5 });
    const { unmount } = render(<AuditPanel {...props({ validation: v })} />);
    expect(screen.getByRole('status').textContent).toBe('2 failing rule(s) · 5 check(s) against PDF/UA-1 (12 ms). 4 check(s) can be safely resolved with Auto-Fix.');
    unmount();
    render(<AuditPanel {...props({ validation: v, inspection: inspection({ ...rich, scannedPages: [1] }) })} />);
    expect(screen.getByRole('status').textContent).toBe('2 failing rule(s) · 5 check(s) against PDF/UA-1 (12 ms).');
  });

  it('marks untagged content per page only in a document of more than one page', () => {
    const p = props({ inspection: inspection({ ...rich, untaggedItems: [untagged, { ...untagged, untaggedId: 'u-p2-1', page: 2 }], untaggedTotalCount: 9 }) });
    const { unmount } = render(<AuditPanel {...p} />);
    const region = screen.getByRole('region', { name: 'Untagged content quick remediation' });
    expect(within(region).getByRole('heading').textContent).toBe('9 Untagged Content Items Detected (Clause 7.1-3 / Matterhorn 01-005)');
    fireEvent.click(within(region).getByRole('button', { name: 'Mark Page 1 as /Artifact (1)' }));
    expect(p.onMarkUntaggedArtifact).toHaveBeenCalledWith(1);
    fireEvent.click(within(region).getByRole('button', { name: 'Mark All Untagged as /Artifact (9)' }));
    expect(p.onMarkUntaggedArtifact).toHaveBeenLastCalledWith(null);
    expect(within(region).getByRole('button', { name: /Highlight Untagged \(2\)/ })).toBeTruthy();
    unmount();
    render(<AuditPanel {...props({ inspection: inspection({ ...rich, pageCount: 1 }) })} />);
    expect(screen.queryByRole('button', { name: /Mark Page/ })).toBeNull();
  });

  it('counts a page\'s untagged content from the per-page counts when the list is only a sample', () => {
    // the list holds page 1's runs only; pages 1 and 3 have more
    const sampled = { ...rich, pageCount: 3, untaggedItems: [untagged], untaggedTotalCount: 700, untaggedPageCounts: { '1': 500, '3': 200 } };
    expect([1, 2, 3].map((page) => auditFacts(inspection(sampled), page).untaggedOnPage)).toEqual([500, 0, 200]);
    expect([1, 2].map((page) => auditFacts(inspection({ ...rich, pageCount: 2 }), page).untaggedOnPage)).toEqual([1, 0]);
    render(<AuditPanel {...props({ inspection: inspection(sampled), currentPage: 3 })} />);
    expect(screen.getByRole('button', { name: 'Mark Page 3 as /Artifact (200)' })).toBeTruthy();
  });

  it('shows the recovery alert with "syntax error" for an empty parser message, and the font alert', () => {
    const p = props({
      validation: validation({ parserFailed: true, parserError: '' }),
      inspection: inspection({ missingToUnicodeFonts: ['F1', 'Symbol'] }),
    });
    render(<AuditPanel {...p} />);
    const alerts = screen.getAllByRole('alert');
    expect(alerts[0].textContent).toContain('trailer (syntax error), while Apache PDFBox loaded all 3 page(s) intact.');
    fireEvent.click(within(alerts[0]).getByRole('button', { name: 'Repair XRef & Run Safe Auto-Fix' }));
    expect(p.onRunAutoFix).toHaveBeenCalled();
    expect(alerts[1].textContent).toBe(
      'Fonts Missing Unicode CMap (/ToUnicode): F1, Symbol. Re-export from the source editor with Unicode fonts or supply ActualText.',
    );
  });

  it('disables the work buttons and OCR options while busy but not page, tab and metadata buttons', () => {
    const issues = [issue({ id: 'm', matterhornCode: '06-002', clause: '5' }), issue()];
    render(<AuditPanel {...props({ busy: true, validation: validation({ issues }), inspection: inspection({ ...rich, hasStructTree: false }) })} />);
    expect(screen.getByRole('combobox', { name: 'Document or OCR language hint' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: /Run Native Vector Auto-Tag/ })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Edit Metadata' })).toHaveProperty('disabled', false);
    expect(screen.getByRole('button', { name: 'Open Tables Tab' })).toHaveProperty('disabled', false);
    expect(screen.getAllByRole('button', { name: 'p.1' })[0]).toHaveProperty('disabled', false);
  });

  it('lists at most six sample locations with their pages', () => {
    const locations = Array.from({ length: 8 }, (_, i) => ({ page: i === 0 ? undefined : i, errorMessage: i === 1 ? '' : `problem ${i}`, context: `ctx ${i}` }));
    render(<AuditPanel {...props({ validation: validation({ issues: [issue({ locations })] }) })} />);
    const details = screen.getByText('Technical Details (8 sample locations)').closest('details')!;
    const items = within(details).getAllByRole('listitem');
    expect(items).toHaveLength(6);
    expect(items[0].textContent).toBe('problem 0');
    expect(items[1].textContent).toBe('Page 1ctx 1');
  });
});
