import { useMemo, useState } from 'react';
import { useProgressiveList } from '../../../components/useProgressiveList';
import { ShowMore } from '../../../components/ShowMore';
import { ChipRow, SaveFooter, SelectableCard } from '../panelParts';
import type { FormsPanelProps } from '../types';
import { useDirtyReport } from '../useDirtyReport';
import { useKeptDrafts } from '../useKeptDrafts';
import { fieldDraft, fieldDraftCodec, formFieldUpdates, formsDirty, groupKeyOf, initialFieldDrafts, needsFix, withGroupTooltip } from './formDrafts';

/** Cards built at a time (a long form can hold thousands of fields). */
export const FIELD_CHUNK = 60;

export function FormsPanel(props: FormsPanelProps) {
  const { formFields: fields, hasStructTree, busy, snapshotId } = props;
  const codec = useMemo(() => fieldDraftCodec(fields, hasStructTree), [fields, hasStructTree]);
  const [drafts, setDrafts] = useKeptDrafts('forms', snapshotId, () => initialFieldDrafts(fields, hasStructTree), codec);
  const [needsFixOnly, setNeedsFixOnly] = useState(false);
  const updates = useMemo(() => formFieldUpdates(fields, drafts, hasStructTree), [fields, drafts, hasStructTree]);
  useDirtyReport(formsDirty(fields, drafts), props.onDirtyChange);
  const numberOf = useMemo(() => new Map(fields.map((f, i) => [f.fieldId, i])), [fields]);
  const shown = useMemo(() => (needsFixOnly ? fields.filter(needsFix) : fields), [fields, needsFixOnly]);
  const selectedIndex = useMemo(() => shown.findIndex((f) => f.fieldId === props.selectedNodeId), [shown, props.selectedNodeId]);
  const list = useProgressiveList<HTMLElement>(shown.length, FIELD_CHUNK, selectedIndex);

  if (fields.length === 0) {
    return <p className="panel-empty">No interactive AcroForm fields (Widget annotations) detected in this PDF.</p>;
  }

  const fixCount = needsFixOnly ? shown.length : fields.filter(needsFix).length;

  return (
    <div className="forms-panel">
      <p className="panel-note">
        <strong>Interactive Forms &amp; /TU Tooltips (Matterhorn 28-002 / 28-010):</strong> Every interactive form control
        must be nested inside a <code>&lt;Form&gt;</code> OBJR tag and carry a screen-reader <code>/TU</code> tooltip
        description (0px visual diff). Shared multi-page fields sync <code>/TU</code> automatically while tagging each widget
        individually.
      </p>
      <ChipRow
        name="Form fields shown"
        chips={[
          { label: `All Fields (${fields.length})`, pressed: !needsFixOnly, onClick: () => setNeedsFixOnly(false) },
          { label: `Needs Fix (${fixCount})`, pressed: needsFixOnly, onClick: () => setNeedsFixOnly(true) },
        ]}
      />
      {shown.length === 0 ? (
        <p className="panel-empty">
          All interactive form fields have <code>&lt;Form&gt;</code> OBJR tags and <code>/TU</code> tooltips.
        </p>
      ) : null}
      {shown.slice(0, list.shown).map((w, row) => {
        const k = (numberOf.get(w.fieldId) ?? 0) + 1;
        const d = fieldDraft(w, drafts);
        const page = typeof w.page === 'number' && w.page > 0 ? w.page : 0;
        const tooltipEmpty = d.tooltip.trim() === '';
        const missing = tooltipEmpty || !w.isTaggedInForm;
        const selected = w.fieldId === props.selectedNodeId;
        const shared = typeof w.sharedWidgetCount === 'number' ? w.sharedWidgetCount : 1;
        return (
          <SelectableCard
            key={w.fieldId}
            className={`form-card${missing ? ' missing' : ''}`}
            name={`Form field ${k} (${w.fieldType}) on page ${page || 1}`}
            selected={selected}
            cardRef={list.refFor(row)}
            onClickSelect={() => props.onSelectNode(w.fieldId, page || 1)}
            onKeySelect={() => props.onSelectNode(w.fieldId, page)}
          >
            <div className="form-head">
              <strong>Field #{k}</strong>
              <span className="label">{w.fieldType}</span>
              {shared > 1 ? (
                <span
                  className="label"
                  title="Multiple widgets share one parent AcroForm field; editing /TU updates all instances once."
                >
                  Shared ({shared} widgets)
                </span>
              ) : null}
              {w.fieldName ? (
                <span className="mono form-name" title={w.fieldName}>
                  /{w.fieldName.slice(0, 32)}
                </span>
              ) : null}
              <span className={`label${tooltipEmpty ? ' bad' : ' good'}`}>{tooltipEmpty ? 'Missing /TU' : 'Tooltip Ready'}</span>
              <span className={`label${w.isTaggedInForm ? ' good' : ' bad'}`}>{w.isTaggedInForm ? '<Form> OK' : 'Untagged Widget'}</span>
              {page > 0 ? (
                <button type="button" className="btn small" onClick={() => props.onSelectNode(w.fieldId, page)}>
                  Highlight p.{page}
                </button>
              ) : null}
            </div>
            <input
              type="text"
              className="tooltip-input"
              aria-label={`Accessible /TU tooltip for Field ${k}`}
              placeholder="Enter accessible /TU tooltip (e.g., 'Applicant full legal name')"
              value={d.tooltip}
              disabled={busy}
              onChange={(e) =>
                setDrafts(withGroupTooltip(fields, drafts, groupKeyOf(w), e.target.value))
              }
            />
            {!w.isTaggedInForm ? (
              <label className="check">
                <input
                  type="checkbox"
                  checked={hasStructTree && d.ensureFormTag}
                  disabled={busy || !hasStructTree}
                  onChange={(e) => {
                    const next = new Map(drafts);
                    next.set(w.fieldId, { ...d, ensureFormTag: e.target.checked });
                    setDrafts(next);
                  }}
                />
                {hasStructTree ? (
                  <span>
                    Automatically nest widget in <code>&lt;Form&gt;</code> OBJR + ParentTree
                  </span>
                ) : (
                  <span>
                    Requires <code>/StructTreeRoot</code> to add <code>&lt;Form&gt;</code> tags — run{' '}
                    <strong>Vector Auto-Tag / Offline OCR</strong> first (you can still save <code>/TU</code> tooltips now)
                  </span>
                )}
              </label>
            ) : null}
          </SelectableCard>
        );
      })}
      <ShowMore shown={list.shown} total={shown.length} endRef={list.endRef} more={list.more} />
      <SaveFooter
        label="Save Form Changes & Re-Validate"
        count={updates.length}
        busy={busy}
        onSave={() => void props.onSaveFormFields(updates)}
      />
    </div>
  );
}
