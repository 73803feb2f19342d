/*
 * Turns the folder-audit records to and from JSON and recounts a report's totals after a job.
 * Writing builds an ordered_json object per row in row_json and per report, so keys come out in
 * the order they are assigned, with unset optional values written as null and two names added for
 * showing only. Reading fills a fresh record through a table of RecordField entries that bind each
 * key to one of its fields; read_record walks that table, and its reason becomes the error.
 * Progress events are built here and sent so that no failure reaches the job. The recount uses the
 * same effective-verdict helpers as the report files, so its totals agree with what the reports
 * show.
 */
#include "batch/batch_records.h"

#include <exception>
#include <functional>
#include <limits>

#include "common/display_name.h"
#include "common/json_records.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik {

// ---------------------------------------------------------------------------
// Writing

namespace {

// A set optional becomes its value and an empty one becomes null, so a reader can tell an absent
// value from 0, false or an empty text.
template <typename T>
ordered_json or_null(const std::optional<T>& v) {
    return v ? ordered_json(*v) : ordered_json(nullptr);
}

// Every key is assigned unconditionally, so each row object has the same 28 keys whatever the row
// holds.
ordered_json row_json(const BatchFileSummary& r) {
    ordered_json j = ordered_json::object();
    j["filePath"] = r.filePath;
    j["relPath"] = r.relPath;
    j["fileName"] = r.fileName;
    // Derived from relPath, not from fileName; the reader never reads this key back, so changing
    // how it is made changes only what is shown.
    j["displayName"] = display_name_of_text(r.relPath);
    j["pageCount"] = r.pageCount;
    j["title"] = r.title;
    j["language"] = r.language;
    j["pdfUaPart"] = r.pdfUaPart;
    j["isLikelyScanned"] = r.isLikelyScanned;
    j["hasStructTree"] = r.hasStructTree;
    j["compliant"] = r.compliant;
    j["profileName"] = r.profileName;
    j["failedRules"] = r.failedRules;
    j["failedChecks"] = r.failedChecks;
    j["autoFixableChecks"] = r.autoFixableChecks;
    j["manualChecks"] = r.manualChecks;
    j["triageTier"] = r.triageTier;
    j["effortScore"] = r.effortScore;
    j["topIssues"] = r.topIssues;
    j["error"] = or_null(r.error);
    j["fixedOutputPath"] = or_null(r.fixedOutputPath);
    j["afterCompliant"] = or_null(r.afterCompliant);
    j["afterFailedRules"] = or_null(r.afterFailedRules);
    j["afterFailedChecks"] = or_null(r.afterFailedChecks);
    j["actionsApplied"] = r.actionsApplied;
    j["ocrLinesAdded"] = or_null(r.ocrLinesAdded);
    j["visualDiffZero"] = or_null(r.visualDiffZero);
    j["visualDiffChangedPixels"] = or_null(r.visualDiffChangedPixels);
    return j;
}

}  // namespace

// The report is taken by value so its strings can be moved into the JSON instead of copied.
ordered_json serialize_batch_scan_report(BatchScanReport report) {
    ordered_json j = ordered_json::object();
    // Computed before folderPath is moved out of, since the moved-from string can no longer be
    // relied on to hold the path.
    std::string folderShown = display_name_of_text(report.folderPath);
    j["folderPath"] = std::move(report.folderPath);
    j["folderDisplayName"] = std::move(folderShown);
    j["flavour"] = std::move(report.flavour);
    j["totalFiles"] = report.totalFiles;
    j["compliantFiles"] = report.compliantFiles;
    j["failingFiles"] = report.failingFiles;
    j["errorFiles"] = report.errorFiles;
    j["scannedFiles"] = report.scannedFiles;
    j["totalFailedChecks"] = report.totalFailedChecks;
    j["totalAutoFixableChecks"] = report.totalAutoFixableChecks;
    j["elapsedMs"] = report.elapsedMs;
    j["cancelled"] = report.cancelled;
    ordered_json files = ordered_json::array();
    // Rows keep the report's order.
    for (const auto& row : report.files) files.push_back(row_json(row));
    j["files"] = std::move(files);
    return j;
}

ordered_json serialize_batch_progress(const BatchProgress& p) {
    ordered_json j = ordered_json::object();
    j["job"] = p.job;
    j["current"] = p.current;
    j["total"] = p.total;
    j["fileName"] = p.fileName;
    j["cancelled"] = p.cancelled;
    return j;
}

// Nothing is built when there is no emitter; an exception from building or sending the event is
// swallowed, so a failing user interface never ends a running job.
void emit_batch_progress(const EventEmitter& emit, BatchProgress progress) {
    if (!emit) return;
    try {
        emit("batch-progress", serialize_batch_progress(progress));
    } catch (...) {
        // A progress event that cannot be sent changes nothing for the job.
    }
}

// ---------------------------------------------------------------------------
// Reading

