import { fireEvent, render, screen, within } from '@testing-library/react';
import axe from 'axe-core';
import { describe, expect, it } from 'vitest';
import { AppRoot } from '../../AppRoot';
import { FakeBridge } from '../../shell/fakeBridge';
import { INSPECTOR_TABS } from '../../state/appState';
import { analysis, memoryStorage, session, validation } from '../../test/fixtures';
import { HeldInspectorPane, inspectorPaneProps } from '../../test/heldInspectorPane';
import { auditIssue } from '../../test/panelProps';
import type { InspectionReport } from '../../types/analysis';
import { TAB_LABELS } from '../../state/appState';
import { tabCounts } from './InspectorPane';

const richInspection: Partial<InspectionReport> = {
  pageCount: 2,
  readingOrder: [
    { nodeId: 's1', parentId: 'root', page: 1, tag: 'H1', mappedTag: 'H1', textPreview: 'Syllabus', warnings: [], isHeading: true, headingLevel: 1, normBox: [0.1, 0.05, 0.5, 0.05] },
    { nodeId: 's2', parentId: 'root', page: 1, tag: 'P', mappedTag: 'P', textPreview: 'Welcome', warnings: ['Long paragraph'], normBox: [0.1, 0.12, 0.8, 0.1] },
  ],
  screenReaderItems: [{ nodeId: 's1', tag: 'H1', mappedTag: 'H1', roleLabel: 'heading level 1', depth: 0, page: 1, text: 'Syllabus' }],
  tables: [
    {
      tableId: 's10',
      page: 1,
      normBox: [0.1, 0.3, 0.8, 0.2],
      rowCount: 1,
      colCount: 2,
      isRegular: true,
      missingHeaderScopeCount: 1,
      rows: [[{ cellId: 's11', tag: 'TH', scope: '', rowSpan: 1, colSpan: 1, text: 'Week', rowIndex: 0, colIndex: 0 }, { cellId: 's12', tag: 'TD', scope: '', rowSpan: 1, colSpan: 1, text: 'Topic', rowIndex: 0, colIndex: 1 }]],
    },
  ],
  figures: [{ figureId: 's20', page: 2, normBox: [0.2, 0.2, 0.3, 0.3], altText: null, hasAlt: false, hasBBox: true }],
  formFields: [{ fieldId: 'f-p2-a0', fieldType: 'Text', fieldName: 'student', page: 2, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: false, normBox: [0.1, 0.8, 0.3, 0.04] }],
  untaggedItems: [{ untaggedId: 'u-p1-1', page: 1, kind: 'text', preview: 'Page 1 of 2', normBox: [0.45, 0.95, 0.1, 0.02] }],
};

const richValidation = validation({
  failedRules: 1,
  failedChecks: 3,
  issues: [
    auditIssue({ explanation: 'Headers need a scope.', howToFix: 'Set the scope.', locations: [{ page: 1, errorMessage: 'TH without Scope', context: 'table' }] }),
  ],
});

const rich = { data: richInspection, audit: { validation: richValidation } };

function Harness({ snapshotId }: { snapshotId: string }) {
  return <HeldInspectorPane snapshotId={snapshotId} {...rich} />;
}

const tabButton = (name: RegExp) => screen.getByRole('tab', { name });

describe('InspectorPane', () => {
  it('counts each tab and marks the ones with problems', () => {
    const counts = tabCounts(inspectorPaneProps(rich));
    expect(counts).toEqual({
      audit: { count: 3, error: true },
      'screen-reader': { count: 1, error: null },
      'reading-order': { count: 2, error: null },
      tables: { count: 1, error: true },
      'alt-text': { count: 1, error: true },
      forms: { count: 1, error: true },
    });
    const clean = inspectorPaneProps(rich);
    clean.audit.validation = validation({ failedChecks: 0 });
    clean.forms.formFields = [];
    expect(tabCounts(clean).audit).toEqual({ count: 0, error: false });
    expect(tabCounts(clean).forms).toEqual({ count: 0, error: null });
  });

  it.each([
    ['audit', 'ArrowLeft', 'forms'],
    ['forms', 'ArrowRight', 'audit'],
    ['tables', 'Home', 'audit'],
    ['screen-reader', 'End', 'forms'],
    ['tables', 'ArrowRight', 'alt-text'],
  ] as const)('on %s, %s moves to %s and focuses it', (from, key, to) => {
    render(<Harness snapshotId="snap1" />);
    const tabs = () => screen.getAllByRole('tab');
    fireEvent.click(tabs()[INSPECTOR_TABS.indexOf(from)]);
    fireEvent.keyDown(tabs()[INSPECTOR_TABS.indexOf(from)], { key });
    const expected = tabs()[INSPECTOR_TABS.indexOf(to)];
    expect(expected.getAttribute('aria-selected')).toBe('true');
    expect(expected.tabIndex).toBe(0);
    expect(document.activeElement).toBe(expected);
    expect(screen.getByRole('tabpanel').getAttribute('aria-labelledby')).toBe(`insp-tab-${to}`);
  });

  it('keeps a table draft across tab switches and drops it with a new snapshot', () => {
    const { rerender } = render(<Harness snapshotId="snap1" />);
    fireEvent.click(tabButton(/^Tables/));
    fireEvent.click(screen.getByText('Topic').closest('button')!);
    expect(within(tabButton(/^Tables/)).getByRole('img', { name: 'Unsaved draft edits' })).toBeTruthy();
    fireEvent.click(tabButton(/^Audit/));
    expect(screen.getByRole('article', { name: 'Table header cells without scope' })).toBeTruthy();
    fireEvent.click(tabButton(/^Tables/));
    expect(screen.getByRole('button', { name: 'Save Table Changes & Re-Validate (1)' })).toBeTruthy();
    rerender(<Harness snapshotId="snap2" />);
    expect(screen.getByRole('button', { name: 'Save Table Changes & Re-Validate (0)' })).toBeTruthy();
    expect(within(tabButton(/^Tables/)).queryByRole('img', { name: 'Unsaved draft edits' })).toBeNull();
  });

  it('resets the audit filter when the tab is left', () => {
    render(<Harness snapshotId="snap1" />);
    fireEvent.click(screen.getByRole('button', { name: 'Visual Fix (1)' }));
    fireEvent.click(tabButton(/^Forms/));
    fireEvent.click(tabButton(/^Audit/));
    expect(screen.getByRole('button', { name: 'All (1)' }).getAttribute('aria-pressed')).toBe('true');
  });
});

describe('accessibility of every inspector tab', () => {
  it.each(INSPECTOR_TABS.map((t) => [t]))('%s has no serious or critical violation', async (tab) => {
    const doc = session({ displayName: 'syllabus.pdf' }, analysis(richInspection, richValidation));
    const bridge = new FakeBridge({
      create_sample_document: doc,
      render_page: () => new Promise(() => {}),
      render_thumbnails: () => [],
      render_figure_crop: 'data:image/png;base64,AA==',
    });
    render(<AppRoot bridge={bridge} storage={memoryStorage()} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    await screen.findByRole('tablist', { name: 'Inspector views' });
    fireEvent.click(screen.getByRole('tab', { name: new RegExp(`^${TAB_LABELS[tab]}`) }));
    const result = await axe.run(document.body, { rules: { 'color-contrast': { enabled: false } } });
    const serious = result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
    expect(serious).toEqual([]);
  });
});
