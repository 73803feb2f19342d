// The back end's only road to the analysis engine: a Java program
// (tarvik-engine-all.jar) that runs as a child process and answers one JSON
// line on its standard input with one JSON line on its standard output.
//
// One EngineBridge is shared (std::shared_ptr) by every command and job. It
// keeps at most one engine process alive, starts it with the first request,
// starts it again after it died or when a write to it fails, and carries
// exactly one request at a time. The engine's standard error is drained by a
// thread of its own into a short tail that is quoted when the engine dies.
//
// Also here: the look-up of the engine jar and of the Java launcher, and the
// path helpers that turn a path into the text users, reports and the engine
// see.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/result.h"
#include "common/paths.h"
#include "common/shutdown.h"
#include "common/utf8_text.h"

namespace tarvik {

// ---------------------------------------------------------------------------
// A mutual-exclusion lock that records when a holder failed (threw) while
// holding it; from then on it counts as broken and every later holder is told
// so. Used for the engine lock and the stderr tail's lock.
class PoisonableMutex {
public:
    class Guard {
    public:
        explicit Guard(PoisonableMutex& m);
        ~Guard();  // marks the mutex broken when left by an exception
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        // True when a previous holder failed while holding the lock.
        bool broken() const { return brokenOnEntry_; }

    private:
        PoisonableMutex& m_;
        std::unique_lock<std::mutex> lock_;
        int exceptionsOnEntry_;
        bool brokenOnEntry_;
    };

    bool is_broken() const { return broken_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> broken_{false};
};

// ---------------------------------------------------------------------------
// The engine's standard error as the drain thread collects it: at most the
// last kStderrTailMax bytes, always valid UTF-8. Shared by the drain thread
// and the worker.
struct StderrTail {
    static constexpr std::size_t kStderrTailMax = 4096;
    static constexpr std::size_t kDrainChunk = 2048;
    PoisonableMutex lock;
    std::string text;  // guarded by lock

    // Set by the drain thread when its pipe has ended.
    void mark_drained();
    // Waits until the drain thread has taken in everything (its pipe ended)
    // or limit has passed; true when drained.
    bool wait_drained(std::chrono::milliseconds limit);

private:
    std::mutex drainedMutex_;
    std::condition_variable drainedCv_;
    bool drained_ = false;
};

// One running engine process. Owned by the bridge's worker slot alone; its
// destructor runs stop_engine_worker.
struct EngineWorker {
    pid_t pid = -1;
    int stdinFd = -1;   // write end of the engine's standard input
    int stdoutFd = -1;  // read end of the engine's standard output
    // 65536-byte read buffer over stdoutFd: bytes [bufStart, bufEnd) are
    // read from the pipe but not yet consumed.
    std::string buffer;
    std::size_t bufStart = 0;
    std::size_t bufEnd = 0;
    // Length of the last reply line: the next one is read into room for as
    // much, so that a reply of tens of megabytes is not copied each time its
    // string doubles.
    std::size_t lastReplyBytes = 0;
    std::shared_ptr<StderrTail> stderrTail;
    ShutdownAction onShutdown;  // kills the engine when a signal stops us

    EngineWorker() = default;
    ~EngineWorker();
    EngineWorker(const EngineWorker&) = delete;
    EngineWorker& operator=(const EngineWorker&) = delete;
};

class EngineBridge {
public:
    explicit EngineBridge(std::filesystem::path jarPath);
    ~EngineBridge();  // stops the running engine, if any
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;

    // The engine jar in display form.
    const std::filesystem::path& jar_path() const { return jarPath_; }

    // Process id of the running engine, or nothing when no engine runs.
    // Takes the engine lock, so it waits for a request in flight.
    std::optional<pid_t> worker_pid();

    // The number the next request will carry.
    std::uint64_t next_request_id() const { return nextRequestId_.load(); }

private:
    friend Result<JsonText> send_engine_request_text(EngineBridge&, const std::string&, nlohmann::json);
    friend std::optional<Result<JsonText>> send_engine_request_text_if(
        EngineBridge&, const std::string&, nlohmann::json, const std::function<bool(std::uint64_t)>&);
    friend void hold_engine_lock_for_test(EngineBridge&, const std::function<void()>&);

