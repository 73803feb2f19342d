/*
 * Turns one encoded page image into recognised text lines with Tesseract. recognize_page_text
 * copies its arguments into a WorkerTask, runs worker_main on a new thread with a large stack and
 * joins it. The worker makes the process-wide settings once, decodes the image with Leptonica,
 * builds an engine through create_ocr_engine's chain of language choices, recognises the page and
 * walks the result line by line and word by word. Each Tesseract line is cut into runs at wide
 * gaps and rule glyphs, and each run becomes an OcrTextLine with its box in fractions of the
 * raster. The only shared state is the OpenMP function pointer, written once under a once_flag.
 */
#include "ocr/ocr_recognition.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "common/paths.h"
#include "common/utf8_text.h"

namespace tarvik {

namespace {

// Stack size given to each recognition thread through its attributes before the thread is created.
constexpr std::size_t kWorkerStack = 8u * 1024 * 1024;
// Smallest side of a line box as a fraction of the raster, so a line narrower or shorter than that
// still gets an area, unless the page edge leaves less room.
constexpr double kMinExtent = 0.001;

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Lets unique_ptr free a Leptonica image; pixDestroy takes the pointer's address, hence it works
// on the local copy of the argument.
struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// Tesseract's GetUTF8Text hands back arrays allocated with new[], so they are released with
// delete[].
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using TessText = std::unique_ptr<char, TextDeleter>;

// Takes ownership of the raw string and frees it on every path; answers empty for null, otherwise
// the text with invalid UTF-8 replaced and surrounding Unicode white space trimmed.
std::string tess_text(char* raw) {
    TessText owned(raw);
    if (!owned) return {};
    return trim_unicode_white_space(utf8_lossy(owned.get()));
}

// A null data path leaves Tesseract to use its default tessdata location; Init answers 0 on
// success, and only the LSTM models are loaded.
bool try_init(tesseract::TessBaseAPI& api, const std::string& language) {
    return api.Init(nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) == 0;
}

}  // namespace

// Defined here, where TessBaseAPI is a complete type, because the header only forward-declares it.
void TessBaseApiDeleter::operator()(tesseract::TessBaseAPI* api) const { delete api; }

// Example: with line.x 0.25, an extent of 0.0004 becomes 0.001 and one of 0.9 becomes 0.75, ending
// at the right edge; when upper is below 0.001 the upper bound wins, so x 0.9995 gives 0.0005.
double clamp_ocr_extent(double extent, double upper) {
    return std::min(std::max(extent, kMinExtent), upper);
}

std::string tesseract_ocr_label() {
    return std::string("Tesseract ") + tesseract::TessBaseAPI::Version() + " OCR (Offline)";
}

namespace {

using SetMaxActiveLevels = void (*)(int);
SetMaxActiveLevels g_setMaxActiveLevels = nullptr;  // written once, under ensure_ocr_process_settings

// Tesseract parallelises parts of its recognition with OpenMP. libgomp reads
// OMP_THREAD_LIMIT only when it is loaded (before main), so the process
// cannot lower it any more; instead a maximum of 0 active levels makes every
// parallel region run on the thread that reaches it alone. That maximum
// belongs to each thread's own OpenMP settings, so every recognition thread
// sets it for itself.
void keep_openmp_on_this_thread() {
    // Does nothing when the symbol was not found, leaving OpenMP's defaults in place.
    if (g_setMaxActiveLevels) g_setMaxActiveLevels(0);
}

}  // namespace

// call_once makes concurrent first recognitions wait for one another, and its completion orders
// the pointer's write before any worker that called it reads the pointer.
void ensure_ocr_process_settings() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Silences every Leptonica message for the whole process.
        setMsgSeverity(L_SEVERITY_NONE);
        {
            // debug_file is one of Tesseract's global parameters: setting it
            // through any instance sets it for the process.
            tesseract::TessBaseAPI api;
            api.SetVariable("debug_file", "/dev/null");
        }
        // Absent when libtesseract was built without OpenMP.
        g_setMaxActiveLevels =
            reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    });
}

