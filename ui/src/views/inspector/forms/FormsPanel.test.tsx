import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { FormFieldInfo } from '../../../types/analysis';
import type { FormsPanelProps } from '../types';
import { FormsPanel } from './FormsPanel';
import { formFieldUpdates, formsDirty, initialFieldDrafts, withGroupTooltip } from './formDrafts';

// Widgets in the shape the engine sends (inspection.formFields).
const widget = (fieldId: string, over: Partial<FormFieldInfo> = {}): FormFieldInfo => ({
  fieldId,
  fieldName: 'name',
  fieldType: 'Text',
  page: 1,
  annotIndex: 0,
  tooltip: null,
  hasTooltip: false,
  isTaggedInForm: false,
  normBox: [0.1, 0.1, 0.2, 0.03],
  ...over,
});

/** One field with widgets on three pages, and a separate tagged field with a tooltip. */
const shared = [
  widget('f-p1-a0', { fieldGroupKey: 'fld7', page: 1, annotIndex: 0, sharedWidgetCount: 3 }),
  widget('f-p2-a0', { fieldGroupKey: 'fld7', page: 2, annotIndex: 0, sharedWidgetCount: 3, isTaggedInForm: true }),
  widget('f-p3-a1', { fieldGroupKey: 'fld7', page: 3, annotIndex: 1, sharedWidgetCount: 3 }),
  widget('f-p1-a1', { annotIndex: 1, tooltip: 'Email', hasTooltip: true, isTaggedInForm: true }),
];

describe('form field updates', () => {
  it.each([
    [
      'tagged document, two untagged widgets, nothing typed: Form tags only',
      [widget('f-p1-a0'), widget('f-p1-a1', { annotIndex: 1 })],
      true,
      [] as [string, string][],
      [
        { fieldId: 'f-p1-a0', page: 1, annotIndex: 0, tooltip: null, updateTooltip: false, ensureFormTag: true },
        { fieldId: 'f-p1-a1', page: 1, annotIndex: 1, tooltip: null, updateTooltip: false, ensureFormTag: true },
      ],
    ],
    [
      'untagged document: never a Form tag',
      [widget('f-p1-a0')],
      false,
      [['f-p1-a0', ' Full name ']],
      [{ fieldId: 'f-p1-a0', page: 1, annotIndex: 0, tooltip: 'Full name', updateTooltip: true, ensureFormTag: false }],
    ],
    [
      'a field with three widgets: the tooltip once, for its first widget; tags where they apply',
      shared,
      true,
      [['f-p2-a0', 'Applicant name']],
      [
        { fieldId: 'f-p1-a0', page: 1, annotIndex: 0, tooltip: 'Applicant name', updateTooltip: true, ensureFormTag: true },
        { fieldId: 'f-p3-a1', page: 3, annotIndex: 1, tooltip: null, updateTooltip: false, ensureFormTag: true },
      ],
    ],
    [
      'a tooltip changed only by surrounding spaces is unchanged',
      [widget('f-p1-a0', { tooltip: 'Email', hasTooltip: true, isTaggedInForm: true })],
      true,
      [['f-p1-a0', '  Email ']],
      [],
    ],
    [
      'clearing a tooltip sends an empty text',
      [widget('f-p1-a0', { tooltip: 'Email', hasTooltip: true, isTaggedInForm: true })],
      true,
      [['f-p1-a0', '']],
      [{ fieldId: 'f-p1-a0', page: 1, annotIndex: 0, tooltip: '', updateTooltip: true, ensureFormTag: false }],
    ],
  ] as const)('%s', (_name, fields, tagged, typing, expected) => {
    let drafts = initialFieldDrafts([...fields], tagged);
    for (const [id, text] of typing) {
      const w = fields.find((f) => f.fieldId === id)!;
      drafts = withGroupTooltip([...fields], drafts, w.fieldGroupKey || w.fieldId, text);
    }
    expect(formFieldUpdates([...fields], drafts, tagged)).toEqual(expected);
  });

  it('counts only tooltip edits as a draft', () => {
    const fields = [widget('f-p1-a0')];
    const drafts = initialFieldDrafts(fields, true);
    expect(formFieldUpdates(fields, drafts, true)).toHaveLength(1);
    expect(formsDirty(fields, drafts)).toBe(false);
    expect(formsDirty(fields, withGroupTooltip(fields, drafts, 'f-p1-a0', 'Name'))).toBe(true);
  });
});

