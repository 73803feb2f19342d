// Start-up, run and exit of the desktop program; set-up of the managed state
// and the menu bar; the second launch and bringing the window forward.
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "common/paths.h"
#include "common/shutdown.h"
#include "common/task_pool.h"
#include "common/work_folder.h"
#include "update/updater.h"
#include "shell/gtk/desktop_internal.h"
#include "shell/gtk/desktop_shell.h"
#include "shell/gtk/gone_windows.h"
#include "shell/gtk/web_rendering.h"
#include "shell/bridge_rules.h"
#include "shell/menu_model.h"
#include "shell/pending_open.h"
#include "shell/self_test_mode.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace tarvik::desktop {

namespace {

std::thread::id g_mainThread;

gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Shell& shell() {
    static Shell* s = new Shell();
    return *s;
}

void run_on_main(std::function<void()> fn) {
    if (std::this_thread::get_id() == g_mainThread) {
        fn();
        return;
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new std::function<void()>(std::move(fn)), &delete_posted);
}

void emit_event(const std::string& name, const ordered_json& payload) {
    std::string script = event_script(name, payload);
    run_on_main([script = std::move(script)]() {
        const Shell& sh = shell();
        for (WebKitWebView* view : sh.views) {
            // A page whose web process ended has no listener: the page that
            // replaces it asks for the state it needs.
            if (view == sh.mainView && !sh.webProcessAlive) continue;
            webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        }
    });
}

EventEmitter event_emitter() {
    return [](const std::string& name, const ordered_json& payload) { emit_event(name, payload); };
}

// ---------------------------------------------------------------------------
// Menu bar

namespace {

const char* editing_command(MenuEntryKind kind) {
    switch (kind) {
        case MenuEntryKind::Cut: return WEBKIT_EDITING_COMMAND_CUT;
        case MenuEntryKind::Copy: return WEBKIT_EDITING_COMMAND_COPY;
        case MenuEntryKind::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case MenuEntryKind::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        default: return nullptr;
    }
}

struct SentMenuAction {
    std::string id;
    bool again;  // sent a second time
};

void send_menu_action_once(const std::string& id, bool again);

gboolean send_menu_action_again(gpointer data) {
    std::unique_ptr<std::string> id(static_cast<std::string*>(data));
    if (!shell().viewStopped) send_menu_action_once(*id, true);
    return G_SOURCE_REMOVE;
}

void on_menu_action_sent(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SentMenuAction> sent(static_cast<SentMenuAction*>(data));
    GError* error = nullptr;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
        g_object_unref(value);
        return;
    }
    g_error_free(error);
    // The page's web process ended before it took the command, and the shell
    // hears of the end a moment later: sent once more then, the command
    // waits for the page that comes back.
    if (!sent->again) g_timeout_add(250, &send_menu_action_again, new std::string(std::move(sent->id)));
}

// A page that is starting (also after its web process ended) has no listener
// yet: the command waits for it (the latest one only).
void send_menu_action_once(const std::string& id, bool again) {
    Shell& sh = shell();
    if (!sh.mainView || !sh.closeHook || !sh.webProcessAlive) {
        sh.heldMenuAction = id;
        return;
    }
    const std::string script = event_script("menu-action", ordered_json(id));
    webkit_web_view_evaluate_javascript(sh.mainView, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        &on_menu_action_sent, new SentMenuAction{id, again});
}

}  // namespace

void send_menu_action(const std::string& id) { send_menu_action_once(id, false); }

namespace {

// Every click or accelerator of an item of ours sends the item's id
// (send_menu_action); an editing item acts on the web view. While the view
// is stopped no page could act: the user is told so instead.
void on_menu_item(GtkMenuItem*, gpointer data) {
    const auto& entry = *static_cast<const MenuEntry*>(data);
    Shell& sh = shell();
    if (sh.viewStopped) return tell_view_stopped_for(entry);
    if (entry.kind == MenuEntryKind::Item) {
        send_menu_action(std::string(entry.id));
    } else if (sh.mainView) {
        webkit_web_view_execute_editing_command(sh.mainView, editing_command(entry.kind));
    }
}

void on_close_window(GtkMenuItem*, gpointer window) { gtk_window_close(GTK_WINDOW(window)); }

}  // namespace

