// Recognition of one page raster with Tesseract 5 (LSTM models, page layout
// analysis on), answering the recognised lines with boxes as fractions of the
// raster.
//
// Each recognition runs on a thread of its own (8 MiB stack) that the caller
// joins at once, with a TessBaseAPI of its own, so recognitions of different
// jobs may run side by side. The language comes from a fixed table of
// language tags; neither the hint nor any other outside text is ever used as
// a file name.
//
// Process-wide settings, made once before the first recognition: Tesseract's
// debug output goes to /dev/null and Leptonica prints no messages. Each
// recognition thread also keeps Tesseract's OpenMP parallel regions to
// itself, the in-process equivalent of OMP_THREAD_LIMIT=1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "ocr/ocr_payload.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tarvik {

// What one recognition gives: the recogniser's label and the lines in the
// order Tesseract reports them (order_ocr_lines reorders them).
struct OcrRecognition {
    std::string label;
    std::vector<OcrTextLine> lines;
};

// Recognises the image (PNG, or any format Leptonica recognises by its
// content) with the language chosen from the hint. Copies both arguments,
// runs tesseract_ocr_worker on a new thread and joins it.
Result<OcrRecognition> recognize_page_text(const std::vector<std::uint8_t>& image,
                                           const std::optional<std::string>& langHint);

// The body of the recognition thread.
Result<OcrRecognition> tesseract_ocr_worker(const std::vector<std::uint8_t>& image,
                                            const std::optional<std::string>& langHint);

// "Tesseract {version} OCR (Offline)": the label of every recognition.
std::string tesseract_ocr_label();

struct TessBaseApiDeleter {
    void operator()(tesseract::TessBaseAPI* api) const;
};
using OcrEngine = std::unique_ptr<tesseract::TessBaseAPI, TessBaseApiDeleter>;

// A Tesseract engine initialised with the first language that works of:
// 1. the hint, trimmed, when it is neither empty nor exactly "auto", through
//    the language table;
// 2. the user's languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in
//    that order, through the same table;
// 3. the first language installed (English when it is installed).
// With none, the error kNoOcrLanguageText. A hint that the table does not
// know falls back silently.
Result<OcrEngine> create_ocr_engine(const std::optional<std::string>& langHint);

inline constexpr const char* kNoOcrLanguageText =
    "No Tesseract OCR language data installed. Install a Tesseract language pack, for example "
    "the Debian package tesseract-ocr-eng, and try again.";

// Sets the process-wide quiet and threading settings, once.
void ensure_ocr_process_settings();

// Extent of a box side as a fraction: min(max(extent, 0.001), upper).
double clamp_ocr_extent(double extent, double upper);

namespace ocr_detail {

// The Tesseract language of a language tag ("en-US" -> "eng", "zh-Hant" ->
// "chi_tra"), compared without regard to ASCII case; nothing for a tag the
// table does not know or that is no well-formed tag.
std::optional<std::string> tesseract_language_for_tag(std::string_view tag);

// The language tags of a locale value ("de_DE.UTF-8@euro" -> "de-DE");
// nothing for C, POSIX and empty values.
std::optional<std::string> tag_of_locale(std::string_view locale);

// The user's languages as Tesseract languages, in order, without repeats:
// each entry of LANGUAGE (colon-separated), then LC_ALL, LC_MESSAGES, LANG.
std::vector<std::string> user_profile_languages();

// The installed language to fall back on: "eng" when installed, else the
// first of the list that names one plain language (letters, digits and
// underscores; osd and equ are no languages to read with).
std::optional<std::string> first_available_language(const std::vector<std::string>& installed);

// A word's rectangle in raster pixels, as Tesseract measures it.
struct OcrWordBox {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// The line of the given text over the union of the word rectangles, in
// fractions of a W x H raster (W and H at least 1), or nothing when the text
// trims to empty or the rectangles enclose no area. NaN coordinates are
// passed over in the minima and maxima.
std::optional<OcrTextLine> build_ocr_line(std::string_view text, const std::vector<OcrWordBox>& words,
                                          double rasterWidth, double rasterHeight);

// Tesseract reads two columns whose baselines line up, and the cells of a
// table row, as one line. Splits a line's words (in Tesseract's order) into
// runs wherever the gap before a word is wider than twice the median height
// of the line's words (word spaces, even in justified text, stay well below
// it; a column gutter or the space between two cells does not), and on both
// sides of a word that `rules` marks as a drawn rule (a cell border read as
// "|"). Answers the runs as index ranges [first, last); a rule is a run of
// its own.
std::vector<std::pair<std::size_t, std::size_t>> split_line_at_wide_gaps(
    const std::vector<OcrWordBox>& words, const std::vector<bool>& rules = {});

// True for a recognised word made only of the glyphs a vertical rule is read
// as ("|", "¦", "[", "]", "{", "}"): a cell border, not text.
bool is_rule_word(std::string_view text);

}  // namespace ocr_detail

}  // namespace tarvik
