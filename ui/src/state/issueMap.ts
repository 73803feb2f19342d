import type { InspectionReport, NormBox, ValidationReport } from '../types/analysis';
import { fieldNeedsFix, figureMissingAlt, pageOf, tableProblems } from './problems';

export type PageIssueMap = Map<number, number>;

const isCount = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

/** A box drawn only when it has exactly four numbers. */
export function isNormBox(b: unknown): b is NormBox {
  return Array.isArray(b) && b.length === 4 && b.every((v) => typeof v === 'number' && Number.isFinite(v));
}

/** Problems per page: the page-scoped failed checks plus what the inventories flag. */
export function buildPageIssueMap(
  inspection: InspectionReport | null | undefined,
  validation: ValidationReport | null | undefined,
): PageIssueMap {
  const map: PageIssueMap = new Map();
  if (!inspection || !validation) return map;
  const pageCount = pageOf(inspection.pageCount);
  const add = (page: unknown, n: unknown) => {
    const p = pageOf(page);
    if (p >= 1 && p <= pageCount && Number.isInteger(p) && isCount(n)) map.set(p, (map.get(p) ?? 0) + n);
  };
  const counts = validation.pageIssueCounts;
  if (counts && typeof counts === 'object') {
    for (const [key, value] of Object.entries(counts)) {
      const p = Number(key);
      if (Number.isFinite(p)) add(p, value);
    }
  }
  for (const f of inspection.figures ?? []) if (figureMissingAlt(f) && pageOf(f.page) > 0) add(f.page, 1);
  for (const t of inspection.tables ?? []) {
    if (pageOf(t.page) <= 0) continue;
    add(t.page, tableProblems(t));
  }
  for (const w of inspection.formFields ?? []) {
    if (fieldNeedsFix(w) && pageOf(w.page) > 0) add(w.page, 1);
  }
  for (const b of inspection.readingOrder ?? []) {
    if (pageOf(b.page) > 0) add(b.page, Array.isArray(b.warnings) ? b.warnings.length : 0);
  }
  for (const p of inspection.scannedPages ?? []) {
    if (Number.isInteger(p) && p >= 1 && p <= pageCount && !map.has(p)) map.set(p, 1);
  }
  return map;
}

/** Pages 1..pageCount whose count is above 0, ascending. */
export function issuePagesOf(map: PageIssueMap, pageCount: number): number[] {
  const out: number[] = [];
  for (let p = 1; p <= pageCount; p++) if ((map.get(p) ?? 0) > 0) out.push(p);
  return out;
}

/** The pages the canvas and the rail show: the issue pages while filtering, else all. */
export function displayedPagesOf(issuePages: number[], pageCount: number, issuesOnly: boolean): number[] {
  if (issuesOnly) return issuePages;
  return Array.from({ length: Math.max(0, pageCount) }, (_, i) => i + 1);
}
