// Rendering a view with a scripted shell behind it.
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { ShellContext } from '../components/ShellContext';
import { FakeBridge, type FakeHandler } from '../shell/fakeBridge';
import { ShellClient } from '../shell/client';

export function renderWithShell(ui: ReactElement, handlers: Record<string, FakeHandler | unknown> = {}) {
  const bridge = new FakeBridge(handlers);
  const client = new ShellClient(bridge);
  const result = render(<ShellContext.Provider value={client}>{ui}</ShellContext.Provider>);
  return {
    ...result,
    bridge,
    rerenderWith: (next: ReactElement) => result.rerender(<ShellContext.Provider value={client}>{next}</ShellContext.Provider>),
  };
}
