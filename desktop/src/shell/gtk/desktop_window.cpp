// Window "main" and its web view: the tarvik:// scheme serving the embedded
// files, the page bridge, events, the close request, file drops, and the
// rules that keep the view on the app's own pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/display_name.h"
#include "common/paths.h"
#include "shell/bridge_rules.h"
#include "shell/dialog_purpose.h"
#include "shell/embedded_assets.h"
#include "shell/gtk/desktop_internal.h"
#include "shell/gtk/key_routing.h"
#include "shell/gtk/uri_list.h"
#include "shell/session_record.h"
#include "workspace/document_session.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace tarvik::desktop {

// ---------------------------------------------------------------------------
// Replies

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

namespace {

// TARVIK_STARTUP_PROBE=1 (the start-up benchmark): report when the page's
// first call was answered, then end the program.
void startup_probe() {
    static bool done = false;
    static const bool enabled = [] {
        const char* v = std::getenv("TARVIK_STARTUP_PROBE");
        return v && std::string(v) == "1";
    }();
    if (!enabled || done) return;
    done = true;
    std::fprintf(stderr, "startup-probe: first call answered after %lld ms\n",
                 static_cast<long long>((g_get_monotonic_time() - shell().startedAt) / 1000));
    request_exit(0);
}

}  // namespace

PendingReply::~PendingReply() { answer(err("The call ended without an answer")); }

void PendingReply::answer(Result<ordered_json> result) {
    if (!result) return answer_text(err(result.error()));
    answer_text(JsonText::of(*result));
}

void PendingReply::answer_text(Result<JsonText> result) {
    WebKitScriptMessageReply* reply = nullptr;
    JSCContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(mu_);
        std::swap(reply, reply_);
        std::swap(context, context_);
    }
    if (!reply) return;  // answered already
    // In ASCII the page's script engine holds a large answer in one byte a
    // character instead of two, and takes it over and parses it faster. The
    // text is made here, on the command's thread, not on the main thread.
    auto text = std::make_shared<std::optional<std::string>>();
    std::string error;
    if (result) {
        *text = result->ascii();
    } else {
        error = result.error();
    }
    run_on_main([reply, context, text, error = std::move(error)]() {
        if (*text) {
            GBytes* bytes = g_bytes_new_static((*text)->data(), (*text)->size());
            JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, error.c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
        startup_probe();
    });
}

