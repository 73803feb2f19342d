import { type Ref, type RefObject, useEffect, useRef } from 'react';
import type { AppActions } from '../../state/actions';
import type { AppState } from '../../state/appState';
import type { CanvasOverlay } from '../../state/overlays';
import { RAIL_WIDTH, splitFromPointer } from '../../state/pageNav';
import { SPLIT_MAX, SPLIT_MIN } from '../../state/storage';
import type { DocumentSession } from '../../types/session';
import { InspectorPane } from '../inspector/InspectorPane';
import type { InspectorPaneProps } from '../inspector/types';
import { PageNavRail } from '../rail/PageNavRail';
import type { PageNavRailProps } from '../rail/types';
import { ScrollCanvas } from '../scroll/ScrollCanvas';
import type { ScrollCanvasProps } from '../scroll/types';
import { CanvasToolbar } from './CanvasToolbar';
import { FindBar } from './FindBar';
import { MetadataEditorBar } from './MetadataEditorBar';
import { SinglePageCanvas } from './SinglePageCanvas';

export interface WorkspaceRefs {
  pageJump: Ref<HTMLInputElement>;
  findInput: Ref<HTMLInputElement>;
  findToggle: Ref<HTMLButtonElement>;
  canvasBody: RefObject<HTMLDivElement | null>;
}

export interface DocumentWorkspaceProps {
  state: AppState;
  document: DocumentSession;
  actions: AppActions;
  refs: WorkspaceRefs;
  docKey: string;
  issuePages: number[];
  displayedPages: number[];
  currentOverlays: CanvasOverlay[];
  railProps: PageNavRailProps;
  scrollProps: ScrollCanvasProps;
  inspectorProps: InspectorPaneProps;
}

/** Document mode with a document: canvas pane, split handle, inspector pane. */
export function DocumentWorkspace(props: DocumentWorkspaceProps) {
  const { state, document: doc, actions, refs } = props;
  const inspection = doc.analysis.inspection;
  const workspaceRef = useRef<HTMLElement>(null);

  useEffect(() => {
    if (!state.resizing) return;
    const move = (e: PointerEvent) => {
      const el = workspaceRef.current;
      if (!el) return;
      const r = el.getBoundingClientRect();
      const split = splitFromPointer(e.clientX, r.left, r.width);
      if (split !== null) actions.setSplit(split);
    };
    const up = () => actions.setResizing(false);
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
  }, [state.resizing, actions]);

  return (
    <main
      ref={workspaceRef}
      className={`workspace${state.resizing ? ' resizing' : ''}`}
      style={{ gridTemplateColumns: `${state.splitPercent}% 6px 1fr` }}
    >
      <h1 className="sr-only">{doc.displayName}</h1>
      <section className="canvas-pane" aria-label="PDF page preview">
        <CanvasToolbar
          state={state}
          actions={actions}
          pageCount={inspection.pageCount}
          issuePages={props.issuePages}
          displayedPages={props.displayedPages}
          untaggedCount={inspection.untaggedItems?.length ?? 0}
          pageJumpRef={refs.pageJump}
          findToggleRef={refs.findToggle}
        />
        {state.find.open ? <FindBar find={state.find} actions={actions} inputRef={refs.findInput} /> : null}
        <MetadataEditorBar inspection={inspection} state={state} actions={actions} />
        <div className="canvas-body" ref={refs.canvasBody}>
          {/* While the page comes first the rail's place is kept empty: the page is
              drawn where it stays, and nothing moves under the pointer when the rail comes. */}
          {state.railOpen ? (
            state.pageFirst ? (
              <div className="page-rail" style={{ width: RAIL_WIDTH }} aria-hidden="true" />
            ) : (
              <PageNavRail {...props.railProps} />
            )
          ) : null}
          {state.displayMode === 'single' ? (
            <SinglePageCanvas
              docKey={props.docKey}
              displayName={doc.displayName}
              currentPage={state.currentPage}
              renderedPage={state.renderedPage}
              renderError={state.renderError}
              overlays={props.currentOverlays}
              selectedId={state.selectedId}
              actions={actions}
            />
          ) : (
            <ScrollCanvas {...props.scrollProps} />
          )}
        </div>
      </section>
      <div
        className="split-handle"
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label="Resize PDF preview and inspector panels"
        aria-valuenow={Math.round(state.splitPercent)}
        aria-valuemin={SPLIT_MIN}
        aria-valuemax={SPLIT_MAX}
        onPointerDown={(e) => {
          e.preventDefault();
          actions.setResizing(true);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
            e.preventDefault();
            actions.stepSplit(e.key === 'ArrowLeft' ? -1 : 1);
          }
        }}
      />
      <InspectorPane {...props.inspectorProps} />
    </main>
  );
}
