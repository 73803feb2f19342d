/*
 * Builds a compliance report from audit rows, as CSV or as an HTML page, and writes it to the path
 * the user chose. Both forms take their verdicts from the shared row helpers (row_passes and the
 * effective counts), show the saved copy through output_artifact_display, and pass the rows' text
 * through escape_csv_field or escape_html before it lands in a cell. write_compliance_report
 * checks the destination's name, makes any missing parent folders, picks the form from the format
 * text and writes through write_replacing; when the write fails it removes the folders it made.
 * The two commands first refuse a destination the document session keeps; the single-document one
 * then analyzes the open document again to build its one row.
 */
#include "batch/compliance_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

#include "batch/analysis_rows.h"
#include "batch/batch_jobs.h"
#include "batch/triage.h"
#include "batch/unicode_case.h"
#include "common/display_name.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/utf8_text.h"
#include "workspace/document_session.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik {

// ---------------------------------------------------------------------------
// Text helpers

namespace {

// Whether the text holds a character that a CSV reader may take for the end
// of a line: LF, CR, VT, FF, FS, GS, RS, or (in UTF-8) NEL, LINE SEPARATOR,
// PARAGRAPH SEPARATOR.
bool holds_line_end(std::string_view text) {
    // The single-byte characters are found in one pass; each multi-byte one is matched as its
    // whole UTF-8 sequence by its own search.
    return text.find_first_of("\n\r\v\f\x1C\x1D\x1E") != std::string_view::npos ||
           text.find("\xC2\x85") != std::string_view::npos || text.find("\xE2\x80\xA8") != std::string_view::npos ||
           text.find("\xE2\x80\xA9") != std::string_view::npos;
}

}  // namespace

// A cell is quoted only when it holds a comma, a double quote or a line end, and inside the quotes
// each double quote is doubled. Traced: "=A1,B" first becomes "'=A1,B", then holds a comma, so it
// is written with quotes around it and the apostrophe inside them.
std::string escape_csv_field(const std::string& text) {
    std::string cell = text;
    // A cell that a spreadsheet would take for a formula is kept as text.
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos) {
        cell.insert(cell.begin(), '\'');
    }
    if (cell.find_first_of(",\"") == std::string::npos && !holds_line_end(cell)) return cell;
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// Works byte by byte; bytes of UTF-8 multi-byte sequences are never ASCII, so such characters pass
// through unchanged. Quotes are escaped too, so the result is also usable inside an attribute
// value.
std::string escape_html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// The folder part of a relPath (in its text form) without the separators
// that end it; empty when it has none. Only "/" separates: a backslash is a
// character of a name.
std::string rel_parent(const std::string& relPath) {
    // Traced for "a/b/c.pdf": end stays 9, cut stops after the second slash at 4, parentEnd backs
    // over that slash to 3, giving "a/b". "c.pdf" gives "" because cut reaches 0; for "/c.pdf"
    // parentEnd reaches 0 and is set to 1, giving "/".
    std::size_t end = relPath.size();
    while (end > 0 && relPath[end - 1] == '/') --end;
    std::size_t cut = end;
    while (cut > 0 && relPath[cut - 1] != '/') --cut;
    if (cut == 0) return std::string();
    std::size_t parentEnd = cut;
    while (parentEnd > 0 && relPath[parentEnd - 1] == '/') --parentEnd;
    // A parent that is only a root keeps its separator.
    if (parentEnd == 0) parentEnd = 1;
    return relPath.substr(0, parentEnd);
}

// The last component of a path by the platform's rules; empty when it has
// none (it is a root or ends in "..").
std::string last_component(const std::string& path) {
    // Trailing slashes are skipped first, so "out/x.pdf/" gives "x.pdf"; a "." component is
    // dropped by looking again at the text before it, so "out/x.pdf/." also gives "x.pdf". An
    // empty text or "/" gives an empty name.
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    std::size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    std::string name = path.substr(start, end - start);
    if (name == "..") return std::string();
    if (name == "." ) return last_component(path.substr(0, start));
    return name;
}

