import type { OutlineEntry, PageSizeEntry, ReadingOrderBlock } from '../../types/analysis';
import type { PageIssueMap } from '../../state/issueMap';

/** What the page navigation rail receives from the workspace. */
export interface PageNavRailProps {
  /** "{originalPath}::{pageCount}": a new key drops every thumbnail. */
  docKey: string;
  pageCount: number;
  pageSizes: PageSizeEntry[];
  currentPage: number;
  displayedPages: number[];
  pageIssueMap: PageIssueMap;
  scannedPagesSet: Set<number>;
  issuePagesCount: number;
  issuesOnly: boolean;
  onToggleIssuesOnly(on: boolean): void;
  outline: OutlineEntry[];
  readingOrder: ReadingOrderBlock[];
  onJumpPage(page: number): void;
  onJumpNextIssuePage(): void;
}
