// What counts as a problem of one item, in one place for the page badges, the
// inspector's tab marks, the panels and the canvas overlays.
import type { FigureInfo, FormFieldInfo, TableStructure } from '../types/analysis';

/** A 1-based page number as sent, or 0 when it is not a number. */
export const pageOf = (p: unknown): number => (typeof p === 'number' && Number.isFinite(p) ? p : 0);

/** A field without a tooltip or not tagged in a Form element. */
export const fieldNeedsFix = (w: FormFieldInfo): boolean => w.hasTooltip === false || w.isTaggedInForm === false;

/** A figure without alternative text. */
export const figureMissingAlt = (f: FigureInfo): boolean => f.hasAlt === false;

/** A table's problems: its TH cells without scope, plus one when its grid is irregular. */
export const tableProblems = (t: TableStructure): number =>
  (typeof t.missingHeaderScopeCount === 'number' ? t.missingHeaderScopeCount : 0) + (t.isRegular === false ? 1 : 0);
