import { Upload } from 'lucide-react';

/** The full-window layer shown while a file is dragged over the window. */
export function DragDropOverlay({ visible }: { visible: boolean }) {
  if (!visible) return null;
  return (
    <div className="drag-overlay" role="status" aria-live="polite">
      <div className="drag-box">
        <Upload size={32} aria-hidden="true" />
        <strong>Drop PDF to Inspect</strong>
        <span>Runs 100% locally via PDFBox 2.0.27 rules &amp; PDFium</span>
      </div>
    </div>
  );
}