// ---------------------------------------------------------------------------
// The tarvik:// scheme

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const Shell& sh = shell();
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const EmbeddedAsset* asset = nullptr;
    if (uri && is_app_page_uri(uri)) asset = lookup_asset(sh.config.assets, path && *path ? path : "/");
    Result<std::string> bytes = asset ? decompress_asset(*asset) : Result<std::string>(err("Not found"));
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, bytes.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* owned = new std::string(std::move(*bytes));
    GBytes* data = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(data));
    const std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // Headers given to the response replace its content type, so it is one of
    // them too; without it a style sheet arrives typeless and WebKit refuses it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", mime.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", sh.config.csp.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
    Shell& sh = shell();
    if (!sh.mainView) create_main_window();
    return sh.mainView;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kPackageName);
    webkit_application_info_set_version(info, 1, 4, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

void init_web_context() {
    Shell& sh = shell();
    gchar* dataDir = g_build_filename(g_get_user_data_dir(), kPackageName, nullptr);
    gchar* cacheDir = g_build_filename(g_get_user_cache_dir(), kPackageName, nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", dataDir,
                                                                     "base-cache-directory", cacheDir, nullptr);
    g_free(dataDir);
    g_free(cacheDir);
    sh.context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(sh.context, kAppScheme, &on_scheme_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(sh.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
    g_signal_connect(sh.context, "download-started", G_CALLBACK(on_download_started), nullptr);
    if (sh.automation) {
        webkit_web_context_set_automation_allowed(sh.context, TRUE);
        g_signal_connect(sh.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Calls from the page

namespace {

void handle_call(const std::string& cmd, CommandPayload payload, ReplyPtr reply) {
    Shell& sh = shell();
    if (!is_granted_operation(cmd, sh.automation)) {
        reply->answer(err(operation_not_allowed_text(cmd)));
        return;
    }
    if (sh.closing) {
        reply->answer(err("Tarvik is closing"));
        return;
    }
    if (cmd.rfind("shell:", 0) == 0) {
        handle_shell_operation(cmd, payload, std::move(reply));
        return;
    }
    if (!sh.state) {
        reply->answer(err("Tarvik is still starting"));
        return;
    }
    bool taken = dispatch_command(
        sh.state, cmd, std::move(payload), [reply](Result<JsonText> r) { reply->answer_text(std::move(r)); },
        event_emitter());
    if (!taken) reply->answer(err(command_not_found_text(cmd)));
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* message,
                           gpointer data) {
    auto* view = WEBKIT_WEB_VIEW(data);
    auto reply = std::make_shared<PendingReply>(message, jsc_value_get_context(value));
    try {
        const char* uri = webkit_web_view_get_uri(view);
        if (!uri || !is_app_page_uri(uri)) {
            reply->answer(err("Calls are accepted only from Tarvik's own page"));
            return TRUE;
        }
        if (!jsc_value_is_string(value)) {
            reply->answer(err("Invalid bridge call: expected {\"cmd\": name, \"args\": {...}}"));
            return TRUE;
        }
        gchar* text = jsc_value_to_string(value);
        Result<BridgeCall> call = decode_bridge_call(text ? text : "");
        g_free(text);
        if (!call) {
            reply->answer(err(call.error()));
            return TRUE;
        }
        handle_call(call->cmd, std::move(call->payload), reply);
    } catch (const std::exception& e) {
        reply->answer(err(std::string("The call failed: ") + e.what()));
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Keeping the view on the app's pages

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri && is_allowed_navigation(uri)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            if (!webkit_response_policy_decision_is_mime_type_supported(
                    WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    Shell& sh = shell();
    sh.webProcessAlive = true;
    sh.editingFocus = false;  // a new page: nothing has the focus yet
}

// ---------------------------------------------------------------------------
// The web process ending (a fault inside the web engine, or killed). The back
// end still holds the open document with its history, so the page is loaded
// again and picks it up ("current_session"), and says that it was restarted.
// A page that keeps ending is not restarted in a loop: the user is told, and
// may ask for one more restart.

std::string start_uri(bool restarted) {
    const Shell& sh = shell();
    std::string uri = std::string(kAppOrigin) + "/" + (sh.config.windows.empty() ? "" : sh.config.windows.front().url);
    if (restarted) uri += "?restarted=1";
    return uri;
}

gboolean reload_page(gpointer) {
    Shell& sh = shell();
    if (sh.mainView && !sh.closing && !sh.destroying) webkit_web_view_load_uri(sh.mainView, start_uri(true).c_str());
    return G_SOURCE_REMOVE;
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        default: return "was ended";
    }
}

// The message and the native page that say the view is stopped share this.
std::string view_stopped_explanation() {
    return "Its web process ended " + std::to_string(shell().viewRestarts.recent()) +
           " times within a minute, so it was not started again. The open document and its changes are kept: "
           "restart the view to go on working, or close Tarvik.";
}

// The native page's text: why the view is stopped, and the PDF it holds.
void show_stopped_page_text() {
    Shell& sh = shell();
    if (!sh.stoppedText) return;
    std::string text = view_stopped_explanation();
    if (sh.heldPdfName) text += "\n\n" + held_pdf_notice(*sh.heldPdfName, false).heading + ".";
    gtk_label_set_text(sh.stoppedText, text.c_str());
}

// The shell keeps a pointer to a message it shows while the message is up;
// it goes with the message however the message goes (answered, with its
// window, or destroyed by another program).
void forget_on_destroy(GtkWidget* dialog, GtkWidget** held) {
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer slot) {
                         auto** pointer = static_cast<GtkWidget**>(slot);
                         if (*pointer == gone) *pointer = nullptr;
                     }),
                     held);
}

void on_view_stopped_response(GtkDialog* dialog, gint response, gpointer) {
    Shell& sh = shell();
    sh.viewStoppedDialog = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_ACCEPT) {
        restart_view();
    } else if (sh.restartButton && sh.viewStopped) {
        gtk_widget_grab_focus(sh.restartButton);
    }
}

// A message that offers the restart; one at a time, saying the newest news.
void show_view_stopped_message(const std::string& heading, const std::string& text) {
    Shell& sh = shell();
    if (!sh.mainWindow) return;
    if (sh.viewStoppedDialog) {
        g_object_set(sh.viewStoppedDialog, "text", heading.c_str(), "secondary-text", text.c_str(), nullptr);
        gtk_window_present(GTK_WINDOW(sh.viewStoppedDialog));
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        sh.mainWindow, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
        GTK_BUTTONS_NONE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kViewStoppedTitle);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Not Now", GTK_RESPONSE_CLOSE, "_Restart View", GTK_RESPONSE_ACCEPT,
                           nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_view_stopped_response), nullptr);
    sh.viewStoppedDialog = dialog;
    forget_on_destroy(dialog, &sh.viewStoppedDialog);
    gtk_widget_show(dialog);
}

// Restarts stop: the native page takes the view's place (so that "Not Now"
// leaves a way back), and a message says why.
void stop_view() {
    Shell& sh = shell();
    sh.viewStopped = true;
    sh.heldMenuAction.reset();  // no page will take it: the message says why
    sh.heldPdfName.reset();
    const std::string text = view_stopped_explanation();
    show_stopped_page_text();
    // the page that ended last may have gone before it titled the window
    title_stopped_view();
    if (sh.viewStack) gtk_stack_set_visible_child_name(sh.viewStack, "stopped");
    if (sh.restartButton) gtk_widget_grab_focus(sh.restartButton);
    show_view_stopped_message("The Tarvik view keeps stopping", text);
}

void on_restart_clicked(GtkButton*, gpointer) { restart_view(); }

// What stands in the view's place while it is stopped.
GtkWidget* new_stopped_page() {
    Shell& sh = shell();
    GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_halign(page, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(page, GTK_ALIGN_CENTER);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
    GtkWidget* heading = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(heading), "<span size='x-large' weight='bold'>The Tarvik view is stopped</span>");
    GtkWidget* text = gtk_label_new(nullptr);
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(text), 60);
    gtk_label_set_justify(GTK_LABEL(text), GTK_JUSTIFY_CENTER);
    GtkWidget* button = gtk_button_new_with_mnemonic("_Restart View");
    gtk_style_context_add_class(gtk_widget_get_style_context(button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    g_signal_connect(button, "clicked", G_CALLBACK(on_restart_clicked), nullptr);
    for (GtkWidget* w : {icon, heading, text, button}) gtk_box_pack_start(GTK_BOX(page), w, FALSE, FALSE, 0);
    sh.stoppedText = GTK_LABEL(text);
    sh.restartButton = button;
    return page;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    Shell& sh = shell();
    if (view != sh.mainView) return;
    sh.webProcessAlive = false;
    sh.closeHook = false;  // the page that asked for it is gone
    sh.editingFocus = false;
    ++sh.pageGeneration;   // and so is every question it was waiting on
    std::fprintf(stderr, "Tarvik: the web view's process %s\n", termination_text(reason));
    if (sh.closing || sh.destroying) return;
    if (sh.viewRestarts.note_end(ViewRestarts::Clock::now())) {
        g_idle_add(&reload_page, nullptr);  // not from inside WebKit's signal
    } else {
        stop_view();
    }
}

// ---------------------------------------------------------------------------
// The close request: sent to the page when it asked for it. Without the page
// (its web process ended, or it has not asked yet) the shell asks itself when
// closing would lose work: changes not yet exported, or the drafts the page
// last said it held unsaved (they come back with a restart of the view).

void on_close_question_response(GtkDialog* dialog, gint response, gpointer) {
    Shell& sh = shell();
    sh.closeQuestion = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (response == GTK_RESPONSE_OK && sh.mainWindow) {
        sh.destroying = true;
        gtk_widget_destroy(GTK_WIDGET(sh.mainWindow));
    }
}

void ask_before_close(const std::string& question) {
    Shell& sh = shell();
    if (sh.closeQuestion) {
        g_object_set(sh.closeQuestion, "text", question.c_str(), nullptr);
        gtk_window_present(GTK_WINDOW(sh.closeQuestion));
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(
        sh.mainWindow, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
        GTK_BUTTONS_OK_CANCEL, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kUnexportedCloseTitle);
    // As every question about throwing work away: Cancel is the default.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_signal_connect(dialog, "response", G_CALLBACK(on_close_question_response), nullptr);
    sh.closeQuestion = dialog;
    forget_on_destroy(dialog, &sh.closeQuestion);
    gtk_widget_show(dialog);
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer) {
    Shell& sh = shell();
    if (sh.destroying || sh.closing) return FALSE;
    if (sh.closeHook && sh.webProcessAlive) {
        emit_event("tarvik://close-requested", ordered_json::object());
        return TRUE;
    }
    if (!sh.state) return FALSE;
    const UnsavedWork work = unsaved_work(sh.state->snapshots, sh.state->record);
    if (!work.any()) return FALSE;
    ask_before_close(close_question(work));
    return TRUE;
}

// Editing keys typed in a focused text field act on the field, before the
// window's accelerators. A key WebKit hands back unused is dropped, never
// taken for the menu's (Undo Remediation must not run from a field whose
// own undo is used up).
gboolean on_window_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
    Shell& sh = shell();
    if (!sh.editingFocus || !sh.webProcessAlive || !sh.mainView) return FALSE;
    if (gtk_window_get_focus(GTK_WINDOW(widget)) != GTK_WIDGET(sh.mainView)) return FALSE;
    switch (field_editing_key(event->keyval, GdkModifierType(event->state))) {
        case FieldKey::None:
            return FALSE;
        case FieldKey::Undo:
            webkit_web_view_execute_editing_command(sh.mainView, WEBKIT_EDITING_COMMAND_UNDO);
            return TRUE;
        case FieldKey::Redo:
            webkit_web_view_execute_editing_command(sh.mainView, WEBKIT_EDITING_COMMAND_REDO);
            return TRUE;
        case FieldKey::Pass:
            gtk_window_propagate_key_event(GTK_WINDOW(widget), event);
            return TRUE;
    }
    return FALSE;
}

// window.close() from the page, or the end of a WebDriver session: a close
// request like any other (a WebDriver session closes without asking).
void on_view_close(WebKitWebView*, gpointer) {
    Shell& sh = shell();
    if (!sh.mainWindow) return;
    if (sh.automation) {
        sh.destroying = true;
        gtk_widget_destroy(GTK_WIDGET(sh.mainWindow));
    } else {
        gtk_window_close(sh.mainWindow);
    }
}

void on_window_destroy(GtkWidget* widget, gpointer) {
    Shell& sh = shell();
    if (GTK_WINDOW(widget) != sh.mainWindow) return;
    sh.mainWindow = nullptr;
    sh.closeHook = false;
    sh.destroying = false;
    // Their dialogs and the stopped page went with the window.
    sh.viewStoppedDialog = nullptr;
    sh.closeQuestion = nullptr;
    sh.viewStack = nullptr;
    sh.stoppedText = nullptr;
    sh.restartButton = nullptr;
    sh.viewStopped = false;
}

// Window "main" destroyed by another program (xdotool windowclose, an X
// client's DestroyWindow; GTK sees it as a destroy it did not make): no
// close was answered, so it is an end like a termination signal, which
// keeps the work not yet exported. Its widgets are left as they stand until
// the process ends: taken down, the web view would still work on the X
// window that has gone.
gboolean on_window_destroyed_outside(GtkWidget* widget, GdkEvent*, gpointer) {
    Shell& sh = shell();
    if (GTK_WINDOW(widget) != sh.mainWindow) return FALSE;
    sh.mainWindow = nullptr;
    end_unasked(0);
    return TRUE;
}

void on_view_destroy(GtkWidget* widget, gpointer) {
    Shell& sh = shell();
    auto* view = WEBKIT_WEB_VIEW(widget);
    std::erase(sh.views, view);
    if (sh.mainView == view) sh.mainView = nullptr;
    if (sh.drag.pendingLeave) {
        g_source_remove(sh.drag.pendingLeave);
        sh.drag = {};
    }
}

// ---------------------------------------------------------------------------
// Files dropped from outside. WebKit would give the page File objects
// without paths and navigate to a dropped file; the shell takes external
// drags carrying text/uri-list itself and tells the page the real paths.
// Drags that start inside the page stay WebKit's.

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;  // started inside this program
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    }
    return false;
}

void send_drag(const char* type, const std::vector<std::string>& paths) {
    ordered_json payload = ordered_json::object();
    payload["type"] = type;
    payload["paths"] = paths;
    emit_event("tarvik://drag-drop", payload);
}

void forget_drag() {
    DragState& d = shell().drag;
    if (d.pendingLeave) g_source_remove(d.pendingLeave);
    d = {};
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    DragState& d = shell().drag;
    if (d.context != context) {
        if (!is_external_file_drag(context)) return FALSE;
        forget_drag();
        d.context = context;
        gtk_drag_get_data(widget, context, uri_list_atom(), time);  // answered by the "enter"
    } else {
        if (d.pendingLeave) {
            g_source_remove(d.pendingLeave);
            d.pendingLeave = 0;
        }
        if (d.entered) send_drag("over", {});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean send_pending_leave(gpointer) {
    shell().drag.pendingLeave = 0;
    bool entered = shell().drag.entered;
    forget_drag();
    if (entered) send_drag("leave", {});
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer) {
    DragState& d = shell().drag;
    if (d.context != context) return;
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave just before a drop: wait to see whether one follows.
    if (!d.pendingLeave) d.pendingLeave = g_idle_add(&send_pending_leave, nullptr);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer) {
    DragState& d = shell().drag;
    if (d.context != context) return FALSE;
    if (d.pendingLeave) {
        g_source_remove(d.pendingLeave);
        d.pendingLeave = 0;
    }
    d.dropping = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                           guint time, gpointer) {
    DragState& d = shell().drag;
    if (d.context != context) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    const guchar* bytes = gtk_selection_data_get_data(data);
    gint length = gtk_selection_data_get_length(data);
    if (bytes && length > 0) paths = uri_list_to_paths(std::string_view(reinterpret_cast<const char*>(bytes), length));
    if (d.dropping) {
        bool entered = d.entered;
        forget_drag();
        if (!entered) send_drag("enter", paths);
        send_drag("drop", paths);
        gtk_drag_finish(context, TRUE, FALSE, time);
        return;
    }
    if (!d.entered) {
        d.entered = true;
        send_drag("enter", paths);
    }
}

GdkPixbuf* pixbuf_from_png(const std::string& png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

WebKitWebView* new_web_view() {
    Shell& sh = shell();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const gchar* const allow[] = {"tarvik://localhost/*", nullptr};
    WebKitUserScript* page =
        webkit_user_script_new(std::string(page_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    WebKitUserScript* poster = webkit_user_script_new_for_world(
        std::string(isolated_bridge_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow, nullptr);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_content_manager_add_script(content, poster);
    webkit_user_script_unref(page);
    webkit_user_script_unref(poster);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, std::getenv("TARVIK_DEVTOOLS") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, sh.automation);
    if (sh.cpuRendering) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sh.context,
                                              "user-content-manager", content, "settings", settings,
                                              "is-controlled-by-automation", sh.automation ? TRUE : FALSE,
                                              "default-content-security-policy", sh.config.csp.c_str(), nullptr));
    g_object_unref(settings);
    g_signal_connect(content, "script-message-with-reply-received::tarvik", G_CALLBACK(on_script_message), view);
    g_object_unref(content);  // the view holds it

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(on_view_destroy), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), nullptr);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), nullptr);
    sh.views.push_back(view);
    return view;
}

}  // namespace

