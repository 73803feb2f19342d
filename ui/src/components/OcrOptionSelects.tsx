// The two OCR choices offered beside an OCR button: the language hint and
// the column layout, each a labelled select over its option list.
import type { OcrLayoutMode } from '../types/ocr';
import { selectChoice } from './selectChoice';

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
        {...selectChoice((v) => props.onChangeLangHint(v))}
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
        {...selectChoice((v) => props.onChangeLayoutMode(v as OcrLayoutMode))}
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
