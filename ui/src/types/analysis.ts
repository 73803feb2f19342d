// The analysis engine's reply to "analyze", carried unchanged in every
// DocumentSession. Members beyond these are carried along and ignored.

/** [x, y, w, h] as fractions of the page, origin top left. */
export type NormBox = number[];

export interface PageSizeEntry {
  page: number;
  widthPt: number;
  heightPt: number;
}

export interface OutlineEntry {
  title: string;
  page: number;
  depth: number;
}

export interface ReadingOrderBlock {
  nodeId: string;
  parentId: string;
  parentTag?: string | null;
  page?: number | null;
  tag: string;
  mappedTag: string;
  textPreview?: string | null;
  warnings: string[];
  normBox?: NormBox | null;
  isHeading?: boolean;
  headingLevel?: number;
}

export interface ScreenReaderItem {
  nodeId: string;
  tag: string;
  mappedTag: string;
  roleLabel: string;
  meta?: string | null;
  depth: number;
  page?: number | null;
  text?: string | null;
  altText?: string | null;
  warning?: string | null;
  normBox?: NormBox | null;
}

export interface TableCell {
  cellId: string;
  tag: string;
  scope?: string | null;
  rowSpan?: number | null;
  colSpan?: number | null;
  text?: string | null;
  rowIndex: number;
  colIndex?: number | null;
}

export interface TableStructure {
  tableId: string;
  page?: number | null;
  normBox?: NormBox | null;
  rowCount: number;
  colCount: number;
  isRegular: boolean;
  missingHeaderScopeCount?: number | null;
  rows: TableCell[][];
}

export interface FigureInfo {
  figureId: string;
  page?: number | null;
  normBox?: NormBox | null;
  altText: string | null;
  hasAlt: boolean;
  hasBBox: boolean;
}

export interface FormFieldInfo {
  fieldId: string;
  fieldGroupKey?: string | null;
  fieldName?: string | null;
  fieldType: string;
  page: number;
  annotIndex: number;
  tooltip: string | null;
  hasTooltip: boolean;
  isTaggedInForm: boolean;
  sharedWidgetCount?: number | null;
  normBox?: NormBox | null;
}

export interface UntaggedItem {
  untaggedId: string;
  page?: number | null;
  kind: string;
  preview?: string | null;
  normBox?: NormBox | null;
}

export interface InspectionReport {
  filePath?: string | null;
  pageCount: number;
  pdfVersion: string;
  fileSizeBytes: number;
  /** Sent only for an encrypted file: whether its owner allows changes (Tarvik changes neither kind). */
  encryption?: { changesAllowed: boolean } | null;
  title?: string | null;
  language?: string | null;
  displayDocTitle: boolean;
  pdfUaPart?: string | null;
  marked: boolean;
  hasStructTree: boolean;
  isLikelyScanned: boolean;
  scannedPages?: number[] | null;
  pageSizes?: PageSizeEntry[] | null;
  outline?: OutlineEntry[] | null;
  readingOrder: ReadingOrderBlock[];
  screenReaderItems: ScreenReaderItem[];
  tables: TableStructure[];
  figures: FigureInfo[];
  formFields?: FormFieldInfo[] | null;
  untaggedItems?: UntaggedItem[] | null;
  untaggedTotalCount?: number | null;
  /** Untagged runs per page ({"page": count}), sent when untaggedItems is only a sample. */
  untaggedPageCounts?: Record<string, unknown> | null;
  missingToUnicodeFonts: string[];
}

export interface IssueLocation {
  page?: number | null;
  errorMessage: string;
  context: string;
}

export type FixCategory = 'tier1_auto' | 'tier2_visual' | 'source_required';

export interface AuditIssue {
  id: string;
  title: string;
  failedChecks: number;
  matterhornCode: string;
  clause: string;
  testNumber: number;
  fixCategory: FixCategory | string;
  explanation: string;
  howToFix: string;
  affectedPages?: number[] | null;
  locations: IssueLocation[];
  autoFixable?: boolean;
}

export interface ValidationReport {
  compliant: boolean;
  profileName: string;
  totalRulesChecked: number;
  durationMs: number;
  failedRules: number;
  failedChecks: number;
  autoFixableCheckCount: number;
  parserFailed?: boolean | null;
  parserError?: string | null;
  pageIssueCounts?: Record<string, unknown> | null;
  issues: AuditIssue[];
}

export interface AnalysisResult {
  inspection: InspectionReport;
  validation: ValidationReport;
}

export interface SearchMatch {
  page?: number | null;
  snippetBefore: string;
  matchText: string;
  snippetAfter: string;
}

export interface SearchResult {
  query: string;
  matches: SearchMatch[];
  truncated: boolean;
}

export interface AutofixAction {
  code: string;
  title: string;
  count: number;
}

export interface AutofixSummary {
  beforeFailedChecks: number;
  afterFailedChecks: number;
  afterFailedRules: number;
  actionsApplied: AutofixAction[];
  warnings?: string[] | null;
}