namespace ocr_detail {

// Splits at '-' and rejects the tag when any subtag is empty, longer than 8 characters or not
// ASCII letters and digits, so "", "en-" and "en_US" answer nothing; then lower-cases each subtag
// and maps only the primary one. For Chinese every later subtag is checked: "zh-Hant-CN" and
// "zh-TW" give chi_tra, "zh" and "zh-CN" chi_sim.
std::optional<std::string> tesseract_language_for_tag(std::string_view tag) {
    std::vector<std::string> subtags;
    std::size_t start = 0;
    while (true) {
        std::size_t end = tag.find('-', start);
        // With no further '-', npos as the length takes the rest of the tag.
        std::string_view part = tag.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty() || part.size() > 8 || !std::all_of(part.begin(), part.end(), is_ascii_alnum)) {
            return std::nullopt;
        }
        std::string lower(part);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        subtags.push_back(std::move(lower));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    static const std::pair<const char*, const char*> kTable[] = {
        {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"ja", "jpn"}, {"ko", "kor"}};
    for (const auto& [primary, code] : kTable) {
        if (subtags[0] == primary) return std::string(code);
    }
    if (subtags[0] == "zh") {
        for (std::size_t i = 1; i < subtags.size(); ++i) {
            const std::string& s = subtags[i];
            if (s == "hant" || s == "tw" || s == "hk" || s == "mo") return std::string("chi_tra");
        }
        return std::string("chi_sim");
    }
    return std::nullopt;
}

// Cuts at the first '.' (codeset) or '@' (modifier) and turns '_' into '-'; an empty result, as
// from ".UTF-8", answers nothing.
std::optional<std::string> tag_of_locale(std::string_view locale) {
    std::size_t cut = locale.find_first_of(".@");
    std::string tag(locale.substr(0, cut));
    if (tag.empty() || tag == "C" || tag == "POSIX") return std::nullopt;
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

// LANGUAGE entries come first in their listed order, then LC_ALL, LC_MESSAGES and LANG. Locales
// the table does not map are skipped and a language already collected is not added again, so
// "de_DE:de_AT" gives just deu.
std::vector<std::string> user_profile_languages() {
    std::vector<std::string> locales;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            std::size_t colon = rest.find(':');
            locales.emplace_back(rest.substr(0, colon));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(name)) locales.emplace_back(v);
    }
    std::vector<std::string> out;
    for (const auto& locale : locales) {
        auto tag = tag_of_locale(locale);
        if (!tag) continue;
        auto code = tesseract_language_for_tag(*tag);
        if (code && std::find(out.begin(), out.end(), *code) == out.end()) out.push_back(*code);
    }
    return out;
}

// Skips osd, equ, empty names and names with anything but ASCII letters, digits or '_'; answers
// eng as soon as it is met, otherwise the first plain name seen.
std::optional<std::string> first_available_language(const std::vector<std::string>& installed) {
    std::optional<std::string> first;
    for (const auto& lang : installed) {
        if (lang == "osd" || lang == "equ" || lang.empty()) continue;
        const bool plain = std::all_of(lang.begin(), lang.end(),
                                       [](char c) { return is_ascii_alnum(c) || c == '_'; });
        if (!plain) continue;
        if (lang == "eng") return lang;
        if (!first) first = lang;
    }
    return first;
}

// Example: on an 1800 x 2400 raster, words spanning x 180..540 and 600..900 and y 240..288 give x
// 0.1, w 0.4, y 0.1, h 0.02.
std::optional<OcrTextLine> build_ocr_line(std::string_view text, const std::vector<OcrWordBox>& words,
                                          double rasterWidth, double rasterHeight) {
    std::string trimmed = trim_unicode_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    double minX = DBL_MAX, minY = DBL_MAX, maxX = 0.0, maxY = 0.0;
    for (const auto& w : words) {
        // Right and bottom edges are summed in single precision, as measured.
        const float right = w.x + w.width;
        const float bottom = w.y + w.height;
        minX = std::fmin(minX, static_cast<double>(w.x));
        minY = std::fmin(minY, static_cast<double>(w.y));
        maxX = std::fmax(maxX, static_cast<double>(right));
        maxY = std::fmax(maxY, static_cast<double>(bottom));
    }
    // Fails with no words, with every x NaN (minX stays at DBL_MAX), or with zero width or height,
    // such as a single word of width 0.
    if (!(minX < DBL_MAX && minX < maxX && minY < maxY)) return std::nullopt;
    OcrTextLine line;
    line.text = std::move(trimmed);
    // The caller passes raster sizes of at least 1; clamping keeps the origin on the page even for
    // a box reported past an edge.
    line.x = std::clamp(minX / rasterWidth, 0.0, 1.0);
    line.y = std::clamp(minY / rasterHeight, 0.0, 1.0);
    line.w = clamp_ocr_extent((maxX - minX) / rasterWidth, 1.0 - line.x);
    line.h = clamp_ocr_extent((maxY - minY) / rasterHeight, 1.0 - line.y);
    line.confidence = kOcrLineConfidence;
    return line;
}