bool create_main_window() {
    Shell& sh = shell();
    if (sh.config.windows.empty() || sh.mainWindow) return sh.mainWindow != nullptr;
    const WindowConfig& wc = sh.config.windows.front();
    GtkWidget* window = gtk_application_window_new(sh.app);
    gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), wc.width, wc.height);
    GdkGeometry hints{};
    hints.min_width = wc.minWidth;
    hints.min_height = wc.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    GList* icons = nullptr;
    for (const WindowIcon& icon : wc.icons) {
        if (GdkPixbuf* p = pixbuf_from_png(icon.png)) icons = g_list_append(icons, p);
    }
    if (icons) {
        gtk_window_set_icon_list(GTK_WINDOW(window), icons);
        g_list_free_full(icons, g_object_unref);
    }

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    WebKitWebView* view = new_web_view();
    GtkWidget* stack = gtk_stack_new();
    gtk_stack_add_named(GTK_STACK(stack), GTK_WIDGET(view), "view");
    gtk_stack_add_named(GTK_STACK(stack), new_stopped_page(), "stopped");
    gtk_box_pack_start(GTK_BOX(box), stack, TRUE, TRUE, 0);

    // A PDF handed over while the view is stopped waits for its restart,
    // and the user is told so (the queue calls on the thread that queued).
    if (sh.queue) {
        watch_pending_open(*sh.queue, [](const std::vector<PendingOpenEntry>& entries) {
            run_on_main([entries] { note_queued_pdfs(entries); });
        });
    }
    sh.mainWindow = GTK_WINDOW(window);
    sh.mainView = view;
    sh.viewStack = GTK_STACK(stack);
    sh.viewStopped = false;
    sh.closeHook = false;
    sh.webProcessAlive = true;
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroy), nullptr);
    g_signal_connect(window, "destroy-event", G_CALLBACK(on_window_destroyed_outside), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_window_key_press), nullptr);

    gtk_widget_show_all(window);
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "view");
    load_start_page();
    gtk_widget_grab_focus(GTK_WIDGET(view));
    return true;
}

