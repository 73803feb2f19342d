/*
 * Runs OCR over a chosen set of PDF pages and picks the language tag reported with the text.
 * run_ocr_pass counts the pages, filters the requested numbers, and for each one renders a raster,
 * recognises it and sorts its lines into reading order, stopping at the first error;
 * ocr_document_pages only builds a request for it. Once all pages are done, resolve_ocr_language
 * takes the user's hint or guesses the language from the scripts of the recognised characters.
 */
#include "ocr/page_ocr.h"

#include "common/utf8_text.h"
#include "ocr/ocr_reading_order.h"
#include "ocr/ocr_recognition.h"

namespace tarvik {

// The answer keeps the hint's own case; only the comparison with "auto" uses the lower-cased copy,
// so " Auto " gives nothing and " de-DE " gives "de-DE".
std::optional<std::string> explicit_language_hint(const std::optional<std::string>& langHint) {
    if (!langHint) return std::nullopt;
    std::string hint = trim_unicode_white_space(*langHint);
    std::string lower = hint;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (hint.empty() || lower == "auto") return std::nullopt;
    return hint;
}

std::string resolve_ocr_language(const std::vector<OcrPageLines>& pages,
                                 const std::optional<std::string>& langHint) {
    if (auto hint = explicit_language_hint(langHint)) return *hint;
    std::uint64_t total = 0, kana = 0, cjk = 0, hangul = 0;
    for (const auto& page : pages) {
        for (const auto& line : page.lines) {
            const std::string_view text = line.text;
            for (std::size_t i = 0; i < text.size();) {
                const Utf8Step step = decode_utf8(text, i);
                i += step.len;
                // Invalid bytes count as U+FFFD, adding to the total without matching any script.
                const char32_t c = step.ok ? step.cp : U'\uFFFD';
                if (is_unicode_white_space(c)) continue;
                ++total;
                // 0x3040 to 0x30FF spans Hiragana and Katakana; the ideograph test spans CJK
                // Extension A and the Unified Ideographs block, the Hangul test the syllables
                // block.
                if (c >= 0x3040 && c <= 0x30FF) {
                    ++kana;
                } else if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)) {
                    ++cjk;
                } else if (c >= 0xAC00 && c <= 0xD7AF) {
                    ++hangul;
                }
            }
        }
    }
    if (total == 0) return "en-US";
    // Whole percent, rounded down: 4 kana among 99 characters give 4, which is not enough for
    // Japanese.
    auto percent = [total](std::uint64_t n) { return n * 100 / total; };
    // Kana is tested first because Japanese text also holds many ideographs: 30 % ideographs with
    // 6 % kana answers ja-JP.
    if (percent(kana) >= 5) return "ja-JP";
    if (percent(hangul) >= 10) return "ko-KR";
    if (percent(cjk) < 12) return "en-US";
    return "zh-CN";
}

Result<DocumentOcrResult> run_ocr_pass(const PdfiumRenderer& renderer,
                                       const std::filesystem::path& pdf,
                                       const OcrPassRequest& request) {
    auto count = count_pdf_pages(renderer, pdf);
    if (!count) return err(count.error());
    if (*count == 0) return err(kZeroPagesText);

    std::vector<std::uint64_t> chosen;
    if (request.pages) {
        for (std::uint64_t p : *request.pages) {
            // Out-of-range numbers are dropped while order and repeats are kept, so [3, 3, 9] on a
            // 5-page file recognises page 3 twice.
            if (p >= 1 && p <= *count) chosen.push_back(p);
        }
    } else {
        for (std::uint64_t p = 1; p <= *count; ++p) chosen.push_back(p);
    }

    DocumentOcrResult out;
    // Stays the placeholder label when no page is chosen.
    out.engine = kNoOcrEngineLabel;
    bool twoColumns = false;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        if (request.beforePage) request.beforePage(k + 1, chosen.size());
        auto raster = render_ocr_raster(renderer, pdf, chosen[k], kOcrRasterWidth);
        if (!raster) return err(raster.error());
        auto recognised = recognize_page_text(raster->png, request.langHint);
        if (!recognised) return err(recognised.error());
        // Overwritten on every page, so the last recognition's label wins.
        out.engine = std::move(recognised->label);
        // Once any page is laid out in two columns, the whole document is reported as
        // multi_column.
        if (order_ocr_lines(recognised->lines, request.layoutMode)) twoColumns = true;
        out.totalLines += recognised->lines.size();
        out.pages.push_back(OcrPageLines{chosen[k], std::move(recognised->lines)});
    }
    out.detectedLayout = twoColumns ? "multi_column" : "single_column";
    out.detectedLanguage = resolve_ocr_language(out.pages, request.langHint);
    return out;
}

Result<DocumentOcrResult> ocr_document_pages(const PdfiumRenderer& renderer,
                                             const std::filesystem::path& pdf,
                                             const std::vector<std::uint64_t>& pages,
                                             const std::optional<std::string>& langHint) {
    OcrPassRequest request;
    // An empty list leaves pages unset, which run_ocr_pass reads as every page; layoutMode stays
    // unset, which selects the automatic layout.
    if (!pages.empty()) request.pages = pages;
    request.langHint = langHint;
    return run_ocr_pass(renderer, pdf, request);
}

}  // namespace tarvik