function props(over: Partial<FormsPanelProps> = {}): FormsPanelProps {
  return {
    snapshotId: 'snap1',
    formFields: shared,
    hasStructTree: true,
    busy: false,
    selectedNodeId: null,
    onSelectNode: vi.fn(),
    onJumpPage: vi.fn(),
    onSaveFormFields: vi.fn(async () => true),
    onDirtyChange: vi.fn(),
    ...over,
  };
}

describe('FormsPanel', () => {
  it('fills every widget of a field when one is typed into and saves the tooltip once', () => {
    const p = props();
    render(<FormsPanel {...p} />);
    expect(screen.getByRole('button', { name: 'Save Form Changes & Re-Validate (2)' })).toBeTruthy();
    expect(p.onDirtyChange).not.toHaveBeenCalled();
    fireEvent.change(screen.getByRole('textbox', { name: 'Accessible /TU tooltip for Field 3' }), { target: { value: 'Applicant' } });
    for (const k of [1, 2, 3])
      expect((screen.getByRole('textbox', { name: `Accessible /TU tooltip for Field ${k}` }) as HTMLInputElement).value).toBe('Applicant');
    expect(p.onDirtyChange).toHaveBeenLastCalledWith(true);
    fireEvent.click(screen.getByRole('button', { name: 'Save Form Changes & Re-Validate (2)' }));
    expect(p.onSaveFormFields).toHaveBeenCalledWith([
      { fieldId: 'f-p1-a0', page: 1, annotIndex: 0, tooltip: 'Applicant', updateTooltip: true, ensureFormTag: true },
      { fieldId: 'f-p3-a1', page: 3, annotIndex: 1, tooltip: null, updateTooltip: false, ensureFormTag: true },
    ]);
  });

  it('lets a user opt a widget out of Form tagging', () => {
    const p = props({ formFields: [widget('f-p1-a0')] });
    render(<FormsPanel {...p} />);
    fireEvent.click(screen.getByRole('checkbox', { name: /Automatically nest widget/ }));
    expect(screen.getByRole('button', { name: 'Save Form Changes & Re-Validate (0)' })).toHaveProperty('disabled', true);
  });

  it('in an untagged document shows the Form tag box unticked and disabled', () => {
    render(<FormsPanel {...props({ hasStructTree: false, formFields: [widget('f-p1-a0')] })} />);
    const box = screen.getByRole('checkbox', { name: /Requires \/StructTreeRoot/ }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    expect(box.disabled).toBe(true);
  });

  it('selects a card by click or keyboard, the tooltip box excepted, and filters the widgets that need a fix', () => {
    const p = props();
    render(<FormsPanel {...p} />);
    const card = screen.getByRole('article', { name: 'Form field 2 (Text) on page 2' });
    fireEvent.keyDown(card, { key: 'Enter' });
    expect(p.onSelectNode).toHaveBeenLastCalledWith('f-p2-a0', 2);
    fireEvent.click(screen.getByRole('textbox', { name: 'Accessible /TU tooltip for Field 2' }));
    expect(p.onSelectNode).toHaveBeenCalledTimes(1);
    expect(screen.getAllByText('Shared (3 widgets)')[0].title).toMatch(/editing \/TU updates all/);
    fireEvent.click(screen.getByRole('button', { name: 'Needs Fix (3)' }));
    expect(screen.queryByRole('article', { name: /Form field 4/ })).toBeNull();
  });
});
