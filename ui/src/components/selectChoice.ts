// A select's choice, taken at the first event that carries it.
//
// When the user picks an option, the browser sets the select's value and fires
// "input", then "change", in one go. A render between the two (any state
// change flushed at the end of the "input" dispatch) puts a controlled select
// back to the value it was given, so "change" can arrive carrying the old
// value: the choice was lost without a word. The choice is therefore taken at
// "input"; the "change" of the same pick is then skipped. A "change" with no
// "input" before it (a browser that sends only that, a test) counts as usual.
import type { ChangeEvent, FormEvent } from 'react';

const takenAtInput = new WeakSet<HTMLSelectElement>();

export interface SelectChoiceHandlers {
  onInput(e: FormEvent<HTMLSelectElement>): void;
  onChange(e: ChangeEvent<HTMLSelectElement>): void;
}

/** The handlers to spread on a `<select>`: `choose` gets each pick once, with its value. */
export function selectChoice(choose: (value: string, select: HTMLSelectElement) => void): SelectChoiceHandlers {
  return {
    onInput: (e) => {
      const select = e.currentTarget;
      takenAtInput.add(select);
      // The "change" of this pick comes in the same task.
      setTimeout(() => takenAtInput.delete(select), 0);
      choose(select.value, select);
    },
    onChange: (e) => {
      const select = e.currentTarget;
      if (takenAtInput.delete(select)) return;
      choose(select.value, select);
    },
  };
}
