import { describe, expect, it } from 'vitest';
import { KEPT_TEXT_MAX, type KeptView, readKeptView } from './keptView';

const good: KeptView = {
  documentPath: '/docs/report.pdf',
  snapshotId: 'snap-7',
  place: { tab: 'alt-text', page: 2, selectedId: 's12', overlayMode: 'tables-figures', section: null },
  metadata: { title: 'Annual report', language: 'en-GB', displayDocTitle: false },
  drafts: { 'alt-text': [{ figureId: 's12', altText: 'Chart', markAsArtifact: false }] },
  changeAsked: false,
};

const withPlace = (over: Record<string, unknown>) => ({ ...good, place: { ...good.place, ...over } });

describe('a kept view read back', () => {
  it('is taken member by member', () => {
    expect(readKeptView(JSON.parse(JSON.stringify(good)))).toEqual(good);
    // no metadata form open, no drafts, unknown panels left out
    const bare = { ...good, metadata: null, drafts: { charts: [1], forms: [] } };
    expect(readKeptView(bare)).toEqual({ ...good, metadata: null, drafts: { forms: [] } });
    // a change asked for is marked only by true; a view of an earlier build has no mark
    expect(readKeptView({ ...good, changeAsked: true })?.changeAsked).toBe(true);
    expect(readKeptView({ ...good, changeAsked: 'yes' })?.changeAsked).toBe(false);
    const { changeAsked: _, ...earlier } = good;
    expect(readKeptView(earlier)).toEqual(good);
  });

  it.each([
    ['nothing', null],
    ['not an object', [good]],
    ['no snapshot', { ...good, snapshotId: '' }],
    ['no document', { ...good, documentPath: undefined }],
    ['a snapshot that is no text', { ...good, snapshotId: 7 }],
    ['no place', { ...good, place: undefined }],
    ['an unknown tab', withPlace({ tab: 'charts' })],
    ['page 0', withPlace({ page: 0 })],
    ['a page that is no whole number', withPlace({ page: 1.5 })],
    ['a page as text', withPlace({ page: '2' })],
    ['an unknown overlay mode', withPlace({ overlayMode: 'all' })],
    ['a selection that is no text', withPlace({ selectedId: 12 })],
    ['an empty section', withPlace({ section: '' })],
    ['a title that is no text', { ...good, metadata: { ...good.metadata, title: null } }],
    ['a title too long', { ...good, metadata: { ...good.metadata, title: 'x'.repeat(KEPT_TEXT_MAX + 1) } }],
    ['a flag that is no boolean', { ...good, metadata: { ...good.metadata, displayDocTitle: 'true' } }],
    ['drafts that are a list', { ...good, drafts: [] }],
  ])('%s cannot be read', (_what, value) => {
    expect(readKeptView(value)).toBeNull();
  });
});
