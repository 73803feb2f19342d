// What the program does when it is told to stop (SIGTERM, SIGINT, SIGHUP):
// the same disposal as a normal end (session and work folders removed, child
// processes stopped, half-written files deleted), then the process ends by
// the signal as it would have without a handler. A work folder holding work
// to recover stays (kRecoverableWorkFile, work_folder.h): a program that
// cannot ask keeps what an abort would have kept.
//
// The signals are taken by a thread that waits for them (sigwait), never by
// an asynchronous handler, so the clean-up runs as ordinary code. Parts of
// the program that leave something behind register a clean-up action for
// as long as they own it. An action must not take any lock that other code
// may hold (it runs while the rest of the program is still running).
#pragma once

#include <cstdint>
#include <functional>

namespace tarvik {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and so in every
// thread started after it (call it first in main, before the program starts
// threads), and starts the thread that waits for them. A thread that a
// library started earlier still takes them: a handler there hands them on to
// the waiting thread. Children started with posix_spawn reset their signal
// mask and handlers themselves. Calling it again does nothing.
void install_shutdown_handling();

// Runs every registered action, newest first: what the waiting thread does
// before the process ends. A program with an event loop of its own (GLib)
// may take the signals there instead (g_unix_signal_add) and call this
// before it quits, rather than install_shutdown_handling, whose blocked
// signals its spawned helpers would inherit.
void run_shutdown_actions();

// A registered clean-up action, unregistered when the object goes away.
class ShutdownAction {
public:
    ShutdownAction() = default;
    explicit ShutdownAction(std::function<void()> action);
    ~ShutdownAction();
    ShutdownAction(ShutdownAction&& other) noexcept;
    ShutdownAction& operator=(ShutdownAction&& other) noexcept;
    ShutdownAction(const ShutdownAction&) = delete;
    ShutdownAction& operator=(const ShutdownAction&) = delete;

    // Unregisters now (the action will not run).
    void release();

private:
    std::uint64_t id_ = 0;
};

}  // namespace tarvik
