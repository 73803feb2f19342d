// OCR of a document's pages without tagging anything, and the language that
// goes to the engine with recognised text. The auto-tag job, the batch OCR
// job and the packaged self-test all recognise pages through run_ocr_pass:
// count, raster each page 1800 pixels wide, recognise it, order its lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "ocr/ocr_payload.h"
#include "render/pdfium_renderer.h"

namespace tarvik {

// The OCR engine's name before any page was recognised.
inline constexpr const char* kNoOcrEngineLabel = "Native OS Offline OCR";
inline constexpr std::uint16_t kOcrRasterWidth = 1800;
inline constexpr const char* kZeroPagesText = "PDF has 0 pages";

// What a pass over a document's pages recognised.
struct DocumentOcrResult {
    std::string engine;            // label of the last recognition, or kNoOcrEngineLabel
    std::string detectedLanguage;  // resolve_ocr_language over the pages and the hint
    std::string detectedLayout;    // "multi_column" when any page used two columns, else "single_column"
    std::vector<OcrPageLines> pages;  // in the order recognised
    std::uint64_t totalLines = 0;
};

// The user's explicit language: the hint trimmed of Unicode white space,
// unless that is empty or "auto" in any ASCII case.
std::optional<std::string> explicit_language_hint(const std::optional<std::string>& langHint);

// The language tag sent to the engine with recognised text: the hint,
// trimmed, when it is neither empty nor "auto" in any ASCII case; otherwise
// guessed from the scripts of the text: "ja-JP" with at least 5 % kana,
// "ko-KR" with at least 10 % Hangul, "zh-CN" with at least 12 % CJK
// ideographs, else "en-US" (whole percentages of the characters that are not
// white space, rounded down). Never empty.
std::string resolve_ocr_language(const std::vector<OcrPageLines>& pages,
                                 const std::optional<std::string>& langHint);

// How a pass runs.
struct OcrPassRequest {
    // Pages to recognise: nothing means every page; a list keeps the numbers
    // from 1 to the page count in its order, repeats included (it may come
    // out empty).
    std::optional<std::vector<std::uint64_t>> pages;
    std::optional<std::string> langHint;    // passed to the recogniser as given
    std::optional<std::string> layoutMode;  // passed to order_ocr_lines as given
    // Called with k (1-based) and the number of pages before the k-th page
    // is rendered.
    std::function<void(std::uint64_t k, std::uint64_t n)> beforePage;
};

// Counts the pages ("PDF has 0 pages" for none), then renders, recognises and
// orders the chosen pages one at a time. The first failure (page count,
// raster, recognition) ends the pass with its text unchanged.
Result<DocumentOcrResult> run_ocr_pass(const PdfiumRenderer& renderer,
                                       const std::filesystem::path& pdf,
                                       const OcrPassRequest& request);

// Recognises the listed pages of a PDF (an empty list: every page) in
// reading order with the automatic layout; numbers outside the document are
// skipped. Changes nothing.
Result<DocumentOcrResult> ocr_document_pages(const PdfiumRenderer& renderer,
                                             const std::filesystem::path& pdf,
                                             const std::vector<std::uint64_t>& pages,
                                             const std::optional<std::string>& langHint);

}  // namespace tarvik
