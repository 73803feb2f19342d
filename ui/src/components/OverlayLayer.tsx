import { type KeyboardEvent, useRef, useState } from 'react';
import type { CanvasOverlay } from '../state/overlays';
import { tabForKey } from './tabKeys';

export interface OverlayLayerProps {
  overlays: CanvasOverlay[];
  /** The layer's accessible name. */
  name: string;
  selectedId: string | null;
  onSelect(overlay: CanvasOverlay): void;
}

const pct = (v: number) => `${v * 100}%`;

export const overlayTitle = (o: CanvasOverlay) => (o.badge ? `#${o.badge} ${o.label}` : o.label);

const overlayKey = (o: CanvasOverlay) => `${o.kind}:${o.id}`;

const isSelected = (o: CanvasOverlay, selectedId: string | null) => o.id === selectedId || o.kind === 'selected';

/**
 * Clickable boxes over a rendered page; clicks pass through everywhere else.
 * The layer is one stop in the Tab order: the arrow keys, Home and End move
 * between its boxes, and the stop stays on the box last focused (else the
 * selected one, else the first), so a page of many boxes is left with one Tab.
 */
export function OverlayLayer({ overlays, name, selectedId, onSelect }: OverlayLayerProps) {
  const [focused, setFocused] = useState<string | null>(null);
  const boxes = useRef(new Map<string, HTMLButtonElement>());
  if (overlays.length === 0) return null;

  const keys = overlays.map(overlayKey);
  const selected = overlays.find((o) => isSelected(o, selectedId));
  const stop = focused !== null && keys.includes(focused) ? focused : selected ? overlayKey(selected) : keys[0];

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const from = (e.target as HTMLElement).dataset.overlay;
    if (from === undefined) return;
    const next = tabForKey(e.key, keys, from, true);
    if (next === null) return;
    e.preventDefault();
    setFocused(next);
    boxes.current.get(next)?.focus();
  };

  return (
    <div className="overlay-layer" role="toolbar" aria-label={name} onKeyDown={onKeyDown}>
      {overlays.map((o) => {
        const key = overlayKey(o);
        const on = isSelected(o, selectedId);
        const [x, y, w, h] = o.normBox;
        return (
          <button
            key={key}
            ref={(el) => {
              if (el) boxes.current.set(key, el);
              else boxes.current.delete(key);
            }}
            type="button"
            data-overlay={key}
            tabIndex={key === stop ? 0 : -1}
            className={`ov ov-${o.kind}${on ? ' ov-selected' : ''}`}
            style={{ left: pct(x), top: pct(y), width: pct(w), height: pct(h) }}
            title={overlayTitle(o)}
            aria-label={overlayTitle(o)}
            aria-pressed={on}
            onFocus={() => setFocused(key)}
            onClick={(e) => {
              e.stopPropagation();
              onSelect(o);
            }}
          >
            <span className="ov-tag" aria-hidden="true">
              {o.badge ? <span className="ov-badge">{o.badge}</span> : null}
              {o.label}
            </span>
          </button>
        );
      })}
    </div>
  );
}
