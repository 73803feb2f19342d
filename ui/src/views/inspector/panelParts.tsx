// Pieces that several inspector panels show the same way.
import type { ReactNode, Ref } from 'react';
import { activateOnEnterOrSpace, isFromControl } from './cardKeys';

export interface Chip {
  label: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick(): void;
}

/** A named group of filter chips; the pressed one is the active filter. */
export function ChipRow({ name, chips }: { name: string; chips: Chip[] }) {
  return (
    <div className="chip-row" role="group" aria-label={name}>
      {chips.map((c) => (
        <button
          key={c.label}
          type="button"
          className="filter-chip"
          aria-pressed={c.pressed}
          disabled={c.disabled}
          onClick={c.onClick}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

/** The panel's footer with its one primary save button. */
export function SaveFooter({ label, count, busy, onSave }: { label: string; count: number; busy: boolean; onSave(): void }) {
  return (
    <div className="panel-footer">
      <button type="button" className="btn primary" disabled={count === 0 || busy} onClick={onSave}>
        {label} ({count})
      </button>
    </div>
  );
}

export interface SelectableCardProps {
  className: string;
  /** The card's accessible name. */
  name: string;
  selected: boolean;
  /** A click on the card itself (not on a control inside it). */
  onClickSelect(): void;
  /** Enter or Space while the card itself has the focus. */
  onKeySelect(): void;
  cardRef?: Ref<HTMLElement>;
  children: ReactNode;
}

/** A focusable card that selects its element by click or keyboard. */
export function SelectableCard({ className, name, selected, onClickSelect, onKeySelect, cardRef, children }: SelectableCardProps) {
  return (
    <article
      ref={cardRef}
      className={`${className}${selected ? ' selected' : ''}`}
      tabIndex={0}
      aria-label={name}
      aria-current={selected ? 'true' : undefined}
      onClick={(e) => {
        if (!isFromControl(e)) onClickSelect();
      }}
      onKeyDown={(e) => activateOnEnterOrSpace(e, onKeySelect)}
    >
      {children}
    </article>
  );
}
