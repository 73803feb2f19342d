import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AppRoot } from './AppRoot';
import { FakeBridge } from './shell/fakeBridge';
import { analysis, memoryStorage, session } from './test/fixtures';
import type { InspectionReport } from './types/analysis';

// A document whose owner forbids changes: the studio says so when it opens,
// refuses every edit before it starts, and keeps whatever the user typed;
// when the back end refuses an edit instead (the analysis did not tell), the
// typed values stay all the same.

const ENGINE_REFUSAL =
  "The PDF's owner has protected it against changes, and Tarvik does not remove that protection, so it cannot be edited: /home/ana/Grades.pdf";
const WHY =
  'Grades.pdf is protected by its owner against changes, and Tarvik does not remove that protection, so it cannot be edited or fixed here.';

const content: Partial<InspectionReport> = {
  pageCount: 1,
  pageSizes: [{ page: 1, widthPt: 612, heightPt: 792 }],
  tables: [
    {
      tableId: 's7',
      page: 1,
      rowCount: 1,
      colCount: 2,
      isRegular: true,
      missingHeaderScopeCount: 0,
      rows: [
        [
          { cellId: 's8', tag: 'TD', rowIndex: 0, colIndex: 0, text: 'Name' },
          { cellId: 's9', tag: 'TD', rowIndex: 0, colIndex: 1, text: 'Grade' },
        ],
      ],
    },
  ],
  figures: [{ figureId: 's11', page: 1, altText: null, hasAlt: false, hasBBox: true, normBox: [0.1, 0.5, 0.3, 0.2] }],
  formFields: [
    { fieldId: 'fld12', fieldType: 'Tx', page: 1, annotIndex: 0, tooltip: null, hasTooltip: false, isTaggedInForm: true },
  ],
};

function doc(encryption: InspectionReport['encryption']) {
  return session(
    { displayName: 'Grades.pdf', originalPath: '/home/ana/Grades.pdf', snapshotId: 'first' },
    analysis({ ...content, encryption }),
  );
}

function mount(opened: ReturnType<typeof doc>) {
  const bridge = new FakeBridge({
    create_sample_document: opened,
    render_page: (a: Record<string, unknown>) => ({ page: a.page, width: a.width, height: 1113, dataUrl: 'data:image/png;base64,AA==' }),
    'shell:app_version': '1.4.2',
    'shell:dialog_confirm': true,
  });
  render(<AppRoot bridge={bridge} storage={memoryStorage({ tarvik_page_scroll_mode_v1: 'single' })} />);
  return bridge;
}

const EDITS = ['update_table_cells', 'update_figures', 'update_form_fields', 'update_metadata', 'run_autofix'];

async function showsError(text: string) {
  // The tables panel keeps its (empty) span warning mounted as a live region, so the
  // error is the alert that says it.
  const alert = await waitFor(() => {
    const shown = screen.getAllByRole('alert').find((a) => a.textContent?.includes(text));
    expect(shown).toBeTruthy();
    return shown!;
  });
  fireEvent.click(within(alert).getByRole('button', { name: 'Dismiss' }));
}

describe('a document its owner protected against changes', () => {
  it.each([
    ['the analysis reports it: every edit is refused before it starts', { changesAllowed: false }, `${WHY} Nothing you entered is lost.`],
    ['the back end refuses the edit', null, ENGINE_REFUSAL],
  ] as const)('%s; what the user typed stays', async (_name, encryption, error) => {
    const bridge = mount(doc(encryption));
    for (const cmd of EDITS) if (encryption === null) bridge.fail(cmd, ENGINE_REFUSAL);
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    await screen.findByAltText('Page 1 of Grades.pdf');
    const notice = screen.queryByText((t) => t.startsWith(WHY));
    if (encryption) expect(notice?.closest('[role="status"]')).toBeTruthy();
    else expect(notice).toBeNull();

    // table cells made headers
    fireEvent.click(screen.getByRole('tab', { name: /^Tables/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Row 1 → TH (Col)' }));
    fireEvent.click(screen.getByRole('button', { name: /^Save Table Changes & Re-Validate \(2\)/ }));
    await showsError(error);
    expect(screen.getByRole('button', { name: /^Save Table Changes & Re-Validate \(2\)/ })).toBeTruthy();

    // alternative text
    fireEvent.click(screen.getByRole('tab', { name: /^Alt-Text/ }));
    fireEvent.change(screen.getByLabelText('Alternative text for Figure 1'), { target: { value: 'Grade histogram' } });
    fireEvent.click(screen.getByRole('button', { name: /^Save Figure Changes & Re-Validate/ }));
    await showsError(error);
    expect((screen.getByLabelText('Alternative text for Figure 1') as HTMLTextAreaElement).value).toBe('Grade histogram');

    // a form field's tooltip
    fireEvent.click(screen.getByRole('tab', { name: /^Forms/ }));
    fireEvent.change(screen.getByLabelText('Accessible /TU tooltip for Field 1'), { target: { value: 'Student name' } });
    fireEvent.click(screen.getByRole('button', { name: /^Save Form Changes & Re-Validate/ }));
    await showsError(error);
    expect((screen.getByLabelText('Accessible /TU tooltip for Field 1') as HTMLInputElement).value).toBe('Student name');

    // the metadata form
    fireEvent.click(screen.getByRole('button', { name: 'Edit Metadata' }));
    const form = screen.getByRole('form', { name: 'Edit document metadata' });
    fireEvent.change(within(form).getByPlaceholderText('Document title (dc:title)'), { target: { value: 'Grades, spring term' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Save' }));
    await showsError(error);
    expect((within(form).getByPlaceholderText('Document title (dc:title)') as HTMLInputElement).value).toBe('Grades, spring term');

    // the automatic fix: nothing typed, refused all the same
    await act(async () => fireEvent.click(screen.getByRole('button', { name: /Auto-Fix/ })));
    await showsError(error);

    // every other panel's drafts are still there, and the history is as it was
    for (const tab of ['Tables', 'Alt-Text', 'Forms']) {
      expect(within(screen.getByRole('tab', { name: new RegExp(`^${tab}`) })).getByLabelText('Unsaved draft edits')).toBeTruthy();
    }
    for (const cmd of EDITS) expect(bridge.callsOf(cmd)).toHaveLength(encryption ? 0 : 1);
    expect(bridge.callsOf('shell:dialog_confirm')).toHaveLength(encryption ? 0 : 4);
  });
});
