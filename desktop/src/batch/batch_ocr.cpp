/*
 * Runs batch OCR and auto-tagging over a folder report. run_batch_ocr selects failing rows that
 * are scanned or untagged and passes each to tag_row through run_rewrite_job, with OcrJobContext
 * carrying the run's settings by reference. tag_row picks the input, asks the engine to inspect
 * it, and lets batch_course choose: refuse, vector tagging, a hybrid of vector and OCR, or OCR of
 * the scanned or every page. Each tagging path writes a temporary, passes check_and_save_output,
 * and then record_tagging updates the row's verdict, triage, note and saved path.
 */
#include "batch/batch_ocr.h"

#include "batch/analysis_rows.h"
#include "batch/batch_outputs.h"
#include "batch/triage.h"
#include "common/paths.h"
#include "common/task_pool.h"
#include "common/utf8_text.h"
#include "ocr/autotag_job.h"
#include "ocr/page_ocr.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

namespace {

// References only: valid because run_batch_ocr keeps the context and what it points to alive until
// run_rewrite_job has returned.
struct OcrJobContext {
    const fs::path& outputDir;
    const std::string& flavour;
    const BatchOcrOptions& options;
    EngineBridge& engine;
    const PdfiumRenderer& renderer;
};

// What "inspect" says, with the row's own tag verdict and language where the
// reply gives none.
InspectSummary inspect_summary(const json& reply, const BatchFileSummary& row) {
    // Overrides two fields of read_inspect_summary: a missing or non-boolean hasStructTree falls
    // back to the row's verdict, and the language, from the reply or else the row, goes through
    // trim_unicode_white_space.
    InspectSummary s = read_inspect_summary(reply);
    s.hasStructTree = json_flag(reply, "hasStructTree").value_or(row.hasStructTree);
    const json* language = json_member(reply, "language");
    s.language = trim_unicode_white_space(language && language->is_string() ? language->get<std::string>()
                                                                            : row.language);
    return s;
}

// The course: as the single-document job without "Rebuild all pages", except
// that an untagged file with no scanned page and no page count is recognised
// page by page rather than tagged from vector content.
AutotagCourse batch_course(const InspectSummary& s) {
    // For example, untagged, with no scanned page and pageCount 0, gives OcrEveryPage; the same
    // file with pageCount 3 goes to choose_autotag_course.
    if (!s.hasStructTree && s.scannedPages.empty() && s.pageCount == 0) return AutotagCourse::OcrEveryPage;
    return choose_autotag_course(s, false);
}

// The row after a saved tagging: the after counts and verdict, tagged, the
// scan flag, the triage, the course's note, the saved copy.
void record_tagging(BatchFileSummary& row, const json& reply, bool stillScannedUnlessCompliant,
                    std::string note, const CheckedOutput& output) {
    // True means the engine's own "compliant" is read, and it defaults to both after counts being
    // zero.
    set_after_counts(row, reply, true);
    row.hasStructTree = true;
    // The scan flag stays only when the caller allows it, the row was scanned and the copy is not
    // compliant. Vector tagging passes false and so always clears it; an OCR copy with 2 failing
    // checks stays scanned.
    row.isLikelyScanned = stillScannedUnlessCompliant && row.isLikelyScanned && !*row.afterCompliant;
    // Tagged is passed as true because the copy was just tagged, and auto-fixable checks as 0.
    Triage t = classify_triage(*row.afterCompliant, row.isLikelyScanned, true, *row.afterFailedChecks, 0, false);
    row.triageTier = std::move(t.tier);
    row.effortScore = t.effortScore;
    // Appended, so the notes of an earlier job stay listed.
    row.actionsApplied.push_back(std::move(note));
    record_saved_output(row, output);
}

// No fallback here; each caller supplies the value it sent.
std::optional<std::string> reply_language(const json& reply) {
    const json* v = json_member(reply, "language");
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// The document the job tags, as a path text: the copy that an earlier batch
// job saved for the row when it has one, so that what that job applied is
// in the new copy too (its actions stay listed), else the row's own file.
Result<std::string> tagging_input(const BatchFileSummary& row) {
    // When the saved copy no longer passes passes_file_test, the row fails with a message naming
    // the copy rather than falling back to the original.
    if (!row.fixedOutputPath) return row.filePath;
    if (passes_file_test(path_from_string(*row.fixedOutputPath))) return *row.fixedOutputPath;
    return err("The copy saved by the earlier batch job is gone: " + *row.fixedOutputPath +
               " (run that job again, or scan the folder again)");
}

void tag_row(BatchFileSummary& row, ReservedPathSet& reserved, const OcrJobContext& ctx) {
    // The failure is recorded before any target folder or temporary is made.
    const auto input = tagging_input(row);
    if (!input) {
        mark_row_failed(row, input.error());
        return;
    }
    const fs::path inputPath = path_from_string(*input);
    // prepare_target_folder marks the row failed itself when this fails.
    const auto target = prepare_target_folder(row, ctx.outputDir);
    if (!target) return;
    HeldTemporary temp(batch_temp_output(*target, "ocr"));
    // Inspects the chosen input, so an earlier job's copy is judged as it is now.
    auto inspected = send_engine_request(ctx.engine, "inspect", json{{"path", *input}});
    if (!inspected) {
        mark_row_failed(row, "Pre-check inspect failed (" + inspected.error() +
                                 "); skipped to avoid overwriting existing tags/tables.");
        return;
    }
    const InspectSummary summary = inspect_summary(*inspected, row);
    const std::string layoutMode = request_layout_mode(ctx.options.layoutMode);
    const AutotagCourse course = batch_course(summary);
    // Shared by all three engine calls; each path copies it and adds its own members.
    const json base = {{"flavour", ctx.flavour}, {"inputPath", *input}, {"outputPath", path_to_string(temp.path())}};

    // Refuse writes no file and sets no after counts, so the row keeps its failing verdict and
    // gets only the note.
    if (course == AutotagCourse::Refuse) {
        row.actionsApplied.push_back(
            "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)");
        return;
    }

    if (course == AutotagCourse::Vector) {
        // The resolved language is both sent to the engine and kept as the fallback for the row's
        // language.
        const std::string language = precheck_language(ctx.options.langHint, summary.language);
        json params = base;
        params["language"] = language;
        params["layoutMode"] = layoutMode;
        auto reply = request_output(row, ctx.engine, "vectorAutoTag", std::move(params), temp);
        if (!reply) return;
        auto output = check_and_save_output(row, inputPath, temp.path(), *target, "Batch Vector Auto-Tag", "_Tagged_PDFUA",
                                            ctx.renderer, reserved);
        if (!output) return;
        // Zero because the vector path recognises no text.
        row.ocrLinesAdded = 0;
        // The language the engine reports wins over the one that was sent.
        row.language = reply_language(*reply).value_or(language);
        record_tagging(row, *reply, false,
                       "[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) \u00b7 " +
                           std::to_string(json_count(*reply, "elementsCreated").value_or(0)) +
                           " structure elements (" + row.language + ")",
                       *output);
        return;
    }

    OcrPassRequest pass;
    // For OcrEveryPage, pass.pages keeps its default; the other courses limit the pass to the
    // pages inspect reported as scanned.
    if (course != AutotagCourse::OcrEveryPage) pass.pages = summary.scannedPages;
    pass.langHint = ctx.options.langHint;
    pass.layoutMode = ctx.options.layoutMode;
    // Recognition runs locally through the renderer before any tagging request, and its failure
    // fails the row.
    auto recognised = run_ocr_pass(ctx.renderer, inputPath, pass);
    if (!recognised) {
        mark_row_failed(row, recognised.error());
        return;
    }
    const DocumentOcrResult& ocr = *recognised;
    const std::string lines = std::to_string(ocr.totalLines);

    // Hybrid sends the OCR pages as "ocrPages" to the same vectorAutoTag method; unlike the OCR
    // path, it goes ahead even when no line was recognised.
    if (course == AutotagCourse::Hybrid) {
        json params = base;
        params["language"] = ocr.detectedLanguage;
        params["layoutMode"] = layoutMode;
        params["ocrPages"] = serialize_ocr_pages(ocr.pages);
        auto reply = request_output(row, ctx.engine, "vectorAutoTag", std::move(params), temp);
        if (!reply) return;
        auto output = check_and_save_output(row, inputPath, temp.path(), *target, "Batch Hybrid Auto-Tag", "_Hybrid_PDFUA",
                                            ctx.renderer, reserved);
        if (!output) return;
        row.ocrLinesAdded = ocr.totalLines;
        row.language = reply_language(*reply).value_or(ocr.detectedLanguage);
        record_tagging(row, *reply, true,
                       "[HYBRID_TAG] Vector + " + ocr.engine + " \u00b7 " + lines + " OCR lines (" + row.language + ")",
                       *output);
        return;
    }

    // Only the OCR courses reach here. With no lines there is a note but no engine call, and the
    // row keeps its verdict.
    if (ocr.totalLines == 0) {
        row.actionsApplied.push_back("[OCR] No readable text detected on scanned pages");
        return;
    }
    json params = base;
    params["language"] = ocr.detectedLanguage;
    params["pages"] = serialize_ocr_pages(ocr.pages);
    // True only for OcrEveryPage; when only the scanned pages were recognised, it is false.
    params["rebuildAll"] = course == AutotagCourse::OcrEveryPage;
    auto reply = request_output(row, ctx.engine, "ocrTag", std::move(params), temp);
    if (!reply) return;
    auto output =
        check_and_save_output(row, inputPath, temp.path(), *target, "Batch Offline OCR", "_OCR_PDFUA", ctx.renderer, reserved);
    if (!output) return;
    row.ocrLinesAdded = ocr.totalLines;
    // A document's own language stays in the copy; the engine says which it holds.
    row.language = reply_language(*reply).value_or(ocr.detectedLanguage);
    // The note shows the detected language, while the row takes the engine's, so the two can
    // differ; for example, "(de, {layout})" while row.language reads "en".
    record_tagging(row, *reply, true,
                   "[OCR] " + ocr.engine + " \u00b7 " + lines + " lines (" + ocr.detectedLanguage + ", " +
                       ocr.detectedLayout + ")",
                   *output);
}

}  // namespace

Result<BatchScanReport> run_batch_ocr(BatchScanReport report, const fs::path& outputDir,
                                      const BatchOcrOptions& options, EngineBridge& engine,
                                      const PdfiumRenderer& renderer, const BatchCancelFlag& cancel,
                                      const EventEmitter& emit) {
    const std::string flavour = report.flavour;
    const OcrJobContext ctx{outputDir, flavour, options, engine, renderer};
    RewriteJob job;
    job.job = "ocr";
    // Rows that are not eligible have no passOver here and stay exactly as they were.
    job.eligible = [](const BatchFileSummary& row) {
        return !row.error && !effectively_compliant(row) && scanned_or_untagged(row);
    };
    // Captures the context by reference; this is valid because run_rewrite_job returns before the
    // context goes out of scope.
    job.process = [&ctx](BatchFileSummary& row, ReservedPathSet& reserved) { tag_row(row, reserved, ctx); };
    return run_rewrite_job(std::move(report), outputDir, job, cancel, emit);
}

Result<BatchScanReport> batch_ocr_folder(const BatchServices& services, BatchScanReport report,
                                         const std::string& outputDir, const BatchOcrOptions& options) {
    const fs::path out = strip_verbatim_prefix(path_from_string(outputDir));
    // Cleared before the worker starts, so a cancel from an earlier run cannot stop this one; a
    // cancel that arrives before this store is lost.
    services.cancel->store(false, std::memory_order_relaxed);
    // The lambda copies `services`, whose shared pointers keep the engine, renderer and flag alive
    // on the worker; `options` is copied as well.
    auto joined = run_blocking([s = services, r = std::move(report), out, options]() mutable {
        return run_batch_ocr(std::move(r), out, options, *s.engine, *s.renderer, *s.cancel, s.emit);
    });
    // In this case no report comes back, partial or not.
    if (!joined) return err("Batch OCR worker failed: " + joined.error());
    return std::move(*joined);
}

}  // namespace tarvik
