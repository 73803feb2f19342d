import { type KeyboardEvent, useMemo } from 'react';
import { useProgressiveList } from '../../../components/useProgressiveList';
import type { ScreenReaderItem } from '../../../types/analysis';
import type { ScreenReaderPreviewProps } from '../types';
import { activateOnEnterOrSpace } from '../cardKeys';
import { ShowMore } from '../../../components/ShowMore';

const HEADING_TAGS = new Set(['H', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6']);
const TABLE_TAGS = new Set(['Table', 'TR', 'TH', 'TD']);

/** The badge style of a mapped structure type. */
export function tagKind(mappedTag: string): 'heading' | 'table' | 'figure' | 'plain' {
  if (HEADING_TAGS.has(mappedTag)) return 'heading';
  if (TABLE_TAGS.has(mappedTag)) return 'table';
  if (mappedTag === 'Figure') return 'figure';
  return 'plain';
}

/** Indent of a row: 14 px per level, at most 6 levels. */
export const depthIndent = (depth: number) => 14 * Math.min(Math.max(0, depth || 0), 6);

const pageOf = (item: ScreenReaderItem) => (typeof item.page === 'number' && item.page > 0 ? item.page : 0);

/** Rows built at a time: a tagged 5,000-page document reads as some 45,000 rows. */
export const SCREEN_READER_CHUNK = 200;

export function ScreenReaderPreview({ items, selectedNodeId, onSelectNode, onJumpPage }: ScreenReaderPreviewProps) {
  const selectedIndex = useMemo(
    () => (selectedNodeId ? items.findIndex((item) => item.nodeId === selectedNodeId) : -1),
    [items, selectedNodeId],
  );
  // A row selected elsewhere (the page, the outline) is built and brought into view.
  const { shown, endRef, more, refFor } = useProgressiveList<HTMLLIElement>(items.length, SCREEN_READER_CHUNK, selectedIndex);

  if (items.length === 0) {
    return (
      <p className="panel-empty">
        No semantic tag tree found in this PDF. Assistive technology (a screen reader such as Orca) cannot read structured
        headings, lists, or tables until the document is tagged.
      </p>
    );
  }
  return (
    <div className="sr-preview">
      <p className="panel-note">
        <strong>Linear Screen Reader Preview:</strong> The linear order in which a screen reader such as Orca reads the
        tagged content (decorative <code>/Artifact</code> elements are silenced).
      </p>
      <ul className="sr-list" aria-label="Screen reader linearized document order">
        {items.slice(0, shown).map((item, index) => {
          const page = pageOf(item);
          const selected = item.nodeId === selectedNodeId;
          const select = () => onSelectNode(item.nodeId, page > 0 ? page : 1);
          return (
            <li
              key={item.nodeId}
              ref={refFor(index)}
              className={`sr-row${item.warning ? ' warn' : ''}${selected ? ' selected' : ''}`}
              style={{ marginLeft: depthIndent(item.depth) }}
              tabIndex={0}
              aria-current={selected ? 'true' : undefined}
              onClick={select}
              onKeyDown={(e: KeyboardEvent<HTMLElement>) => activateOnEnterOrSpace(e, select)}
            >
              <div className="sr-line">
                <span className={`tag-badge tag-${tagKind(item.mappedTag)}`}>{item.mappedTag}</span>
                <span className="sr-role">{item.roleLabel}</span>
                {item.tag !== item.mappedTag ? <span className="mono sr-mapped">(mapped from {item.tag})</span> : null}
                {item.meta ? <span className="label">{item.meta}</span> : null}
                {page > 0 ? (
                  <button
                    type="button"
                    className="page-chip sr-page"
                    onClick={(e) => {
                      e.stopPropagation();
                      onJumpPage(page);
                    }}
                  >
                    p.{page}
                  </button>
                ) : null}
              </div>
              <div className="sr-text">
                {typeof item.altText === 'string' ? (
                  <>
                    <strong>Alt:</strong> “{item.altText}”
                  </>
                ) : item.text ? (
                  item.text
                ) : (
                  <em>(empty text)</em>
                )}
              </div>
              {item.warning ? <div className="sr-warning">Warning: {item.warning}</div> : null}
            </li>
          );
        })}
      </ul>
      <ShowMore shown={shown} total={items.length} endRef={endRef} more={more} />
    </div>
  );
}
