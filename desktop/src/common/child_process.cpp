/*
 * Starts child programs through posix_spawnp with pipes on standard input and output, and on
 * standard error when asked. Each Pipe owns its two descriptors and closes whatever it still holds
 * when spawn_child returns, so an early error return leaks nothing. On success the parent's ends
 * are moved into the ChildProcess, and the child's ends are closed here once the spawn has copied
 * them. ignore_sigpipe changes process-wide state and runs its sigaction only on the first call.
 */
#include "common/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "common/paths.h"

extern char** environ;

namespace tarvik {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A pipe whose two ends are close-on-exec and numbered 3 or above, so that
// dup2 onto 0, 1 and 2 in the child always makes a fresh inheritable copy.
struct Pipe {
    int r = -1;
    int w = -1;
    ~Pipe() {
        close_fd(r);
        close_fd(w);
    }
    // Answers 0 or the errno of the failing call. Example: with standard output closed at start,
    // pipe2 could hand back 1 as the write end; adddup2(1, 1) would then keep it close-on-exec,
    // and the child would start without standard output.
    int open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return errno;
        r = fds[0];
        w = fds[1];
        for (int* fd : {&r, &w}) {
            if (*fd < 3) {
                int moved = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
                // On failure the original end stays in r or w, so the destructor still closes it.
                if (moved < 0) return errno;
                ::close(*fd);
                *fd = moved;
            }
        }
        return 0;
    }
};

}  // namespace

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = SIG_IGN;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPIPE, &sa, nullptr);
    });
}

Result<ChildProcess> spawn_child(const std::vector<std::string>& args,
                                 const std::vector<std::string>* env, ChildStderr stderrMode,
                                 int passFd) {
    const bool pipeStderr = stderrMode == ChildStderr::kPipe;
    Pipe in, out, errp;
    // On any early return the Pipe destructors close the ends already opened.
    for (Pipe* p : {&in, &out}) {
        if (int e = p->open()) return err(os_error_text(e));
    }
    if (pipeStderr) {
        if (int e = errp.open()) return err(os_error_text(e));
    }

    // posix_spawnp takes arrays of non-const char*, so the strings are copied into vectors owned
    // here, which outlive the spawn call.
    std::vector<std::string> argvStore = args;
    std::vector<char*> argv;
    for (auto& a : argvStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    std::vector<char*> envp;
    if (env) {
        envStore = *env;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, in.r, 0);
    posix_spawn_file_actions_adddup2(&actions, out.w, 1);
    if (pipeStderr) posix_spawn_file_actions_adddup2(&actions, errp.w, 2);
    // kInherit adds no action for descriptor 2, so the child shares this process's standard error.
    if (stderrMode == ChildStderr::kDiscard) {
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // dup2 onto the same number would keep close-on-exec: pass a copy.
    int movedFd = -1;
    // Example: passFd 3 is copied to the lowest free number from 4, say 7; 7 is then dup2'd onto
    // 3, and the copy is closed after the spawn.
    if (passFd == 3) {
        movedFd = ::fcntl(passFd, F_DUPFD_CLOEXEC, 4);
        if (movedFd < 0) {
            const int e = errno;
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            return err(os_error_text(e));
        }
        passFd = movedFd;
    }
    if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, 3);
    // exec keeps ignored dispositions, so without this the SIGPIPE that ignore_sigpipe ignores
    // here would stay ignored in the child.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    // rc is the error number itself, not a flag for errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(),
                                env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (movedFd >= 0) ::close(movedFd);
    if (rc != 0) return err(os_error_text(rc));

    ChildProcess child;
    child.pid = pid;
    // Setting the Pipe members to -1 stops the destructors from closing the ends the parent keeps.
    child.stdinFd = std::exchange(in.w, -1);
    child.stdoutFd = std::exchange(out.r, -1);
    child.stderrFd = pipeStderr ? std::exchange(errp.r, -1) : -1;
    return child;
}

}  // namespace tarvik
