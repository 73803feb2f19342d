import { useEffect } from 'react';
import { useKeeper } from '../../components/KeeperContext';
import type { DraftCodec, DraftKey } from '../../state/keptView';
import { type SnapshotStateUpdate, useSnapshotState } from './useSnapshotState';

/**
 * A panel's drafts (`useSnapshotState`) that outlive the page: every change
 * is handed to the keeper, and a panel built on the snapshot the kept drafts
 * were made on starts from them (after a restart of the view, or when it is
 * built again on the same snapshot).
 */
export function useKeptDrafts<T>(
  key: DraftKey,
  snapshotId: string,
  initial: (before?: T) => T,
  codec: DraftCodec<T>,
): [T, (update: SnapshotStateUpdate<T>) => void] {
  const keeper = useKeeper();
  const state = useSnapshotState<T>(snapshotId, (before) => {
    const fresh = initial(before);
    const kept = keeper?.keptDrafts(key, snapshotId);
    return kept === undefined ? fresh : codec.restore(fresh, kept);
  });
  const value = state[0];
  useEffect(() => {
    keeper?.putDrafts(key, snapshotId, codec.keep(value));
  }, [keeper, key, snapshotId, codec, value]);
  return state;
}
