import { useEffect, useRef } from 'react';

/** Reports a panel's draft state to its owner whenever it changes (a fresh panel starts clean). */
export function useDirtyReport(dirty: boolean, onDirtyChange: (dirty: boolean) => void): void {
  const reported = useRef(false);
  const callback = useRef(onDirtyChange);
  callback.current = onDirtyChange;
  useEffect(() => {
    if (reported.current === dirty) return;
    reported.current = dirty;
    callback.current(dirty);
  }, [dirty]);
}
