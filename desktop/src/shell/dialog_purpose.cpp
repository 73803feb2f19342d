/*
 * Reads a file dialog's purpose argument, maps an export purpose and chosen path to the command
 * call the page would make, and builds the user-facing texts the shell shows when the asking page
 * has gone or the view is stopped. The functions share no state and can be called in any order;
 * each result depends only on its arguments.
 */
#include "shell/dialog_purpose.h"

#include <cctype>

namespace tarvik {

Result<DialogPurpose> read_dialog_purpose(const ArgReader& args) {
    // An error from opt_text is already the full argument-error text and is passed on unchanged;
    // an absent or null purpose is None.
    auto text = args.opt_text("purpose");
    if (!text) return err(text.error());
    if (!*text) return DialogPurpose::None;
    if (**text == "open_pdf") return DialogPurpose::OpenPdf;
    if (**text == "export_pdf") return DialogPurpose::ExportPdf;
    if (**text == "export_audit_report") return DialogPurpose::ExportAuditReport;
    // Follows ArgReader's argument-error form, so an unknown purpose reads like any other bad
    // argument.
    return err("invalid args `purpose` for command `" + args.command() + "`: unknown purpose `" + **text +
               "`, expected one of `open_pdf`, `export_pdf`, `export_audit_report`");
}

namespace {

// "csv" for a name ending in ".csv" in any case, else "html".
std::string report_format_of(const std::string& path) {
    // A name shorter than four characters cannot end in ".csv". Only the last four characters are
    // lowered, so "r.CSV" gives ".csv" and "csv", while "r.csvx" ends in "csvx" and gives "html".
    if (path.size() < 4) return "html";
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".csv" ? "csv" : "html";
}

}  // namespace

std::optional<ExportCall> export_call_for(DialogPurpose purpose, const std::string& path, const std::string& flavour) {
    // OpenPdf and None return nullopt, since only the two export purposes write a file. For
    // "/out/R.Csv" with the audit report, the args hold destPath "/out/R.Csv", format "csv" and
    // the given flavour.
    switch (purpose) {
        case DialogPurpose::ExportPdf:
            return ExportCall{"export_pdf", {{"destPath", path}}};
        case DialogPurpose::ExportAuditReport:
            return ExportCall{"export_single_audit_report",
                              {{"destPath", path}, {"format", report_format_of(path)}, {"flavour", flavour}}};
        default:
            return std::nullopt;
    }
}

namespace {

constexpr const char* kRestartedLead = "The Tarvik view was restarted while the save dialog was open";
constexpr const char* kStillStopped =
    "The Tarvik view stopped while the save dialog was open and is still stopped: restart the view to go on working.";

}  // namespace

ExportNotice export_notice(DialogPurpose purpose, const Result<std::string>& written, GonePage page) {
    // Every purpose other than ExportPdf is worded as the audit report. `written` holds either the
    // path that was written or the error text.
    const bool pdf = purpose == DialogPurpose::ExportPdf;
    ExportNotice n;
    n.title = pdf ? "Export Fixed PDF" : "Export Compliance Audit Report";
    const std::string what = pdf ? "the fixed PDF" : "the compliance audit report";
    // A stopped view yields two sentences: the outcome, then kStillStopped. A restart yields one
    // sentence led by kRestartedLead.
    if (page == GonePage::Stopped) {
        // What happened first; then that the view is not back.
        n.text = written ? "Tarvik exported " + what + " to: " + *written + ". " + kStillStopped
                         : "Tarvik could not export " + what + ": " + written.error() + ". " + kStillStopped;
        return n;
    }
    if (written) {
        n.text = std::string(kRestartedLead) + ". Tarvik exported " + what + " to: " + *written;
    } else {
        n.text = std::string(kRestartedLead) + ", and " + what + " could not be exported: " + written.error();
    }
    return n;
}

std::string answer_not_used_text(GonePage page) {
    if (page == GonePage::Stopped) {
        return "The Tarvik view stopped while this dialog was open, so nothing was done with your answer. Restart "
               "the view and try again.";
    }
    return "The Tarvik view was restarted while this dialog was open, so nothing was done with your answer. Please "
           "try again.";
}

HeldPdfNotice held_pdf_notice(const std::string& name, bool documentOpen) {
    HeldPdfNotice n{name + " opens when the view restarts",
                    "The Tarvik view is stopped, so " + name + " waits until you restart the view."};
    // The sentence about keeping the open document is added only when a document is open.
    if (documentOpen) {
        n.text += " The open document and its changes are kept; if it has changes not exported or drafts not "
                  "saved, Tarvik asks before " + name + " replaces it.";
    }
    return n;
}

std::string close_question(const UnsavedWork& work) {
    static constexpr const char* kUnexported = "You have unexported PDF/UA remediation changes";
    // With no drafts, only the export question is asked, whatever `unexported` holds.
    if (work.drafts.empty()) return std::string(kUnexported) + ". Close Tarvik without exporting your fixed PDF?";
    std::string names;
    // A comma goes only between names, so drafts "A" and "B" give "A, B". With unexported false,
    // the text is "You have unsaved draft edits in A, B. Close Tarvik and discard them?"
    for (const std::string& name : work.drafts) names += (names.empty() ? "" : ", ") + name;
    if (!work.unexported) return "You have unsaved draft edits in " + names + ". Close Tarvik and discard them?";
    return std::string(kUnexported) + " and unsaved draft edits in " + names +
           ". Close Tarvik without exporting your fixed PDF and discard the drafts?";
}

std::string document_window_title(const std::string& displayName, bool unsaved) {
    // The unsaved mark is prefixed only while `unsaved` is true.
    return (unsaved ? "\u2022 " : "") + displayName + " \u2014 Tarvik";
}

}  // namespace tarvik
