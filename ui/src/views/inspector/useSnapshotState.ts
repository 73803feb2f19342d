import { useState } from 'react';

export type SnapshotStateUpdate<T> = T | ((current: T) => T);

/**
 * State that belongs to one snapshot, such as a panel's drafts: a new
 * snapshot starts it afresh from `initial`, while the panel itself (its
 * section, filters, what it has built, its scroll) stays as it was.
 */
export function useSnapshotState<T>(snapshotId: string, initial: () => T): [T, (update: SnapshotStateUpdate<T>) => void] {
  const [held, setHeld] = useState(() => ({ snapshotId, value: initial() }));
  const [setValue] = useState(
    () => (update: SnapshotStateUpdate<T>) =>
      setHeld((h) => ({ snapshotId: h.snapshotId, value: typeof update === 'function' ? (update as (c: T) => T)(h.value) : update })),
  );
  if (held.snapshotId !== snapshotId) {
    // taken over during the render, so that nothing is drawn with the old snapshot's value
    const fresh = { snapshotId, value: initial() };
    setHeld(fresh);
    return [fresh.value, setValue];
  }
  return [held.value, setValue];
}
