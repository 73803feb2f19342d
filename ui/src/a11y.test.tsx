// The app's own controls carry names and roles: a structural accessibility
// pass over each main state of the window (colours are checked in the real
// window, where layout exists).
import { fireEvent, render, screen } from '@testing-library/react';
import axe from 'axe-core';
import { describe, expect, it } from 'vitest';
import { AppRoot } from './AppRoot';
import { FakeBridge } from './shell/fakeBridge';
import { analysis, memoryStorage, session } from './test/fixtures';

async function seriousViolations() {
  const result = await axe.run(document.body, {
    rules: { 'color-contrast': { enabled: false } },
  });
  return result.violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}

const doc = session(
  { displayName: 'a.pdf' },
  analysis({
    pageCount: 2,
    untaggedItems: [{ untaggedId: 'u-p1-1', page: 1, kind: 'text', preview: 'Header', normBox: [0.1, 0.02, 0.3, 0.02] }],
    readingOrder: [{ nodeId: 's1', parentId: 'root', page: 1, tag: 'H1', mappedTag: 'H1', warnings: [], normBox: [0.1, 0.1, 0.5, 0.05] }],
  }, { pageIssueCounts: { '1': 2 } }),
);

function mount(storage = memoryStorage({ tarvik_page_scroll_mode_v1: 'single', tarvik_recent_pdfs_v1: JSON.stringify([{ path: '/d/a.pdf', name: 'a.pdf', openedAt: 1 }]) })) {
  const bridge = new FakeBridge({
    create_sample_document: doc,
    render_page: { page: 1, width: 860, height: 1113, dataUrl: 'data:image/png;base64,AA==' },
    search_document_text: { query: 'x', matches: [], truncated: false },
  });
  render(<AppRoot bridge={bridge} storage={storage} />);
  return bridge;
}

describe('accessibility of the app itself', () => {
  it('welcome screen with recent documents', async () => {
    mount();
    await screen.findByText('Recent Documents');
    expect(await seriousViolations()).toEqual([]);
  });

  it('workspace with page, overlays, find bar, metadata form and an error banner', async () => {
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    await screen.findByAltText('Page 1 of a.pdf');
    fireEvent.click(screen.getByRole('button', { name: 'Find text in PDF' }));
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    fireEvent.click(screen.getByRole('button', { name: 'Untagged (1)' }));
    fireEvent.click(screen.getByRole('button', { name: 'Report' }));
    await screen.findByRole('alert');
    expect(await seriousViolations()).toEqual([]);
  });
});
