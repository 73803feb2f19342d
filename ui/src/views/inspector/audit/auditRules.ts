// What the audit panel derives from the analysis: the document's kind for
// the OCR alert, the untagged counts, and the jump buttons of each issue card.
import type { AuditIssue, InspectionReport, UntaggedItem } from '../../../types/analysis';

export interface AuditFacts {
  /** Number of scanned pages. */
  scanned: number;
  pageCount: number;
  hasStructTree: boolean;
  untaggedDigital: boolean;
  hybridUntagged: boolean;
  mixedTaggedScanned: boolean;
  needsOcr: boolean;
  untaggedList: UntaggedItem[];
  untaggedTotal: number;
  untaggedOnPage: number;
}

const count = (n: unknown): number | null => (typeof n === 'number' && Number.isFinite(n) ? n : null);

export function auditFacts(inspection: InspectionReport, currentPage: number): AuditFacts {
  const scanned = Array.isArray(inspection.scannedPages) ? inspection.scannedPages.length : 0;
  const pageCount = count(inspection.pageCount) ?? 0;
  const t = inspection.hasStructTree === true;
  const untaggedList = Array.isArray(inspection.untaggedItems) ? inspection.untaggedItems : [];
  return {
    scanned,
    pageCount,
    hasStructTree: t,
    untaggedDigital: !t && scanned === 0,
    hybridUntagged: !t && scanned > 0 && scanned < pageCount,
    mixedTaggedScanned: t && scanned > 0 && scanned < pageCount,
    needsOcr: inspection.isLikelyScanned === true || scanned > 0 || !t,
    untaggedList,
    untaggedTotal: count(inspection.untaggedTotalCount) ?? untaggedList.length,
    untaggedOnPage: untaggedOn(inspection, untaggedList, currentPage),
  };
}

/** Untagged runs on `page`: the engine's count of the page when the list is only a sample, else the list's. */
function untaggedOn(inspection: InspectionReport, list: UntaggedItem[], page: number): number {
  const perPage = inspection.untaggedPageCounts;
  if (perPage && typeof perPage === 'object') {
    const n = count(perPage[String(page)]);
    return n !== null && n > 0 ? n : 0;
  }
  return list.filter((u) => u.page === page).length;
}

export type JumpButton = 'tables' | 'alt-text' | 'forms' | 'metadata' | 'reading-order' | 'untagged';

const METADATA_CODES = ['06-001', '06-002', '07-001', '07-002', '11-001'];

/** The editors an issue card leads to, in the order they are shown. */
export function jumpButtons(issue: AuditIssue, inspection: InspectionReport, facts: AuditFacts): JumpButton[] {
  const code = typeof issue.matterhornCode === 'string' ? issue.matterhornCode : '';
  const clause = typeof issue.clause === 'string' ? issue.clause : '';
  const has = (...codes: string[]) => codes.some((c) => code.includes(c));
  const out: JumpButton[] = [];
  if ((has('15-002', '15-003', '15-004') || clause === '7.5') && (inspection.tables ?? []).length > 0) out.push('tables');
  if (has('13-004')) out.push('alt-text');
  if ((has('28-002', '28-010') || clause.startsWith('7.18.4') || clause === '7.18.1') && (inspection.formFields ?? []).length > 0)
    out.push('forms');
  if (has(...METADATA_CODES)) out.push('metadata');
  if (['09-', '14-', '01-'].some((p) => code.startsWith(p)) && (inspection.readingOrder ?? []).length > 0) out.push('reading-order');
  if ((has('01-005') || (clause === '7.1' && issue.testNumber === 3)) && facts.hasStructTree && facts.untaggedTotal > 0)
    out.push('untagged');
  return out;
}

export type FixFilter = 'all' | 'tier1_auto' | 'tier2_visual' | 'source_required';

export const FILTER_CHIPS: { filter: FixFilter; label: string }[] = [
  { filter: 'all', label: 'All' },
  { filter: 'tier1_auto', label: '1-Click Auto-Fix' },
  { filter: 'tier2_visual', label: 'Visual Fix' },
  { filter: 'source_required', label: 'Source Font' },
];

export const CATEGORY_LABELS: Record<string, string> = {
  tier1_auto: '1-Click Safe Auto-Fix',
  tier2_visual: 'Visual Editor Fix',
  source_required: 'Source Re-Export Needed',
};

export function filterIssues(issues: AuditIssue[], filter: FixFilter): AuditIssue[] {
  return filter === 'all' ? issues : issues.filter((i) => i.fixCategory === filter);
}

export const PAGE_CHIP_LIMIT = 10;
export const LOCATION_LIMIT = 6;

/** The heading, text and button of the OCR and auto-tag alert. */
export function ocrAlert(facts: AuditFacts, scannedPages: number[] | null | undefined, rebuildAll: boolean) {
  const pages = (scannedPages ?? []).join(', ');
  if (facts.mixedTaggedScanned) {
    return {
      heading: `Mixed Tagged + Scanned PDF (Scanned Pages: ${pages})`,
      text: 'By default, Tarvik only OCRs the scanned page(s) and merges them into the existing tag tree — preserving Tables, Alt-Text, Forms, and Reading Order on already-tagged pages.',
      button: rebuildAll ? 'Run Offline OCR & Auto-Tag' : `OCR Scanned Pages (${facts.scanned})`,
    };
  }
  if (facts.untaggedDigital) {
    return {
      heading: 'Untagged Digital PDF Detected (Word / PPT / LaTeX Vector Text)',
      text: 'This PDF already contains crisp vector text, fonts, and layout — no raster OCR needed! Run Native Vector Auto-Tag to wrap existing glyphs directly into <Document>, <H1–H3>, <L>/<LI>, <P>, <Link>, and <Form> tags with zero OCR typos and 0px visual diff.',
      button: 'Run Native Vector Auto-Tag',
    };
  }
  if (facts.hybridUntagged) {
    return {
      heading: `Hybrid Untagged PDF (Digital Pages + Scanned Pages: ${pages})`,
      text: 'Tarvik will natively vector-tag your digital pages (zero OCR typos) and run 100% offline Tesseract OCR only on the scanned page(s), merging both into a single PDF/UA structure tree.',
      button: `Vector Auto-Tag + OCR (${facts.scanned}p)`,
    };
  }
  return {
    heading: `Scanned Image-Only PDF Detected (Pages: ${pages})`,
    text: 'These pages contain raster images with no selectable text layer. Screen readers cannot read scanned images until OCR generates a searchable Unicode text layer and document structure tree.',
    button: 'Run Offline OCR & Auto-Tag',
  };
}
