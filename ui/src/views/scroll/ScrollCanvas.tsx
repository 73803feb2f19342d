import type { ScrollCanvasProps } from './types';

// The continuous view (lazy page rendering, current page while scrolling)
// plugs in here; the single-page view works meanwhile.
export function ScrollCanvas(_props: ScrollCanvasProps) {
  return (
    <div className="scroll-placeholder" role="region" aria-label="Continuous page view">
      <p className="placeholder-note">
        The continuous scroll view is not available in this build yet. Choose <strong>Single</strong> in the toolbar to
        view the pages.
      </p>
    </div>
  );
}
