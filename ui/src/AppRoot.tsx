import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { FOCUS_WAIT_MS, type FocusMove, firstControl, focusIsLost, focusWhenShown } from './components/focusSoon';
import { KeeperContext } from './components/KeeperContext';
import { ShellContext } from './components/ShellContext';
import { type TarvikBridge, windowBridge } from './shell/bridge';
import { type AppActions, createActions } from './state/actions';
import { type AppState, documentKey, hasShownDocument, isUnsaved, pageCountOf, pageSetKey } from './state/appState';
import {
  type FocusTarget,
  type ViewHooks,
  isFieldTarget,
  isInNavControl,
  keyCommand,
  openFindAndFocus,
  runMenuAction,
} from './state/commands';
import { type AppContext, createAppContext, get, set } from './state/context';
import { displayedPages, pageFacts } from './state/derived';
import { closeFindBar, debouncedSearch } from './state/find';
import { PAGE_FIRST_LIMIT_MS, endPageFirst, restoreSession, viewWasRestarted } from './state/openFlow';
import { fitPage, fitWidth, jumpToFirstOrLast, stepPage } from './state/navigation';
import { buildCanvasOverlays } from './state/overlays';
import { renderTicket, syncSinglePageRender } from './state/pageRender';
import {
  listenOnce,
  onBatchProgress,
  onCloseRequested,
  onDragDrop,
  onExported,
  onOcrProgress,
  startExternalOpen,
  windowTitle,
} from './state/shellEvents';
import { type KeyValueStorage, STORAGE_KEYS, browserStorage, writeItem } from './state/storage';
import { keptBaseOf } from './state/viewKeeper';
import { BatchAuditView } from './views/batch/BatchAuditView';
import { DragDropOverlay } from './views/chrome/DragDropOverlay';
import { StatusBar } from './views/chrome/StatusBar';
import { StatusStrips } from './views/chrome/StatusStrips';
import { TopBar } from './views/chrome/TopBar';
import type { DocumentSession } from './types/session';
import { draftsComingBack } from './views/inspector/keptPanels';
import type { InspectorPaneProps } from './views/inspector/types';
import { WelcomeScreen } from './views/welcome/WelcomeScreen';
import { DocumentWorkspace } from './views/workspace/DocumentWorkspace';

export interface AppRootProps {
  /** The shell bridge; the one the desktop shell injects by default. */
  bridge?: TarvikBridge;
  storage?: KeyValueStorage | null;
  /** Receives the context once created (tests drive handlers through it). */
  onContext?: (ctx: AppContext) => void;
  /** The shell loaded the page again after its web process ended (by default from the address). */
  restarted?: boolean;
}

function focusAndSelect(el: HTMLInputElement | null) {
  if (!el) return;
  el.focus();
  el.select();
}

const tabButton = (tab: string) => document.getElementById(`insp-tab-${tab}`);

/** The element that takes the focus for `target`, once it is drawn. */
function focusElement(target: FocusTarget): HTMLElement | null {
  switch (target.kind) {
    case 'tab':
      return tabButton(target.tab);
    case 'panel': {
      // the panel of the tab just chosen, once it shows that tab
      const panel = document.getElementById('insp-tabpanel');
      const tab = document.querySelector('.insp-tab[aria-selected="true"]');
      if (!panel || !tab || panel.getAttribute('aria-labelledby') !== tab.id) return null;
      return firstControl(panel);
    }
    case 'metadata-form':
      return document.querySelector<HTMLElement>('#metadata-form input');
    case 'metadata-toggle':
      return document.getElementById('metadata-toggle');
    case 'selected-box':
      return document.querySelector<HTMLElement>('.canvas-body .ov[aria-pressed="true"]');
  }
}

