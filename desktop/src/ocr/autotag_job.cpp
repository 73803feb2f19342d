/*
 * Carries out the auto-tag job. It sends "inspect", reduces the reply to an InspectSummary,
 * resolves language and layout, and picks a course. The vector course tags at once. The other
 * courses first run an OCR pass over the renderer, then send its pages with "vectorAutoTag"
 * (hybrid) or "ocrTag". Every tagging request goes through tag_and_verify, which emits the
 * "tagging" and "verifying" events and compares input and output before an outcome is built from
 * the reply, the OCR result and the diff.
 */
#include "ocr/autotag_job.h"

#include <algorithm>
#include <exception>

#include "common/paths.h"
#include "common/utf8_text.h"
#include "ocr/page_ocr.h"

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

// For example, 5 and 5u give 5, while -1, 2.0, "3" and null give nothing.
std::optional<std::uint64_t> json_whole_number(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v >= 0) return static_cast<std::uint64_t>(v);
    }
    return std::nullopt;
}

InspectSummary read_inspect_summary(const json& reply) {
    InspectSummary s;
    if (!reply.is_object()) return s;
    if (auto it = reply.find("hasStructTree"); it != reply.end() && it->is_boolean()) {
        s.hasStructTree = it->get<bool>();
    }
    if (auto it = reply.find("pageCount"); it != reply.end()) {
        // A page count that is missing, negative or not an integer stays 0, and then no scanned
        // page passes the range check below.
        s.pageCount = json_whole_number(*it).value_or(0);
    }
    if (auto it = reply.find("language"); it != reply.end() && it->is_string()) {
        s.language = trim_unicode_white_space(it->get<std::string>());
    }
    // This must come after pageCount, because the filter bounds entries by it.
    if (auto it = reply.find("scannedPages"); it != reply.end() && it->is_array()) {
        for (const auto& entry : *it) {
            auto n = json_whole_number(entry);
            // For example, with pageCount 3, [0, 2, 2, 5, "x"] keeps [2, 2]. Repeats count toward
            // the course's page total.
            if (n && *n >= 1 && *n <= s.pageCount) s.scannedPages.push_back(*n);
        }
    }
    return s;
}

std::string precheck_language(const std::optional<std::string>& langHint,
                              const std::string& inspectedLanguage) {
    if (auto hint = explicit_language_hint(langHint)) return *hint;
    if (!inspectedLanguage.empty()) return inspectedLanguage;
    return "en-US";
}

std::string request_layout_mode(const std::optional<std::string>& layoutMode) {
    std::string mode = layoutMode ? trim_unicode_white_space(*layoutMode) : std::string();
    return mode.empty() ? std::string("auto") : mode;
}

// Take a tagged document without rebuild. With n 0 and p 4 the result is Refuse, with n 0 and p 0
// it is OcrEveryPage, with n 2 and p 4 it is OcrScannedPages, and with [2, 2] and p 2 (n 2) it is
// OcrEveryPage.
AutotagCourse choose_autotag_course(const InspectSummary& s, bool rebuildAll) {
    const std::uint64_t n = s.scannedPages.size();
    const std::uint64_t p = s.pageCount;
    if (s.hasStructTree && !rebuildAll) {
        if (n == 0) return p > 0 ? AutotagCourse::Refuse : AutotagCourse::OcrEveryPage;
        return n < p ? AutotagCourse::OcrScannedPages : AutotagCourse::OcrEveryPage;
    }
    // With rebuild on a tagged document, there is no OCR unless some page is scanned, and then
    // every page gets OCR.
    if (s.hasStructTree) return n == 0 ? AutotagCourse::Vector : AutotagCourse::OcrEveryPage;
    if (n == 0) return AutotagCourse::Vector;
    // An untagged document with scanned pages takes the hybrid course only when n falls short of
    // p. For example, 1 of 3 gives Hybrid and 3 of 3 gives OcrEveryPage.
    return n < p ? AutotagCourse::Hybrid : AutotagCourse::OcrEveryPage;
}

ordered_json ocr_progress_json(const OcrProgress& progress) {
    ordered_json j = ordered_json::object();
    j["currentPage"] = progress.currentPage;
    j["phase"] = progress.phase;
    j["totalPages"] = progress.totalPages;
    return j;
}

void emit_ocr_progress(const EventEmitter& emit, const OcrProgress& progress) {
    if (!emit) return;
    try {
        emit("ocr-progress", ocr_progress_json(progress));
    } catch (...) {
        // The user interface missing one progress event stops nothing.
    }
}

