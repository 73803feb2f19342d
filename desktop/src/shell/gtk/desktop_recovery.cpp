// The question at start about work an earlier run left behind: the program
// ended unexpectedly while the open document had changes not yet exported
// (session_recovery.h). The page is loaded once it is answered, so that it
// shows the recovered document from its first look at the back end.
#include <cstdio>

#include "common/display_name.h"
#include "shell/gtk/desktop_internal.h"

namespace tarvik::desktop {

namespace {

void on_recovery_response(GtkDialog* dialog, gint response, gpointer) {
    Shell& sh = shell();
    std::optional<RecoverableSession> found = std::move(sh.recoverable);
    sh.recoverable.reset();
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (found && sh.state) {
        if (response == GTK_RESPONSE_ACCEPT) {
            Status recovered = recover_session(sh.state->snapshots, sh.state->record, *found);
            if (!recovered) {
                GtkWidget* error = gtk_message_dialog_new(sh.mainWindow, GTK_DIALOG_DESTROY_WITH_PARENT,
                                                          GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                                          "The changes could not be recovered");
                gtk_message_dialog_format_secondary_text(
                    GTK_MESSAGE_DIALOG(error), "%s. They are kept for the next start of Tarvik.",
                    recovered.error().c_str());
                gtk_window_set_title(GTK_WINDOW(error), kRecoverTitle);
                g_signal_connect(error, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
                gtk_widget_show(error);
            }
        } else if (response == GTK_RESPONSE_REJECT) {
            found->folder.remove();
        }
        // Any other way out of the question keeps the work for a later start.
    }
    load_start_page();
}

// The question gone unanswered (destroyed by another program): the work is
// kept for a later start, and the page loads. Not when it goes with its
// window.
void on_recovery_gone(GtkWidget*, gpointer) {
    Shell& sh = shell();
    if (!sh.recoverable || sh.closing || !sh.mainWindow || gtk_widget_in_destruction(GTK_WIDGET(sh.mainWindow))) {
        return;
    }
    sh.recoverable.reset();
    load_start_page();
}

}  // namespace

void offer_recovery() {
    Shell& sh = shell();
    if (!sh.recoverable || !sh.mainWindow) {
        sh.recoverable.reset();
        return load_start_page();
    }
    const auto& original = sh.recoverable->journal.history.originalPath;
    const std::string name = original ? display_name(*original) : std::string("the open document");
    GtkWidget* dialog = gtk_message_dialog_new(
        sh.mainWindow, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
        GTK_BUTTONS_NONE, "Recover the changes to %s?", name.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog),
        "Tarvik ended unexpectedly while %s had changes that were not exported. Recover the document as it was, "
        "with its undo history, or discard the changes.",
        name.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kRecoverTitle);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Discard Changes", GTK_RESPONSE_REJECT, "_Recover",
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Keeping the work is the default; throwing it away takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(on_recovery_response), nullptr);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_recovery_gone), nullptr);
    gtk_widget_show(dialog);
}

}  // namespace tarvik::desktop