/** The root of the user interface: owns every piece of client state. */
export function AppRoot({ bridge, storage, onContext, restarted }: AppRootProps) {
  const [ctx] = useState(() => createAppContext(bridge ?? windowBridge(), storage === undefined ? browserStorage() : storage));
  const state = useSyncExternalStore(ctx.store.subscribe, ctx.store.getState);

  const pageJumpRef = useRef<HTMLInputElement>(null);
  const findInputRef = useRef<HTMLInputElement>(null);
  const findToggleRef = useRef<HTMLButtonElement>(null);
  const canvasBodyRef = useRef<HTMLDivElement>(null);
  /** The newest focus move, which may still wait for its element. */
  const focusMove = useRef<FocusMove | null>(null);

  const view = useMemo<ViewHooks>(
    () => ({
      focusPageJump: () => focusAndSelect(pageJumpRef.current),
      focusFindInput: () => focusAndSelect(findInputRef.current),
      focusSoon: (target) => {
        focusMove.current?.cancel();
        // a page box waits for its page to render; the rest is drawn at once
        focusMove.current = focusWhenShown(() => focusElement(target), target.kind === 'selected-box' ? FOCUS_WAIT_MS : 1000);
      },
      canvasBodySize: () => {
        const el = canvasBodyRef.current;
        return el ? { width: el.clientWidth, height: el.clientHeight } : null;
      },
    }),
    [],
  );
  const actions: AppActions = useMemo(() => createActions(ctx, view), [ctx, view]);

  useEffect(() => {
    onContext?.(ctx);
  }, [ctx, onContext]);

  const [wasRestarted] = useState(() => restarted ?? viewWasRestarted(window.location.search));

  // Mount: app version, the document the back end still holds, shell events,
  // close guard, drag and drop, keys.
  useEffect(() => {
    let mounted = true;
    ctx.shell.appVersion().then(
      (appVersion) => set(ctx, { appVersion }),
      () => undefined,
    );
    const stops = [
      listenOnce(ctx, 'menu-action', (id) => runMenuAction(ctx, view, id)),
      startExternalOpen(ctx),
      listenOnce(ctx, 'ocr-progress', (p) => onOcrProgress(ctx, p)),
      listenOnce(ctx, 'batch-progress', (p) => onBatchProgress(ctx, p)),
      listenOnce(ctx, 'tarvik://exported', (p) => onExported(ctx, p)),
      listenOnce(ctx, 'tarvik://drag-drop', (p) => onDragDrop(ctx, p)),
      listenOnce(ctx, 'tarvik://close-requested', () => void onCloseRequested(ctx)),
    ];
    // The page answers close requests once it shows what the back end holds;
    // until then the shell asks itself when there are unexported changes.
    // Only then does the page hand its own view over: the back end's is the
    // one of the page before, read first.
    const keeper = ctx.keeper;
    const stopKeeping = ctx.store.subscribe(() => keeper.setBase(keptBaseOf(get(ctx))));
    void restoreSession(ctx, wasRestarted, draftsComingBack).finally(() => {
      if (!mounted) return;
      ctx.shell.setCloseHook(true).catch(() => undefined);
      keeper.setBase(keptBaseOf(get(ctx)));
      keeper.start();
    });

    const onKeyDown = (e: KeyboardEvent) => {
      const s = get(ctx);
      const hit = keyCommand({
        key: e.key,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        shiftKey: e.shiftKey,
        inField: isFieldTarget(e.target),
        inNavControl: isInNavControl(document.activeElement),
        mode: s.mode,
        hasDocument: !!s.document,
        findOpen: s.find.open,
        hasDisplayedPages: displayedPages(s.document, s.issuesOnly).length > 0,
      });
      if (!hit) return;
      if (hit.preventDefault) e.preventDefault();
      const c = hit.command;
      if (c.kind === 'find') openFindAndFocus(ctx, view);
      else if (c.kind === 'goto') view.focusPageJump();
      else if (c.kind === 'close-find') closeFindBar(ctx);
      else if (c.kind === 'tab') {
        set(ctx, { tab: c.tab });
        // the tab row is shown only with a document in Document mode
        if (tabButton(c.tab)) view.focusSoon({ kind: 'tab', tab: c.tab });
      }
      else if (c.kind === 'fit-width') fitWidth(ctx, view.canvasBodySize());
      else if (c.kind === 'fit-page') fitPage(ctx, view.canvasBodySize());
      else if (c.kind === 'step') stepPage(ctx, c.d);
      else if (c.kind === 'edge') jumpToFirstOrLast(ctx, c.which);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      mounted = false;
      for (const stop of stops) stop();
      stopKeeping();
      keeper.stop();
      ctx.shell.setCloseHook(false).catch(() => undefined);
      window.removeEventListener('keydown', onKeyDown);
      focusMove.current?.cancel();
      if (ctx.updateStatusTimer !== null) clearTimeout(ctx.updateStatusTimer);
      if (ctx.find.timer !== null) clearTimeout(ctx.find.timer);
    };
  }, [ctx, view, wasRestarted]);

  // Stored view settings: written at start and whenever they change.
  useEffect(() => {
    writeItem(ctx.storage, STORAGE_KEYS.split, String(Math.round(state.splitPercent)));
  }, [ctx, state.splitPercent]);
  useEffect(() => {
    writeItem(ctx.storage, STORAGE_KEYS.railOpen, state.railOpen ? '1' : '0');
  }, [ctx, state.railOpen]);
  useEffect(() => {
    writeItem(ctx.storage, STORAGE_KEYS.displayMode, state.displayMode);
  }, [ctx, state.displayMode]);

  // A long operation can take the focus away: its button is disabled while it
  // runs, or the panel that held it is made afresh for the new snapshot. When
  // it ends with the focus lost, the focus goes back to where it was, else to
  // the active inspector tab, or in Batch mode to its scan button (unless a
  // focus move of its own is on the way).
  const busyFocus = useRef<Element | null>(null);
  useEffect(() => {
    if (state.busy) {
      // a focus move asked for before the operation is out of date by its end
      focusMove.current?.cancel();
      busyFocus.current = document.activeElement;
      return;
    }
    const before = busyFocus.current;
    busyFocus.current = null;
    if (focusMove.current?.pending || !focusIsLost()) return;
    if (before instanceof HTMLElement && before.isConnected && !before.matches(':disabled') && before !== document.body) {
      before.focus();
      if (!focusIsLost()) return;
    }
    const s = get(ctx);
    (s.mode === 'single' ? tabButton(s.tab) : document.getElementById('batch-scan'))?.focus();
  }, [ctx, state.busy]);

  // The page-jump input follows the current page.
  useEffect(() => {
    set(ctx, { pageJumpText: String(state.currentPage) });
  }, [ctx, state.currentPage]);

  // The single-page view renders the current page at the current zoom.
  useEffect(() => {
    void syncSinglePageRender(ctx);
  }, [ctx, state.document, state.mode, state.displayMode, state.currentPage, state.zoomWidth]);

  // After an open the page and the audit summary come first; the rest of the
  // workspace follows once the page is painted (either view reports its
  // image), could not be rendered, or after a limit.
  const pageFirst = state.pageFirst;
  const pageSettled = state.mode !== 'single' || state.renderError !== null;
  useEffect(() => {
    if (!pageFirst) return;
    if (pageSettled) {
      endPageFirst(ctx);
      return;
    }
    const timer = setTimeout(() => endPageFirst(ctx), PAGE_FIRST_LIMIT_MS);
    return () => clearTimeout(timer);
  }, [ctx, pageFirst, pageSettled]);

  // The find bar searches again when it opens, its query changes or the snapshot changes.
  const snapshotId = state.document?.snapshotId ?? '';
  const hasDocument = !!state.document;
  useEffect(() => {
    debouncedSearch(ctx);
  }, [ctx, state.find.open, state.find.query, snapshotId, hasDocument]);

  // Closing the bar from inside it hands the focus back to its toggle.
  const findOpen = state.find.open;
  useEffect(() => {
    if (!findOpen && document.activeElement === document.body) findToggleRef.current?.focus();
  }, [findOpen]);

  const unsaved = isUnsaved(state);
  useEffect(() => {
    ctx.shell.setTitle(windowTitle(state.mode, state.document, unsaved)).catch(() => undefined);
  }, [ctx, state.mode, state.document, unsaved]);

  const doc = hasShownDocument(state.document) ? state.document : null;
  const facts = pageFacts(doc);
  const displayed = displayedPages(doc, state.issuesOnly);
  const overlaysByPage = useMemo(
    () => buildCanvasOverlays(doc?.analysis.inspection, state.overlayMode, state.tab, state.selectedId),
    [doc, state.overlayMode, state.tab, state.selectedId],
  );

  let body: React.ReactNode;
  if (state.mode === 'batch') {
    body = (
      <BatchAuditView
        report={state.batchReport}
        flavour={state.flavour}
        busy={state.busy}
        progress={state.batchProgress}
        recursive={state.includeSubfolders}
        ocrLangHint={state.ocrLangHint}
        ocrLayoutMode={state.ocrLayoutMode}
        onToggleRecursive={actions.setIncludeSubfolders}
        onChangeOcrLangHint={actions.setOcrLangHint}
        onChangeOcrLayoutMode={actions.setOcrLayoutMode}
        onSelectFolder={actions.selectFolderAndScan}
        onBatchAutoFix={actions.batchAutoFix}
        onBatchOcr={actions.batchOcr}
        onCancelBatch={actions.cancelBatch}
        onExportReport={actions.exportBatchReport}
        onOpenInStudio={actions.openInStudio}
      />
    );
  } else if (!doc) {
    body = <WelcomeScreen state={state} actions={actions} />;
  } else {
    const inspection = doc.analysis.inspection;
    const pageCount = pageCountOf(doc);
    const setKey = pageSetKey(doc, state.opened);
    body = (
      <DocumentWorkspace
        state={state}
        document={doc}
        actions={actions}
        refs={{ pageJump: pageJumpRef, findInput: findInputRef, findToggle: findToggleRef, canvasBody: canvasBodyRef }}
        docKey={documentKey(doc)}
        issuePages={facts.issuePages}
        displayedPages={displayed}
        currentOverlays={overlaysByPage.get(state.currentPage) ?? []}
        railProps={{
          docKey: setKey,
          pageCount,
          pageSizes: inspection.pageSizes ?? [],
          currentPage: state.currentPage,
          displayedPages: displayed,
          pageIssueMap: facts.issueMap,
          scannedPagesSet: new Set((inspection.scannedPages ?? []).filter((p) => p > 0)),
          issuePagesCount: facts.issuePages.length,
          issuesOnly: state.issuesOnly,
          onToggleIssuesOnly: actions.setIssuesOnly,
          outline: inspection.outline ?? [],
          readingOrder: inspection.readingOrder ?? [],
          onJumpPage: actions.jumpToPage,
          onJumpNextIssuePage: actions.jumpNextIssuePage,
        }}
        scrollProps={{
          docKey: setKey,
          displayName: doc.displayName,
          pageCount,
          displayedPages: displayed,
          pageSizes: inspection.pageSizes ?? [],
          zoomWidth: state.zoomWidth,
          currentPage: state.currentPage,
          jumpToken: state.jumpToken,
          pageIssueMap: facts.issueMap,
          overlaysByPage,
          selectedNodeId: state.selectedId,
          onVisiblePageChange: actions.setVisiblePage,
          onSelectPage: actions.setVisiblePage,
          onSelectOverlay: actions.selectOverlay,
          onClearSelection: actions.clearSelection,
          onRenderError: (text) => set(ctx, { errorText: text }),
          renderTicket: () => renderTicket(ctx),
          onPageShown: actions.pageShown,
        }}
        inspectorProps={inspectorProps(state, doc, actions)}
      />
    );
  }

  return (
    <ShellContext.Provider value={ctx.shell}>
      <KeeperContext.Provider value={ctx.keeper}>
        <div className={`app${state.resizing ? ' resizing' : ''}`}>
          <TopBar state={state} actions={actions} />
          <div className="strips">
            <StatusStrips state={state} actions={actions} />
          </div>
          <div className="view">{body}</div>
          <StatusBar state={state} actions={actions} />
          <DragDropOverlay visible={state.dragHover} />
        </div>
      </KeeperContext.Provider>
    </ShellContext.Provider>
  );
}