// Decodes the word as UTF-8 and fails on the first invalid sequence or any code point outside the
// six rule glyphs; "||" counts as a rule, "|a" does not.
bool is_rule_word(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Step step = decode_utf8(text, i);
        if (!step.ok) return false;
        const char32_t c = step.cp;
        if (c != U'|' && c != U'\u00A6' && c != U'[' && c != U']' && c != U'{' && c != U'}') return false;
        i += step.len;
    }
    return true;
}

// Example: word heights 18, 20 and 22 give a median of 20 and a limit of 40; a word starting 50
// pixels right of the run's rightmost edge opens a new run, one starting 30 pixels right does not.
std::vector<std::pair<std::size_t, std::size_t>> split_line_at_wide_gaps(
    const std::vector<OcrWordBox>& words, const std::vector<bool>& rules) {
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    if (words.empty()) return runs;
    // Heights that are NaN, infinite or not positive stay out of the median; with none left the
    // limit is 0 and any positive gap splits.
    std::vector<double> heights;
    for (const auto& w : words) {
        if (std::isfinite(w.height) && w.height > 0) heights.push_back(static_cast<double>(w.height));
    }
    double median = 0.0;
    if (!heights.empty()) {
        // For an even count this takes the upper of the two middle heights, not their mean.
        std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2),
                         heights.end());
        median = heights[heights.size() / 2];
    }
    const double limit = 2.0 * median;
    auto rule = [&](std::size_t i) { return i < rules.size() && rules[i]; };
    std::size_t first = 0;
    // The gap is measured from the rightmost edge of the whole current run, so a word placed back
    // to the left of it gives a negative gap and never starts a run.
    double right = static_cast<double>(words[0].x + words[0].width);
    for (std::size_t i = 1; i < words.size(); ++i) {
        const double wordRight = static_cast<double>(words[i].x + words[i].width);
        // Splitting before a rule word and again before the word after it gives every rule a run
        // of its own; indexes past the end of rules count as no rule.
        if (static_cast<double>(words[i].x) - right > limit || rule(i) || rule(i - 1)) {
            runs.emplace_back(first, i);
            first = i;
            right = wordRight;
        } else {
            right = std::fmax(right, wordRight);
        }
    }
    // Closing the last run here makes the runs cover every index exactly once for any non-empty
    // list.
    runs.emplace_back(first, words.size());
    return runs;
}

}  // namespace ocr_detail

// attempt records each code it tries and refuses to try one twice, so a language that failed for
// the hint is not initialised again for the profile or the fallback.
Result<OcrEngine> create_ocr_engine(const std::optional<std::string>& langHint) {
    OcrEngine api(new tesseract::TessBaseAPI());
    std::vector<std::string> tried;
    auto attempt = [&](const std::string& code) {
        if (std::find(tried.begin(), tried.end(), code) != tried.end()) return false;
        tried.push_back(code);
        return try_init(*api, code);
    };
    if (langHint) {
        std::string hint = trim_unicode_white_space(*langHint);
        if (!hint.empty() && hint != "auto") {
            auto code = ocr_detail::tesseract_language_for_tag(hint);
            if (code && attempt(*code)) return api;
        }
    }
    for (const auto& code : ocr_detail::user_profile_languages()) {
        if (attempt(code)) return api;
    }
    // The installed languages are known only after an Init attempt; English
    // is the one to prefer anyway.
    if (tried.empty() && attempt("eng")) return api;
    std::vector<std::string> installed;
    api->GetAvailableLanguagesAsVector(&installed);
    auto fallback = ocr_detail::first_available_language(installed);
    if (fallback && attempt(*fallback)) return api;
    return err(kNoOcrLanguageText);
}

