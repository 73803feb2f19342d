// Self-test mode ("--self-test"): never starts GTK, needs no display.
#pragma once

#include "shell/startup_flags.h"

namespace tarvik {

// Runs the packaged self-test and returns the process's exit code. The
// self-test is not part of this build yet: it answers the build-failure
// report with an error that says so, and exit code 1.
int run_self_test_mode(const StartupFlags& flags);

}  // namespace tarvik
