// Compliance report files: for a list of audited rows, the machine verdict,
// what the remediation changed and the human review that remains, as a CSV
// table for spreadsheets or one self-contained printable HTML page (its style
// sheet inside, no script, nothing it refers to). Every value is escaped.
//
// And the two report commands: the rows of a folder audit, and a one-row
// report on the open document, analysed afresh.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch/batch_records.h"
#include "common/result.h"
#include "workspace/document_context.h"

namespace tarvik {

// A CSV cell: a text that holds a comma, a double quote, LF or CR goes
// between double quotes with its quotes doubled, and so does one that holds
// a character some readers end a line at (VT, FF, FS, GS, RS, NEL U+0085,
// U+2028, U+2029): every character of the text is kept, printable or not
// (a name read as Latin-1 can hold C1 characters), and the quotes keep it
// in its cell. A text that begins with "=", "+", "-", "@", tab or CR first
// gets a leading apostrophe, so that no spreadsheet takes it for a formula.
std::string escape_csv_field(const std::string& text);

// "&", "<", ">", '"' and "'" as character references; everything else as is.
std::string escape_html(const std::string& text);

// How a row's fixed copy is named in a report: the folder part of relPath
// joined with the copy's own file name (both path texts, "/" separating),
// as text a person reads (display_name); nothing when fixedOutputPath is
// absent or only white space. The reports show relPath the same way.
std::optional<std::string> output_artifact_display(const std::string& relPath,
                                                   const std::optional<std::string>& fixedOutputPath);

// The whole text of each form. The report id is shown in the HTML page only.
std::string compliance_report_csv(const std::vector<BatchFileSummary>& rows);
std::string compliance_report_html(const std::string& reportTitle, const std::string& flavour,
                                   const std::vector<BatchFileSummary>& rows, std::uint64_t reportId);

// Writes one report: CSV when format is "csv" in any ASCII case, else HTML.
// The parent folder is created; the file is written beside its final name
// and renamed over it when complete and flushed, so a failure leaves no
// half-written report and the earlier file as it was. A destination that
// exists and is not a regular file is refused. Answers destPath as given, or
// "Failed writing compliance report to {quoted path}: {error}".
Result<std::string> write_compliance_report(const std::string& destPath, const std::string& format,
                                            const std::string& reportTitle, const std::string& flavour,
                                            const std::vector<BatchFileSummary>& rows);

// The single-document row: `name` (the file's name as a path text) as
// relPath and, as text a person reads, as fileName; the inspection's
// "filePath" (else the name), up to six issues, profile "PDF/UA-1" when the
// analysis names none.
BatchFileSummary audit_row_from_analysis(const std::string& name, const nlohmann::json& analysis);

// Commands. Neither writes over a file of the open document's session
// folder (SnapshotStore::keeps_file): "Failed writing compliance report to
// {quoted path}: {kSessionFileDestination}".
Result<std::string> export_compliance_report(const DocumentContext& ctx, const std::string& destPath,
                                             const std::string& format, const std::string& reportTitle,
                                             const std::string& flavour, const std::vector<BatchFileSummary>& rows);
Result<std::string> export_single_audit_report(DocumentContext& ctx, const std::string& destPath,
                                               const std::string& format,
                                               const std::optional<std::string>& flavour);

}  // namespace tarvik
