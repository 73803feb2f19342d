import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeIntersectionObserver, installIntersectionObserver } from '../../../test/intersection';
import { flush } from '../../../test/fixtures';
import { renderWithShell } from '../../../test/shell';
import type { FigureInfo } from '../../../types/analysis';
import type { AltTextDrawerProps } from '../types';
import { AltTextDrawer } from './AltTextDrawer';
import { type FigureDraft, figureUpdates, initialFigureDrafts, isMissingAlt } from './figureDrafts';

// Figures in the shape the engine sends (inspection.figures).
const figure = (figureId: string, over: Partial<FigureInfo> = {}): FigureInfo => ({
  figureId,
  page: 1,
  normBox: [0.1, 0.2, 0.3, 0.2],
  altText: null,
  hasAlt: false,
  hasBBox: true,
  ...over,
});

const figures = [figure('s20'), figure('s21', { altText: 'Campus map', hasAlt: true, page: 2 }), figure('s22', { page: 0, normBox: null })];

describe('figure updates', () => {
  const edit = (changes: Record<string, Partial<FigureDraft>>) => {
    const drafts = initialFigureDrafts(figures);
    for (const [id, c] of Object.entries(changes)) drafts.set(id, { ...drafts.get(id)!, ...c });
    return drafts;
  };

  it.each([
    ['nothing typed', {}, []],
    ['only spaces into a figure without alt', { s20: { altText: '   ' } }, []],
    ['the same text with spaces around it', { s21: { altText: ' Campus map ' } }, []],
    [
      'text with spaces around it, sent as typed',
      { s20: { altText: '  Bar chart of enrolment ' } },
      [{ figureId: 's20', altText: '  Bar chart of enrolment ', markAsArtifact: false }],
    ],
    [
      'decorative: sent with its current text',
      { s21: { markAsArtifact: true } },
      [{ figureId: 's21', altText: 'Campus map', markAsArtifact: true }],
    ],
    [
      'several, in figure order',
      { s22: { altText: 'Logo' }, s20: { altText: 'Chart' } },
      [
        { figureId: 's20', altText: 'Chart', markAsArtifact: false },
        { figureId: 's22', altText: 'Logo', markAsArtifact: false },
      ],
    ],
  ])('%s', (_name, changes, expected) => {
    expect(figureUpdates(figures, edit(changes))).toEqual(expected);
  });

  it.each([
    [figure('a'), { figureId: 'a', altText: '  ', markAsArtifact: false }, true],
    [figure('a'), { figureId: 'a', altText: 'Chart', markAsArtifact: false }, false],
    [figure('a'), { figureId: 'a', altText: '', markAsArtifact: true }, false],
    [figure('a', { hasAlt: true, altText: 'x' }), { figureId: 'a', altText: '', markAsArtifact: false }, false],
  ])('%j with draft %j is missing: %s', (f, d, missing) => {
    expect(isMissingAlt(f, d)).toBe(missing);
  });
});

function props(over: Partial<AltTextDrawerProps> = {}): AltTextDrawerProps {
  return {
    snapshotId: 'snap1',
    figures,
    revision: 1,
    busy: false,
    isActive: true,
    selectedNodeId: null,
    onSelectNode: vi.fn(),
    onJumpPage: vi.fn(),
    onSaveFigures: vi.fn(async () => true),
    onDirtyChange: vi.fn(),
    ...over,
  };
}

describe('AltTextDrawer', () => {
  beforeEach(() => {
    installIntersectionObserver();
  });
  afterEach(() => vi.unstubAllGlobals());

  it('loads a crop only for a card that came near its panel’s view while the tab is active, once per card and revision', async () => {
    const crop = vi.fn((args: Record<string, unknown>) => `data:image/png;base64,${args.page}`);
    // the drawer scrolls inside its own panel, as in the inspector
    const inPanel = (p: AltTextDrawerProps) => (
      <div id="panel" style={{ overflowY: 'auto' }}>
        <AltTextDrawer {...p} />
      </div>
    );
    const { bridge, rerenderWith } = renderWithShell(inPanel(props({ isActive: false })), { render_figure_crop: crop });
    expect(FakeIntersectionObserver.instances).toHaveLength(0);
    rerenderWith(inPanel(props()));
    // two previews (the figure without a box has none), each watched within 220 px of the panel
    const observers = FakeIntersectionObserver.instances.filter((o) => !o.disconnected);
    expect(observers).toHaveLength(2);
    expect(observers[0].options.rootMargin).toBe('220px');
    expect(observers[0].options.root).toBe(document.getElementById('panel'));
    expect(bridge.callsOf('render_figure_crop')).toEqual([]);
    act(() => observers[1].enter([...observers[1].targets]));
    await screen.findByAltText('Cropped preview of Figure 2 on page 2');
    expect(bridge.callsOf('render_figure_crop')).toEqual([{ page: 2, normBox: [0.1, 0.2, 0.3, 0.2] }]);
    expect(screen.getAllByText('Loading crop preview…')).toHaveLength(1);

    // leaving the tab and coming back asks for nothing again
    rerenderWith(inPanel(props({ isActive: false })));
    rerenderWith(inPanel(props()));
    await flush();
    expect(bridge.callsOf('render_figure_crop')).toHaveLength(1);
    expect(screen.getByAltText('Cropped preview of Figure 2 on page 2')).toBeTruthy();

    // a new revision drops the crop and asks once more
    rerenderWith(inPanel(props({ revision: 2 })));
    expect(screen.queryByAltText('Cropped preview of Figure 2 on page 2')).toBeNull();
    await screen.findByAltText('Cropped preview of Figure 2 on page 2');
    expect(bridge.callsOf('render_figure_crop')).toHaveLength(2);
  });

  it('turns a decorative figure into an artifact: text box disabled, state shown, saved with its text', async () => {
    const p = props();
    renderWithShell(<AltTextDrawer {...p} />, { render_figure_crop: () => new Promise(() => {}) });
    fireEvent.click(screen.getAllByRole('checkbox', { name: /Decorative image only/ })[1]);
    expect(screen.getByRole('textbox', { name: 'Alternative text for Figure 2' })).toHaveProperty('disabled', true);
    expect(screen.getByText('Will Convert to /Artifact')).toBeTruthy();
    await waitFor(() => expect(p.onDirtyChange).toHaveBeenLastCalledWith(true));
    fireEvent.click(screen.getByRole('button', { name: 'Save Figure Changes & Re-Validate (1)' }));
    expect(p.onSaveFigures).toHaveBeenCalledWith([{ figureId: 's21', altText: 'Campus map', markAsArtifact: true }]);
  });

  it('keeps a figure without a box or page editable, without preview or Highlight', () => {
    const p = props();
    renderWithShell(<AltTextDrawer {...p} />, { render_figure_crop: () => new Promise(() => {}) });
    const card = screen.getByRole('article', { name: 'Figure 3 on page 1' });
    expect(card.textContent).not.toContain('Loading crop preview…');
    expect(card.textContent).not.toContain('Highlight');
    fireEvent.change(screen.getByRole('textbox', { name: 'Alternative text for Figure 3' }), { target: { value: 'Logo' } });
    fireEvent.click(card);
    expect(p.onSelectNode).toHaveBeenCalledWith('s22', 1);
    fireEvent.click(screen.getByRole('button', { name: 'Missing Alt (2)' }));
    expect(screen.queryByRole('article', { name: 'Figure 2 on page 2' })).toBeNull();
    // the filter follows the analysis, not the drafts: the typed figure stays listed
    expect(screen.getByRole('article', { name: 'Figure 3 on page 1' })).toBeTruthy();
  });
});
