import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../shell/fakeBridge';
import { testContext, withDocument } from '../test/fixtures';
import { get, set } from './context';
import { TEXT } from './texts';
import { checkForUpdates, installUpdate } from './updates';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('update check', () => {
  it('up to date: the text goes away after 4 s', async () => {
    const { ctx } = testContext({ 'shell:updater_check': null });
    await checkForUpdates(ctx);
    expect(get(ctx).update).toMatchObject({ statusText: 'Up to date (v1.4.0)', checking: false, available: null });
    await vi.advanceTimersByTimeAsync(3999);
    expect(get(ctx).update.statusText).toBe('Up to date (v1.4.0)');
    await vi.advanceTimersByTimeAsync(1);
    expect(get(ctx).update.statusText).toBeNull();
  });

  it('a failed check shows the shell’s own text for 4.5 s', async () => {
    const { ctx } = testContext();
    await checkForUpdates(ctx);
    expect(get(ctx).update.statusText).toBe('Operation not allowed: shell:updater_check');
    await vi.advanceTimersByTimeAsync(4500);
    expect(get(ctx).update.statusText).toBeNull();
  });

  it('a found update stays offered; a second check while one runs does nothing', async () => {
    const reply = deferred<unknown>();
    const { ctx, bridge } = testContext({ 'shell:updater_check': () => reply.promise });
    const run = checkForUpdates(ctx);
    expect(get(ctx).update.statusText).toBe(TEXT.checkingUpdates);
    await checkForUpdates(ctx);
    expect(bridge.callsOf('shell:updater_check')).toHaveLength(1);
    reply.resolve({ version: '1.5.0' });
    await run;
    await vi.advanceTimersByTimeAsync(10000);
    expect(get(ctx).update).toMatchObject({ available: { version: '1.5.0' }, statusText: 'Update v1.5.0 available' });
  });
});

describe('update install', () => {
  it('asks about unexported work, installs and restarts', async () => {
    const { ctx, bridge } = testContext({
      'shell:dialog_confirm': true,
      'shell:updater_download_and_install': null,
      'shell:process_restart': null,
    });
    withDocument(ctx);
    set(ctx, { lastExportedSnapshot: 'older', update: { checking: false, available: { version: '1.5.0' }, statusText: null, installing: false } });
    await installUpdate(ctx);
    expect(bridge.callsOf('shell:dialog_confirm')[0].message).toBe(TEXT.installUnexportedMessage);
    expect(bridge.calls.map((c) => c.cmd)).toEqual([
      'shell:dialog_confirm',
      'shell:updater_download_and_install',
      'shell:process_restart',
    ]);
  });

  it('a failed install reports it and keeps the update for another try', async () => {
    const { ctx, bridge } = testContext();
    bridge.fail('shell:updater_download_and_install', 'signature mismatch');
    set(ctx, { update: { checking: false, available: { version: '1.5.0' }, statusText: null, installing: false } });
    await installUpdate(ctx);
    expect(get(ctx).errorText).toBe('Update install failed: signature mismatch');
    expect(get(ctx).update).toMatchObject({ available: { version: '1.5.0' }, installing: false, statusText: null });
    expect(bridge.callsOf('shell:process_restart')).toHaveLength(0);
  });
});
