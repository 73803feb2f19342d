// What the page does with a file dialog's answer, named in the dialog's
// request ("purpose"). The user may answer after the page that asked has
// gone (its web process ended while the dialog was open, and a new page
// stands in its place): the shell then does with the answer what that page
// would have done, so that an export the user confirmed is written, and a
// PDF the user chose is opened by the page that replaced it.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/command_dispatch.h"
#include "shell/session_record.h"

namespace tarvik {

enum class DialogPurpose {
    None,               // the answer goes to the page only
    OpenPdf,            // "open_pdf": the chosen PDF is opened
    ExportPdf,          // "export_pdf": the fixed PDF is written there
    ExportAuditReport,  // "export_audit_report": the document's audit report is written there
};

// "purpose", absent or null for none; any other text is refused.
Result<DialogPurpose> read_dialog_purpose(const ArgReader& args);

// The command that writes an export at `path`, as the page calls it (the
// report's format follows the name's extension, as the page's does; its
// profile is the one the document was last analysed with).
struct ExportCall {
    std::string command;
    nlohmann::json args;
};
std::optional<ExportCall> export_call_for(DialogPurpose purpose, const std::string& path, const std::string& flavour);

// What stands in the place of the page that asked, when its dialog is
// answered: another page (the view was restarted), or nothing yet (the
// view kept stopping and is stopped until the user restarts it).
enum class GonePage { Restarted, Stopped };

// What the shell tells the user of an export it wrote (or could not write)
// for a page that has gone: the message's title and text.
struct ExportNotice {
    std::string title;
    std::string text;
};
ExportNotice export_notice(DialogPurpose purpose, const Result<std::string>& written, GonePage page);

// What the shell tells the user when a dialog was answered for a page that
// has gone and nothing can be done with the answer.
std::string answer_not_used_text(GonePage page);

// What the shell tells the user when a PDF is handed over (chosen in a
// dialog the page left open, or by a second start) while the view is
// stopped: it waits in the open queue for the page that the restart brings,
// which asks first when the document open now has work to lose.
struct HeldPdfNotice {
    std::string heading;
    std::string text;
};
HeldPdfNotice held_pdf_notice(const std::string& name, bool documentOpen);

// The shell's question before a close that would lose `work`, asked when no
// page can ask (the view is stopped, or a page is still starting): what
// would be lost, the page's drafts by the names it gave them.
std::string close_question(const UnsavedWork& work);

// The window title of an open document, as the page gives it: its name,
// with the mark of unsaved work ("• ") in front while changes are not
// exported or drafts not saved. While the view is stopped no page titles
// the window, and the shell does so with this.
std::string document_window_title(const std::string& displayName, bool unsaved);

}  // namespace tarvik
