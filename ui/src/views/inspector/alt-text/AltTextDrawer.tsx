import { useEffect, useMemo, useRef, useState } from 'react';
import { scrollingAncestor } from '../../../components/observePages';
import { useShell } from '../../../components/ShellContext';
import { useProgressiveList } from '../../../components/useProgressiveList';
import { isNormBox } from '../../../state/issueMap';
import { figureMissingAlt } from '../../../state/problems';
import type { FigureInfo } from '../../../types/analysis';
import { ShowMore } from '../../../components/ShowMore';
import { ChipRow, SaveFooter, SelectableCard } from '../panelParts';
import type { AltTextDrawerProps } from '../types';
import { useDirtyReport } from '../useDirtyReport';
import { useKeptDrafts } from '../useKeptDrafts';
import { type FigureDraft, figureDraftCodec, figureUpdates, initialFigureDrafts, isMissingAlt } from './figureDrafts';

/** Crops load for previews within this distance of the visible area. */
export const CROP_OBSERVER_MARGIN = '220px';

/** Cards built at a time (a long report can hold thousands of figures). */
export const FIGURE_CHUNK = 40;

const pageOf = (f: FigureInfo) => (typeof f.page === 'number' && f.page > 0 ? f.page : 0);

export function AltTextDrawer(props: AltTextDrawerProps) {
  const { figures, busy, snapshotId } = props;
  const isActive = props.isActive ?? true;
  const codec = useMemo(() => figureDraftCodec(figures), [figures]);
  const [drafts, setDrafts] = useKeptDrafts('alt-text', snapshotId, () => initialFigureDrafts(figures), codec);
  const [missingOnly, setMissingOnly] = useState(false);
  const updates = useMemo(() => figureUpdates(figures, drafts), [figures, drafts]);
  useDirtyReport(updates.length > 0, props.onDirtyChange);
  const numberOf = useMemo(() => new Map(figures.map((f, i) => [f.figureId, i])), [figures]);
  const shown = useMemo(() => (missingOnly ? figures.filter(figureMissingAlt) : figures), [figures, missingOnly]);
  const selectedIndex = useMemo(() => shown.findIndex((f) => f.figureId === props.selectedNodeId), [shown, props.selectedNodeId]);
  const list = useProgressiveList<HTMLElement>(shown.length, FIGURE_CHUNK, selectedIndex);

  if (figures.length === 0) return <p className="panel-empty">No &lt;Figure&gt; elements detected in this PDF.</p>;

  const edit = (figureId: string, change: Partial<FigureDraft>) => {
    const next = new Map(drafts);
    const current = next.get(figureId) ?? { figureId, altText: '', markAsArtifact: false };
    next.set(figureId, { ...current, ...change });
    setDrafts(next);
  };

  const missingCount = missingOnly ? shown.length : figures.filter(figureMissingAlt).length;

  return (
    <div className="alt-drawer">
      <p className="panel-note">
        <strong>Batch Alt-Text Drawer (Matterhorn 13-004):</strong> Add concise descriptions for meaningful charts/images, or
        mark purely decorative graphics as <code>/Artifact</code>.
      </p>
      <ChipRow
        name="Figures shown"
        chips={[
          { label: `All Figures (${figures.length})`, pressed: !missingOnly, onClick: () => setMissingOnly(false) },
          { label: `Missing Alt (${missingCount})`, pressed: missingOnly, onClick: () => setMissingOnly(true) },
        ]}
      />
      {shown.slice(0, list.shown).map((figure, row) => {
        const index = numberOf.get(figure.figureId) ?? 0;
        const k = index + 1;
        const d = drafts.get(figure.figureId);
        const page = pageOf(figure);
        const missing = isMissingAlt(figure, d);
        const selected = figure.figureId === props.selectedNodeId;
        const artifact = d?.markAsArtifact ?? false;
        return (
          <SelectableCard
            key={figure.figureId}
            className={`fig-card${missing ? ' missing' : ''}`}
            name={`Figure ${k} on page ${page || 1}`}
            selected={selected}
            cardRef={list.refFor(row)}
            onClickSelect={() => props.onSelectNode(figure.figureId, page || 1)}
            onKeySelect={() => props.onSelectNode(figure.figureId, page)}
          >
            <div className="fig-head">
              <strong>Figure #{k}</strong>
              <span className={`label${missing ? ' bad' : artifact ? ' warn' : ' good'}`}>
                {missing ? 'Missing Alt-Text' : artifact ? 'Will Convert to /Artifact' : 'Alt Ready'}
              </span>
              <span className="label">{figure.hasBBox ? 'BBox OK' : 'No /BBox'}</span>
              {page > 0 ? (
                <button type="button" className="btn small" onClick={() => props.onSelectNode(figure.figureId, page)}>
                  Highlight p.{page}
                </button>
              ) : null}
            </div>
            <FigureCropPreview figure={figure} index={index} revision={props.revision} isActive={isActive} />
            <textarea
              className="alt-input"
              aria-label={`Alternative text for Figure ${k}`}
              placeholder="Describe the chart or image concisely (e.g., 'Bar chart comparing Q1-Q4 enrollment...')"
              value={d?.altText ?? ''}
              disabled={busy || artifact}
              onChange={(e) => edit(figure.figureId, { altText: e.target.value })}
            />
            <label className="check">
              <input
                type="checkbox"
                checked={artifact}
                disabled={busy}
                onChange={(e) => edit(figure.figureId, { markAsArtifact: e.target.checked })}
              />
              <span>
                Decorative image only — mark as <code>/Artifact</code> (silent to screen readers)
              </span>
            </label>
          </SelectableCard>
        );
      })}
      <ShowMore shown={list.shown} total={shown.length} endRef={list.endRef} more={list.more} />
      <SaveFooter
        label="Save Figure Changes & Re-Validate"
        count={updates.length}
        busy={busy}
        onSave={() => void props.onSaveFigures(updates)}
      />
    </div>
  );
}

