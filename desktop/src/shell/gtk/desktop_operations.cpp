// The shell operations the page may call ("shell:..."): version, window
// title and closing, the close hook, native file and message dialogs,
// process exit and restart, and the updater.
#include <cctype>

#include "common/paths.h"
#include "common/task_pool.h"
#include "shell/bridge_rules.h"
#include "shell/dialog_purpose.h"
#include "shell/gtk/desktop_internal.h"
#include "shell/pending_open.h"
#include "update/updater.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik::desktop {

namespace {

using Answer = Result<ordered_json>;

ordered_json null_value() { return ordered_json(nullptr); }

std::string filename_text(const gchar* name) { return path_to_string(std::filesystem::path(name)); }

// "pdf" -> "*.[pP][dD][fF]": GTK 3 patterns are case-sensitive.
std::string case_blind_pattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string out = "*.";
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else if (c == '[' || c == ']' || c == '*' || c == '?') {
            out += '[';
            out += static_cast<char>(c);
            out += ']';
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct FileDialog {
    ReplyPtr reply;
    bool multiple = false;
    bool save = false;
    std::vector<DialogFilter> filters;
    std::vector<GtkFileFilter*> gtkFilters;  // same order as filters
    DialogPurpose purpose = DialogPurpose::None;
    std::uint64_t page = 0;  // the page that asked (Shell::pageGeneration)
};

// ---------------------------------------------------------------------------
// Answers given after the page that asked has gone: the page that replaced
// it knows nothing of the dialog, so the shell does what the answer was for.

void tell_user(GtkMessageType type, const std::string& title, const std::string& text) {
    Shell& sh = shell();
    if (!sh.mainWindow || sh.closing) return;
    GtkWidget* dialog = gtk_message_dialog_new(sh.mainWindow, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK,
                                               "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

// What stands in the place of the page that asked, now.
GonePage gone_page() { return shell().viewStopped ? GonePage::Stopped : GonePage::Restarted; }

// The export is written as the page would have written it. The page that
// stands in its place hears of it ("tarvik://exported": what was written,
// and the snapshot now counted as exported) and the user is told natively,
// since a stopped view shows nothing.
void export_for_gone_page(DialogPurpose purpose, const std::string& path) {
    Shell& sh = shell();
    std::shared_ptr<AppState> state = sh.state;
    auto call = export_call_for(purpose, path, state->record.flavour());
    CommandPayload payload;
    payload.args = std::move(call->args);
    auto done = [purpose, state](Result<JsonText> r) {
        Result<std::string> written = err("");
        if (r) {
            json value = json::parse(r->text(), nullptr, false);
            written = value.is_string() ? Result<std::string>(value.get<std::string>()) : err("no path was answered");
        } else {
            written = err(r.error());
        }
        std::optional<std::string> exported = state->record.exported_snapshot();
        run_on_main([purpose, written = std::move(written), exported = std::move(exported)]() {
            if (written) {
                ordered_json event = ordered_json::object();
                event["kind"] = purpose == DialogPurpose::ExportPdf ? "pdf" : "report";
                event["path"] = *written;
                event["snapshotId"] = exported ? ordered_json(*exported) : ordered_json();
                emit_event("tarvik://exported", event);
                if (purpose == DialogPurpose::ExportPdf) title_stopped_view();
            }
            ExportNotice notice = export_notice(purpose, written, gone_page());
            tell_user(written ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR, notice.title, notice.text);
        });
    };
    if (!dispatch_command(state, call->command, std::move(payload), done, event_emitter())) {
        done(err(command_not_found_text(call->command)));
    }
}

// The chosen PDF is opened by the page that replaced the one that asked, as
// a PDF handed over by a second launch is: queued, and announced to a page
// that is up (a page still starting finds it in the queue; while the view is
// stopped the queue's watcher tells the user it waits for the restart).
void open_for_gone_page(const std::vector<std::string>& paths) {
    Shell& sh = shell();
    for (const auto& entry : enqueue_pending_open(*sh.queue, paths)) {
        emit_event("open-external-pdf", serialize_pending_open_entry(entry));
    }
}

// Answers `reply` unless the page that asked has gone; then deals with the
// answer itself. `chosen` is the answer when the user chose something (a
// path, a list of paths, OK), else null.
void answer_dialog(const ReplyPtr& reply, std::uint64_t page, DialogPurpose purpose, ordered_json chosen) {
    Shell& sh = shell();
    if (page == sh.pageGeneration || chosen.is_null() || chosen == false || sh.closing || !sh.state) {
        reply->answer(std::move(chosen));
        return;
    }
    reply->answer(null_value());  // nobody listens
    if (purpose == DialogPurpose::OpenPdf) {
        std::vector<std::string> paths;
        if (chosen.is_string()) paths.push_back(chosen.get<std::string>());
        if (chosen.is_array()) {
            for (const auto& p : chosen) paths.push_back(p.get<std::string>());
        }
        return open_for_gone_page(paths);
    }
    if (purpose == DialogPurpose::ExportPdf || purpose == DialogPurpose::ExportAuditReport) {
        if (chosen.is_string()) return export_for_gone_page(purpose, chosen.get<std::string>());
    }
    tell_user(GTK_MESSAGE_WARNING, kProductName, answer_not_used_text(gone_page()));
}

void on_file_dialog_response(GtkNativeDialog* native, gint response, gpointer data) {
    std::unique_ptr<FileDialog> d(static_cast<FileDialog*>(data));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    ordered_json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (d->multiple) {
            result = ordered_json::array();
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* n = names; n; n = n->next) result.push_back(filename_text(static_cast<gchar*>(n->data)));
            g_slist_free_full(names, g_free);
        } else if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            std::string path = filename_text(name);
            g_free(name);
            if (d->save) {
                const DialogFilter* chosen = nullptr;
                GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
                for (std::size_t i = 0; i < d->gtkFilters.size(); ++i) {
                    if (d->gtkFilters[i] == current) chosen = &d->filters[i];
                }
                if (!chosen && !d->filters.empty()) chosen = &d->filters.front();
                path = save_path_with_extension(path, chosen);
            }
            result = path;
        }
    }
    answer_dialog(d->reply, d->page, d->purpose, std::move(result));
    g_object_unref(native);
}

// Answers from the test queue instead of showing a dialog (test switch only).
bool answered_by_test(ReplyPtr& reply) {
    Shell& sh = shell();
    if (!sh.automation || sh.testDialogAnswers.empty()) return false;
    json answer = std::move(sh.testDialogAnswers.front());
    sh.testDialogAnswers.pop_front();
    reply->answer(ordered_json(answer));
    return true;
}

// The folder typed into a folder chooser's location field, as a path: "~"
// is the home folder, a relative name is inside the folder shown; empty when
// the text names no existing folder.
std::string typed_folder(GtkFileChooser* chooser, const std::string& text) {
    if (text.empty()) return {};
    std::filesystem::path p;
    if (text == "~" || text.rfind("~/", 0) == 0) {
        p = std::filesystem::path(g_get_home_dir()) / text.substr(text.size() > 1 ? 2 : 1);
    } else {
        p = std::filesystem::path(text);
        if (p.is_relative()) {
            gchar* shown = gtk_file_chooser_get_current_folder(chooser);
            if (!shown) return {};
            p = std::filesystem::path(shown) / p;
            g_free(shown);
        }
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(p, ec)) return {};
    p = p.lexically_normal();
    std::string out = path_to_string(p);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The chooser shows the start folder; a save dialog proposes the name, an
// open dialog selects the file.
void apply_chooser_start(GtkFileChooser* chooser, const ChooserStart& start) {
    if (start.file) {
        gtk_file_chooser_set_filename(chooser, start.file->c_str());
    } else if (start.folder) {
        gtk_file_chooser_set_current_folder(chooser, start.folder->c_str());
    }
    if (start.name) gtk_file_chooser_set_current_name(chooser, start.name->c_str());
}

struct FolderDialog {
    ReplyPtr reply;
    std::string typed;  // the folder Return accepted from the location field
    std::uint64_t page = 0;
};

// Return in the location field accepts the folder typed there. GTK's own
// Return opens that folder instead and then answers with whatever row is
// selected inside it (a subfolder), or with nothing in an empty folder.
gboolean on_folder_dialog_key(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* d = static_cast<FolderDialog*>(data);
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
        return FALSE;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
    if (!focus || !GTK_IS_ENTRY(focus)) return FALSE;
    std::string folder = typed_folder(GTK_FILE_CHOOSER(widget), gtk_entry_get_text(GTK_ENTRY(focus)));
    if (folder.empty()) return FALSE;  // GTK completes or explains it
    d->typed = std::move(folder);
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT);
    return TRUE;
}

void on_folder_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<FolderDialog> d(static_cast<FolderDialog*>(data));
    ordered_json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (!d->typed.empty()) {
            result = d->typed;
        } else if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            result = filename_text(name);
            g_free(name);
        }
    }
    answer_dialog(d->reply, d->page, DialogPurpose::None, std::move(result));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A folder chooser of our own (not the native one), so that its keys can be
