// Starting a child program with pipes on its standard streams, as the engine
// bridge and the render worker do.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/result.h"

namespace tarvik {

struct ChildProcess {
    pid_t pid = -1;
    int stdinFd = -1;   // write end of the child's standard input
    int stdoutFd = -1;  // read end of the child's standard output
    int stderrFd = -1;  // read end of its standard error (ChildStderr::kPipe), else -1
};

// Makes the process ignore SIGPIPE (once), so that a write to a child that
// died fails with EPIPE instead of killing the program. Every owner of a
// child that it writes to calls it.
void ignore_sigpipe();

// Starts argv[0] (looked up on PATH when it holds no slash) with the given
// environment (the inherited one when null). The child gets default signal
// handling and an empty signal mask, whatever this process ignores or
// blocks; the pipe ends kept here are close-on-exec, so later children never
// hold them. `passFd`, when not -1, becomes the child's descriptor 3. The
// error is the system's text.
enum class ChildStderr { kPipe, kInherit, kDiscard };

Result<ChildProcess> spawn_child(const std::vector<std::string>& argv,
                                 const std::vector<std::string>* env, ChildStderr stderrMode,
                                 int passFd = -1);

}  // namespace tarvik