void load_start_page() {
    Shell& sh = shell();
    if (sh.mainView && !sh.recoverable) webkit_web_view_load_uri(sh.mainView, start_uri(false).c_str());
}

void restart_view() {
    Shell& sh = shell();
    if (sh.viewStoppedDialog) {
        gtk_widget_destroy(sh.viewStoppedDialog);
        sh.viewStoppedDialog = nullptr;
    }
    sh.viewStopped = false;
    sh.heldPdfName.reset();
    sh.viewRestarts.clear();
    if (sh.viewStack) gtk_stack_set_visible_child_name(sh.viewStack, "view");
    if (sh.mainView) gtk_widget_grab_focus(GTK_WIDGET(sh.mainView));
    reload_page(nullptr);
}

void title_stopped_view() {
    Shell& sh = shell();
    if (!sh.viewStopped || !sh.mainWindow || !sh.state) return;
    const SnapshotStore& store = sh.state->snapshots;
    const auto original = store.original_path();
    if (!original || store.history_state().snapshotId.empty()) return;
    const bool unsaved = unsaved_work(store, sh.state->record).any();
    gtk_window_set_title(sh.mainWindow, document_window_title(display_name_for(*original), unsaved).c_str());
}

void tell_view_stopped_for(const MenuEntry& entry) {
    show_view_stopped_message(stopped_view_note(entry), "The open document and its changes are kept.");
}

void note_queued_pdfs(const std::vector<PendingOpenEntry>& entries) {
    Shell& sh = shell();
    if (!sh.viewStopped || entries.empty() || sh.closing) return;
    // The page that the restart brings opens the newest PDF handed over.
    sh.heldPdfName = display_name(path_from_string(entries.back().path).filename());
    show_stopped_page_text();
    const bool documentOpen = sh.state && !sh.state->snapshots.history_state().snapshotId.empty();
    const HeldPdfNotice notice = held_pdf_notice(*sh.heldPdfName, documentOpen);
    show_view_stopped_message(notice.heading, notice.text);
}

}  // namespace tarvik::desktop
