// Values computed from the analysis, cached per document object (the UI
// replaces the whole DocumentSession with every reply, never edits it).
import type { DocumentSession } from '../types/session';
import { pageCountOf } from './appState';
import { type PageIssueMap, buildPageIssueMap, displayedPagesOf, issuePagesOf } from './issueMap';

interface PageFacts {
  issueMap: PageIssueMap;
  issuePages: number[];
}

const cache = new WeakMap<DocumentSession, PageFacts>();

export function pageFacts(doc: DocumentSession | null): PageFacts {
  if (!doc) return { issueMap: new Map(), issuePages: [] };
  let facts = cache.get(doc);
  if (!facts) {
    const issueMap = buildPageIssueMap(doc.analysis?.inspection, doc.analysis?.validation);
    facts = { issueMap, issuePages: issuePagesOf(issueMap, pageCountOf(doc)) };
    cache.set(doc, facts);
  }
  return facts;
}

export function displayedPages(doc: DocumentSession | null, issuesOnly: boolean): number[] {
  return displayedPagesOf(pageFacts(doc).issuePages, pageCountOf(doc), issuesOnly);
}
