// Self-test mode ("--self-test"): never starts GTK, needs no display.
#pragma once

#include "shell/startup_flags.h"

namespace tarvik {

// Runs the packaged self-test on a thread of its own, which ends the process
// with exit code 0 or 1 (shell/self_test.h); the calling thread only waits.
// Stale work folders are swept first. A termination signal stops the
// self-test as it stops everything else (common/shutdown): the caller
// installs that handling before it starts any thread.
// Returns (exit code 1, with the build-failure report) only when that thread
// cannot be started.
int run_self_test_mode(const StartupFlags& flags);

}  // namespace tarvik
