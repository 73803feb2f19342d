import { type DragEvent, type FocusEvent, type KeyboardEvent, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { focusIsLost } from '../../../components/focusSoon';
import { useKeeper } from '../../../components/KeeperContext';
import { scrollingAncestor } from '../../../components/observePages';
import { selectChoice } from '../../../components/selectChoice';
import { useShell } from '../../../components/ShellContext';
import { itemTop, stackHeight, stackLayout, useVirtualStack } from '../../../components/virtualStack';
import type { ReadingOrderBlock } from '../../../types/analysis';
import { activateOnEnterOrSpace, isFromControl } from '../cardKeys';
import { ChipRow } from '../panelParts';
import type { ReadingOrderEditorProps } from '../types';
import { useDirtyReport } from '../useDirtyReport';
import { useKeptDrafts } from '../useKeptDrafts';
import {
  ROLES,
  blockPage,
  type WorkingDraft,
  buildSections,
  freshDraft,
  moveBlock,
  placeSection,
  roleSelectValue,
  sectionLineage,
  sectionOption,
  workingDraftCodec,
} from './readingOrder';

const DRAG_TYPE = 'application/x-tarvik-block';

/** Cards within this distance above and below the visible part of the panel are built. */
export const RO_OVERSCAN_PX = 600;
/** The space between two cards. */
export const RO_CARD_GAP = 6;
/**
 * A card's height before it is measured: padding, border, head line, text
 * line and buttons, and a line of warnings when it has any.
 */
export const roCardEstimate = (b: ReadingOrderBlock) => 92 + (b.warnings.length > 0 ? 26 : 0);

export const SWITCH_SECTION_TITLE = 'Unsaved Reading Order Draft';
export const SWITCH_SECTION_MESSAGE =
  'You have unsaved Reading Order changes in the current section. Discard them and switch sections?';

/** What scrolls the list: the panel around it, else the page. */
const panelScroller = (list: HTMLElement) =>
  (scrollingAncestor(list) as HTMLElement | null) ?? (document.scrollingElement as HTMLElement | null) ?? document.documentElement;

export function ReadingOrderEditor(props: ReadingOrderEditorProps) {
  const { nodes, busy, currentPage, selectedNodeId, snapshotId } = props;
  const isActive = props.isActive ?? true;
  const shell = useShell();
  const sections = useMemo(() => buildSections(nodes), [nodes]);
  const byId = useMemo(() => new Map(nodes.map((b) => [b.nodeId, b])), [nodes]);
  // The chosen section stays across new snapshots while it exists; the
  // sections it lay in (as last shown) say where to go when it is gone.
  // After a restart of the view it is the section the user had open.
  const keeper = useKeeper();
  const [chosenSection, setChosenSection] = useState(() => keeper?.keptSection() ?? sections[0]?.parentId ?? 'root');
  const lineage = useRef<string[]>([]);
  const section = useMemo(() => placeSection(sections, chosenSection, lineage.current), [sections, chosenSection]);
  useEffect(() => {
    lineage.current = [section, ...sectionLineage(byId, section)];
    keeper?.setSection(section);
  }, [section, byId, keeper]);
  const [stored, setDraft] = useKeptDrafts<WorkingDraft>(
    'reading-order',
    snapshotId,
    (before) => {
      const fresh = freshDraft(nodes, section);
      if (!before || before.section !== section || before.ticked.length === 0) return fresh;
      const still = new Set(fresh.order);
      return { ...fresh, ticked: before.ticked.filter((id) => still.has(id)) };
    },
    workingDraftCodec,
  );
  const draft = useMemo(() => (stored.section === section ? stored : freshDraft(nodes, section)), [stored, section, nodes]);
  const [pageOnly, setPageOnly] = useState(false);
  const [dragged, setDragged] = useState<number | null>(null);
  const [announcement, setAnnouncement] = useState('');
  const followed = useRef<string | null>(null);
  const cardRefs = useRef(new Map<string, HTMLElement>());
  const focusAfterMove = useRef<string | null>(null);
  /** The block whose role select takes the focus again once its retag has finished. */
  const [refocus, setRefocus] = useState<{ id: string; always: boolean; settled: boolean } | null>(null);

  useDirtyReport(draft.dirty, props.onDirtyChange);

  const order = useMemo(() => draft.order.filter((id) => byId.has(id)), [draft.order, byId]);
  const positions = useMemo(() => new Map(order.map((id, i) => [id, i])), [order]);
  const visible = useMemo(
    () => (pageOnly ? order.filter((id) => blockPage(byId.get(id)!) === currentPage) : order),
    [order, pageOnly, currentPage, byId],
  );
  const tickedSet = useMemo(() => new Set(draft.ticked), [draft.ticked]);
  const visibleSet = useMemo(() => new Set(visible), [visible]);

  // Only the cards in or near the visible part of the panel are built, at
  // their measured height once built (an estimate before); the focused, the
  // selected and the dragged card wherever they are.
  const listRef = useRef<HTMLOListElement>(null);
  const scroller = useRef<{ list: HTMLElement | null; el: HTMLElement | null }>({ list: null, el: null });
  // Heights by block id: a new analysis keeps them (a changed card is measured again once built).
  const [heights, setHeights] = useState<ReadonlyMap<string, number>>(() => new Map());
  const layout = useMemo(
    () => stackLayout(visible.map((id) => heights.get(id) ?? roCardEstimate(byId.get(id)!)), RO_CARD_GAP),
    [visible, heights, byId],
  );
  const [focusedCard, setFocusedCard] = useState<string | null>(null);
  const draggedId = dragged !== null ? (order[dragged] ?? null) : null;
  const pinned = useMemo(
    () => [focusedCard, selectedNodeId, draggedId, refocus?.id ?? null].filter((id): id is string => id !== null),
    [focusedCard, selectedNodeId, draggedId, refocus],
  );
  const stack = useVirtualStack({
    // A hidden editor neither reads nor moves the panel's scroll, which another tab is using.
    viewport: () => {
      if (!isActive) return null;
      const list = listRef.current;
      if (scroller.current.list !== list) scroller.current = { list, el: list ? panelScroller(list) : null };
      return scroller.current.el;
    },
    stack: listRef,
    layout,
    keys: visible,
    overscan: RO_OVERSCAN_PX,
    pinned,
  });

  // Built cards are measured after each drawing; a new height moves the ones below (the view holds still).
  useLayoutEffect(() => {
    let next: Map<string, number> | null = null;
    for (const i of stack.built) {
      const id = visible[i];
      const h = id === undefined ? 0 : (cardRefs.current.get(id)?.offsetHeight ?? 0);
      if (h <= 0 || Math.abs(h - (layout.tops[i + 1] - layout.tops[i] - RO_CARD_GAP)) < 1) continue;
      next ??= new Map(heights);
      next.set(id, h);
    }
    if (next) setHeights(next);
  });

  // A block selected elsewhere (on the page, in the tree) is scrolled into view.
  const stackNow = useRef(stack);
  stackNow.current = stack;
  useEffect(() => {
    if (selectedNodeId) stackNow.current.scrollToKey(selectedNodeId, 'nearest');
  }, [selectedNodeId, section]);

  /** Makes a section active with a clean order and nothing ticked. */
  const activate = (next: string) => {
    setChosenSection(next);
    setDraft(freshDraft(nodes, next));
  };

  // A new selection on the canvas or elsewhere opens its section, unless a draft is open here.
  useEffect(() => {
    if (!selectedNodeId || selectedNodeId === followed.current || draft.dirty) return;
    followed.current = selectedNodeId;
    const block = nodes.find((b) => b.nodeId === selectedNodeId);
    if (block && block.parentId !== section) activate(block.parentId);
  });

  // A card moved by the keyboard keeps the focus.
  useEffect(() => {
    const id = focusAfterMove.current;
    if (id === null) return;
    focusAfterMove.current = null;
    cardRefs.current.get(id)?.focus();
  });

  // A retag's block takes the focus in its role select again once the new
  // snapshot is in (or the edit failed): always after a choice made in the
  // select, after leaving it only when the focus went nowhere.
  useEffect(() => {
    if (!refocus?.settled || busy) return;
    const select = cardRefs.current.get(refocus.id)?.querySelector<HTMLSelectElement>('select.ro-role');
    if (select && !select.disabled && (refocus.always || focusIsLost())) select.focus();
    setRefocus(null);
  });

  const retag = (id: string, tag: string, byLeaving: boolean): Promise<unknown> => {
    setRefocus({ id, always: !byLeaving, settled: false });
    return props.onChangeNodeTag(id, tag).finally(() => setRefocus((r) => (r?.id === id ? { ...r, settled: true } : r)));
  };

  const move = (a: number, b: number, byKeyboard = false) => {
    const next = moveBlock(order, a, b);
    if (!next) return;
    setDraft({ ...draft, order: next, dirty: true });
    setAnnouncement(`Block ${a + 1} moved to position ${b + 1} of ${order.length}.`);
    if (byKeyboard) focusAfterMove.current = order[a];
  };

  const switchSection = async (next: string) => {
    if (next === section) return;
    if (draft.dirty) {
      let ok = false;
      try {
        ok = await shell.confirm({ title: SWITCH_SECTION_TITLE, message: SWITCH_SECTION_MESSAGE, kind: 'warning' });
      } catch {
        ok = false;
      }
      if (!ok) return;
    }
    followed.current = selectedNodeId;
    activate(next);
  };

  const setTicked = (ticked: string[]) => setDraft({ ...draft, ticked });
  const toggleTick = (id: string, on: boolean) =>
    setTicked(on ? [...draft.ticked.filter((t) => t !== id), id] : draft.ticked.filter((t) => t !== id));
  const allVisibleTicked = visible.length > 0 && visible.every((id) => tickedSet.has(id));

  const markTicked = async () => {
    const ids = draft.ticked;
    try {
      await props.onMarkNodesAsArtifact(ids);
    } finally {
      setDraft((d) => ({ ...d, ticked: [] }));
    }
  };

  const reorderingLocked = busy || pageOnly;

  if (nodes.length === 0) {
    return (
      <p className="panel-empty">
        No reorderable structural blocks found. Open a tagged PDF to drag and reorder reading order visually.
      </p>
    );
  }

  const onCardKey = (e: KeyboardEvent<HTMLElement>, index: number, block: ReadingOrderBlock) => {
    if (e.target === e.currentTarget && e.altKey && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
      e.preventDefault();
      if (!reorderingLocked) move(index, index + (e.key === 'ArrowUp' ? -1 : 1), true);
      return;
    }
    activateOnEnterOrSpace(e, () => props.onSelectNode(block.nodeId, blockPage(block) || 1));
  };

  const dragHandlers = (index: number, id: string) =>
    reorderingLocked
      ? {}
      : {
          draggable: true,
          onDragStart: (e: DragEvent) => {
            setDragged(index);
            e.dataTransfer.effectAllowed = 'move';
            e.dataTransfer.setData(DRAG_TYPE, id);
          },
          onDragOver: (e: DragEvent) => {
            if (dragged !== null) {
              e.preventDefault();
              e.dataTransfer.dropEffect = 'move';
            }
          },
          onDrop: (e: DragEvent) => {
            e.preventDefault();
            if (dragged !== null) move(dragged, index);
            setDragged(null);
          },
          onDragEnd: () => setDragged(null),
        };

  const onPage = pageOnly ? visible.length : order.filter((id) => blockPage(byId.get(id)!) === currentPage).length;

  const onListFocus = (e: FocusEvent) => {
    const card = e.target instanceof Element ? e.target.closest<HTMLElement>('[data-node]') : null;
    setFocusedCard(card?.dataset.node ?? null);
  };
  const onListBlur = (e: FocusEvent) => {
    if (!listRef.current?.contains(e.relatedTarget as Node | null)) setFocusedCard(null);
  };

  return (
    <div className="ro-editor">
      <p className="panel-note">
        <strong>Visual Reading Order &amp; Role Editor:</strong> Drag numbered blocks (or press <code>Alt+↑/↓</code> when
        focused), switch semantic roles (<code>P ↔ H1–H6</code>), or check multiple blocks to silence repetitive
        headers/footers in one batch as <code>/Artifact</code>.
      </p>

      <div className="ro-toolbar">
        {sections.length > 1 ? (
          <label className="ro-section">
            Section:
            <select
              className="select"
              aria-label="Structure container section"
              value={section}
              disabled={busy}
              {...selectChoice((v) => void switchSection(v))}
            >
              {sections.map((s) => (
                <option key={s.parentId} value={s.parentId}>
                  {sectionOption(s)}
                </option>
              ))}
            </select>
          </label>
        ) : null}
        <ChipRow
          name="Blocks shown"
          chips={[
            { label: `All Pages (${order.length})`, pressed: !pageOnly, onClick: () => setPageOnly(false) },
            { label: `Page ${currentPage} (${onPage})`, pressed: pageOnly, onClick: () => setPageOnly(true) },
            ...(visible.length > 0
              ? [
                  {
                    label: allVisibleTicked ? 'Deselect Visible' : `Select Visible (${visible.length})`,
                    disabled: busy,
                    onClick: () =>
                      setTicked(
                        allVisibleTicked
                          ? draft.ticked.filter((id) => !visibleSet.has(id))
                          : [...draft.ticked, ...visible.filter((id) => !tickedSet.has(id))],
                      ),
                  },
                ]
              : []),
          ]}
        />
      </div>

      {draft.ticked.length > 0 ? (
        <div className="ro-batch" role="region" aria-label="Batch artifact actions">
          <span>
            <strong>{draft.ticked.length}</strong> {draft.ticked.length > 1 ? 'blocks' : 'block'} selected
          </span>
          <button type="button" className="btn small" disabled={busy} onClick={() => setTicked([])}>
            Clear
          </button>
          <button
            type="button"
            className="btn small primary"
            disabled={busy}
            title="Convert all selected blocks into /Artifact in one atomic save (0px visual diff)"
            onClick={() => void markTicked()}
          >
            Mark Selected as /Artifact ({draft.ticked.length})
          </button>
        </div>
      ) : null}

      <p className="sr-only" role="status" aria-live="polite">
        {announcement}
      </p>

      {visible.length === 0 ? (
        <p className="panel-empty">
          No blocks in this section on page {currentPage}. Switch to <strong>All Pages</strong> or choose another section
          above.
        </p>
      ) : (
        <ol
          className="ro-list"
          ref={listRef}
          aria-label="Reorderable reading order blocks"
          style={{ height: stackHeight(layout) }}
          onFocus={onListFocus}
          onBlur={onListBlur}
        >
          {stack.built.map((v) => {
            const id = visible[v];
            if (id === undefined) return null;
            const block = byId.get(id)!;
            const index = positions.get(id)!;
            const i = index + 1;
            const page = blockPage(block);
            const selected = id === selectedNodeId;
            const ticked = tickedSet.has(id);
            const role = roleSelectValue(block.mappedTag);
            return (
              <li
                key={id}
                ref={(el) => {
                  if (el) cardRefs.current.set(id, el);
                  else cardRefs.current.delete(id);
                }}
                className={`ro-card${selected ? ' selected' : ''}${ticked ? ' ticked' : ''}${dragged === index ? ' dragging' : ''}`}
                style={{ top: itemTop(layout, v) }}
                data-node={id}
                aria-posinset={v + 1}
                aria-setsize={visible.length}
                tabIndex={0}
                aria-current={selected ? 'true' : undefined}
                aria-label={`Block ${i}: ${block.mappedTag}${block.textPreview ? ` — ${block.textPreview}` : ''}`}
                onClick={(e) => {
                  if (!isFromControl(e)) props.onSelectNode(id, page || 1);
                }}
                onKeyDown={(e) => onCardKey(e, index, block)}
                {...dragHandlers(index, id)}
              >
                <div className="ro-card-head">
                  <input
                    type="checkbox"
                    aria-label={`Select block ${i} for batch artifact`}
                    checked={ticked}
                    disabled={busy}
                    onChange={(e) => toggleTick(id, e.target.checked)}
                  />
                  <span className="ro-num" aria-hidden="true">
                    {i}
                  </span>
                  {role !== null ? (
                    <RoleSelect
                      label={`Semantic role for block ${i}`}
                      role={role}
                      disabled={busy}
                      onCommit={(tag, byLeaving) => retag(id, tag, byLeaving)}
                    />
                  ) : (
                    <span className="tag-badge">{block.mappedTag}</span>
                  )}
                  {block.tag !== block.mappedTag ? <span className="mono ro-tag">({block.tag})</span> : null}
                  {page > 0 ? (
                    <button type="button" className="page-chip" onClick={() => props.onJumpPage(page)}>
                      p.{page}
                    </button>
                  ) : null}
                </div>
                {block.warnings.length > 0 ? (
                  <div className="ro-warnings">
                    {block.warnings.map((w, k) => (
                      <span key={k} className="label warn">
                        {w}
                      </span>
                    ))}
                  </div>
                ) : null}
                <p className="ro-preview" title={block.textPreview ?? ''}>
                  {block.textPreview}
                </p>
                <div className="ro-actions">
                  <button
                    type="button"
                    className="btn small"
                    aria-label={`Move block ${i} up`}
                    disabled={busy || index === 0}
                    onClick={() => move(index, index - 1)}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    className="btn small"
                    aria-label={`Move block ${i} down`}
                    disabled={busy || index === order.length - 1}
                    onClick={() => move(index, index + 1)}
                  >
                    ↓
                  </button>
                  <button
                    type="button"
                    className="btn small"
                    disabled={busy}
                    title="Mark repetitive header/footer or decorative block as /Artifact (silences screen reader, 0px visual diff)"
                    onClick={() => void props.onMarkArtifact(id)}
                  >
                    Artifact
                  </button>
                </div>
              </li>
            );
          })}
        </ol>
      )}

      <div className="panel-footer">
        <button
          type="button"
          className="btn"
          disabled={!draft.dirty || busy}
          onClick={() => setDraft({ ...freshDraft(nodes, section), ticked: draft.ticked })}
        >
          Reset
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={!draft.dirty || busy}
          onClick={() => void props.onSaveOrder(section, order)}
        >
          Apply Reading Order &amp; Re-Validate
        </button>
      </div>
    </div>
  );
}

interface RoleSelectProps {
  label: string;
  /** The block's role as the analysis has it. */
  role: string;
  disabled: boolean;
  /** A role settled on; `byLeaving` when it was settled by leaving the select. */
  onCommit(role: string, byLeaving: boolean): Promise<unknown>;
}

/**
 * A block's role select, changed only once the user settles on a role: Return,
 * a choice from the opened list, or leaving the select with another role.
 * Arrow keys and typing on the closed select only walk the roles (WebKitGTK
 * reports each step as a change); Escape walks back to the block's role.
 */
function RoleSelect({ label, role, disabled, onCommit }: RoleSelectProps) {
  const [walked, setWalked] = useState<string | null>(null);
  /** The role sent, shown until its edit has finished. */
  const [sent, setSent] = useState<string | null>(null);
  /** The list was opened (by the pointer, Space or Return): a change now is a choice from it. */
  const listOpen = useRef(false);

  const settle = (value: string, byLeaving: boolean) => {
    setWalked(null);
    listOpen.current = false;
    if (value === role) return;
    setSent(value);
    void onCommit(value, byLeaving).finally(() => setSent(null));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLSelectElement>) => {
    if (e.key === 'Enter' && walked !== null) {
      e.preventDefault();
      settle(walked, false);
    } else if (e.key === 'Escape' && walked !== null) {
      e.preventDefault();
      setWalked(null);
    } else {
      listOpen.current = e.key === 'Enter' || e.key === ' ';
    }
  };

  return (
    <select
      className="select small ro-role"
      aria-label={label}
      value={walked ?? sent ?? role}
      disabled={disabled}
      onMouseDown={() => {
        listOpen.current = true;
      }}
      onKeyDown={onKeyDown}
      {...selectChoice((value, select) => {
        // A change the user is not walking through (from the opened list, or
        // with the focus elsewhere) is settled at once.
        if (listOpen.current || document.activeElement !== select) settle(value, false);
        else setWalked(value);
      })}
      onBlur={(e) => {
        // The window lost the focus (the opened list, another window): the select keeps its place.
        if (document.activeElement === e.currentTarget) return;
        listOpen.current = false;
        if (walked !== null) settle(walked, true);
      }}
    >
      {ROLES.map((r) => (
        <option key={r} value={r}>
          {r}
        </option>
      ))}
    </select>
  );
}
