/*
 * Drives the rewriting batch jobs and the row bookkeeping they share. run_rewrite_job creates the
 * output folder, counts the eligible rows for progress, reserves paths, and then walks the rows in
 * order. It hands each eligible row to job.process through a BatchJobLoop until the list ends or a
 * cancel arrives. A process step uses the helpers in this order: prepare_target_folder,
 * request_output into a temporary, check_and_save_output, set_after_counts and
 * record_saved_output. Each failure goes through mark_row_failed, which turns the row into an
 * error row instead of failing the job.
 */
#include "batch/batch_outputs.h"

#include "batch/analysis_rows.h"
#include "common/display_name.h"
#include "common/paths.h"
#include "common/work_folder.h"
#include "workspace/snapshot_store.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

Result<BatchScanReport> run_rewrite_job(BatchScanReport report, const fs::path& outputDir, const RewriteJob& job,
                                        const BatchCancelFlag& cancel, const EventEmitter& emit) {
    // Not into a work folder of the program (an open document's session folder among them).
    if (lies_in_work_folder(outputDir)) {
        return err("Failed creating output directory " + shown_name(outputDir) + ": " + kSessionFileDestination);
    }
    std::error_code ec;
    fs::create_directories(outputDir, ec);
    if (ec) {
        return err("Failed creating output directory " + shown_name(outputDir) + ": " +
                   os_error_text(ec.value()));
    }
    const auto start = std::chrono::steady_clock::now();
    // Counted in a separate pass, so the progress events carry the final total from the first file
    // on.
    std::uint64_t total = 0;
    for (const auto& row : report.files) {
        if (job.eligible(row)) ++total;
    }
    // Starts from the rows' input paths and is passed by reference to every process call, so the
    // names taken for one row are seen by later rows.
    ReservedPathSet reserved = reserve_input_paths(report.files);
    BatchJobLoop loop(job.job, total, cancel, emit);
    for (auto& row : report.files) {
        if (!job.eligible(row)) {
            // Runs only for rows that are not eligible; rows left over after a cancel get neither
            // processing nor passOver.
            if (job.passOver) job.passOver(row);
            continue;
        }
        if (!loop.start_file(row.fileName)) break;
        job.process(row, reserved);
    }
    // Totals are recounted after the loop so they reflect what process and passOver changed; the
    // time counts from just after the folder was created.
    report.elapsedMs = elapsed_ms_since(start);
    recount_report_totals(report);
    report.cancelled = loop.cancelled();
    return report;
}

void mark_row_failed(BatchFileSummary& row, const std::string& message, std::vector<std::string> alsoNamed) {
    // Every path handed to with_display_names with the message: the caller's extras, the input and
    // any earlier saved copy.
    alsoNamed.push_back(row.filePath);
    if (row.fixedOutputPath) alsoNamed.push_back(*row.fixedOutputPath);
    row.error = with_display_names(message, std::move(alsoNamed));
    // Overwrites whatever tier and effort the row had.
    row.triageTier = "error";
    row.effortScore = 100;
}

std::optional<fs::path> prepare_target_folder(BatchFileSummary& row, const fs::path& outputDir) {
    auto target = make_target_folder(outputDir, row.relPath);
    if (!target) {
        mark_row_failed(row, target.error());
        return std::nullopt;
    }
    // Stale temporaries are removed only after the folder has passed the containment check.
    remove_stale_temporaries(*target);
    return *target;
}

std::optional<json> request_output(BatchFileSummary& row, EngineBridge& engine, const std::string& method,
                                   json params, HeldTemporary& temp) {
    auto reply = send_engine_request(engine, method, std::move(params));
    if (!reply) {
        // On an engine failure, the temporary is removed and its path is named in the error.
        remove_quietly(temp.path());
        mark_row_failed(row, reply.error(), {path_to_string(temp.path())});
        return std::nullopt;
    }
    temp.lock();
    return std::move(*reply);
}

std::optional<CheckedOutput> check_and_save_output(BatchFileSummary& row, const fs::path& input,
                                                   const fs::path& temp, const fs::path& target,
                                                   const std::string& label, const std::string& suffix,
                                                   const PdfiumRenderer& renderer, ReservedPathSet& reserved) {
    // Compares the input and the temporary using the row's page count.
    auto diff = verify_visual_safety(renderer, input, temp, label, row.pageCount);
    if (!diff) {
        remove_quietly(temp);
        // Reset before mark_row_failed, so the error names no earlier copy and the row does not
        // point to one.
        row.fixedOutputPath.reset();
        row.visualDiffZero = false;
        // A refused output never reports a pixel count of its own (the check
        // does not hand its count out with the refusal).
        row.visualDiffChangedPixels.reset();
        mark_row_failed(row, diff.error(), {path_to_string(input), path_to_string(temp)});
        return std::nullopt;
    }
    // The stem comes from row.filePath even when the input was an earlier job's copy; for example,
    // "a.pdf" gives the stem "a".
    auto saved = save_unique_output(temp, target, batch_output_stem(row.filePath), suffix, reserved);
    if (!saved) {
        remove_quietly(temp);
        // Unlike a visual refusal, a failed save keeps fixedOutputPath, so an earlier copy stays
        // recorded and is named in the error.
        mark_row_failed(row, saved.error());
        return std::nullopt;
    }
    return CheckedOutput{std::move(*saved), *diff};
}

void set_after_counts(BatchFileSummary& row, const json& reply, bool readVerdict) {
    // A missing count falls back to the before count: with 7 failed checks and no
    // afterFailedChecks, the after count is 7 and the copy is not compliant.
    row.afterFailedRules = json_count(reply, "afterFailedRules").value_or(row.failedRules);
    row.afterFailedChecks = json_count(reply, "afterFailedChecks").value_or(row.failedChecks);
    const bool bothZero = *row.afterFailedRules == 0 && *row.afterFailedChecks == 0;
    // When readVerdict is false, the engine's "compliant" is ignored and only the counts decide.
    row.afterCompliant = readVerdict ? json_flag(reply, "compliant").value_or(bothZero) : bothZero;
    const json* issues = json_member(reply, "afterIssues");
    // topIssues is replaced only when the reply lists "afterIssues"; otherwise the before issues
    // stay.
    if (issues && issues->is_array()) row.topIssues = issue_lines(*issues, kScanTopIssues);
}

void record_saved_output(BatchFileSummary& row, const CheckedOutput& output) {
    row.fixedOutputPath = path_to_string(output.saved.path);
    // Notes the name actually used when the first choice was already taken.
    if (output.saved.firstNameTaken) {
        row.actionsApplied.push_back("[SAFE_SAVE] Existing file preserved; saved as " +
                                     display_name(output.saved.path.filename()));
    }
    row.visualDiffZero = output.diff.zeroPixelDiff;
    row.visualDiffChangedPixels = output.diff.totalChangedPixels;
}

}  // namespace tarvik
