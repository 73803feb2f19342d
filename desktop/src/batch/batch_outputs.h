// What the two jobs that write new PDFs (batch auto-fix, batch OCR and
// auto-tag) share: the run over the report's rows with its output folder,
// progress, cancel and recount; the engine's output checked by the 150-DPI
// visual safety check and saved under a safe name; and how a row records a
// failure or a saved copy.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "batch/batch_jobs.h"
#include "batch/batch_records.h"
#include "batch/safe_save.h"
#include "common/output_file.h"
#include "common/result.h"

namespace tarvik {

struct RewriteJob {
    const char* job;  // "autofix" or "ocr": the progress events' job
    // The rows the job works on (counted once, before the first row).
    std::function<bool(const BatchFileSummary&)> eligible;
    // Called for every other row in passing (may be empty).
    std::function<void(BatchFileSummary&)> passOver;
    // Works on one eligible row; failures go into the row.
    std::function<void(BatchFileSummary&, ReservedPathSet&)> process;
};

// Creates the output folder ("Failed creating output directory {dir}: {e}"
// when it cannot), reserves every input's path, goes through the rows in
// order (the cancel check and the progress event before each eligible row),
// then sets elapsedMs, counts the totals again and sets cancelled.
Result<BatchScanReport> run_rewrite_job(BatchScanReport report, const std::filesystem::path& outputDir,
                                        const RewriteJob& job, const BatchCancelFlag& cancel,
                                        const EventEmitter& emit);

// The row's error, with the triage "error" and 100. The message names the
// row's files (its own, its earlier copy) and `alsoNamed` (path texts) as a
// person reads them (display names), never in their "\xHH" path form.
void mark_row_failed(BatchFileSummary& row, const std::string& message, std::vector<std::string> alsoNamed = {});

// The row's target folder, made inside the output folder (make_target_folder)
// and cleared of temporary files that stopped writers left there. A target
// that leads outside the output folder is refused: the row records it and
// nothing is returned.
std::optional<std::filesystem::path> prepare_target_folder(BatchFileSummary& row,
                                                           const std::filesystem::path& outputDir);

// The engine's request that writes `temp`; on failure the temporary file is
// deleted and the row records the engine's text. On success the file is
// locked for as long as `temp` is held.
std::optional<nlohmann::json> request_output(BatchFileSummary& row, EngineBridge& engine,
                                             const std::string& method, nlohmann::json params,
                                             HeldTemporary& temp);

struct CheckedOutput {
    SavedOutput saved;
    VisualDiffSummary diff;
};

// The visual safety check of `temp` against `input` (the document the
// engine read) under `label`, then the safe save into `target` as
// "{stem}{suffix}.pdf" (the stem of the row's own file) or the next free
// name. On a failure the temporary file is gone and the row records it (a
// refused output: no fixed copy, visualDiffZero false, no pixel count).
std::optional<CheckedOutput> check_and_save_output(BatchFileSummary& row, const std::filesystem::path& input,
                                                   const std::filesystem::path& temp,
                                                   const std::filesystem::path& target, const std::string& label,
                                                   const std::string& suffix, const PdfiumRenderer& renderer,
                                                   ReservedPathSet& reserved);

// What the engine's reply says of the document it wrote: the after counts
// ("afterFailedRules", "afterFailedChecks", each only as a whole number,
// else the row's own counts); the after verdict from the reply's
// "compliant" when `readVerdict` and it is a boolean, else both counts 0;
// and the remaining issues, the first four of its "afterIssues" as
// topIssues lines (when the reply has that list), so that a row names the
// problems of its output rather than those of its input.
void set_after_counts(BatchFileSummary& row, const nlohmann::json& reply, bool readVerdict);

// The saved copy's path and visual verdict; after the caller's own notes,
// "[SAFE_SAVE] Existing file preserved; saved as {name}" when the copy did
// not get its first-choice name.
void record_saved_output(BatchFileSummary& row, const CheckedOutput& output);

}  // namespace tarvik