// No separator goes before the first part; an empty list gives an empty text.
std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

}  // namespace

// Places the saved copy's file name under the folder of the input's relPath, not under the output
// folder. For relPath "reports/a.pdf" and a copy at "/out/reports/a-1.pdf" the result is the
// display form of "reports/a-1.pdf". No copy, or a path that trims to empty, gives no text.
std::optional<std::string> output_artifact_display(const std::string& relPath,
                                                   const std::optional<std::string>& fixedOutputPath) {
    if (!fixedOutputPath) return std::nullopt;
    const std::string trimmed = trim_unicode_white_space(*fixedOutputPath);
    if (trimmed.empty()) return std::nullopt;
    std::string name = last_component(trimmed);
    // A path whose last component is empty or ".." is shown whole, as trimmed.
    if (name.empty()) name = trimmed;
    std::string folder = rel_parent(relPath);
    // A file at the top of the audited folder shows only the copy's name.
    if (folder.empty() || folder == ".") return display_name_of_text(name);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // rel_parent keeps a lone "/" for a root parent; popping it first makes the result "/name"
    // rather than "//name".
    return display_name_of_text(folder + "/" + name);
}

// ---------------------------------------------------------------------------
// The two forms

namespace {

// 19 columns in the order csv_line builds its cells; a column added or moved here needs its cell
// at the same place there. The Standard column holds profileName.
const char* const kCsvHeader =
    "File,Output Artifact,Automated Status,Human Review,Triage Tier,Effort Score,Standard,Pages,"
    "Before Failed Rules,Before Failed Checks,After Failed Rules,After Failed Checks,"
    "Auto-Fixable Checks,Visual Diff (150 DPI),Scanned Warning,Document Title,Language,"
    "Actions Applied,Top Failing Clauses\n";

// visualDiffZero is an optional bool, and each comparison matches only a set value: a row never
// checked gives "N/A", as does a failed check that carries no pixel count.
std::string csv_visual_diff(const BatchFileSummary& row) {
    if (row.visualDiffZero == true) return "0px Verified";
    if (row.visualDiffZero == false && row.visualDiffChangedPixels) {
        return std::to_string(*row.visualDiffChangedPixels) + "px changed";
    }
    return "N/A";
}

// An error outranks every verdict, so a row with an error reads ERROR even when a job set
// afterCompliant. The after columns fall back to the before counts, so a row no job touched shows
// the same numbers twice. Numbers and Yes/No go in unescaped: they hold no comma, quote or leading
// formula sign.
std::string csv_line(const BatchFileSummary& row) {
    const bool error = row.error.has_value();
    const bool passed = row_passes(row);
    const char* status = error ? "ERROR" : passed ? "MACHINE_PASS" : "NEEDS_FIX";
    const char* review =
        error ? "Blocked (Error)"
        : passed
            ? "Required (Verify heading semantics, table header speech, alt-text accuracy & reading order)"
            : "Pending Fix (Resolve automated failures, then complete human review)";
    const std::vector<std::string> cells = {
        escape_csv_field(display_name_of_text(row.relPath)),
        escape_csv_field(output_artifact_display(row.relPath, row.fixedOutputPath).value_or("")),
        escape_csv_field(status),
        escape_csv_field(review),
        escape_csv_field(triage_label(row.triageTier)),
        std::to_string(row.effortScore),
        escape_csv_field(row.profileName),
        std::to_string(row.pageCount),
        std::to_string(row.failedRules),
        std::to_string(row.failedChecks),
        std::to_string(effective_failed_rules(row)),
        std::to_string(effective_failed_checks(row)),
        std::to_string(row.autoFixableChecks),
        escape_csv_field(csv_visual_diff(row)),
        row.isLikelyScanned ? "Yes" : "No",
        escape_csv_field(row.title),
        escape_csv_field(row.language),
        escape_csv_field(join(row.actionsApplied, "; ")),
        escape_csv_field(join(row.topIssues, "; ")),
    };
    return join(cells, ",") + "\n";
}

// The Checks cell shows "7 → 2" in bold only when a job set an after count that differs; an equal
// after count shows the before number alone. An error row's notes are only its escaped message.
std::string html_row(const BatchFileSummary& row) {
    const bool error = row.error.has_value();
    const bool passed = row_passes(row);
    const auto artifact = output_artifact_display(row.relPath, row.fixedOutputPath);
    std::string checks = std::to_string(row.failedChecks);
    if (row.afterFailedChecks && *row.afterFailedChecks != row.failedChecks) {
        checks = "<strong>" + std::to_string(row.failedChecks) + " \u2192 " +
                 std::to_string(*row.afterFailedChecks) + "</strong>";
    }
    // The em dash stands for a row without a usable visual result, with the same cases as "N/A" in
    // the CSV form.
    std::string visual = "\u2014";
    if (row.visualDiffZero == true) {
        visual = "<span class='badge pass'>0px Diff</span>";
    } else if (row.visualDiffZero == false && row.visualDiffChangedPixels) {
        visual = "<span class='badge warn'>" + std::to_string(*row.visualDiffChangedPixels) + "px</span>";
    }
    std::vector<std::string> notes;
    if (error) {
        notes.push_back(escape_html(*row.error));
    } else {
        if (!passed && !row.topIssues.empty()) {
            notes.push_back("Remaining: " + escape_html(join(row.topIssues, " \u00b7 ")));
        }
        if (!row.actionsApplied.empty()) {
            notes.push_back("Applied: " + escape_html(join(row.actionsApplied, " \u00b7 ")));
        }
        // Written whenever neither note above was added for a row without an error.
        if (notes.empty()) notes.push_back("0 machine-checkable PDF/UA errors (human review required)");
    }
    std::string line = "<tr><td class='mono'>" + escape_html(display_name_of_text(row.relPath)) + "</td><td>";
    line += artifact ? "<span class='mono'>" + escape_html(*artifact) + "</span>" : "\u2014";
    line += "</td><td>";
    line += error    ? "<span class='badge err'>ERROR</span>"
            : passed ? "<span class='badge pass'>MACHINE PASS</span>"
                     : "<span class='badge fail'>NEEDS FIX</span>";
    line += "</td><td>";
    line += error    ? "<span class='badge err'>Blocked (Error)</span>"
            : passed ? "<span class='badge warn'>Required</span>"
                     : "Pending Fix";
    // effortScore is a uint8_t; std::to_string promotes it to int, so it prints as a number, not
    // as a character.
    line += "</td><td>" + escape_html(triage_label(row.triageTier)) + " <span class='mono'>(" +
            std::to_string(row.effortScore) + "/100)</span>";
    line += "</td><td>" + std::to_string(row.pageCount);
    line += "</td><td class='mono'>" + checks;
    line += "</td><td>" + visual;
    // An empty language shows "Missing" instead of an empty cell.
    line += "</td><td>" + (row.language.empty() ? std::string("Missing") : escape_html(row.language));
    // Each note is escaped before it is collected, so the notes are joined with a raw "<br />"
    // that must not be escaped.
    line += "</td><td class='notes'>" + join(notes, "<br />") + "</td></tr>\n";
    return line;
}

}  // namespace

