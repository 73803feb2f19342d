// The editing panels hand their drafts to the keeper AppRoot provides, and
// take back the ones kept from before the view was restarted. Outside it
// (a panel shown on its own) nothing is kept.
import { createContext, useContext } from 'react';
import type { ViewKeeper } from '../state/viewKeeper';

export const KeeperContext = createContext<ViewKeeper | null>(null);

export const useKeeper = (): ViewKeeper | null => useContext(KeeperContext);