namespace {

using Tagged = std::pair<json, VisualDiffSummary>;

struct Tagging {
    const char* method;
    json params;
    const char* visualLabel;
    std::uint64_t eventPages;  // both events report eventPages/eventPages
};

// Sends the tagging request and checks the output, with their events.
Result<Tagged> tag_and_verify(const OcrAutotagJob& job, Tagging tagging) {
    // Both phases report eventPages as both current and total page, so the progress shows as
    // complete while the engine works.
    emit_ocr_progress(job.emit, {tagging.eventPages, "tagging", tagging.eventPages});
    auto reply = send_engine_request(*job.engine, tagging.method, std::move(tagging.params));
    if (!reply) return err(reply.error());
    emit_ocr_progress(job.emit, {tagging.eventPages, "verifying", tagging.eventPages});
    // This runs after the engine has written outputPath, so the comparison covers the tagged file
    // against the untouched input.
    auto diff = verify_visual_safety(*job.renderer, job.inputPath, job.outputPath, tagging.visualLabel);
    if (!diff) return err(diff.error());
    return std::make_pair(std::move(*reply), *diff);
}

std::optional<std::string> reply_text(const json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> reply_count(const json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find(key);
    if (it == reply.end()) return std::nullopt;
    return json_whole_number(*it);
}

OcrAutotagOutcome make_outcome(std::string engine, std::string language, std::string layout,
                               std::uint64_t lines, Tagged&& tagged) {
    return OcrAutotagOutcome{std::move(engine), std::move(language), std::move(layout), lines,
                             std::move(tagged.first), tagged.second};
}

json base_params(const OcrAutotagJob& job, const std::string& language) {
    return json{{"flavour", job.flavour},
                {"inputPath", path_to_string(job.inputPath)},
                {"language", language},
                {"outputPath", path_to_string(job.outputPath)}};
}

}  // namespace

Result<OcrAutotagOutcome> run_ocr_autotag(const OcrAutotagJob& job) {
    // A failed inspect stops the job before any request that writes.
    auto inspected = send_engine_request(*job.engine, "inspect", json{{"path", path_to_string(job.inputPath)}});
    if (!inspected) {
        return err("Document pre-check failed (" + inspected.error() +
                   "). Aborted to avoid overwriting existing tags/tables.");
    }
    const InspectSummary summary = read_inspect_summary(*inspected);
    const std::string precheckLanguage = precheck_language(job.langHint, summary.language);
    const std::string layoutMode = request_layout_mode(job.layoutMode);
    const AutotagCourse course = choose_autotag_course(summary, job.rebuildAll);

    if (course == AutotagCourse::Refuse) return err(kAlreadyTaggedText);

    if (course == AutotagCourse::Vector) {
        // At least 1, so a document reporting zero pages still shows 1/1 progress.
        const std::uint64_t m = std::max<std::uint64_t>(summary.pageCount, 1);
        json params = base_params(job, precheckLanguage);
        params["layoutMode"] = layoutMode;
        auto tagged = tag_and_verify(job, {"vectorAutoTag", std::move(params), "Vector Auto-Tag", m});
        if (!tagged) return err(tagged.error());
        const json& reply = tagged->first;
        // The language is the reply's when it is a string, else the precheck language. The line
        // count is elementsCreated, or 0 when absent or negative.
        return make_outcome(kVectorEngineLabel, reply_text(reply, "language").value_or(precheckLanguage),
                            layoutMode, reply_count(reply, "elementsCreated").value_or(0),
                            std::move(*tagged));
    }

    // The OCR pass: every page, or the scanned pages (OCR course on the
    // scanned pages, hybrid course).
    OcrPassRequest pass;
    // OcrEveryPage leaves pages unset, while the scanned-pages and hybrid courses pass the
    // filtered list.
    if (course != AutotagCourse::OcrEveryPage) pass.pages = summary.scannedPages;
    pass.langHint = job.langHint;
    pass.layoutMode = job.layoutMode;
    // The callback borrows job by reference. That holds only because run_ocr_pass calls it before
    // returning here.
    pass.beforePage = [&job](std::uint64_t k, std::uint64_t n) {
        emit_ocr_progress(job.emit, {k, "ocr", n});
    };
    auto recognised = run_ocr_pass(*job.renderer, job.inputPath, pass);
    if (!recognised) return err(recognised.error());
    DocumentOcrResult& ocr = *recognised;
    // For ocrTag, the progress total is the number of pages recognised, not the document's page
    // count.
    const std::uint64_t recognisedPages = ocr.pages.size();

    if (course == AutotagCourse::Hybrid) {
        // The hybrid request uses the language the OCR detected, not the precheck language, and
        // reports the document's page count in its progress.
        json params = base_params(job, ocr.detectedLanguage);
        params["layoutMode"] = layoutMode;
        params["ocrPages"] = serialize_ocr_pages(ocr.pages);
        auto tagged = tag_and_verify(job, {"vectorAutoTag", std::move(params),
                                           "Hybrid Vector + Offline OCR Auto-Tag", summary.pageCount});
        if (!tagged) return err(tagged.error());
        const json& reply = tagged->first;
        return make_outcome("Hybrid Vector + " + ocr.engine,
                            reply_text(reply, "language").value_or(ocr.detectedLanguage),
                            ocr.detectedLayout,
                            reply_count(reply, "elementsCreated").value_or(ocr.totalLines),
                            std::move(*tagged));
    }

    // Only the two ocrTag courses get here, because the hybrid course has already returned. Zero
    // recognised lines stops them before any tagging request.
    if (ocr.totalLines == 0) return err(kNoReadableTextText);
    json params = base_params(job, ocr.detectedLanguage);
    params["pages"] = serialize_ocr_pages(ocr.pages);
    // This is true for OcrEveryPage even when the job did not ask for a rebuild, for example an
    // untagged document whose every page is scanned.
    params["rebuildAll"] = course == AutotagCourse::OcrEveryPage;
    auto tagged = tag_and_verify(job, {"ocrTag", std::move(params), "Offline OCR & Auto-Tag", recognisedPages});
    if (!tagged) return err(tagged.error());
    return make_outcome(ocr.engine, ocr.detectedLanguage, ocr.detectedLayout, ocr.totalLines,
                        std::move(*tagged));
}

// The job is taken by value, so the pool task keeps its own copy alive while it runs.
Result<OcrAutotagOutcome> ocr_autotag_worker(OcrAutotagJob job) { return run_ocr_autotag(job); }

}  // namespace tarvik