// The header and every line end in a newline, so the text always ends in one; an empty list of
// rows gives the header alone.
std::string compliance_report_csv(const std::vector<BatchFileSummary>& rows) {
    std::string out = kCsvHeader;
    for (const auto& row : rows) out += csv_line(row);
    return out;
}

// passed uses row_passes, the same verdict as the status badge, and Remaining Issues is total
// minus passed, so error rows count as remaining. zeroDiff counts only rows whose visual check was
// set and found no change.
std::string compliance_report_html(const std::string& reportTitle, const std::string& flavour,
                                   const std::vector<BatchFileSummary>& rows, std::uint64_t reportId) {
    std::uint64_t passed = 0;
    std::uint64_t zeroDiff = 0;
    std::string rowsText;
    for (const auto& row : rows) {
        if (row_passes(row)) ++passed;
        if (row.visualDiffZero == true) ++zeroDiff;
        rowsText += html_row(row);
    }
    const std::uint64_t total = rows.size();
    const std::string title = escape_html(reportTitle);
    // The flavour is upper-cased before escaping.
    const std::string profile = escape_html(unicode_upper(flavour));
    // The page is these lines joined with newlines; rowsText already ends each row in a newline,
    // so it goes in as one element.
    const std::string lines[] = {
        "<!doctype html>",
        "<html lang=\"en\">",
        "<head>",
        "<meta charset=\"utf-8\" />",
        "<title>" + title + " \u2014 Tarvik PDF/UA Compliance Audit Report</title>",
        "<style>",
        "  body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, Arial, sans-serif; color: #0f172a; margin: 0; padding: 32px; background: #f8fafc; }",
        "  .sheet { max-width: 1180px; margin: 0 auto; background: #fff; border: 1px solid #cbd5e1; border-radius: 14px; padding: 32px; box-shadow: 0 12px 32px -12px rgba(15,23,42,.12); }",
        "  header { display: flex; justify-content: space-between; align-items: flex-start; border-bottom: 2px solid #0f172a; padding-bottom: 16px; margin-bottom: 24px; gap: 16px; }",
        "  h1 { margin: 0 0 6px; font-size: 1.5rem; letter-spacing: -0.02em; }",
        "  .sub { color: #475569; font-size: 0.88rem; margin: 0; }",
        "  .seal { background: #ecfdf5; border: 1px solid #a7f3d0; color: #065f46; padding: 8px 14px; border-radius: 999px; font-size: 0.78rem; font-weight: 800; white-space: nowrap; }",
        "  .kpis { display: grid; grid-template-columns: repeat(4, 1fr); gap: 12px; margin-bottom: 24px; }",
        "  .kpi { background: #f8fafc; border: 1px solid #dbe4ee; border-radius: 10px; padding: 14px; }",
        "  .kpi span { display: block; font-size: 0.75rem; color: #64748b; text-transform: uppercase; letter-spacing: 0.04em; font-weight: 700; }",
        "  .kpi strong { font-size: 1.6rem; color: #0f172a; }",
        "  table { width: 100%; border-collapse: collapse; font-size: 0.82rem; }",
        "  th, td { border-bottom: 1px solid #e2e8f0; padding: 10px 8px; text-align: left; vertical-align: top; }",
        "  th { background: #0f172a; color: #fff; font-weight: 700; font-size: 0.74rem; text-transform: uppercase; letter-spacing: 0.03em; }",
        "  .mono { font-family: ui-monospace, SFMono-Regular, Menlo, monospace; font-size: 0.77rem; }",
        "  .notes { color: #475569; max-width: 360px; }",
        "  .badge { display: inline-block; padding: 2px 8px; border-radius: 999px; font-size: 0.7rem; font-weight: 800; }",
        "  .badge.pass { background: #dcfce7; color: #166534; }",
        "  .badge.fail { background: #fee2e2; color: #991b1b; }",
        "  .badge.err { background: #fef3c7; color: #92400e; }",
        "  .badge.warn { background: #fef3c7; color: #92400e; }",
        "  footer { margin-top: 24px; padding-top: 14px; border-top: 1px solid #e2e8f0; font-size: 0.78rem; color: #64748b; display: flex; justify-content: space-between; }",
        "  @media print { body { background: #fff; padding: 0; } .sheet { border: none; box-shadow: none; padding: 0; } }",
        "</style>",
        "</head>",
        "<body>",
        "<div class=\"sheet\">",
        "  <header>",
        "    <div>",
        "      <h1>" + title + "</h1>",
        "      <p class=\"sub\">Generated locally by Tarvik (Tarvik's own rule set on Apache PDFBox 2.0.27 + PDFium) \u00b7 Profile: <strong>" +
            profile + "</strong> \u00b7 Report ID: " + std::to_string(reportId) + "</p>",
        "    </div>",
        "    <div class=\"seal\">100% OFFLINE AUDIT \u00b7 0 BYTES UPLOADED</div>",
        "  </header>",
        "  <section class=\"kpis\">",
        "    <div class=\"kpi\"><span>Total PDFs Audited</span><strong>" + std::to_string(total) + "</strong></div>",
        "    <div class=\"kpi\"><span>Machine-Checkable Pass (0 Errors)</span><strong style=\"color:#059669\">" +
            std::to_string(passed) + "</strong></div>",
        "    <div class=\"kpi\"><span>Remaining Issues</span><strong style=\"color:#dc2626\">" +
            std::to_string(total - passed) + "</strong></div>",
        "    <div class=\"kpi\"><span>0px Visual Diff Verified</span><strong>" + std::to_string(zeroDiff) +
            "</strong></div>",
        "  </section>",
        "  <table>",
        "    <thead>",
        "      <tr>",
        "        <th>Input Document</th>",
        "        <th>Output Artifact</th>",
        "        <th>Automated Status</th>",
        "        <th>Human Review</th>",
        "        <th>Effort Triage</th>",
        "        <th>Pages</th>",
        "        <th>Checks</th>",
        "        <th>Visual Diff</th>",
        "        <th>Lang</th>",
        "        <th>Audit Details &amp; Remediation Summary</th>",
        "      </tr>",
        "    </thead>",
        "    <tbody>",
        "      " + rowsText,
        "    </tbody>",
        "  </table>",
        "  <footer>",
        "    <span>Machine-Checkable PDF/UA &amp; WCAG Validation Record (heading semantics, table header speech, alt-text accuracy &amp; reading order still require human review)</span>",
        "    <span>Tip: Use File \u2192 Print \u2192 Save as PDF to archive.</span>",
        "  </footer>",
        "</div>",
        "</body>",
        "</html>",
    };
    // A newline goes between lines but not after the last, so the page does not end in one.
    std::string page;
    for (const auto& line : lines) {
        if (!page.empty()) page += '\n';
        page += line;
    }
    return page;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// Writes the report through the one atomic writer. A link at `dest` is
// refused as well (the writer would follow it): a report never lands
// elsewhere than the path chosen. Answers the failure's text.
std::optional<std::string> write_replacing(const fs::path& dest, const std::string& text) {
    // lstat does not follow a final link, so a link at dest is seen as a link and refused, as is a
    // folder. A dest that does not exist makes lstat fail and goes on to the write.
    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return std::string("the destination exists and is not a regular file");
    }
    if (Status written = write_file_atomically(dest, text); !written) return written.error();
    return std::nullopt;
}

