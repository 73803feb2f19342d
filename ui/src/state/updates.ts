// The manual update check and install in the status bar. The network is
// reached only when the user asks.
import { errorText } from '../shell/bridge';
import { type UpdateState, isDraftsDirty, isUnsaved } from './appState';
import { type AppContext, confirmOrCancel, get, set } from './context';
import { TEXT, updateInstallFailed } from './texts';

export const UP_TO_DATE_MS = 4000;
export const CHECK_FAILED_MS = 4500;

const patchUpdate = (ctx: AppContext, p: Partial<UpdateState>) => set(ctx, (s) => ({ update: { ...s.update, ...p } }));

function showStatusFor(ctx: AppContext, text: string, ms: number | null): void {
  if (ctx.updateStatusTimer !== null) clearTimeout(ctx.updateStatusTimer);
  ctx.updateStatusTimer = null;
  patchUpdate(ctx, { statusText: text });
  if (ms !== null) {
    ctx.updateStatusTimer = setTimeout(() => {
      ctx.updateStatusTimer = null;
      patchUpdate(ctx, { statusText: null });
    }, ms);
  }
}

export async function checkForUpdates(ctx: AppContext): Promise<void> {
  const u = get(ctx).update;
  if (u.checking || u.installing) return;
  patchUpdate(ctx, { checking: true });
  showStatusFor(ctx, TEXT.checkingUpdates, null);
  try {
    const found = await ctx.shell.checkForUpdate();
    if (found) {
      patchUpdate(ctx, { available: found });
      showStatusFor(ctx, `Update v${found.version} available`, null);
    } else {
      patchUpdate(ctx, { available: null });
      showStatusFor(ctx, `Up to date (v${get(ctx).appVersion})`, UP_TO_DATE_MS);
    }
  } catch (e) {
    // The shell's own text says why: no network, or no updater in this build.
    showStatusFor(ctx, errorText(e), CHECK_FAILED_MS);
  } finally {
    patchUpdate(ctx, { checking: false });
  }
}

export async function installUpdate(ctx: AppContext): Promise<void> {
  const s = get(ctx);
  const update = s.update.available;
  if (!update || s.update.installing) return;
  if (isUnsaved(s)) {
    const ok = await confirmOrCancel(ctx, {
      title: TEXT.unsavedTitle,
      message: isDraftsDirty(s) ? TEXT.installDraftsMessage : TEXT.installUnexportedMessage,
    });
    if (!ok) return;
  }
  patchUpdate(ctx, { installing: true });
  showStatusFor(ctx, `Downloading & verifying v${update.version}…`, null);
  try {
    await ctx.shell.downloadAndInstallUpdate();
    await ctx.shell.restartProcess();
  } catch (e) {
    set(ctx, { errorText: updateInstallFailed(errorText(e)) });
    if (ctx.updateStatusTimer !== null) clearTimeout(ctx.updateStatusTimer);
    ctx.updateStatusTimer = null;
    patchUpdate(ctx, { statusText: null });
  } finally {
    patchUpdate(ctx, { installing: false });
  }
}
