import type { BatchAuditViewProps } from './types';

// The folder audit table, filters and batch actions plug in here; the batch
// handlers, progress and report already live in AppRoot.
export function BatchAuditView(_props: BatchAuditViewProps) {
  return (
    <main className="batch-placeholder" aria-label="Batch folder audit">
      <h1>Team &amp; Batch Folder Compliance Audit</h1>
      <p className="placeholder-note">The batch folder audit view is not available in this build yet.</p>
    </main>
  );
}
