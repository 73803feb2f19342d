// The callbacks AppRoot hands to its views, bound once to the context.
import type { Flavour } from '../types/session';
import type { FigureUpdateInput, FormFieldUpdateInput, TableCellUpdateInput } from '../types/session';
import type { OcrLayoutMode } from '../types/ocr';
import { type AppMode, type InspectorTab, type OverlayMode, withDraft } from './appState';
import { batchAutoFix, batchOcr, cancelBatch, exportBatchReport, openInStudio, selectFolderAndScan } from './batchOps';
import { type ViewHooks, focusPageJump, openFindAndFocus, openThenFocus } from './commands';
import { type AppContext, get, set } from './context';
import { activateMatch, closeFindBar, stepMatch, typeQuery } from './find';
import {
  changeZoom,
  commitPageJump,
  fitPage,
  fitWidth,
  jumpNextIssuePage,
  jumpToPage,
  selectNode,
  setIssuesOnly,
  setVisiblePage,
  stepPage,
  submitPageJump,
} from './navigation';
import { endPageFirst, openFileDialog, openPdfPath, openSample, switchFlavour } from './openFlow';
import {
  changeNodeTag,
  closeMetadataEditor,
  exportAuditReport,
  exportPdf,
  markArtifact,
  markNodesAsArtifact,
  markUntaggedArtifact,
  openMetadataEditor,
  redo,
  runAutoFix,
  runOfflineOcr,
  saveFigures,
  saveFormFields,
  saveMetadata,
  saveOrder,
  saveTables,
  undo,
  unwrapLayoutTable,
} from './operations';
import { pageJumpDigits, splitStep } from './pageNav';
import { clearRecent } from './recent';
import type { DisplayMode } from './storage';
import { checkForUpdates, installUpdate } from './updates';

