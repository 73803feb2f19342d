import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { AppRoot } from '../AppRoot';
import { FakeBridge } from '../shell/fakeBridge';
import { analysis, memoryStorage, session } from '../test/fixtures';

// The profile select takes the user's pick at the first event that carries
// it. WebKit sends "input" then "change" for one pick; a render between the
// two puts the controlled select back to the profile it shows, and the
// "change" then carries that one: the pick must not be lost, nor taken twice.

type Pick = (select: HTMLSelectElement) => void;

describe('picking a validation profile', () => {
  it.each<[string, Pick]>([
    ['input, then a change carrying the profile a render put back', (s) => {
      fireEvent.input(s, { target: { value: 'ua2' } });
      fireEvent.change(s, { target: { value: 'ua1' } });
    }],
    ['input, then a change carrying the pick', (s) => {
      fireEvent.input(s, { target: { value: 'ua2' } });
      fireEvent.change(s, { target: { value: 'ua2' } });
    }],
    ['a change alone', (s) => {
      fireEvent.change(s, { target: { value: 'ua2' } });
    }],
  ])('%s: one re-validation against the pick', async (_name, pick) => {
    const opened = session({ displayName: 'Syllabus.pdf', snapshotId: 'first' }, analysis({ pageCount: 1 }));
    const bridge = new FakeBridge({
      create_sample_document: opened,
      revalidate: { ...opened, analysis: analysis({ pageCount: 1 }) },
      render_page: (a: Record<string, unknown>) => ({ page: a.page, width: a.width, height: 1113, dataUrl: 'data:image/png;base64,AA==' }),
      'shell:app_version': '1.4.2',
    });
    render(<AppRoot bridge={bridge} storage={memoryStorage({ tarvik_page_scroll_mode_v1: 'single' })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
    await screen.findByAltText('Page 1 of Syllabus.pdf');
    const select = screen.getByRole('combobox', { name: 'Validation standard flavour' }) as HTMLSelectElement;
    pick(select);
    await waitFor(() => expect(select.value).toBe('ua2'));
    expect(bridge.callsOf('revalidate')).toEqual([{ flavour: 'ua2' }]);
  });
});
