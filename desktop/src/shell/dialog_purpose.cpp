#include "shell/dialog_purpose.h"

#include <cctype>

namespace tarvik {

Result<DialogPurpose> read_dialog_purpose(const ArgReader& args) {
    auto text = args.opt_text("purpose");
    if (!text) return err(text.error());
    if (!*text) return DialogPurpose::None;
    if (**text == "open_pdf") return DialogPurpose::OpenPdf;
    if (**text == "export_pdf") return DialogPurpose::ExportPdf;
    if (**text == "export_audit_report") return DialogPurpose::ExportAuditReport;
    return err("invalid args `purpose` for command `" + args.command() + "`: unknown purpose `" + **text +
               "`, expected one of `open_pdf`, `export_pdf`, `export_audit_report`");
}

namespace {

// "csv" for a name ending in ".csv" in any case, else "html".
std::string report_format_of(const std::string& path) {
    if (path.size() < 4) return "html";
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".csv" ? "csv" : "html";
}

}  // namespace

std::optional<ExportCall> export_call_for(DialogPurpose purpose, const std::string& path, const std::string& flavour) {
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

ExportNotice export_notice(DialogPurpose purpose, const Result<std::string>& written) {
    const bool pdf = purpose == DialogPurpose::ExportPdf;
    ExportNotice n;
    n.title = pdf ? "Export Fixed PDF" : "Export Compliance Audit Report";
    const std::string what = pdf ? "the fixed PDF" : "the compliance audit report";
    const std::string lead = "The Tarvik view was restarted while the save dialog was open";
    if (written) {
        n.text = lead + ". Tarvik exported " + what + " to: " + *written;
    } else {
        n.text = lead + ", and " + what + " could not be exported: " + written.error();
    }
    return n;
}

}  // namespace tarvik
