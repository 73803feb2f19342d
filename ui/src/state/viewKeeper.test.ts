import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { KEEP_DELAY_MS, type KeepArgs, type KeptBase, ViewKeeper } from './viewKeeper';
import type { DraftKey, KeptView } from './keptView';

const base = (over: Partial<KeptBase> = {}): KeptBase => ({
  opened: 1,
  documentPath: '/docs/a.pdf',
  snapshotId: 'a',
  place: { tab: 'audit', page: 1, selectedId: null, overlayMode: 'zones' },
  metadata: null,
  dirtyPanels: {},
  metadataDirty: false,
  ...over,
});

function keeper() {
  const sent: KeepArgs[] = [];
  const k = new ViewKeeper(async (args) => {
    sent.push(args);
    return null;
  });
  return { k, sent };
}

/** What was sent: null for "a change is under way", else the view's drafts and tab. */
const summary = (sent: KeepArgs[]) => sent.map((a) => (a.view ? { tab: a.view.place.tab, drafts: a.view.drafts } : null));

describe('the view keeper', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('sends nothing before it starts: the back end still holds the page before', () => {
    const { k, sent } = keeper();
    k.setBase(base());
    k.putDrafts('alt-text', 'a', [{ figureId: 'f1', altText: 'x', markAsArtifact: false }]);
    vi.advanceTimersByTime(KEEP_DELAY_MS * 3);
    expect(sent).toEqual([]);
    k.start();
    vi.advanceTimersByTime(KEEP_DELAY_MS);
    // the view it starts with, without a word of change before it
    expect(summary(sent)).toEqual([{ tab: 'audit', drafts: { 'alt-text': [{ figureId: 'f1', altText: 'x', markAsArtifact: false }] } }]);
  });

  it('announces a change at once and hands the view over once the changes of a moment have gathered', () => {
    const { k, sent } = keeper();
    k.setBase(base());
    k.start();
    vi.advanceTimersByTime(KEEP_DELAY_MS);
    sent.length = 0;

    k.setBase(base({ place: { ...base().place, tab: 'alt-text' } }));
    expect(summary(sent)).toEqual([null]);
    for (const text of ['G', 'Gr', 'Gra']) k.putDrafts('alt-text', 'a', [{ figureId: 'f1', altText: text, markAsArtifact: false }]);
    vi.advanceTimersByTime(KEEP_DELAY_MS - 1);
    expect(summary(sent)).toEqual([null]);
    vi.advanceTimersByTime(1);
    expect(summary(sent)).toEqual([null, { tab: 'alt-text', drafts: { 'alt-text': [{ figureId: 'f1', altText: 'Gra', markAsArtifact: false }] } }]);
    // in order, from one page
    expect(sent.map((a) => a.seq)).toEqual([sent[0].seq, sent[0].seq + 1]);
    expect(new Set(sent.map((a) => a.pageId)).size).toBe(1);

    // the same drafts again, or an unchanged base, are no change
    k.putDrafts('alt-text', 'a', [{ figureId: 'f1', altText: 'Gra', markAsArtifact: false }]);
    k.setBase(base({ place: { ...base().place, tab: 'alt-text' } }));
    vi.advanceTimersByTime(KEEP_DELAY_MS * 2);
    expect(sent).toHaveLength(2);
  });

  it('without a document hands nothing over, and announces nothing', () => {
    const { k, sent } = keeper();
    k.setBase(null);
    k.start();
    k.setSection('s1');
    vi.advanceTimersByTime(KEEP_DELAY_MS * 2);
    expect(sent).toEqual([]);
  });

  it('keeps drafts to their snapshot, also those of a panel not built; another document starts afresh', () => {
    const { k, sent } = keeper();
    k.setBase(base());
    k.start();
    k.putDrafts('tables', 'a', [{ cellId: 'c1', tag: 'TH', scope: 'Column', rowSpan: 1, colSpan: 1 }]);
    k.setSection('s9');
    expect(k.keptDrafts('tables', 'a')).toBeDefined();
    expect(k.keptDrafts('tables', 'b')).toBeUndefined();
    expect(k.heldDraftKeys('a')).toEqual(['tables']);

    // an edit made snapshot b: a's drafts are gone for good (an undo back to a does not bring them)
    k.setBase(base({ snapshotId: 'b' }));
    k.setBase(base({ snapshotId: 'a' }));
    expect(k.keptDrafts('tables', 'a')).toBeUndefined();
    expect(k.keptSection()).toBe('s9');

    // another open: the section goes too
    k.setBase(base({ opened: 2 }));
    expect(k.keptSection()).toBeNull();
    vi.advanceTimersByTime(KEEP_DELAY_MS);
    const last = sent.at(-1)!.view!;
    expect(last.drafts).toEqual({});
    expect(last.place.section).toBeNull();
  });

  it('gives the panels back the view it was started from, with the drafts only when they belong to the document shown', () => {
    const kept: KeptView = {
      documentPath: '/docs/a.pdf',
      snapshotId: 'a',
      place: { tab: 'reading-order', page: 3, selectedId: 's4', overlayMode: 'off', section: 's2' },
      metadata: { title: 'T', language: 'de', displayDocTitle: true },
      drafts: { forms: [{ fieldId: 'w1', tooltip: 'Name', ensureFormTag: true }] },
      changeAsked: false,
    };
    for (const withDrafts of [true, false]) {
      const { k } = keeper();
      k.restore(4, kept, withDrafts);
      // the page then shows that document: nothing is dropped by it
      k.setBase(base({ opened: 4, snapshotId: 'a' }));
      expect(k.keptSection()).toBe('s2');
      expect(k.keptDrafts('forms', 'a')).toEqual(withDrafts ? kept.drafts.forms : undefined);
      expect(k.heldDraftKeys('a')).toEqual(withDrafts ? ['forms'] : []);
    }
  });

  it('names the drafts the page counts as unsaved: as the panels report, else by the drafts held for them', () => {
    const figure = [{ figureId: 'f1', altText: 'x', markAsArtifact: false }];
    const ticked = { section: 's1', order: null, ticked: ['s3'] };
    const cases: { what: string; over: Partial<KeptBase>; held: [DraftKey, unknown][]; unsaved: string[] }[] = [
      { what: 'nothing', over: {}, held: [], unsaved: [] },
      // a page started again holds drafts before its panels are built
      { what: 'held, not yet reported', over: {}, held: [['alt-text', figure]], unsaved: ['Alt-Text'] },
      { what: 'reported dirty', over: { dirtyPanels: { 'alt-text': true } }, held: [['alt-text', figure]], unsaved: ['Alt-Text'] },
      // a reading order with only rows ticked keeps them, but holds no edit
      { what: 'held, reported clean', over: { dirtyPanels: { 'reading-order': false } }, held: [['reading-order', ticked]], unsaved: [] },
      {
        what: 'panels and the metadata form',
        over: { dirtyPanels: { forms: true, tables: true }, metadataDirty: true },
        held: [['alt-text', figure]],
        unsaved: ['Tables', 'Alt-Text', 'Forms', 'Document Metadata'],
      },
      // drafts of an earlier snapshot are gone with it
      { what: 'another snapshot', over: { snapshotId: 'b' }, held: [['alt-text', figure]], unsaved: [] },
    ];
    for (const c of cases) {
      const { k, sent } = keeper();
      k.setBase(base());
      for (const [key, data] of c.held) k.putDrafts(key, 'a', data);
      k.setBase(base(c.over));
      k.start();
      vi.advanceTimersByTime(KEEP_DELAY_MS);
      expect(sent.at(-1)?.view?.unsavedDrafts, c.what).toEqual(c.unsaved);
    }
  });

  it('a failed call is left alone', async () => {
    const k = new ViewKeeper(() => Promise.reject(new Error('Operation not allowed: keep_view_state')));
    k.setBase(base());
    k.start();
    k.setSection('s1');
    vi.advanceTimersByTime(KEEP_DELAY_MS);
    await Promise.resolve();
    expect(k.view()?.place.section).toBe('s1');
  });
});
