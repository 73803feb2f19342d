import type { CanvasOverlay } from '../state/overlays';

export interface OverlayLayerProps {
  overlays: CanvasOverlay[];
  /** The layer's accessible name. */
  name: string;
  selectedId: string | null;
  onSelect(overlay: CanvasOverlay): void;
}

const pct = (v: number) => `${v * 100}%`;

export const overlayTitle = (o: CanvasOverlay) => (o.badge ? `#${o.badge} ${o.label}` : o.label);

/** Clickable boxes over a rendered page; clicks pass through everywhere else. */
export function OverlayLayer({ overlays, name, selectedId, onSelect }: OverlayLayerProps) {
  if (overlays.length === 0) return null;
  return (
    <div className="overlay-layer" role="group" aria-label={name}>
      {overlays.map((o) => {
        const selected = o.id === selectedId || o.kind === 'selected';
        const [x, y, w, h] = o.normBox;
        return (
          <button
            key={`${o.kind}:${o.id}`}
            type="button"
            className={`ov ov-${o.kind}${selected ? ' ov-selected' : ''}`}
            style={{ left: pct(x), top: pct(y), width: pct(w), height: pct(h) }}
            title={overlayTitle(o)}
            aria-label={overlayTitle(o)}
            aria-pressed={selected}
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