    std::filesystem::path jarPath_;
    PoisonableMutex lock_;                  // the engine lock
    std::unique_ptr<EngineWorker> worker_;  // guarded by lock_
    std::atomic<std::uint64_t> nextRequestId_{1};
};

// Builds a bridge for the given jar (stored through strip_verbatim_prefix).
// Starts nothing and cannot fail. Also makes the process ignore SIGPIPE, so a
// write to a dead engine fails with EPIPE instead of killing the program.
std::shared_ptr<EngineBridge> new_engine_bridge(const std::filesystem::path& jarPath);

// Sends one request ({"id","method","params"} as one compact JSON line) and
// waits, without a time-out, for the engine's reply line. Returns the reply's
// "result" (null when absent) when its "ok" is the literal true, else the
// reply's "error" string, "Unknown tarvik-engine error", or one of the
// bridge's own error texts. Thread-safe: requests are carried one at a time.
Result<nlohmann::json> send_engine_request(EngineBridge& bridge, const std::string& method,
                                           nlohmann::json params);

// The same request, answering the reply's "result" as the engine wrote it:
// its JSON text, checked but not parsed into values (the engine's analysis of
// a large document is tens of megabytes that the back end passes on).
Result<JsonText> send_engine_request_text(EngineBridge& bridge, const std::string& method,
                                          nlohmann::json params);

// The same request, sent only when `wanted`, called under the engine lock
// with the number the request would carry, says so: nothing when it does
// not (no engine is started for it either). For work the user did not ask
// for, which must give way to anything that reached the engine before it.
std::optional<Result<JsonText>> send_engine_request_text_if(
    EngineBridge& bridge, const std::string& method, nlohmann::json params,
    const std::function<bool(std::uint64_t)>& wanted);

// Options for the JVM itself, given as launcher arguments after the
// system properties: the launcher's own output (unified logging, such as the
// warnings printed under an address-space limit, and VM error reports) goes
// to standard error. By default the JVM prints them on standard output,
// which carries the replies. As arguments they also win over a user's own
// JAVA_TOOL_OPTIONS, and need none of our own (the JVM announces those with
// a line on standard error at every start).
inline constexpr const char* kJvmOutputToStderr[] = {"-XX:+DisplayVMOutputToStderr", "-Xlog:disable",
                                                     "-Xlog:all=warning:stderr"};

// The engine's environment: the inherited one with LC_ALL=C.UTF-8 (Java opens
// non-ASCII paths only under a UTF-8 locale).
std::vector<std::string> engine_environment(char** inherited);

// Starts a new engine process for the bridge (launcher from locate_java).
Result<std::unique_ptr<EngineWorker>> spawn_engine_worker(const EngineBridge& bridge);

// Body of the drain thread: reads fd in 2048-byte chunks into the tail until
// end of stream or an error, then closes fd.
void drain_engine_stderr(int fd, std::shared_ptr<StderrTail> tail);

// Appends one chunk (converted from UTF-8 by itself, invalid sequences
// replaced by U+FFFD) to the tail and cuts the tail's front back to at most
// 4096 bytes at a character boundary. A broken tail lock drops the chunk.
void append_stderr_chunk(StderrTail& tail, std::string_view chunk);

// A copy of the tail with white space trimmed from both ends; empty when the
// tail's lock is broken. The lines by which the JVM and its launcher
// announce option variables ("Picked up JAVA_TOOL_OPTIONS: ...", also for
// _JAVA_OPTIONS and JDK_JAVA_OPTIONS) are left out: they say nothing about
// why the engine ended.
std::string take_stderr_tail(StderrTail& tail);

// Kills the process (SIGKILL, errors ignored), waits for it (errors ignored)
// and closes its pipes. Safe to call twice.
void stop_engine_worker(EngineWorker& worker);

// Runs fn while holding the engine lock. When fn throws, the lock becomes
// broken and the exception propagates. For tests of the broken-lock path.
void hold_engine_lock_for_test(EngineBridge& bridge, const std::function<void()>& fn);

// ---------------------------------------------------------------------------
// Location of the engine jar and the Java launcher.

// The first candidate that passes the file test, in display form, or
// "Could not locate tarvik-engine-all.jar. Checked: [...]".
Result<std::filesystem::path> locate_engine_jar(
    const std::optional<std::filesystem::path>& resourceDir);

// The candidates of locate_engine_jar in order, each in display form:
// TARVIK_ENGINE_JAR (when set and valid Unicode); <resourceDir>/engine/... and
// <resourceDir>/resources/engine/...; <cwd>/engine/target/... and
// <cwd>/../engine/target/... (when the working folder can be read);
// <exe folder>/resources/engine/... and <exe folder>/../Resources/engine/...;
// <project folder>/../engine/target/tarvik-engine-all.jar.
std::vector<std::filesystem::path> engine_jar_candidates(
    const std::optional<std::filesystem::path>& resourceDir);

// The first candidate that passes the file test, or the "Could not locate"
// error listing every candidate.
Result<std::filesystem::path> first_engine_jar(const std::vector<std::filesystem::path>& candidates);

// TARVIK_JAVA_BIN when it names a file, else <jar folder>/jre/bin/java when
// that is a file, else the bare name "java" (resolved on PATH at start).
std::filesystem::path locate_java(const EngineBridge& bridge);

}  // namespace tarvik
