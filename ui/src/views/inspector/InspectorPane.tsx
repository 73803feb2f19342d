import type { InspectorPaneProps } from './types';

// The six inspector tabs and their panels plug in here; AppRoot already
// builds every panel's properties (see ./types.ts).
export function InspectorPane(_props: InspectorPaneProps) {
  return (
    <aside className="inspector" aria-label="Accessibility inspector">
      <p className="placeholder-note">
        The inspector panels are not available in this build yet. The compliance strip above shows the audit summary.
      </p>
    </aside>
  );
}