void install_menu_bar(GtkWindow* window, GtkBox* box) {
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accel);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const MenuSpec& menu : menu_bar_model()) {
        GtkWidget* top = gtk_menu_item_new_with_label(std::string(menu.label).c_str());
        GtkWidget* sub = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(sub), accel);
        for (const MenuEntry& entry : menu.entries) {
            if (entry.kind == MenuEntryKind::Separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(sub), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* item = gtk_menu_item_new_with_label(std::string(entry.label).c_str());
            bool first = true;
            for (std::string_view acc : entry.accelerators) {
                guint key = 0;
                GdkModifierType mods{};
                gtk_accelerator_parse(std::string(acc).c_str(), &key, &mods);
                gtk_widget_add_accelerator(item, "activate", accel, key, mods,
                                           first ? GTK_ACCEL_VISIBLE : GtkAccelFlags(0));
                first = false;
            }
            if (!entry.shownAccelerator.empty()) {
                guint key = 0;
                GdkModifierType mods{};
                gtk_accelerator_parse(std::string(entry.shownAccelerator).c_str(), &key, &mods);
                gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
            }
            // The model is static, so its entries outlive every item.
            if (entry.kind == MenuEntryKind::CloseWindow) {
                g_signal_connect(item, "activate", G_CALLBACK(on_close_window), window);
            } else {
                g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), const_cast<MenuEntry*>(&entry));
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(sub), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(box, bar, 0);
    gtk_widget_show_all(bar);
    g_object_unref(accel);
}

// ---------------------------------------------------------------------------
// Set-up, second launch, bringing forward

namespace {

// The set-up step, once, after window "main" exists: engine jar, PDFium,
// session folder, the managed state, then the menu bar.
Status setup_app() {
    Shell& sh = shell();
    auto built = build_app_state(installed_resource_dir(), sh.queue);
    if (!built) return err(built.error());
    sh.state = std::move(*built);
    sh.state->warmEngineWhenIdle = true;
    sh.state->keepRecoveryJournal = true;
    if (sh.mainWindow) {
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(sh.mainWindow));
        install_menu_bar(sh.mainWindow, GTK_BOX(box));
    }
    return ok_status();
}

void bring_main_window_forward() {
    Shell& sh = shell();
    if (sh.mainWindow) {
        gtk_window_deiconify(sh.mainWindow);
        gtk_widget_show(GTK_WIDGET(sh.mainWindow));
        gtk_window_present(sh.mainWindow);
        return;
    }
    if (sh.config.windows.empty()) return;
    clear_pending_open_ready(*sh.queue);
    if (!create_main_window()) return;
    if (sh.state) install_menu_bar(sh.mainWindow, GTK_BOX(gtk_bin_get_child(GTK_BIN(sh.mainWindow))));
    gtk_window_present(sh.mainWindow);
}

void handle_second_launch(const std::vector<std::string>& args, const std::optional<fs::path>& workingDir) {
    Shell& sh = shell();
    std::optional<fs::path> cwd;
    if (workingDir) cwd = strip_verbatim_prefix(*workingDir);
    std::vector<std::string> paths = collect_pdf_arguments(args, cwd);
    if (!sh.mainWindow) {
        bring_main_window_forward();
        enqueue_pending_open(*sh.queue, paths);  // not ready: announced by the next peek
        return;
    }
    for (const auto& entry : enqueue_pending_open(*sh.queue, paths)) {
        emit_event("open-external-pdf", serialize_pending_open_entry(entry));
    }
    bring_main_window_forward();
}

