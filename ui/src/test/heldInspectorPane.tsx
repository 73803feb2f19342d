// The inspector pane as AppRoot holds it, for tests: the tab and the drafts
// live above the pane, a new snapshot drops the drafts and keeps the tab, and
// every render brings its own analysis objects (the same ids), as each reply
// of the back end does.
import { useState } from 'react';
import { vi } from 'vitest';
import type { InspectorTab } from '../state/appState';
import type { InspectionReport } from '../types/analysis';
import { InspectorPane } from '../views/inspector/InspectorPane';
import type { AuditPanelProps, InspectorPaneProps } from '../views/inspector/types';
import { inspection } from './fixtures';
import { auditPanelProps } from './panelProps';

type PaneData = { data: Partial<InspectionReport>; audit?: Partial<AuditPanelProps> };

/** Every panel's properties over one analysis, with every action a spy. */
export function inspectorPaneProps(
  { data, audit = {} }: PaneData,
  tab: InspectorTab = 'audit',
  snapshotId = 's',
  drafts: Record<string, boolean> = {},
  onDraft: (key: string, dirty: boolean) => void = vi.fn(),
): InspectorPaneProps {
  const ins = inspection(structuredClone(data));
  const nav = { onSelectNode: vi.fn(), onJumpPage: vi.fn() };
  const editing = (key: string) => ({ ...nav, snapshotId, busy: false, selectedNodeId: null, onDirtyChange: (d: boolean) => onDraft(key, d) });
  const ok = vi.fn(async () => true);
  return {
    tab,
    onSelectTab: vi.fn(),
    drafts,
    snapshotId,
    audit: auditPanelProps({ inspection: ins, ...audit }),
    screenReader: { ...nav, items: ins.screenReaderItems, selectedNodeId: null },
    readingOrder: { ...editing('reading-order'), nodes: ins.readingOrder, currentPage: 1, onSaveOrder: ok, onChangeNodeTag: ok, onMarkArtifact: ok, onMarkNodesAsArtifact: ok },
    tables: { ...editing('tables'), tables: ins.tables, onSaveTables: ok, onUnwrapLayoutTable: ok },
    altText: { ...editing('alt-text'), figures: ins.figures, revision: 1, isActive: tab === 'alt-text', onSaveFigures: ok },
    forms: { ...editing('forms'), formFields: ins.formFields ?? [], hasStructTree: true, onSaveFormFields: ok },
  };
}

export function HeldInspectorPane({ snapshotId, ...pane }: { snapshotId: string } & PaneData) {
  const [tab, setTab] = useState<InspectorTab>('audit');
  const [drafts, setDrafts] = useState<Record<string, boolean>>({});
  const [forSnapshot, setForSnapshot] = useState(snapshotId);
  if (forSnapshot !== snapshotId) {
    setForSnapshot(snapshotId);
    setDrafts({});
  }
  const onDraft = (k: string, d: boolean) => setDrafts((m) => (m[k] === d ? m : { ...m, [k]: d }));
  return <InspectorPane {...inspectorPaneProps(pane, tab, snapshotId, drafts, onDraft)} onSelectTab={setTab} />;
}
