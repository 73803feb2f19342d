import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ScreenReaderItem } from '../../../types/analysis';
import { installIntersectionObserver } from '../../../test/intersection';
import { SCREEN_READER_CHUNK, ScreenReaderPreview, depthIndent, tagKind } from './ScreenReaderPreview';

// Items in the shape the engine sends (inspection.screenReaderItems).
const item = (nodeId: string, over: Partial<ScreenReaderItem> = {}): ScreenReaderItem => ({
  nodeId,
  tag: 'P',
  mappedTag: 'P',
  roleLabel: 'paragraph',
  depth: 1,
  page: 1,
  text: `text ${nodeId}`,
  ...over,
});

describe('ScreenReaderPreview', () => {
  it.each([
    [0, 0],
    [2, 28],
    [6, 84],
    [9, 84],
  ])('indents depth %i by %i px', (depth, px) => expect(depthIndent(depth)).toBe(px));

  it.each([
    ['H', 'heading'],
    ['H4', 'heading'],
    ['TD', 'table'],
    ['Table', 'table'],
    ['Figure', 'figure'],
    ['Span', 'plain'],
  ])('styles %s as %s', (tag, kind) => expect(tagKind(tag)).toBe(kind));

  it('reads alternative text instead of text, notes mapped types and warnings', () => {
    render(
      <ScreenReaderPreview
        items={[
          item('s1', { tag: 'Chart', mappedTag: 'Figure', roleLabel: 'graphic', altText: 'Enrolment chart', text: 'ignored', warning: 'Tiny image' }),
          item('s2', { text: '' }),
        ]}
        selectedNodeId="s1"
        onSelectNode={vi.fn()}
        onJumpPage={vi.fn()}
      />,
    );
    const rows = within(screen.getByRole('list', { name: 'Screen reader linearized document order' })).getAllByRole('listitem');
    expect(rows[0].textContent).toBe('Figuregraphic(mapped from Chart)p.1Alt: “Enrolment chart”Warning: Tiny image');
    expect(rows[0].getAttribute('aria-current')).toBe('true');
    expect(rows[1].textContent).toContain('(empty text)');
    expect(rows[1].textContent).not.toContain('mapped from');
    // the note says what the list is here, and names no product
    expect(document.querySelector('.panel-note')!.textContent).toBe(
      'Linear Screen Reader Preview: The linear order in which a screen reader such as Orca reads the tagged content (decorative /Artifact elements are silenced).',
    );
  });

  it('selects a row with its page, page 1 without one; the page button only jumps', () => {
    const onSelectNode = vi.fn();
    const onJumpPage = vi.fn();
    render(<ScreenReaderPreview items={[item('s1', { page: 0 }), item('s2', { page: 4 })]} selectedNodeId={null} onSelectNode={onSelectNode} onJumpPage={onJumpPage} />);
    const rows = screen.getAllByRole('listitem');
    expect(within(rows[0]).queryByRole('button')).toBeNull();
    fireEvent.keyDown(rows[0], { key: ' ' });
    expect(onSelectNode).toHaveBeenLastCalledWith('s1', 1);
    fireEvent.click(within(rows[1]).getByRole('button', { name: 'p.4' }));
    expect(onJumpPage).toHaveBeenCalledWith(4);
    expect(onSelectNode).toHaveBeenCalledTimes(1);
    fireEvent.click(rows[1]);
    expect(onSelectNode).toHaveBeenLastCalledWith('s2', 4);
  });

  it('builds a long list a chunk at a time, further as its end comes near, at once up to the selected row, and focuses what the button built', () => {
    const io = installIntersectionObserver();
    const items = Array.from({ length: 5 * SCREEN_READER_CHUNK + 30 }, (_, i) => item(`n${i}`));
    const scrolled: string[] = [];
    // (jsdom has no scrollIntoView)
    const scrollIntoView = HTMLElement.prototype.scrollIntoView;
    HTMLElement.prototype.scrollIntoView = function (this: HTMLElement) {
      scrolled.push(this.textContent ?? '');
    };
    const props = { items, onSelectNode: vi.fn(), onJumpPage: vi.fn() };
    const { container, rerender } = render(<ScreenReaderPreview {...props} selectedNodeId={null} />);
    // (queried by class: role queries over a thousand rows are slow in jsdom)
    const rows = () => container.querySelectorAll('.sr-row');
    const more = () => container.querySelector<HTMLButtonElement>('button.show-more');
    expect(rows()).toHaveLength(SCREEN_READER_CHUNK);
    expect(scrolled).toEqual([]);

    // the end coming into range builds the next chunk; its new end is watched again
    act(() => io.live().enter([more()!]));
    expect(rows()).toHaveLength(2 * SCREEN_READER_CHUNK);
    expect(more()!.textContent).toBe(
      `Show more (${2 * SCREEN_READER_CHUNK} of ${items.length.toLocaleString('en-US')} shown)`,
    );

    // a row selected far below is built with its chunk and scrolled to, once
    rerender(<ScreenReaderPreview {...props} selectedNodeId={`n${3 * SCREEN_READER_CHUNK + 5}`} />);
    expect(rows()).toHaveLength(4 * SCREEN_READER_CHUNK);
    expect(scrolled).toEqual([`text n${3 * SCREEN_READER_CHUNK + 5}`].map((t) => expect.stringContaining(t)));
    act(() => io.live().enter([more()!]));
    expect(rows()).toHaveLength(5 * SCREEN_READER_CHUNK);
    expect(scrolled).toHaveLength(1);

    // the button builds the rest and gives the focus to the first new row; a complete
    // list has no button and nothing watched
    fireEvent.click(more()!);
    expect(rows()).toHaveLength(items.length);
    expect(document.activeElement).toBe(rows()[5 * SCREEN_READER_CHUNK]);
    expect(more()).toBeNull();
    expect(io.instances.every((o) => o.disconnected)).toBe(true);
    HTMLElement.prototype.scrollIntoView = scrollIntoView;
  });

  it('explains an empty tree', () => {
    render(<ScreenReaderPreview items={[]} selectedNodeId={null} onSelectNode={vi.fn()} onJumpPage={vi.fn()} />);
    const text = screen.getByText(/No semantic tag tree found in this PDF/).textContent ?? '';
    // the screen readers named are the ones this platform has
    expect(text).toMatch(/Orca/);
    expect(text).not.toMatch(/NVDA|VoiceOver|JAWS/);
  });
});