// handled: a typed folder path is accepted by Return as by Alt+O.
void show_folder_dialog(ReplyPtr reply, const std::string& heading, const std::optional<std::string>& defaultPath) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(heading.c_str(), shell().mainWindow,
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    apply_chooser_start(GTK_FILE_CHOOSER(dialog), chooser_start(ChooserKind::Folder, defaultPath, g_get_home_dir()));
    auto* d = new FolderDialog{std::move(reply), {}, shell().pageGeneration};
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_folder_dialog_key), d);
    g_signal_connect(dialog, "response", G_CALLBACK(on_folder_dialog_response), d);
    gtk_widget_show(dialog);
}

#define TRY_ARG(var, expr)                                  \
    auto var##_r = (expr);                                  \
    if (!var##_r) return reply->answer(err(var##_r.error())); \
    auto var = std::move(*var##_r)

void dialog_file(const ArgReader& a, ReplyPtr reply, bool save) {
    std::optional<bool> multiple, directory;
    if (!save) {
        TRY_ARG(m, a.opt_bool("multiple"));
        TRY_ARG(dir, a.opt_bool("directory"));
        multiple = m;
        directory = dir;
    }
    TRY_ARG(filters, read_dialog_filters(a));
    TRY_ARG(title, a.opt_text("title"));
    TRY_ARG(defaultPath, a.opt_text("defaultPath"));
    TRY_ARG(purpose, read_dialog_purpose(a));
    if (answered_by_test(reply)) return;
    if (directory.value_or(false)) return show_folder_dialog(std::move(reply), title.value_or("Select Folder"), defaultPath);
    std::string heading = title ? *title : save ? "Save" : "Open";
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(heading.c_str(), shell().mainWindow, action,
                                                               save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    auto* d = new FileDialog{reply, multiple.value_or(false), save, std::move(filters), {}, purpose,
                             shell().pageGeneration};
    gtk_file_chooser_set_select_multiple(chooser, d->multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : d->filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, case_blind_pattern(ext).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
        d->gtkFilters.push_back(filter);
    }
    apply_chooser_start(chooser, chooser_start(save ? ChooserKind::Save : ChooserKind::Open, defaultPath,
                                               g_get_home_dir()));
    g_signal_connect(native, "response", G_CALLBACK(on_file_dialog_response), d);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

struct MessageDialog {
    ReplyPtr reply;
    bool confirm;
    std::uint64_t page = 0;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<MessageDialog> d(static_cast<MessageDialog*>(data));
    if (d->confirm) {
        answer_dialog(d->reply, d->page, DialogPurpose::None, ordered_json(response == GTK_RESPONSE_OK));
    } else {
        d->reply->answer(null_value());
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void dialog_message(const ArgReader& a, ReplyPtr reply, bool confirm) {
    TRY_ARG(message, a.text("message"));
    TRY_ARG(title, a.opt_text("title"));
    TRY_ARG(kind, a.opt_text("kind"));
    if (answered_by_test(reply)) return;
    GtkMessageType type = confirm ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    if (kind == "info") type = GTK_MESSAGE_INFO;
    if (kind == "warning") type = GTK_MESSAGE_WARNING;
    if (kind == "error") type = GTK_MESSAGE_ERROR;
    GtkWidget* dialog = gtk_message_dialog_new(shell().mainWindow, GTK_DIALOG_MODAL, type,
                                               confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                               message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : kProductName);
    // Every question the page asks is whether to throw work away: Return
    // (and the first focus) answer Cancel, so OK takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), confirm ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    auto* d = new MessageDialog{reply, confirm, shell().pageGeneration};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), d);
    gtk_widget_show(dialog);
}

void process_exit(const ArgReader& a, ReplyPtr reply) {
    TRY_ARG(code, a.opt_u64("code"));
    if (code && *code > 255) {
        return reply->answer(err("invalid args `code` for command `shell:process_exit`: invalid value: integer `" +
                                 std::to_string(*code) + "`, expected an exit code from 0 to 255"));
    }
    reply->answer(null_value());
    request_exit(static_cast<int>(code.value_or(0)));
}

}  // namespace

void handle_shell_operation(const std::string& name, const CommandPayload& payload, ReplyPtr reply) {
    Shell& sh = shell();
    ArgReader a(name, payload);
    if (name == "shell:app_version") return reply->answer(ordered_json(kAppVersion));
    if (name == "shell:window_set_title") {
        TRY_ARG(title, a.text("title"));
        if (sh.mainWindow) gtk_window_set_title(sh.mainWindow, title.c_str());
        return reply->answer(null_value());
    }
    if (name == "shell:window_close") {
        reply->answer(null_value());
        if (sh.mainWindow) gtk_window_close(sh.mainWindow);
        return;
    }
    if (name == "shell:window_destroy") {
        reply->answer(null_value());
        if (sh.mainWindow) {
            sh.destroying = true;
            gtk_widget_destroy(GTK_WIDGET(sh.mainWindow));
        }
        return;
    }
    if (name == "shell:editing_focus") {
        TRY_ARG(editable, a.opt_bool("editable"));
        sh.editingFocus = editable.value_or(false);
        return reply->answer(null_value());
    }
    if (name == "shell:close_hook") {
        TRY_ARG(enabled, a.opt_bool("enabled"));
        sh.closeHook = enabled.value_or(false);
        reply->answer(null_value());
        // The page is ready: a menu command given while it started is its first.
        if (sh.closeHook && sh.heldMenuAction) {
            std::string id = std::move(*sh.heldMenuAction);
            sh.heldMenuAction.reset();
            send_menu_action(id);
        }
        return;
    }
    if (name == "shell:dialog_open") return dialog_file(a, std::move(reply), false);
    if (name == "shell:dialog_save") return dialog_file(a, std::move(reply), true);
    if (name == "shell:dialog_message") return dialog_message(a, std::move(reply), false);
    if (name == "shell:dialog_confirm") return dialog_message(a, std::move(reply), true);
    if (name == "shell:process_exit") return process_exit(a, std::move(reply));
    if (name == "shell:process_restart") {
        reply->answer(null_value());
        return request_restart();
    }
    if (name == "shell:updater_check" || name == "shell:updater_download_and_install") {
        // Network and disk work: on the command pool, never on this thread.
        static update::UpdateOperations updater(update::default_updater_config());
        bool check = name == "shell:updater_check";
        command_pool().spawn([reply, check] {
            reply->answer(check ? updater.check() : updater.download_and_install());
        });
        return;
    }
    if (name == kTestDialogAnswerOp && sh.automation) {
        TRY_ARG(answer, a.any("answer"));
        sh.testDialogAnswers.push_back(answer.value_or(json(nullptr)));
        return reply->answer(null_value());
    }
    reply->answer(err(operation_not_allowed_text(name)));
}

#undef TRY_ARG

}  // namespace tarvik::desktop