int on_command_line(GApplication* app, GApplicationCommandLine* cl, gpointer) {
    Shell& sh = shell();
    if (g_application_command_line_get_is_remote(cl)) {
        int argc = 0;
        gchar** argv = g_application_command_line_get_arguments(cl, &argc);
        std::vector<std::string> args(argv, argv + argc);
        g_strfreev(argv);
        const gchar* cwd = g_application_command_line_get_cwd(cl);
        handle_second_launch(args, cwd ? std::optional<fs::path>(cwd) : std::nullopt);
        return 0;
    }
    if (sh.setupDone) return 0;
    sh.setupDone = true;
    create_main_window();
    Status setup = setup_app();
    if (!setup) {
        std::fprintf(stderr, "%s\n", setup.error().c_str());
        sh.exitCode = 1;
        sh.destroying = true;
        if (sh.mainWindow) gtk_widget_destroy(GTK_WIDGET(sh.mainWindow));
        g_application_quit(app);
        return 1;
    }
    if (sh.recoverable) offer_recovery();
    return 0;
}

GtkApplication* new_application(GApplicationFlags extra) {
    GtkApplication* app = gtk_application_new(kAppIdentifier,
                                              GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | extra));
    g_signal_connect(app, "command-line", G_CALLBACK(on_command_line), nullptr);
    return app;
}

// Set once the program ends without a close the user answered: its
// disposal then keeps work not yet exported.
bool g_endingUnasked = false;

gboolean on_termination_signal(gpointer signum) {
    end_unasked(128 + GPOINTER_TO_INT(signum));
    return G_SOURCE_REMOVE;
}

bool pools_idle() { return command_pool().idle() && blocking_pool().idle(); }

// Ends the process: at once when commands still run (their threads must not
// outlive static destruction), else by a normal return.
int finish(int code) {
    dispose_for_exit();
    std::fflush(stdout);
    std::fflush(stderr);
    if (!pools_idle()) _exit(code);
    return code;
}

}  // namespace

// A termination signal (a log-out or shut-down, a closed terminal, Ctrl+C)
// or window "main" destroyed by another program ends the program at once: it
// cannot ask about changes not yet exported, so it keeps what an abort
// keeps. The journal is brought up to date (a change may have been
// committed since it was last written), and the session folder stays while
// it holds it, for the next start to offer back; a session with nothing to
// lose goes as at a normal close.
void end_unasked(int code) {
    Shell& sh = shell();
    if (g_endingUnasked) return;
    sh.closing = true;  // no new calls
    g_endingUnasked = true;
    if (sh.state && sh.state->keepRecoveryJournal.load()) {
        save_recovery_journal(sh.state->snapshots, sh.state->record);
    }
    run_shutdown_actions();  // half-written files and worker processes first
    request_exit(code);
}

void dispose_for_exit() {
    Shell& sh = shell();
    if (!sh.state) return;
    std::shared_ptr<AppState> state = std::move(sh.state);
    // Ended unasked: the session folder stays while it holds changes not
    // yet exported (the disposal below then finds the store disposed of).
    if (g_endingUnasked) state->snapshots.dispose_keeping_recoverable_work();
    if (pools_idle()) {
        dispose_app_state(*state);  // session folder removed, engine stopped and waited for
    } else {
        // A command still holds the state: remove the session folder; the
        // engine ends when its pipes close with this process.
        dispose_snapshot_store(state->snapshots);
    }
}

void request_exit(int code) {
    Shell& sh = shell();
    sh.closing = true;
    sh.exitCode = code;
    dispose_for_exit();
    sh.destroying = true;
    if (sh.mainWindow) gtk_widget_destroy(GTK_WIDGET(sh.mainWindow));
    g_application_quit(G_APPLICATION(sh.app));
}