/** The properties of the inspector pane and each of its panels. */
function inspectorProps(state: AppState, doc: DocumentSession, actions: AppActions): InspectorPaneProps {
  const { inspection, validation } = doc.analysis;
  const nav = { onSelectNode: actions.selectNode, onJumpPage: actions.jumpToPage };
  const editing = (key: string) => ({
    ...nav,
    snapshotId: doc.snapshotId,
    busy: state.busy,
    selectedNodeId: state.selectedId,
    onDirtyChange: (dirty: boolean) => actions.setDraft(key, dirty),
  });
  return {
    tab: state.tab,
    onSelectTab: actions.setTab,
    drafts: state.drafts,
    snapshotId: doc.snapshotId,
    hiddenPanels: !state.pageFirst,
    audit: {
      validation,
      inspection,
      currentPage: state.currentPage,
      busy: state.busy,
      ocrLangHint: state.ocrLangHint,
      ocrLayoutMode: state.ocrLayoutMode,
      ocrRebuildAll: state.ocrRebuildAll,
      onChangeOcrLangHint: actions.setOcrLangHint,
      onChangeOcrLayoutMode: actions.setOcrLayoutMode,
      onChangeOcrRebuildAll: actions.setOcrRebuildAll,
      onRunOfflineOcr: actions.runOfflineOcr,
      onRunAutoFix: actions.runAutoFix,
      onHighlightUntagged: actions.highlightUntagged,
      onMarkUntaggedArtifact: actions.markUntaggedArtifact,
      onOpenMetadata: actions.openMetadata,
      onJumpPage: actions.jumpToPage,
      onJumpTab: actions.jumpTab,
    },
    screenReader: { ...nav, items: inspection.screenReaderItems ?? [], selectedNodeId: state.selectedId },
    readingOrder: {
      ...editing('reading-order'),
      nodes: inspection.readingOrder ?? [],
      currentPage: state.currentPage,
      onSaveOrder: actions.saveOrder,
      onChangeNodeTag: actions.changeNodeTag,
      onMarkArtifact: actions.markArtifact,
      onMarkNodesAsArtifact: actions.markNodesAsArtifact,
    },
    tables: {
      ...editing('tables'),
      tables: inspection.tables ?? [],
      onSaveTables: actions.saveTables,
      onUnwrapLayoutTable: actions.unwrapLayoutTable,
    },
    altText: {
      ...editing('alt-text'),
      figures: inspection.figures ?? [],
      revision: doc.revision,
      isActive: state.tab === 'alt-text',
      onSaveFigures: actions.saveFigures,
    },
    forms: {
      ...editing('forms'),
      formFields: inspection.formFields ?? [],
      hasStructTree: inspection.hasStructTree,
      onSaveFormFields: actions.saveFormFields,
    },
  };
}
