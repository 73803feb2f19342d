import type { BatchProgress, BatchScanReport } from '../../types/batch';
import type { OcrLayoutMode } from '../../types/ocr';

/** What AppRoot hands Batch mode. */
export interface BatchAuditViewProps {
  report: BatchScanReport | null;
  flavour: string;
  busy: boolean;
  progress: BatchProgress | null;
  recursive: boolean;
  ocrLangHint: string;
  ocrLayoutMode: OcrLayoutMode;
  onToggleRecursive(on: boolean): void;
  onChangeOcrLangHint(hint: string): void;
  onChangeOcrLayoutMode(mode: OcrLayoutMode): void;
  onSelectFolder(): void;
  onBatchAutoFix(): void;
  onBatchOcr(): void;
  onCancelBatch(): void;
  onExportReport(format: 'csv' | 'html'): void;
  onOpenInStudio(path: string): void;
}
