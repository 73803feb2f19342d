// Which of the drafts kept from before a restart of the view the editing
// panels take back: each panel's own start and kept form, applied to the
// document as it came back, so that what the restart notice names is what
// the panels will show.
import type { InspectionReport } from '../../types/analysis';
import { DRAFT_KEYS, type DraftCodec, type DraftKey, type KeptView } from '../../state/keptView';
import { figureDraftCodec, initialFigureDrafts } from './alt-text/figureDrafts';
import { fieldDraftCodec, initialFieldDrafts } from './forms/formDrafts';
import { buildSections, freshDraft, placeSection, workingDraftCodec } from './reading-order/readingOrder';
import { type CellDrafts, tableDraftCodec } from './tables/tableDrafts';

interface PanelStart<T> {
  fresh: T;
  codec: DraftCodec<T>;
}

const start = <T,>(fresh: T, codec: DraftCodec<T>): PanelStart<unknown> => ({ fresh, codec }) as PanelStart<unknown>;

function panelStart(key: DraftKey, inspection: InspectionReport, section: string | null): PanelStart<unknown> {
  switch (key) {
    case 'alt-text': {
      const figures = inspection.figures ?? [];
      return start(initialFigureDrafts(figures), figureDraftCodec(figures));
    }
    case 'tables':
      return start<CellDrafts>(new Map(), tableDraftCodec(inspection.tables ?? []));
    case 'forms': {
      const fields = inspection.formFields ?? [];
      return start(initialFieldDrafts(fields, inspection.hasStructTree), fieldDraftCodec(fields, inspection.hasStructTree));
    }
    case 'reading-order': {
      const nodes = inspection.readingOrder ?? [];
      const sections = buildSections(nodes);
      const placed = placeSection(sections, section ?? sections[0]?.parentId ?? 'root', []);
      return start(freshDraft(nodes, placed), workingDraftCodec);
    }
  }
}

/** The panels whose kept drafts come back on this analysis (the view's snapshot is the document's). */
export function draftsComingBack(inspection: InspectionReport, kept: KeptView): DraftKey[] {
  return DRAFT_KEYS.filter((key) => {
    if (kept.drafts[key] === undefined) return false;
    const { fresh, codec } = panelStart(key, inspection, kept.place.section);
    return codec.keep(codec.restore(fresh, kept.drafts[key])) !== null;
  });
}
