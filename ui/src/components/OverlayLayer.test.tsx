import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { CanvasOverlay } from '../state/overlays';
import { OverlayLayer } from './OverlayLayer';

// A page of a long article: one box per reading-order block.
const boxes: CanvasOverlay[] = Array.from({ length: 135 }, (_, i) => ({
  id: `s${i + 1}`,
  label: 'P',
  badge: String(i + 1),
  kind: 'zone',
  normBox: [0.1, (i % 45) / 50, 0.25, 0.015],
  tab: 'reading-order',
}));

// (looked up by selector: role queries over 135 boxes are slow)
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.overlay-layer button')];
const tabStops = () => buttons().filter((b) => b.tabIndex >= 0);
const box = (n: number) => buttons().find((b) => b.getAttribute('aria-label') === `#${n} P`);

describe('OverlayLayer', () => {
  it('is one Tab stop however many boxes it holds; the arrows, Home and End move between them', () => {
    const onSelect = vi.fn();
    render(<OverlayLayer overlays={boxes} name="Interactive structure overlays" selectedId={null} onSelect={onSelect} />);
    expect(screen.getByRole('toolbar', { name: 'Interactive structure overlays' })).toBeTruthy();
    expect(buttons()).toHaveLength(135);
    expect(tabStops()).toEqual([box(1)]);

    box(1)!.focus();
    for (const [key, to] of [
      ['ArrowRight', 2],
      ['ArrowDown', 3],
      ['ArrowUp', 2],
      ['ArrowLeft', 1],
      ['ArrowLeft', 135], // wraps around
      ['ArrowRight', 1],
      ['End', 135],
      ['Home', 1],
    ] as const) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(box(to));
      expect(tabStops()).toEqual([box(to)]);
    }
    // moving does not select; Enter or a click does (a button's own activation)
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(box(1)!);
    expect(onSelect).toHaveBeenCalledWith(boxes[0]);
  });

  it('enters at the selected box until another one was focused, and keeps the stop when boxes change', () => {
    const { rerender } = render(<OverlayLayer overlays={boxes} name="o" selectedId="s40" onSelect={vi.fn()} />);
    expect(tabStops()).toEqual([box(40)]);
    box(40)!.focus();
    fireEvent.keyDown(box(40)!, { key: 'ArrowRight' });
    rerender(<OverlayLayer overlays={boxes.slice(0, 50)} name="o" selectedId="s10" onSelect={vi.fn()} />);
    expect(tabStops()).toEqual([box(41)]);
    // the focused box went away: the selected one takes the stop
    rerender(<OverlayLayer overlays={boxes.slice(0, 20)} name="o" selectedId="s10" onSelect={vi.fn()} />);
    expect(tabStops()).toEqual([box(10)]);
  });
});