export function createActions(ctx: AppContext, view: ViewHooks) {
  return {
    // open flow and chrome
    openFileDialog: () => void openThenFocus(ctx, view, openFileDialog(ctx)),
    openSample: () => void openThenFocus(ctx, view, openSample(ctx)),
    openPath: (path: string) => void openThenFocus(ctx, view, openPdfPath(ctx, path)),
    clearRecent: () => set(ctx, { recentDocuments: clearRecent(ctx.storage) }),
    setMode: (mode: AppMode) => set(ctx, { mode }),
    switchFlavour: (f: Flavour) => void switchFlavour(ctx, f),
    dismissError: () => set(ctx, { errorText: null }),
    dismissSuccess: () => set(ctx, { successText: null }),
    checkForUpdates: () => void checkForUpdates(ctx),
    installUpdate: () => void installUpdate(ctx),

    // operation handlers
    runAutoFix: () => void runAutoFix(ctx),
    runOfflineOcr: () => void runOfflineOcr(ctx),
    undo: () => void undo(ctx),
    redo: () => void redo(ctx),
    exportPdf: () => void exportPdf(ctx),
    exportAuditReport: () => void exportAuditReport(ctx),
    markUntaggedArtifact: (page: number | null) => markUntaggedArtifact(ctx, page),
    saveOrder: (parentId: string, ids: string[]) => saveOrder(ctx, parentId, ids),
    changeNodeTag: (id: string, tag: string) => changeNodeTag(ctx, id, tag),
    markArtifact: (id: string) => markArtifact(ctx, id),
    markNodesAsArtifact: (ids: string[]) => markNodesAsArtifact(ctx, ids),
    saveTables: (updates: TableCellUpdateInput[]) => saveTables(ctx, updates),
    unwrapLayoutTable: (id: string) => unwrapLayoutTable(ctx, id),
    saveFigures: (updates: FigureUpdateInput[]) => saveFigures(ctx, updates),
    saveFormFields: (updates: FormFieldUpdateInput[]) => saveFormFields(ctx, updates),
    setDraft: (key: string, dirty: boolean) => set(ctx, (s) => ({ drafts: withDraft(s.drafts, key, dirty) })),

    // page navigation, zoom and display
    jumpToPage: (page: number) => jumpToPage(ctx, page),
    stepPage: (d: -1 | 1) => stepPage(ctx, d),
    jumpNextIssuePage: () => jumpNextIssuePage(ctx),
    setIssuesOnly: (on: boolean) => setIssuesOnly(ctx, on),
    setVisiblePage: (page: number) => setVisiblePage(ctx, page),
    setPageJumpText: (text: string) => set(ctx, { pageJumpText: pageJumpDigits(text) }),
    submitPageJump: () => submitPageJump(ctx),
    commitPageJump: () => commitPageJump(ctx),
    focusPageJump: () => focusPageJump(ctx, view),
    toggleRail: () => set(ctx, (s) => ({ railOpen: !s.railOpen })),
    pageShown: () => endPageFirst(ctx),
    setDisplayMode: (displayMode: DisplayMode) => set(ctx, { displayMode }),
    setOverlayMode: (overlayMode: OverlayMode) => set(ctx, { overlayMode }),
    zoom: (how: 'in' | 'out' | 'reset') => changeZoom(ctx, how),
    fitWidth: () => fitWidth(ctx, view.canvasBodySize()),
    fitPage: () => fitPage(ctx, view.canvasBodySize()),
    setSplit: (split: number) => set(ctx, { splitPercent: split }),
    stepSplit: (d: -1 | 1) => set(ctx, (s) => ({ splitPercent: splitStep(s.splitPercent, d) })),
    setResizing: (resizing: boolean) => set(ctx, { resizing }),

    // selection and inspector
    setTab: (tab: InspectorTab) => set(ctx, { tab }),
    selectNode: (id: string, page?: number | null) => selectNode(ctx, id, page),
    selectOverlay: (id: string, page: number | null, tab?: InspectorTab) => {
      set(ctx, tab ? { selectedId: id, tab } : { selectedId: id });
      if (page !== null && page > 0) setVisiblePage(ctx, page);
    },
    clearSelection: () => set(ctx, { selectedId: null }),
    jumpTab: (tab: InspectorTab) => {
      set(ctx, {
        tab,
        ...(tab === 'tables' || tab === 'alt-text'
          ? { overlayMode: 'tables-figures' as const }
          : tab === 'reading-order'
            ? { overlayMode: 'zones' as const }
            : {}),
      });
      view.focusSoon({ kind: 'panel' });
    },
    highlightUntagged: () => {
      set(ctx, { overlayMode: 'untagged' });
      const first = get(ctx).document?.analysis.inspection.untaggedItems?.[0];
      if (first && typeof first.page === 'number' && first.page > 0) {
        jumpToPage(ctx, first.page);
        set(ctx, { selectedId: first.untaggedId });
        view.focusSoon({ kind: 'selected-box' });
      }
    },
    setOcrLangHint: (hint: string) => set(ctx, { ocrLangHint: hint }),
    setOcrLayoutMode: (mode: OcrLayoutMode) => set(ctx, { ocrLayoutMode: mode }),
    setOcrRebuildAll: (on: boolean) => set(ctx, { ocrRebuildAll: on }),

    // find bar
    toggleFind: () => (get(ctx).find.open ? closeFindBar(ctx) : openFindAndFocus(ctx, view)),
    openFind: () => openFindAndFocus(ctx, view),
    closeFind: () => closeFindBar(ctx),
    typeQuery: (text: string) => typeQuery(ctx, text),
    stepMatch: (d: -1 | 1) => stepMatch(ctx, d),
    activateMatch: () => activateMatch(ctx),

    // metadata editor
    openMetadata: () => {
      openMetadataEditor(ctx);
      if (get(ctx).metadataOpen) view.focusSoon({ kind: 'metadata-form' });
    },
    cancelMetadata: () => {
      closeMetadataEditor(ctx);
      view.focusSoon({ kind: 'metadata-toggle' });
    },
    setTitleDraft: (titleDraft: string) => set(ctx, { titleDraft }),
    setLanguageDraft: (languageDraft: string) => set(ctx, { languageDraft }),
    setDisplayDocTitleDraft: (displayDocTitleDraft: boolean) => set(ctx, { displayDocTitleDraft }),
    saveMetadata: () =>
      void saveMetadata(ctx).then((saved) => {
        if (saved) view.focusSoon({ kind: 'metadata-toggle' });
      }),

    // batch mode
    setIncludeSubfolders: (on: boolean) => set(ctx, { includeSubfolders: on }),
    selectFolderAndScan: () => void selectFolderAndScan(ctx),
    batchAutoFix: () => void batchAutoFix(ctx),
    batchOcr: () => void batchOcr(ctx),
    cancelBatch: () => void cancelBatch(ctx),
    exportBatchReport: (format: 'csv' | 'html') => void exportBatchReport(ctx, format),
    openInStudio: (path: string) => void openThenFocus(ctx, view, openInStudio(ctx, path)),
  };
}

export type AppActions = ReturnType<typeof createActions>;
