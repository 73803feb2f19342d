// The two records of folder audits: one audited PDF (BatchFileSummary) and
// one folder (BatchScanReport). They travel as JSON between the back end and
// the user interface, which hands a report back unchanged to the batch fix,
// the batch OCR job and the report export; the back end keeps no copy between
// commands.
//
// Also here: what every batch job shares, the process-wide cancel flag and
// the "batch-progress" event.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/events.h"
#include "common/result.h"

namespace tarvik {

// Set by `cancel_batch_job`, cleared by each batch command before its job
// starts, read by the running job before each file. Relaxed loads and stores
// only: it orders nothing else.
using BatchCancelFlag = std::atomic<bool>;

// The paths (filePath, relPath, fixedOutputPath) are in the lossless text of
// path_to_string: the jobs and the user interface hand them back as paths.
// fileName is only shown (the progress events, the title a fix writes when
// the document has none): the file's name as text a person reads
// (display_name). The fields that describe the document (title, language,
// pdfUaPart, hasStructTree) are the input's after a scan and the saved
// copy's once a job saved one; the before counts stay the input's.
struct BatchFileSummary {
    std::string filePath;
    std::string relPath;
    std::string fileName;
    std::uint64_t pageCount = 0;
    std::string title;
    std::string language;
    std::string pdfUaPart;
    bool isLikelyScanned = false;
    bool hasStructTree = true;
    bool compliant = false;
    std::string profileName;
    std::uint64_t failedRules = 0;
    std::uint64_t failedChecks = 0;
    std::uint64_t autoFixableChecks = 0;
    std::uint64_t manualChecks = 0;
    std::string triageTier;
    std::uint8_t effortScore = 0;
    std::vector<std::string> topIssues;
    std::optional<std::string> error;
    std::optional<std::string> fixedOutputPath;
    std::optional<bool> afterCompliant;
    std::optional<std::uint64_t> afterFailedRules;
    std::optional<std::uint64_t> afterFailedChecks;
    std::vector<std::string> actionsApplied;
    std::optional<std::uint64_t> ocrLinesAdded;
    std::optional<bool> visualDiffZero;
    std::optional<std::uint64_t> visualDiffChangedPixels;

    bool operator==(const BatchFileSummary&) const = default;
};

struct BatchScanReport {
    std::string folderPath;
    std::string flavour;
    std::uint64_t totalFiles = 0;
    std::uint64_t compliantFiles = 0;
    std::uint64_t failingFiles = 0;
    std::uint64_t errorFiles = 0;
    std::uint64_t scannedFiles = 0;
    std::uint64_t totalFailedChecks = 0;
    std::uint64_t totalAutoFixableChecks = 0;
    // Written as a 128-bit count, read back only up to 2^64 - 1; a job never
    // runs that long.
    std::uint64_t elapsedMs = 0;
    bool cancelled = false;
    std::vector<BatchFileSummary> files;

    bool operator==(const BatchScanReport&) const = default;
};

// The payload of "batch-progress".
struct BatchProgress {
    std::string job;  // "scan", "autofix" or "ocr"
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string fileName;
    bool cancelled = false;
};

// ---------------------------------------------------------------------------
// JSON

// The report with all 12 members and every row with all 27, in declaration
// order; absent optional values are written as null. Two more members are
// written for showing only, and never read back: a row's "displayName"
// after "fileName" (its relPath as text a person reads, display_name) and
// the report's "folderDisplayName" after "folderPath".
nlohmann::ordered_json serialize_batch_scan_report(BatchScanReport report);

// Read from an object (members by exact key; unknown keys passed over;
// missing optional members null; `hasStructTree` true, `manualChecks` 0,
// `triageTier` "", `effortScore` 0 and `ocrLinesAdded` null when missing) or
// from an array of exactly 27 values in declaration order. The error is the
// reader's reason ("missing field `filePath`", "invalid type: ...").
Result<BatchFileSummary> deserialize_batch_file_summary(const nlohmann::json& value);
// The same for a report: an object (`cancelled` false when missing) or an
// array of exactly 12 values; `files` is read row by row, the first bad row
// failing the whole report.
Result<BatchScanReport> deserialize_batch_scan_report(const nlohmann::json& value);

nlohmann::ordered_json serialize_batch_progress(const BatchProgress& progress);

// Sends "batch-progress"; an emitter that is missing or fails is ignored.
void emit_batch_progress(const EventEmitter& emit, BatchProgress progress);

// ---------------------------------------------------------------------------
// Verdicts that the jobs, the report files and the user interface share.

// The after-job verdict when a job set one, else the audit's.
inline bool effectively_compliant(const BatchFileSummary& row) {
    return row.afterCompliant.value_or(row.compliant);
}
// No error, and effectively compliant.
inline bool row_passes(const BatchFileSummary& row) {
    return !row.error && effectively_compliant(row);
}
inline std::uint64_t effective_failed_checks(const BatchFileSummary& row) {
    return row.afterFailedChecks.value_or(row.failedChecks);
}
inline std::uint64_t effective_failed_rules(const BatchFileSummary& row) {
    return row.afterFailedRules.value_or(row.failedRules);
}
inline bool scanned_or_untagged(const BatchFileSummary& row) {
    return row.isLikelyScanned || !row.hasStructTree;
}

// Counts the totals of a report again over its rows after a batch job:
// errorFiles (rows with an error); of the others compliantFiles (effectively
// compliant) and failingFiles (the rest); scannedFiles (failing rows that are
// scanned or untagged); totalFailedChecks (effective failed checks of the rows
// without an error). The other totals stay as they are.
void recount_report_totals(BatchScanReport& report);

}  // namespace tarvik
