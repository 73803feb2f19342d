#include "batch/batch_autofix.h"

#include "batch/analysis_rows.h"
#include "batch/safe_save.h"
#include "batch/triage.h"
#include "common/paths.h"
#include "common/task_pool.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

namespace {

void mark_failed(BatchFileSummary& row, std::string message) {
    row.error = std::move(message);
    row.triageTier = "error";
    row.effortScore = 100;
}

// One failing row: engine, check, save, row update.
void fix_row(BatchFileSummary& row, const fs::path& outputDir, const std::string& flavour,
             const std::string& targetPart, EngineBridge& engine, const PdfiumRenderer& renderer,
             ReservedPathSet& reserved) {
    const fs::path target = batch_target_folder(outputDir, row.relPath);
    std::error_code ec;
    fs::create_directories(target, ec);  // a failure shows in the request or the save
    const fs::path temp = batch_temp_output(target, "autofix");
    json options = {{"language", row.language.empty() ? std::string("en-US") : row.language},
                    {"sourceFileName", row.fileName},
                    {"targetPart", targetPart}};
    auto result = send_engine_request(engine, "autofix",
                                      json{{"flavour", flavour},
                                           {"inputPath", row.filePath},
                                           {"options", std::move(options)},
                                           {"outputPath", path_to_string(temp)}});
    if (!result) {
        remove_quietly(temp);
        mark_failed(row, result.error());
        return;
    }
    auto check = verify_visual_safety(renderer, fs::path(row.filePath), temp, "Batch Auto-Fix");
    if (!check) {
        remove_quietly(temp);
        row.fixedOutputPath.reset();
        row.visualDiffZero = false;
        // A refused output never reports a pixel count of its own.
        row.visualDiffChangedPixels.reset();
        mark_failed(row, check.error());
        return;
    }
    auto saved = save_unique_output(temp, target, batch_output_stem(row.filePath), "_PDFUA_Fixed", reserved);
    if (!saved) {
        remove_quietly(temp);
        mark_failed(row, saved.error());
        return;
    }
    row.afterFailedRules = json_count(*result, "afterFailedRules").value_or(row.failedRules);
    row.afterFailedChecks = json_count(*result, "afterFailedChecks").value_or(row.failedChecks);
    row.afterCompliant = *row.afterFailedRules == 0 && *row.afterFailedChecks == 0;
    row.fixedOutputPath = path_to_string(saved->path);
    Triage t = classify_triage(*row.afterCompliant, row.isLikelyScanned, row.hasStructTree,
                               *row.afterFailedChecks, 0, false);
    row.triageTier = std::move(t.tier);
    row.effortScore = t.effortScore;
    row.actionsApplied.clear();
    const json* actions = json_member(*result, "actionsApplied");
    if (actions && actions->is_array()) {
        for (const auto& a : *actions) {
            row.actionsApplied.push_back("[" + json_text(a, "code") + "] " + json_text(a, "title"));
        }
    }
    if (saved->firstNameTaken) {
        row.actionsApplied.push_back("[SAFE_SAVE] Existing file preserved; saved as " +
                                     path_to_string(saved->path.filename()));
    }
    row.visualDiffZero = check->zeroPixelDiff;
    row.visualDiffChangedPixels = check->totalChangedPixels;
}

}  // namespace

Result<BatchScanReport> run_batch_autofix(BatchScanReport report, const fs::path& outputDir,
                                          EngineBridge& engine, const PdfiumRenderer& renderer,
                                          const BatchCancelFlag& cancel, const EventEmitter& emit) {
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    if (ec) {
        return err("Failed creating output directory " + path_to_string(outputDir) + ": " +
                   os_error_text(ec.value()));
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string targetPart = target_part_for_flavour(report.flavour);
    std::uint64_t total = 0;
    for (const auto& row : report.files) {
        if (!row.error && !effectively_compliant(row)) ++total;
    }
    ReservedPathSet reserved = reserve_input_paths(report.files);
    BatchJobLoop loop("autofix", total, cancel, emit);
    for (auto& row : report.files) {
        if (row.error) continue;
        if (effectively_compliant(row)) {
            if (!row.afterCompliant) {
                row.afterCompliant = true;
                row.afterFailedRules = 0;
                row.afterFailedChecks = 0;
                row.visualDiffZero = true;
                row.visualDiffChangedPixels = 0;
                row.triageTier = "pass";
                row.effortScore = 0;
            }
            continue;
        }
        if (!loop.start_file(row.fileName)) break;
        fix_row(row, outputDir, report.flavour, targetPart, engine, renderer, reserved);
    }
    report.elapsedMs = elapsed_ms_since(start);
    recount_report_totals(report);
    report.cancelled = loop.cancelled();
    return report;
}

Result<BatchScanReport> batch_autofix_folder(const BatchServices& services, BatchScanReport report,
                                             const std::string& outputDir) {
    const fs::path out = strip_verbatim_prefix(fs::path(outputDir));
    services.cancel->store(false, std::memory_order_relaxed);
    auto joined = run_blocking([s = services, r = std::move(report), out]() mutable {
        return run_batch_autofix(std::move(r), out, *s.engine, *s.renderer, *s.cancel, s.emit);
    });
    if (!joined) return err("Batch Auto-Fix worker failed: " + joined.error());
    return std::move(*joined);
}

}  // namespace tarvik