Result<BatchFileSummary> deserialize_batch_file_summary(const json& value) {
    BatchFileSummary r;
    using P = Presence;
    // Listed in declaration order. read_record fills r through these entries; a Defaulted key that
    // is missing leaves r's member initializer in place, for example hasStructTree stays true.
    const std::vector<RecordField> fields = {
        {"filePath", P::Required, into(r.filePath, &read_string)},
        {"relPath", P::Required, into(r.relPath, &read_string)},
        {"fileName", P::Required, into(r.fileName, &read_string)},
        {"pageCount", P::Required, into(r.pageCount, &read_u64)},
        {"title", P::Required, into(r.title, &read_string)},
        {"language", P::Required, into(r.language, &read_string)},
        {"pdfUaPart", P::Required, into(r.pdfUaPart, &read_string)},
        {"isLikelyScanned", P::Required, into(r.isLikelyScanned, &read_bool)},
        {"hasStructTree", P::Defaulted, into(r.hasStructTree, &read_bool)},
        {"compliant", P::Required, into(r.compliant, &read_bool)},
        {"profileName", P::Required, into(r.profileName, &read_string)},
        {"failedRules", P::Required, into(r.failedRules, &read_u64)},
        {"failedChecks", P::Required, into(r.failedChecks, &read_u64)},
        {"autoFixableChecks", P::Required, into(r.autoFixableChecks, &read_u64)},
        {"manualChecks", P::Defaulted, into(r.manualChecks, &read_u64)},
        {"triageTier", P::Defaulted, into(r.triageTier, &read_string)},
        {"effortScore", P::Defaulted, into(r.effortScore, &read_u8)},
        {"topIssues", P::Required, into_list(r.topIssues, &read_string)},
        {"error", P::Optional, into_optional(r.error, &read_string)},
        {"fixedOutputPath", P::Optional, into_optional(r.fixedOutputPath, &read_string)},
        {"afterCompliant", P::Optional, into_optional(r.afterCompliant, &read_bool)},
        {"afterFailedRules", P::Optional, into_optional(r.afterFailedRules, &read_u64)},
        {"afterFailedChecks", P::Optional, into_optional(r.afterFailedChecks, &read_u64)},
        {"actionsApplied", P::Required, into_list(r.actionsApplied, &read_string)},
        {"ocrLinesAdded", P::OptionalDefault, into_optional(r.ocrLinesAdded, &read_u64)},
        {"visualDiffZero", P::Optional, into_optional(r.visualDiffZero, &read_bool)},
        {"visualDiffChangedPixels", P::Optional, into_optional(r.visualDiffChangedPixels, &read_u64)},
    };
    // On a reason the partly filled r is dropped and only the reason is returned.
    if (auto reason = read_record(value, "BatchFileSummary", fields)) return err(*reason);
    return r;
}

Result<BatchScanReport> deserialize_batch_scan_report(const json& value) {
    BatchScanReport r;
    using P = Presence;
    // files reads each element with deserialize_batch_file_summary, so a row's own reason becomes
    // the report's reason.
    const std::vector<RecordField> fields = {
        {"folderPath", P::Required, into(r.folderPath, &read_string)},
        {"flavour", P::Required, into(r.flavour, &read_string)},
        {"totalFiles", P::Required, into(r.totalFiles, &read_u64)},
        {"compliantFiles", P::Required, into(r.compliantFiles, &read_u64)},
        {"failingFiles", P::Required, into(r.failingFiles, &read_u64)},
        {"errorFiles", P::Required, into(r.errorFiles, &read_u64)},
        {"scannedFiles", P::Required, into(r.scannedFiles, &read_u64)},
        {"totalFailedChecks", P::Required, into(r.totalFailedChecks, &read_u64)},
        {"totalAutoFixableChecks", P::Required, into(r.totalAutoFixableChecks, &read_u64)},
        {"elapsedMs", P::Required, into(r.elapsedMs, &read_u128)},
        {"cancelled", P::Defaulted, into(r.cancelled, &read_bool)},
        {"files", P::Required, into_list(r.files, &deserialize_batch_file_summary)},
    };
    // As for a row: no partial report is returned.
    if (auto reason = read_record(value, "BatchScanReport", fields)) return err(*reason);
    return r;
}

// ---------------------------------------------------------------------------

void recount_report_totals(BatchScanReport& report) {
    // Only these five totals are reset; totalFiles and totalAutoFixableChecks keep the values the
    // audit gave them.
    report.errorFiles = 0;
    report.compliantFiles = 0;
    report.failingFiles = 0;
    report.scannedFiles = 0;
    report.totalFailedChecks = 0;
    for (const auto& row : report.files) {
        // A row with an error counts only as an error file: its checks stay out of
        // totalFailedChecks and it is never counted as compliant, failing or scanned, even when a
        // job had set afterCompliant.
        if (row.error) {
            ++report.errorFiles;
            continue;
        }
        // A row with failedChecks 7 and afterFailedChecks 2 adds 2; a row no job touched adds its
        // 7.
        report.totalFailedChecks += effective_failed_checks(row);
        if (effectively_compliant(row)) {
            ++report.compliantFiles;
        } else {
            ++report.failingFiles;
            // Scanned or untagged rows are counted only among the failing ones, so a scanned file
            // that passes adds nothing to scannedFiles.
            if (scanned_or_untagged(row)) ++report.scannedFiles;
        }
    }
}

}  // namespace tarvik