// destPath is the path text; it is also handed to with_display_names as a path to show in its
// display form within the message.
std::string report_failure(const std::string& destPath, const std::string& why) {
    return with_display_names("Failed writing compliance report to \"" + destPath + "\": " + why, {destPath});
}

// The folders on the way to `folder` that do not exist yet, the deepest first.
std::vector<fs::path> missing_folders(const fs::path& folder) {
    // Walks up while lstat reports ENOENT; the first part that exists, or that fails for another
    // reason, ends the walk, as do an empty path and the root. For "/r/a/b" where only "/r" exists
    // it returns "/r/a/b" then "/r/a", the order rmdir needs: a child before its parent.
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 || errno != ENOENT) break;
        missing.push_back(p);
    }
    return missing;
}

// Whole seconds since the system clock's epoch; a clock set before the epoch gives 0. Two reports
// made in the same second share an id.
std::uint64_t report_id_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Matches ASCII letters without regard to case: "CSV" and "Csv" select CSV, while any other text,
// "" or " csv" among them, selects the HTML form.
bool is_csv_format(const std::string& format) {
    if (format.size() != 3) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(format[0]) == 'c' && lower(format[1]) == 's' && lower(format[2]) == 'v';
}

}  // namespace

// Returns destPath unchanged on success. The name is checked before anything is made, so "out/"
// (empty file name) and "out/.." are refused with no folder created.
Result<std::string> write_compliance_report(const std::string& destPath, const std::string& format,
                                            const std::string& reportTitle, const std::string& flavour,
                                            const std::vector<BatchFileSummary>& rows) {
    const fs::path dest = path_from_string(destPath);
    const fs::path name = dest.filename();
    if (name.empty() || name == "." || name == "..") {
        return err(report_failure(destPath, "the destination names a folder, not a file"));
    }
    const fs::path parent = dest.parent_path();
    // A destination with no folder part is written relative to the working directory and makes no
    // folder.
    const std::vector<fs::path> made = parent.empty() ? std::vector<fs::path>() : missing_folders(parent);
    // made is also the list of folders removed again when the write fails.
    if (!made.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);  // a real failure shows in the write
    }
    const std::uint64_t reportId = report_id_now();
    const std::string text = is_csv_format(format)
                                 ? compliance_report_csv(rows)
                                 : compliance_report_html(reportTitle, flavour, rows, reportId);
    // Folders are removed deepest first; rmdir removes only empty folders, so one that received
    // other files in the meantime stays, and its result is ignored.
    if (auto failure = write_replacing(dest, text)) {
        // A report not written leaves no folder made for it.
        for (const fs::path& folder : made) ::rmdir(folder.c_str());
        return err(report_failure(destPath, *failure));
    }
    return destPath;
}

