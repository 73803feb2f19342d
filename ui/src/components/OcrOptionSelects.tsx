// The two OCR choices offered beside an OCR button: the language hint and
// the column layout, each a labelled select over its option list.
import type { OcrLayoutMode } from '../types/ocr';

type Option<T extends string> = { value: T; label: string };

export interface OcrOptionSelectsProps {
  langHint: string;
  layoutMode: OcrLayoutMode;
  languages: Option<string>[];
  layouts: Option<OcrLayoutMode>[];
  /** Accessible names of the two selects. */
  languageLabel: string;
  layoutLabel: string;
  disabled: boolean;
  onChangeLangHint(hint: string): void;
  onChangeLayoutMode(mode: OcrLayoutMode): void;
}

export function OcrOptionSelects(props: OcrOptionSelectsProps) {
  return (
    <>
      <select
        className="select"
        aria-label={props.languageLabel}
        value={props.langHint}
        disabled={props.disabled}
        onChange={(e) => props.onChangeLangHint(e.target.value)}
      >
        {props.languages.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <select
        className="select"
        aria-label={props.layoutLabel}
        value={props.layoutMode}
        disabled={props.disabled}
        onChange={(e) => props.onChangeLayoutMode(e.target.value as OcrLayoutMode)}
      >
        {props.layouts.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </>
  );
}
