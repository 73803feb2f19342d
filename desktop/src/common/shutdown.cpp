#include "common/shutdown.h"

#include <signal.h>
#include <pthread.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvik {

namespace {

struct Registry {
    std::mutex mu;
    std::map<std::uint64_t, std::function<void()>> actions;
    std::uint64_t nextId = 1;
};

Registry& registry() {
    // Never destroyed: the waiting thread may use it while static objects
    // are being torn down at exit.
    static Registry* r = new Registry;
    return *r;
}

sigset_t shutdown_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void end_by_signal(int sig) {
    // The default action of the signal: the parent sees the process ended by
    // it, as it would without a handler.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached
}

std::atomic<bool> g_stopping{false};
pthread_t g_waiter;

// A thread that a library started before main (WebKit's JavaScript engine
// starts one when it is loaded) does not block the signals, so the kernel
// may deliver one there: it is handed on to the waiting thread.
void forward_to_waiter(int sig) { pthread_kill(g_waiter, sig); }

void wait_for_signals(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        g_stopping.store(true);
        run_shutdown_actions();
        end_by_signal(sig);
    }
}

// A program that reaches its normal end while the shutdown thread is at work
// (its input ended at the same moment) waits for it: the process ends by the
// signal, and the clean-up is not cut short.
void wait_if_stopping() {
    if (!g_stopping.load()) return;
    for (;;) ::pause();
}

}  // namespace

void install_shutdown_handling() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t set = shutdown_signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::atexit(wait_if_stopping);
        std::thread waiter(wait_for_signals, set);
        g_waiter = waiter.native_handle();
        waiter.detach();
        struct sigaction sa {};
        sa.sa_handler = forward_to_waiter;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
    });
}

void run_shutdown_actions() {
    Registry& r = registry();
    // Held to the end: actions registered or released meanwhile wait, and
    // the process ends right after.
    std::lock_guard<std::mutex> lock(r.mu);
    for (auto it = r.actions.rbegin(); it != r.actions.rend(); ++it) {
        try {
            it->second();
        } catch (...) {
            // One failed clean-up does not stop the others.
        }
    }
}

ShutdownAction::ShutdownAction(std::function<void()> action) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    id_ = r.nextId++;
    r.actions.emplace(id_, std::move(action));
}

ShutdownAction::~ShutdownAction() { release(); }

ShutdownAction::ShutdownAction(ShutdownAction&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

ShutdownAction& ShutdownAction::operator=(ShutdownAction&& other) noexcept {
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ShutdownAction::release() {
    if (id_ == 0) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mu);
    r.actions.erase(id_);
    id_ = 0;
}

}  // namespace tarvik
