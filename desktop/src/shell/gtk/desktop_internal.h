// Shared state and helpers of the GTK layer (desktop_*.cpp). Everything here
// runs on the main thread unless it says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "shell/app_config.h"
#include "shell/app_state.h"
#include "shell/command_dispatch.h"
#include "shell/menu_model.h"
#include "shell/session_recovery.h"
#include "shell/startup_flags.h"
#include "shell/view_restarts.h"

namespace tarvik::desktop {

// Runs `fn` on the main thread: at once when called there, else posted to
// the main loop. Safe from any thread.
void run_on_main(std::function<void()> fn);

// One call of the page, answered exactly once: by answer(), or, when every
// holder let go without answering, with an error. answer() may be called
// from any thread; the reply itself is written on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
    ~PendingReply();
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(Result<nlohmann::ordered_json> result);
    // The same with the answer's JSON text (a command's reply).
    void answer_text(Result<JsonText> result);

private:
    std::mutex mu_;
    WebKitScriptMessageReply* reply_;  // owned until answered
    JSCContext* context_;              // owned until answered
};
using ReplyPtr = std::shared_ptr<PendingReply>;

struct DragState {
    GdkDragContext* context = nullptr;  // the external file drag over the view
    bool entered = false;
    bool dropping = false;
    guint pendingLeave = 0;
};

struct Shell {
    GtkApplication* app = nullptr;
    AppConfig config;
    StartupFlags flags;
    std::vector<std::string> argv;
    std::shared_ptr<PendingOpenQueue> queue;
    std::shared_ptr<AppState> state;
    bool automation = false;  // TARVIK_AUTOMATION=1: WebDriver and the test operation
    bool cpuRendering = false;  // web views rendered on the CPU (web_rendering.h)
    bool setupDone = false;
    bool closing = false;     // exit or restart under way: no new calls
    std::optional<int> exitCode;
    gint64 startedAt = 0;  // g_get_monotonic_time() at the start of run_app

    WebKitWebContext* context = nullptr;
    GtkWindow* mainWindow = nullptr;
    WebKitWebView* mainView = nullptr;
    std::vector<WebKitWebView*> views;  // every live web view
    bool closeHook = false;
    bool webProcessAlive = true;
    bool destroying = false;
    // The page reports whether an editable element has the focus (the
    // editing keys then go to the web view before the menu's accelerators).
    bool editingFocus = false;
    // Restarts of the page after its web process ended; the message shown
    // once they stopped, and the question asked before a close the page
    // could not answer.
    ViewRestarts viewRestarts;
    GtkWidget* viewStoppedDialog = nullptr;
    GtkWidget* closeQuestion = nullptr;
    // Once restarts stopped and until the user restarts the view, a native
    // page stands in its place ("stopped" in the stack, "view" otherwise),
    // and the menu's commands that need the page say so.
    bool viewStopped = false;
    // A menu command given while no page listens (the page is starting, or
    // coming back after its web process ended): sent once the page is ready
    // (it asks for the close hook then), the latest one only.
    std::optional<std::string> heldMenuAction;
    GtkStack* viewStack = nullptr;
    GtkLabel* stoppedText = nullptr;
    // The PDF handed over while the view is stopped that its restart opens
    // (as the page names it), said on the page that stands in its place.
    std::optional<std::string> heldPdfName;
    GtkWidget* restartButton = nullptr;
    // Counts the ends of the page's web process: a dialog that the user
    // answers after the page that asked for it has gone is dealt with by the
    // shell (dialog_after_restart), not by the page that replaced it.
    std::uint64_t pageGeneration = 0;
    // Work an earlier run left behind (it ended unexpectedly), offered back
    // before the page is loaded.
    std::optional<RecoverableSession> recoverable;
    DragState drag;
    std::deque<nlohmann::json> testDialogAnswers;
};

Shell& shell();

// The title of the shell's own question before closing with unsaved work
// (the page's, when it cannot ask; close_question says what it asks), and
// of the message shown when the view keeps stopping.
inline constexpr const char* kUnexportedCloseTitle = "Unexported Remediation Changes";
inline constexpr const char* kViewStoppedTitle = "Tarvik View Stopped";
inline constexpr const char* kRecoverTitle = "Recover Unexported Changes";

// Sends a menu command's id to the page ("menu-action"), or keeps it for the
// page that is starting. Main thread only.
void send_menu_action(const std::string& id);

// Sends an event to every live web view. Safe from any thread.
void emit_event(const std::string& name, const nlohmann::ordered_json& payload);
EventEmitter event_emitter();

// The web context: the tarvik:// scheme, automation when allowed.
void init_web_context();
// Creates window "main" from the configuration's first window (with its web
// view, loading the start page) and shows it. Returns false when the
// configuration lists no window.
bool create_main_window();
// Loads the start page into window "main"'s view (unless a question about
// recovering earlier work still waits for its answer).
void load_start_page();
// Installs the menu bar in window "main".
void install_menu_bar(GtkWindow* window, GtkBox* box);

// The view is stopped: a menu command that needs the page says so (`entry`
// tells what it does) and offers the restart.
void tell_view_stopped_for(const MenuEntry& entry);
// PDFs were queued for the page: while the view is stopped nothing takes
// them until it restarts, and the user is told so.
void note_queued_pdfs(const std::vector<PendingOpenEntry>& entries);
// Starts the view again after it was stopped.
void restart_view();
// While the view is stopped, titles the window after the open document with
// the mark of what a close would lose (no page does); without a document
// the title stays as the page left it.
void title_stopped_view();

// Asks whether to recover the work an earlier run left behind
// (`Shell::recoverable`), and loads the start page once answered.
void offer_recovery();

// A call from the page, already decoded and checked.
void handle_shell_operation(const std::string& name, const CommandPayload& payload, ReplyPtr reply);

// Ends the process after disposing of the managed state (engine stopped,
// session folder removed). `restart` runs the program again in its place.
void request_exit(int code);
void request_restart();
// Disposal before the process ends; safe to call twice.
void dispose_for_exit();
// Ends the process with `code` when it ends without a close the user
// answered (a termination signal; window "main" destroyed by another
// program): the journal of changes not yet exported is written and their
// session folder kept, for the next start to offer back. Once only.
void end_unasked(int code);

}  // namespace tarvik::desktop