// ---------------------------------------------------------------------------
// Commands

BatchFileSummary audit_row_from_analysis(const std::string& name, const json& analysis) {
    // Whatever row_from_analysis put in the three path fields is replaced here. filePath is the
    // analysis's inspection filePath when that is a string, else name; relPath is name as given,
    // and fileName its display form.
    BatchFileSummary row = row_from_analysis(analysis, "PDF/UA-1", 6);
    const json* inspection = json_member(analysis, "inspection");
    const json* filePath = inspection ? json_member(*inspection, "filePath") : nullptr;
    row.filePath = filePath && filePath->is_string() ? filePath->get<std::string>() : name;
    row.relPath = name;
    row.fileName = display_name_of_text(name);
    return row;
}

Result<std::string> export_compliance_report(const DocumentContext& ctx, const std::string& destPath,
                                             const std::string& format, const std::string& reportTitle,
                                             const std::string& flavour, const std::vector<BatchFileSummary>& rows) {
    // A destination the session keeps as a file is refused before anything is written or made, so
    // the report does not overwrite it.
    if (ctx.snapshots.keeps_file(path_from_string(destPath))) return err(report_failure(destPath, kSessionFileDestination));
    return write_compliance_report(destPath, format, reportTitle, flavour, rows);
}

Result<std::string> export_single_audit_report(DocumentContext& ctx, const std::string& destPath,
                                               const std::string& format,
                                               const std::optional<std::string>& flavour) {
    if (ctx.snapshots.keeps_file(path_from_string(destPath))) return err(report_failure(destPath, kSessionFileDestination));
    // With no flavour given the profile is "ua1"; the same text goes to reanalyze_current and,
    // upper-cased in the page, to the report's Profile line.
    const std::string profile = flavour.value_or("ua1");
    auto session = reanalyze_current(ctx, profile);
    if (!session) return err(session.error());
    // The row names the file by its path text; the report shows it as the title does.
    const fs::path name = path_from_string(session->originalPath).filename();
    // An empty name, "." or ".." falls back to the session's display name.
    const bool named = !name.empty() && name != "." && name != "..";
    const std::vector<BatchFileSummary> rows = {audit_row_from_analysis(
        named ? path_to_string(name) : session->displayName, session->analysis.parse())};
    // The report title is the session's display name after a fixed prefix; reanalyze_current's
    // failure is returned as its own error, unchanged.
    return write_compliance_report(destPath, format, "PDF/UA Compliance Audit \u2014 " + session->displayName,
                                   profile, rows);
}

}  // namespace tarvik