void request_restart() {
    Shell& sh = shell();
    sh.closing = true;
    dispose_for_exit();
    std::fflush(stdout);
    std::fflush(stderr);
    // The program in its place chooses how to render for itself: what this
    // one set is not the user's word.
    if (sh.cpuRendering) unsetenv(kCpuPaintingVariable);
    // exec keeps nothing of this process: the bus name is released with its
    // connection, and every engine pipe is close-on-exec. After an update
    // the new program is started, not this one's (deleted) file.
    Status restarted = update::restart_program({sh.argv.empty() ? std::string("tarvik") : sh.argv[0]});
    std::fprintf(stderr, "%s\n", restarted.error().c_str());
    request_exit(1);
}

}  // namespace tarvik::desktop

namespace tarvik {

int run_app(int argc, char** argv, const AssetTable& uiAssets, const AssetTable& icons) {
    using namespace desktop;
    Shell& sh = shell();
    sh.startedAt = g_get_monotonic_time();
    g_mainThread = std::this_thread::get_id();
    sh.argv.assign(argv, argv + argc);

    sh.flags = parse_startup_flags(sh.argv);
    // The self-test has no event loop to take the signals: a signal thread
    // takes them (before any thread starts, so that every thread leaves them
    // to it) and removes what the self-test made before the process ends.
    if (sh.flags.selfTest) install_shutdown_handling();
    std::optional<fs::path> cwd;
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (!ec) cwd = here;
    sh.queue = new_pending_open_queue(collect_pdf_arguments(sh.argv, cwd));

    auto config = make_app_context_on_config_thread(uiAssets, icons);
    if (!config) {
        std::fprintf(stderr, "%s\n", config.error().c_str());
        return 101;
    }
    sh.config = std::move(*config);
    if (sh.flags.selfTest) {
        sh.config.windows.clear();
        return run_self_test_mode(sh.flags);
    }

    g_set_prgname(kPackageName);
    g_set_application_name(kProductName);
    const char* automation = std::getenv("TARVIK_AUTOMATION");
    sh.automation = automation && std::string(automation) == "1";

    // The display is checked before the application is registered: a
    // registered GtkApplication initialises GTK itself, and without a
    // display that ends the process with GTK's own warning and exit code 1.
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr, "error while building Tarvik desktop app: cannot open display %s\n",
                     display && *display ? display : "(DISPLAY is not set)");
        return 101;
    }
    tolerate_gone_windows();

    // The single instance lives on the session bus. A bus that refuses us
    // must not keep the program from starting: it then runs on its own.
    sh.app = new_application(G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(sh.app), nullptr, &error)) {
        std::fprintf(stderr, "Tarvik runs without single-instance hand-over: %s\n",
                     error ? error->message : "registration failed");
        g_clear_error(&error);
        g_object_unref(sh.app);
        sh.app = new_application(G_APPLICATION_NON_UNIQUE);
        if (!g_application_register(G_APPLICATION(sh.app), nullptr, &error)) {
            std::fprintf(stderr, "error while building Tarvik desktop app: %s\n",
                         error ? error->message : "registration failed");
            g_clear_error(&error);
            return 101;
        }
    }
    if (!g_application_get_is_remote(G_APPLICATION(sh.app))) {
        // Session folders of instances that ended without cleaning up (killed,
        // crashed) are removed; a running instance's folder is locked. One
        // that holds changes not yet exported is taken over first, to be
        // offered back once the window is up.
        if (auto tmp = system_temp_dir()) sh.recoverable = take_recoverable_session(*tmp);
        sweep_stale_temp_folders();
        sh.cpuRendering = choose_web_rendering();  // before the first web process starts
        init_web_context();
        for (int signum : {SIGTERM, SIGINT, SIGHUP}) {
            g_unix_signal_add(signum, &on_termination_signal, GINT_TO_POINTER(signum));
        }
    }
    int status = g_application_run(G_APPLICATION(sh.app), argc, argv);
    return finish(sh.exitCode.value_or(status));
}

}  // namespace tarvik