export interface FigureCropPreviewProps {
  figure: FigureInfo;
  index: number;
  revision: number;
  isActive: boolean;
}

/**
 * The figure cut out of its page, loaded once the card comes near the visible
 * part of the panel that scrolls it, while its tab is active: one request per
 * card and revision, so coming back to the tab asks for nothing again.
 */
export function FigureCropPreview({ figure, index, revision, isActive }: FigureCropPreviewProps) {
  const shell = useShell();
  const ref = useRef<HTMLDivElement>(null);
  const [seen, setSeen] = useState(false);
  const [loaded, setLoaded] = useState<{ key: string; src: string } | null>(null);
  /** The request made for this card (its key) and how to drop its reply. */
  const requested = useRef<{ key: string; cancel(): void } | null>(null);
  const page = pageOf(figure);
  const box = isNormBox(figure.normBox) ? figure.normBox : null;
  const boxKey = box ? box.join(',') : '';
  const key = `${figure.figureId}@${revision}|${page}|${boxKey}`;

  useEffect(() => {
    if (!isActive || seen || !box || page <= 0) return;
    const el = ref.current;
    if (!el || typeof IntersectionObserver === 'undefined') {
      setSeen(true);
      return;
    }
    // The drawer scrolls inside its panel, not the window: the margin applies there.
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) {
          observer.disconnect();
          setSeen(true);
        }
      },
      { root: scrollingAncestor(el), rootMargin: CROP_OBSERVER_MARGIN },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [isActive, seen, boxKey, page]);

  useEffect(() => {
    if (!isActive || !seen || !box || page <= 0 || requested.current?.key === key) return;
    requested.current?.cancel();
    let cancelled = false;
    requested.current = {
      key,
      cancel: () => {
        cancelled = true;
      },
    };
    shell.command('render_figure_crop', { page, normBox: box }).then(
      (src) => {
        if (!cancelled && typeof src === 'string') setLoaded({ key, src });
      },
      () => undefined,
    );
    // The box counts by its numbers (in the key), not by the array that carries them.
  }, [isActive, seen, page, key, shell]);

  // A reply that arrives after the preview went away is dropped.
  useEffect(
    () => () => {
      requested.current?.cancel();
      requested.current = null;
    },
    [],
  );

  if (!box || page <= 0) return null;
  const src = loaded?.key === key ? loaded.src : null;
  return (
    <div className="fig-crop" ref={ref}>
      {src ? (
        <img src={src} alt={`Cropped preview of Figure ${index + 1} on page ${page}`} draggable={false} />
      ) : (
        <span className="fig-crop-placeholder">Loading crop preview…</span>
      )}
    </div>
  );
}
