import { type KeyboardEvent, type RefObject, useLayoutEffect, useRef } from 'react';
import { useKeeper } from '../../components/KeeperContext';
import { tabForKey } from '../../components/tabKeys';
import { INSPECTOR_TABS, type InspectorTab, TAB_LABELS } from '../../state/appState';
import { AltTextDrawer } from './alt-text/AltTextDrawer';
import { AuditPanel } from './audit/AuditPanel';
import { FormsPanel } from './forms/FormsPanel';
import { figureMissingAlt } from '../../state/problems';
import { needsFix } from './forms/formDrafts';
import { ReadingOrderEditor } from './reading-order/ReadingOrderEditor';
import { ScreenReaderPreview } from './screen-reader/ScreenReaderPreview';
import { TableInspector } from './tables/TableInspector';
import { tableProblemCount } from './tables/tableDrafts';
import type { DraftKey } from '../../state/keptView';
import type { InspectorPaneProps } from './types';
import './inspector.css';

/** The editing tabs, whose panels stay mounted once shown and keep their drafts. */
const DRAFT_TABS: ReadonlySet<InspectorTab> = new Set(['reading-order', 'tables', 'alt-text', 'forms']);

export interface TabCount {
  count: number;
  /** true: marked as error; false: marked as fine; null: not marked. */
  error: boolean | null;
}

/** The count each tab shows and how it is marked. */
export function tabCounts(p: InspectorPaneProps): Record<InspectorTab, TabCount> {
  const failed = typeof p.audit.validation.failedChecks === 'number' ? p.audit.validation.failedChecks : 0;
  const { tables } = p.tables;
  const { figures } = p.altText;
  const { formFields } = p.forms;
  return {
    audit: { count: failed, error: failed > 0 },
    'screen-reader': { count: p.screenReader.items.length, error: null },
    'reading-order': { count: p.readingOrder.nodes.length, error: null },
    tables: { count: tables.length, error: tableProblemCount(tables) > 0 ? true : null },
    'alt-text': { count: figures.length, error: figures.some(figureMissingAlt) ? true : null },
    forms: { count: formFields.length, error: formFields.some(needsFix) ? true : null },
  };
}

export function InspectorPane(props: InspectorPaneProps) {
  const { tab, drafts } = props;
  const tabRefs = useRef(new Map<InspectorTab, HTMLButtonElement>());
  const counts = tabCounts(props);
  // An editing panel is built when its tab is first shown and then stays
  // (hidden) with its place and its draft, across new snapshots too: an edit,
  // an undo or a redo leaves the user where they were. Right after an open
  // only the panel on show is built, and the others are forgotten (a large
  // document's panel, tens of thousands of cards, is not built for nothing).
  // A panel holding kept drafts (the view was restarted) is built too, so
  // that they show and count as drafts before its tab is opened.
  const shown = useRef(new Set<InspectorTab>());
  if (props.hiddenPanels === false) shown.current = new Set();
  shown.current.add(tab);
  const keeper = useKeeper();
  const held = keeper ? keeper.heldDraftKeys(props.snapshotId) : [];
  for (const key of held) shown.current.add(key);

  // The panels share one scrolled box: each tab kept built gets back its own scroll.
  const panelRef = useRef<HTMLDivElement>(null);
  const scrollTops = useRef(new Map<InspectorTab, number>());
  if (props.hiddenPanels === false) scrollTops.current.clear();

  const onTabKey = (e: KeyboardEvent) => {
    const next = tabForKey(e.key, INSPECTOR_TABS, tab);
    if (!next) return;
    e.preventDefault();
    props.onSelectTab(next);
    tabRefs.current.get(next)?.focus();
  };

  const editing = (id: InspectorTab, panel: React.ReactNode) =>
    tab === id || ((props.hiddenPanels !== false || held.includes(id as DraftKey)) && shown.current.has(id)) ? (
      <div key={id} className="insp-editor" hidden={tab !== id}>
        {panel}
      </div>
    ) : null;

  return (
    <aside className="inspector" aria-label="Accessibility inspector">
      <div className="insp-tabs" role="tablist" aria-label="Inspector views" onKeyDown={onTabKey}>
        {INSPECTOR_TABS.map((id) => {
          const c = counts[id];
          const active = id === tab;
          return (
            <button
              key={id}
              ref={(el) => {
                if (el) tabRefs.current.set(id, el);
                else tabRefs.current.delete(id);
              }}
              type="button"
              role="tab"
              id={`insp-tab-${id}`}
              aria-controls="insp-tabpanel"
              aria-selected={active}
              tabIndex={active ? 0 : -1}
              className="insp-tab"
              onClick={() => props.onSelectTab(id)}
            >
              {TAB_LABELS[id]}
              <span className={`tab-count${c.error === true ? ' error' : c.error === false ? ' fine' : ''}`}>{c.count}</span>
              {DRAFT_TABS.has(id) && drafts[id] === true ? (
                <span className="draft-dot" title="Unsaved draft edits" aria-label="Unsaved draft edits" role="img">
                  ●
                </span>
              ) : null}
            </button>
          );
        })}
      </div>
      <div
        ref={panelRef}
        className="insp-panel"
        id="insp-tabpanel"
        role="tabpanel"
        aria-labelledby={`insp-tab-${tab}`}
        tabIndex={0}
        onScroll={(e) => scrollTops.current.set(tab, e.currentTarget.scrollTop)}
      >
        <ScrollBack tab={tab} box={panelRef} tops={scrollTops} />
        {tab === 'audit' ? <AuditPanel {...props.audit} /> : null}
        {tab === 'screen-reader' ? <ScreenReaderPreview {...props.screenReader} /> : null}
        {editing('reading-order', <ReadingOrderEditor {...props.readingOrder} isActive={tab === 'reading-order'} />)}
        {editing('tables', <TableInspector {...props.tables} />)}
        {editing('alt-text', <AltTextDrawer {...props.altText} />)}
        {editing('forms', <FormsPanel {...props.forms} />)}
      </div>
    </aside>
  );
}

interface ScrollBackProps {
  tab: InspectorTab;
  box: RefObject<HTMLDivElement | null>;
  tops: RefObject<Map<InspectorTab, number>>;
}

/**
 * Gives the box the scroll of the tab that comes into view (a panel built
 * afresh starts at the top). It comes before the panels, so its effect runs
 * before theirs: a panel that places its own view (a list that holds its top
 * item while its blocks changed) has the last word.
 */
function ScrollBack({ tab, box, tops }: ScrollBackProps) {
  useLayoutEffect(() => {
    const el = box.current;
    if (el) el.scrollTop = DRAFT_TABS.has(tab) ? (tops.current.get(tab) ?? 0) : 0;
  }, [tab, box, tops]);
  return null;
}
