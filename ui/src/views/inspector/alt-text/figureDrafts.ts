// The alt-text drawer's model: one draft per figure, the figures that
// changed, and what a save sends.
import type { FigureInfo } from '../../../types/analysis';
import type { FigureUpdateInput } from '../../../types/session';
import { type DraftCodec, isKeptId, isKeptText, isRecord, keptList } from '../../../state/keptView';
import { figureMissingAlt } from '../../../state/problems';

/** A figure's draft: exactly the update the back end receives. */
export type FigureDraft = FigureUpdateInput;

const analysedAlt = (f: FigureInfo) => (typeof f.altText === 'string' ? f.altText : '');

export function initialFigureDrafts(figures: FigureInfo[]): Map<string, FigureDraft> {
  return new Map(figures.map((f) => [f.figureId, { figureId: f.figureId, altText: analysedAlt(f), markAsArtifact: false }]));
}

const isChanged = (f: FigureInfo, d: FigureDraft | undefined) =>
  !!d && (d.markAsArtifact || d.altText.trim() !== analysedAlt(f).trim());

/** The drafts of the changed figures in figure order, text as typed. */
export function figureUpdates(figures: FigureInfo[], drafts: ReadonlyMap<string, FigureDraft>): FigureDraft[] {
  const out: FigureDraft[] = [];
  for (const f of figures) {
    const d = drafts.get(f.figureId);
    if (d && isChanged(f, d)) out.push({ figureId: d.figureId, altText: d.altText, markAsArtifact: d.markAsArtifact });
  }
  return out;
}

/** Shown as missing: no alternative text in the file, none typed, not turned into an artifact. */
export function isMissingAlt(f: FigureInfo, d: FigureDraft | undefined): boolean {
  return figureMissingAlt(f) && (d?.altText ?? '').trim() === '' && !(d?.markAsArtifact ?? false);
}

export type FigureDrafts = ReadonlyMap<string, FigureDraft>;

function readKeptFigure(v: unknown): FigureDraft | null {
  if (!isRecord(v) || !isKeptId(v.figureId) || !isKeptText(v.altText) || typeof v.markAsArtifact !== 'boolean') return null;
  return { figureId: v.figureId, altText: v.altText, markAsArtifact: v.markAsArtifact };
}

/** Kept: the changed figures, as a save would send them. */
export function figureDraftCodec(figures: FigureInfo[]): DraftCodec<FigureDrafts> {
  return {
    keep: (drafts) => {
      const changed = figureUpdates(figures, drafts);
      return changed.length > 0 ? changed : null;
    },
    restore: (fresh, kept) => {
      const list = keptList(kept, readKeptFigure);
      if (!list) return fresh;
      const next = new Map(fresh);
      for (const d of list) if (next.has(d.figureId)) next.set(d.figureId, d);
      return next;
    },
  };
}
