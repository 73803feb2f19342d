// The forms panel's model: one draft per widget, tooltips shared by the
// widgets of one field, and the update list a save sends.
import type { FormFieldInfo } from '../../../types/analysis';
import type { FormFieldUpdateInput } from '../../../types/session';
import { type DraftCodec, isKeptId, isKeptText, isRecord, keptList } from '../../../state/keptView';

export interface FieldDraft {
  fieldId: string;
  groupKey: string;
  page: number;
  annotIndex: number;
  tooltip: string;
  ensureFormTag: boolean;
}

export type FieldDrafts = ReadonlyMap<string, FieldDraft>;

export const groupKeyOf = (w: FormFieldInfo) => w.fieldGroupKey || w.fieldId;
const analysedTooltip = (w: FormFieldInfo) => (typeof w.tooltip === 'string' ? w.tooltip : '');

function draftOf(w: FormFieldInfo, ensureFormTag: boolean): FieldDraft {
  return {
    fieldId: w.fieldId,
    groupKey: groupKeyOf(w),
    page: w.page,
    annotIndex: w.annotIndex,
    tooltip: analysedTooltip(w),
    ensureFormTag,
  };
}

export function initialFieldDrafts(fields: FormFieldInfo[], hasStructTree: boolean): Map<string, FieldDraft> {
  return new Map(fields.map((w) => [w.fieldId, draftOf(w, hasStructTree)]));
}

/** A widget's draft, or the default one it is shown and edited from. */
export const fieldDraft = (w: FormFieldInfo, drafts: FieldDrafts): FieldDraft => drafts.get(w.fieldId) ?? draftOf(w, true);

export const tooltipChanged = (w: FormFieldInfo, d: FieldDraft) => d.tooltip.trim() !== analysedTooltip(w).trim();

/** Typing into one widget's box gives every widget of its field the same text. */
export function withGroupTooltip(fields: FormFieldInfo[], drafts: FieldDrafts, groupKey: string, tooltip: string): Map<string, FieldDraft> {
  const next = new Map(drafts);
  for (const w of fields) if (groupKeyOf(w) === groupKey) next.set(w.fieldId, { ...fieldDraft(w, drafts), tooltip });
  return next;
}

/** The updates a save sends: the tooltip once per field, Form tags for untagged widgets. */
export function formFieldUpdates(fields: FormFieldInfo[], drafts: FieldDrafts, hasStructTree: boolean): FormFieldUpdateInput[] {
  const given = new Set<string>();
  const out: FormFieldUpdateInput[] = [];
  for (const w of fields) {
    const d = drafts.get(w.fieldId);
    if (!d) continue;
    const sendTooltip = tooltipChanged(w, d) && !given.has(d.groupKey);
    if (sendTooltip) given.add(d.groupKey);
    const ensureTag = hasStructTree && d.ensureFormTag && w.isTaggedInForm === false;
    if (!sendTooltip && !ensureTag) continue;
    out.push({
      fieldId: w.fieldId,
      page: w.page,
      annotIndex: w.annotIndex,
      tooltip: sendTooltip ? d.tooltip.trim() : null,
      updateTooltip: sendTooltip,
      ensureFormTag: ensureTag,
    });
  }
  return out;
}

/** The forms draft mark: some widget's tooltip differs from the file's. */
export function formsDirty(fields: FormFieldInfo[], drafts: FieldDrafts): boolean {
  return fields.some((w) => {
    const d = drafts.get(w.fieldId);
    return !!d && tooltipChanged(w, d);
  });
}

interface KeptField {
  fieldId: string;
  tooltip: string;
  ensureFormTag: boolean;
}

function readKeptField(v: unknown): KeptField | null {
  if (!isRecord(v) || !isKeptId(v.fieldId) || !isKeptText(v.tooltip) || typeof v.ensureFormTag !== 'boolean') return null;
  return { fieldId: v.fieldId, tooltip: v.tooltip, ensureFormTag: v.ensureFormTag };
}

/** Kept: the widgets whose tooltip (as typed) or Form-tag box differs from how the panel starts. */
export function fieldDraftCodec(fields: FormFieldInfo[], hasStructTree: boolean): DraftCodec<FieldDrafts> {
  return {
    keep: (drafts) => {
      const out: KeptField[] = [];
      for (const w of fields) {
        const d = drafts.get(w.fieldId);
        if (d && (d.tooltip !== analysedTooltip(w) || d.ensureFormTag !== hasStructTree)) {
          out.push({ fieldId: d.fieldId, tooltip: d.tooltip, ensureFormTag: d.ensureFormTag });
        }
      }
      return out.length > 0 ? out : null;
    },
    restore: (fresh, kept) => {
      const list = keptList(kept, readKeptField);
      if (!list) return fresh;
      const byId = new Map(fields.map((w) => [w.fieldId, w]));
      const next = new Map(fresh);
      for (const k of list) {
        const w = byId.get(k.fieldId);
        if (w) next.set(w.fieldId, { ...fieldDraft(w, fresh), tooltip: k.tooltip, ensureFormTag: k.ensureFormTag });
      }
      return next;
    },
  };
}

export { fieldNeedsFix as needsFix } from '../../../state/problems';
