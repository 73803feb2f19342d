import { useState } from 'react';

export type SnapshotStateUpdate<T> = T | ((current: T) => T);

/**
 * State that belongs to one snapshot, such as a panel's drafts: each change
 * of snapshot starts it afresh from `initial` (given the value it had, if
 * anything is to be carried over), while the panel itself (its section,
 * filters, what it has built, its scroll) stays as it was. Going back to an
 * earlier snapshot (an undo) starts it afresh too: a draft dropped by an
 * edit does not come back with the undo.
 */
export function useSnapshotState<T>(
  snapshotId: string,
  initial: (before?: T) => T,
): [T, (update: SnapshotStateUpdate<T>) => void] {
  const [held, setHeld] = useState(() => ({ snapshotId, value: initial() }));
  const [setValue] = useState(
    () => (update: SnapshotStateUpdate<T>) =>
      setHeld((h) => ({ snapshotId: h.snapshotId, value: typeof update === 'function' ? (update as (c: T) => T)(h.value) : update })),
  );
  if (held.snapshotId !== snapshotId) {
    // taken over during the render, so that nothing is drawn with the old snapshot's value
    const fresh = { snapshotId, value: initial(held.value) };
    setHeld(fresh);
    return [fresh.value, setValue];
  }
  return [held.value, setValue];
}
