// Small records in the shape the back end sends, for tests.
import type { AnalysisResult, InspectionReport, ValidationReport } from '../types/analysis';
import type { DocumentSession } from '../types/session';
import { type AppContext, createAppContext } from '../state/context';
import { FakeBridge } from '../shell/fakeBridge';

export function inspection(over: Partial<InspectionReport> = {}): InspectionReport {
  return {
    pageCount: 3,
    pdfVersion: '1.7',
    fileSizeBytes: 1536,
    title: 'Sample',
    language: 'en-US',
    displayDocTitle: true,
    pdfUaPart: '1',
    marked: true,
    hasStructTree: true,
    isLikelyScanned: false,
    readingOrder: [],
    screenReaderItems: [],
    tables: [],
    figures: [],
    missingToUnicodeFonts: [],
    ...over,
  };
}

export function validation(over: Partial<ValidationReport> = {}): ValidationReport {
  return {
    compliant: false,
    profileName: 'PDF/UA-1',
    totalRulesChecked: 100,
    durationMs: 12,
    failedRules: 2,
    failedChecks: 5,
    autoFixableCheckCount: 1,
    issues: [],
    ...over,
  };
}

export function analysis(i: Partial<InspectionReport> = {}, v: Partial<ValidationReport> = {}): AnalysisResult {
  return { inspection: inspection(i), validation: validation(v) };
}

let snapshotCounter = 0;

export function session(over: Partial<DocumentSession> = {}, a: AnalysisResult = analysis()): DocumentSession {
  snapshotCounter += 1;
  return {
    displayName: 'report.pdf',
    originalPath: '/docs/report.pdf',
    analysis: a,
    canUndo: false,
    canRedo: false,
    revision: 0,
    snapshotId: `snap${snapshotCounter}`,
    ...over,
  };
}

/** A context over a fake bridge and an in-memory storage. */
export function testContext(handlers: Record<string, unknown> = {}): { ctx: AppContext; bridge: FakeBridge } {
  const bridge = new FakeBridge(handlers);
  const ctx = createAppContext(bridge, memoryStorage());
  ctx.now = () => 1000;
  return { ctx, bridge };
}

export function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => (data.has(k) ? data.get(k)! : null),
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

/** A context with a document open (as after a successful open). */
export function withDocument(ctx: AppContext, doc: DocumentSession = session()): DocumentSession {
  ctx.store.setState({ document: doc, lastExportedSnapshot: doc.snapshotId });
  return doc;
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise<void>((r) => setTimeout(r, 0));
