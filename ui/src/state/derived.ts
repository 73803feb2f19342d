// Values computed from the analysis, cached per document object (the UI
// replaces the whole DocumentSession with every reply, never edits it).
import type { DocumentSession } from '../types/session';
import { pageCountOf } from './appState';
import { type PageIssueMap, buildPageIssueMap, displayedPagesOf, issuePagesOf } from './issueMap';

interface PageFacts {
  issueMap: PageIssueMap;
  issuePages: number[];
  /** 1..pageCount: one array per document, so that views depending on it do not start over on every render. */
  allPages: number[];
}

const cache = new WeakMap<DocumentSession, PageFacts>();
const NO_DOCUMENT: PageFacts = { issueMap: new Map(), issuePages: [], allPages: [] };

export function pageFacts(doc: DocumentSession | null): PageFacts {
  if (!doc) return NO_DOCUMENT;
  let facts = cache.get(doc);
  if (!facts) {
    const issueMap = buildPageIssueMap(doc.analysis?.inspection, doc.analysis?.validation);
    const issuePages = issuePagesOf(issueMap, pageCountOf(doc));
    facts = { issueMap, issuePages, allPages: displayedPagesOf(issuePages, pageCountOf(doc), false) };
    cache.set(doc, facts);
  }
  return facts;
}

/** The pages the canvas and the rail show; the same array as long as the document and the filter stay. */
export function displayedPages(doc: DocumentSession | null, issuesOnly: boolean): number[] {
  const facts = pageFacts(doc);
  return issuesOnly ? facts.issuePages : facts.allPages;
}
