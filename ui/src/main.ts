// A minimal page: says which engine answers, opens the PDFs handed to the
// program (command line, second launch, menu) and shows the open document.
const status = document.getElementById('status')!;
const documentLine = document.getElementById('document')!;
const bridge = window.__tarvik;

type PendingOpen = { id: number; path: string };
type Session = { displayName: string; revision: number };

function show(session: unknown) {
  const s = session as Session;
  documentLine.textContent = `${s.displayName} (revision ${s.revision})`;
  void bridge.invoke('shell:window_set_title', { title: `${s.displayName} — Tarvik` });
}

async function run(step: () => Promise<unknown>) {
  try {
    show(await step());
  } catch (e) {
    status.textContent = (e as Error).message;
  }
}

let handled = 0;
async function openPending(entries: PendingOpen[]) {
  const fresh = entries.filter((e) => e.id > handled);
  if (!fresh.length) return;
  const newest = fresh[fresh.length - 1];
  handled = newest.id;
  await bridge.invoke('ack_pending_open_files', { upToId: newest.id });
  await run(() => bridge.invoke('open_document', { path: newest.path }));
}

async function start() {
  if (!bridge) {
    status.textContent = 'Open this page in the Tarvik program.';
    return;
  }
  await bridge.listen('open-external-pdf', (p) => void openPending([p as PendingOpen]));
  await bridge.listen('menu-action', (id) => {
    if (id === 'file_sample') void run(() => bridge.invoke('create_sample_document', {}));
    if (id === 'file_open') {
      void run(async () => {
        const path = await bridge.invoke('shell:dialog_open', {
          filters: [{ name: 'PDF Document', extensions: ['pdf'] }],
        });
        if (typeof path !== 'string') throw new Error('No file chosen');
        return bridge.invoke('open_document', { path });
      });
    }
  });
  await openPending((await bridge.invoke('peek_pending_open_files')) as PendingOpen[]);
  try {
    const ping = (await bridge.invoke('engine_ping')) as Record<string, unknown>;
    status.textContent = `Engine ready (${String(ping.engine ?? 'tarvik-engine')})`;
  } catch (e) {
    status.textContent = (e as Error).message;
  }
}

void start();