// Must run on the thread that recognises, since the OpenMP limit it sets belongs to the calling
// thread.
Result<OcrRecognition> tesseract_ocr_worker(const std::vector<std::uint8_t>& image,
                                            const std::optional<std::string>& langHint) {
    ensure_ocr_process_settings();
    keep_openmp_on_this_thread();
    std::unique_ptr<Pix, PixDeleter> pix;
    // An empty buffer is never handed to Leptonica; it fails with the same undecodable-image error
    // as damaged data.
    if (!image.empty()) pix.reset(pixReadMem(image.data(), image.size()));
    if (!pix) {
        return err("Tesseract could not decode the page image (" + std::to_string(image.size()) +
                   " bytes): Leptonica does not recognise the image format or the data is damaged");
    }
    // At least 1, so build_ocr_line never divides by zero.
    const double width = std::max<double>(pixGetWidth(pix.get()), 1.0);
    const double height = std::max<double>(pixGetHeight(pix.get()), 1.0);

    auto engine = create_ocr_engine(langHint);
    if (!engine) return err(engine.error());
    tesseract::TessBaseAPI& api = **engine;
    // PSM_AUTO segments the page automatically without orientation and script detection.
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(pix.get());
    if (api.Recognize(nullptr) != 0) {
        return err("Tesseract OCR recognition failed on the page image (" +
                   std::to_string(static_cast<long>(width)) + "x" +
                   std::to_string(static_cast<long>(height)) + " pixels)");
    }

    OcrRecognition out{tesseract_ocr_label(), {}};
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return out;  // nothing recognised
    it->Begin();
    do {
        // continue in a do-while jumps to the loop condition, so an empty line still advances to
        // the next one.
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        std::string lineText = tess_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        std::vector<std::string> wordTexts;
        std::vector<ocr_detail::OcrWordBox> boxes;
        // Collects the line's words until the iterator reaches the line's last word and leaves it
        // there, so the outer Next moves on to the following line.
        do {
            int left = 0, top = 0, right = 0, bottom = 0;
            // Words with no text or no box are left out of both vectors, keeping wordTexts and
            // boxes index-aligned for the splitting below.
            if (!it->Empty(tesseract::RIL_WORD) &&
                it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) {
                wordTexts.push_back(tess_text(it->GetUTF8Text(tesseract::RIL_WORD)));
                boxes.push_back({static_cast<float>(left), static_cast<float>(top),
                                 static_cast<float>(right - left), static_cast<float>(bottom - top)});
            }
            if (it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD)) break;
        } while (it->Next(tesseract::RIL_WORD));
        if (lineText.empty() || boxes.empty()) continue;

        std::vector<bool> rules;
        for (const auto& t : wordTexts) rules.push_back(ocr_detail::is_rule_word(t));
        auto runs = ocr_detail::split_line_at_wide_gaps(boxes, rules);
        for (const auto& [first, last] : runs) {
            std::string text;
            // An unsplit line keeps Tesseract's own line text; split runs are rebuilt from their
            // words joined by one space, with empty words dropped.
            if (runs.size() == 1) {
                text = lineText;
            } else {
                for (std::size_t i = first; i < last; ++i) {
                    if (wordTexts[i].empty()) continue;
                    if (!text.empty()) text += ' ';
                    text += wordTexts[i];
                }
            }
            std::vector<ocr_detail::OcrWordBox> part(boxes.begin() + static_cast<std::ptrdiff_t>(first),
                                                     boxes.begin() + static_cast<std::ptrdiff_t>(last));
            // Runs whose text trims to empty or whose boxes enclose no area give no line.
            if (auto line = ocr_detail::build_ocr_line(text, part, width, height)) {
                out.lines.push_back(std::move(*line));
            }
        }
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return out;
}

namespace {

// Lives in recognize_page_text's frame and is shared with the worker thread only between create
// and join.
struct WorkerTask {
    std::vector<std::uint8_t> image;
    std::optional<std::string> langHint;
    // Stays empty when the worker ends with an exception.
    std::optional<Result<OcrRecognition>> result;
};

void* worker_main(void* arg) {
    auto* task = static_cast<WorkerTask*>(arg);
    try {
        task->result.emplace(tesseract_ocr_worker(task->image, task->langHint));
    } catch (...) {
        // Left empty: the caller reports the abnormal end.
    }
    return nullptr;
}

}  // namespace

Result<OcrRecognition> recognize_page_text(const std::vector<std::uint8_t>& image,
                                           const std::optional<std::string>& langHint) {
    // Copies the image and hint into the task, so the worker never reads the caller's arguments.
    WorkerTask task{image, langHint, std::nullopt};
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
        return err("Failed to start the Tesseract OCR worker thread: " + os_error_text(rc));
    }
    pthread_attr_setstacksize(&attr, kWorkerStack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &worker_main, &task);
    // The attributes are destroyed whether or not the thread was created; pthread_create has
    // already read them.
    pthread_attr_destroy(&attr);
    if (rc != 0) return err("Failed to start the Tesseract OCR worker thread: " + os_error_text(rc));
    // Joining at once makes the call synchronous and keeps task alive for as long as the worker
    // uses it.
    pthread_join(thread, nullptr);
    if (!task.result) return err("Tesseract OCR worker thread panicked");
    return std::move(*task.result);
}

}  // namespace tarvik
