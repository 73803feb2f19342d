// The OCR option lists that the audit panel and the batch view offer (each
// with its own labels).
import type { OcrLayoutMode } from '../types/ocr';

export const OCR_LANGUAGES: { value: string; label: string }[] = [
  { value: 'auto', label: 'Lang: Auto-Detect' },
  { value: 'en-US', label: 'English (en-US)' },
  { value: 'zh-CN', label: '中文 (zh-CN)' },
  { value: 'de-DE', label: 'Deutsch (de-DE)' },
  { value: 'fr-FR', label: 'Français (fr-FR)' },
  { value: 'es-ES', label: 'Español (es-ES)' },
  { value: 'ja-JP', label: '日本語 (ja-JP)' },
  { value: 'ko-KR', label: '한국어 (ko-KR)' },
];

export const OCR_LAYOUTS: { value: OcrLayoutMode; label: string }[] = [
  { value: 'auto', label: 'Layout: Auto Columns' },
  { value: 'single_column', label: 'Single Column (Rows)' },
  { value: 'multi_column', label: '2-Column Academic' },
];

/** The batch view's shorter labels for the same options, without Korean. */
export const BATCH_OCR_LANGUAGES: { value: string; label: string }[] = [
  { value: 'auto', label: 'OCR: Auto Lang' },
  ...['en-US', 'zh-CN', 'de-DE', 'fr-FR', 'es-ES', 'ja-JP'].map((tag) => ({ value: tag, label: tag })),
];

export const BATCH_OCR_LAYOUTS: { value: OcrLayoutMode; label: string }[] = [
  { value: 'auto', label: 'Auto Columns' },
  { value: 'single_column', label: 'Single Column' },
  { value: 'multi_column', label: '2-Column' },
];
