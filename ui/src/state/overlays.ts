import type { InspectionReport, NormBox } from '../types/analysis';
import type { InspectorTab, OverlayMode } from './appState';
import { isNormBox } from './issueMap';
import { fieldNeedsFix, figureMissingAlt, pageOf } from './problems';

export type OverlayKind =
  | 'zone'
  | 'table'
  | 'figure'
  | 'figure-missing'
  | 'form'
  | 'form-missing'
  | 'untagged'
  | 'selected';

export interface CanvasOverlay {
  id: string;
  label: string;
  badge?: string;
  kind: OverlayKind;
  normBox: NormBox;
  tab?: InspectorTab;
}

export type OverlaysByPage = Map<number, CanvasOverlay[]>;

export const OVERLAY_MODES: { mode: OverlayMode; label: string }[] = [
  { mode: 'off', label: 'Clean' },
  { mode: 'zones', label: 'Zones' },
  { mode: 'tables-figures', label: 'Tables & Figs' },
];


/** The label an untagged run's box carries. */
export function untaggedLabel(kind: string, preview: string | null | undefined): string {
  const text = preview ?? '';
  if (kind === 'text') return `Untagged Text: ${text.slice(0, 28)}`;
  if (kind === 'image') return text;
  return 'Untagged Vector Path';
}

/** The boxes drawn over the pages, per page in drawing order. */
export function buildCanvasOverlays(
  inspection: InspectionReport | null | undefined,
  mode: OverlayMode,
  tab: InspectorTab,
  selectedId: string | null,
): OverlaysByPage {
  const byPage: OverlaysByPage = new Map();
  if (!inspection) return byPage;
  const ids = new Set<string>();
  const push = (page: unknown, box: unknown, o: Omit<CanvasOverlay, 'normBox'>) => {
    const p = pageOf(page);
    if (p <= 0 || !isNormBox(box)) return;
    const list = byPage.get(p) ?? [];
    list.push({ ...o, normBox: box });
    byPage.set(p, list);
    ids.add(o.id);
  };

  if (mode === 'zones') {
    (inspection.readingOrder ?? []).forEach((b, i) =>
      push(b.page, b.normBox, { id: b.nodeId, label: b.mappedTag, badge: String(i + 1), kind: 'zone', tab: 'reading-order' }),
    );
  }
  if (mode === 'tables-figures') {
    (inspection.tables ?? []).forEach((t, i) =>
      push(t.page, t.normBox, {
        id: t.tableId,
        label: `Table #${i + 1} (${t.rowCount}×${t.colCount})`,
        kind: 'table',
        tab: 'tables',
      }),
    );
    (inspection.figures ?? []).forEach((f, i) =>
      push(f.page, f.normBox, {
        id: f.figureId,
        label: figureMissingAlt(f) ? `Figure #${i + 1} · Missing Alt` : `Figure #${i + 1}`,
        kind: figureMissingAlt(f) ? 'figure-missing' : 'figure',
        tab: 'alt-text',
      }),
    );
  }
  if (mode === 'untagged') {
    (inspection.untaggedItems ?? []).forEach((u, i) =>
      push(u.page, u.normBox, {
        id: u.untaggedId,
        label: untaggedLabel(u.kind, u.preview),
        badge: `U ${i + 1}`,
        kind: 'untagged',
        tab: 'audit',
      }),
    );
  }
  if (tab === 'forms' || mode === 'tables-figures') {
    (inspection.formFields ?? []).forEach((w, i) => {
      if (ids.has(w.fieldId)) return;
      const needsFix = fieldNeedsFix(w);
      push(w.page, w.normBox, {
        id: w.fieldId,
        label: needsFix ? `Field #${i + 1} · Needs Fix` : `Field #${i + 1} (${w.fieldType})`,
        kind: needsFix ? 'form-missing' : 'form',
        tab: 'forms',
      });
    });
  }

  if (selectedId !== null && selectedId !== '' && !ids.has(selectedId)) {
    const selection = findSelection(inspection, selectedId);
    if (selection) {
      push(selection.page, selection.box, { id: selectedId, label: selection.label, kind: selection.kind });
    }
  }
  return byPage;
}

interface SelectionMatch {
  page: number;
  box: NormBox;
  label: string;
  kind: OverlayKind;
}

/** The selected element among the lists that carry boxes, in lookup order. */
function findSelection(inspection: InspectionReport, id: string): SelectionMatch | null {
  type Hit = { page: number; box: NormBox; label: string; untagged: boolean };
  const hits: Hit[] = [];
  const consider = (page: unknown, box: unknown, label: string, untagged = false) => {
    if (isNormBox(box)) hits.push({ page: pageOf(page), box, label, untagged });
  };
  for (const s of inspection.screenReaderItems ?? [])
    if (s.nodeId === id) consider(s.page, s.normBox, `${s.mappedTag} · ${s.roleLabel}`);
  for (const f of inspection.figures ?? []) if (f.figureId === id) consider(f.page, f.normBox, 'Figure');
  for (const t of inspection.tables ?? []) if (t.tableId === id) consider(t.page, t.normBox, 'Table');
  for (const w of inspection.formFields ?? [])
    if (w.fieldId === id) consider(w.page, w.normBox, `Form Field (${w.fieldType})`);
  for (const u of inspection.untaggedItems ?? [])
    if (u.untaggedId === id) consider(u.page, u.normBox, `Untagged · ${(u.preview ?? '').slice(0, 28)}`, true);
  if (hits.length === 0) return null;
  const first = hits[0];
  const page = hits.find((h) => h.page > 0)?.page ?? 0;
  return {
    page,
    box: first.box,
    label: first.label || 'Selected',
    kind: hits.some((h) => h.untagged) ? 'untagged' : 'selected',
  };
}
