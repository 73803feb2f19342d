#include "engine/engine_bridge.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/build_info.h"
#include "common/child_process.h"
#include "common/json_limits.h"
#include "common/json_text.h"
#include "common/output_file.h"
#include "common/paths.h"
#include "common/shutdown.h"

extern char** environ;

namespace tarvik {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kReadBuffer = 65536;
constexpr const char* kJarName = "tarvik-engine-all.jar";
constexpr std::chrono::milliseconds kDrainWait{1000};

// The parent folder in the sense of "has a parent": none for an empty path
// and for a bare root; "" for a single relative name.
std::optional<fs::path> parent_folder(const fs::path& p) {
    if (p.empty() || !p.has_relative_path()) return std::nullopt;
    return p.parent_path();
}

std::optional<std::string> env_unicode(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads one line (up to and including the first LF, or up to end of stream)
// into line through the worker's buffer. 0 on success (an empty line means
// end of stream), else the errno of the failed read.
int read_line(EngineWorker& w, std::string& line) {
    if (w.buffer.size() != kReadBuffer) w.buffer.assign(kReadBuffer, '\0');
    for (;;) {
        if (w.bufStart < w.bufEnd) {
            const char* begin = w.buffer.data() + w.bufStart;
            const std::size_t avail = w.bufEnd - w.bufStart;
            const void* lf = std::memchr(begin, '\n', avail);
            const std::size_t take =
                lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1 : avail;
            line.append(begin, take);
            w.bufStart += take;
            if (lf) return 0;
        }
        ssize_t n = ::read(w.stdoutFd, w.buffer.data(), kReadBuffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        w.bufStart = 0;
        w.bufEnd = static_cast<std::size_t>(n);
        if (n == 0) return 0;
    }
}

// What a reply line answers: the text of its "result" (JSON null when it has
// none) when its "ok" is the literal true, else its "error" string or the
// unknown-error text. The line is read by the strict scanner and only its
// top-level members are looked at; the result's text is passed on as it
// stands. A line the scanner does not take (or one whose top-level keys are
// escaped) is read by the JSON parser instead, whose error text a line that
// is not JSON at all answers. The result's text is cut out of the line in
// place: an analysis of a large document is tens of megabytes, and a copy of
// it would be written into memory touched for the first time.
Result<JsonText> reply_result(std::string&& reply) {
    if (auto members = strict_json_members(reply)) {
        const JsonMember* ok = nullptr;
        const JsonMember* result = nullptr;
        const JsonMember* error = nullptr;
        bool escapedKey = false;
        for (const JsonMember& m : *members) {
            escapedKey = escapedKey || m.key.find('\\') != std::string_view::npos;
            if (m.key == "ok") ok = &m;
            if (m.key == "result") result = &m;
            if (m.key == "error") error = &m;
        }
        if (!escapedKey) {
            if (ok && ok->value == "true") {
                if (!result) return JsonText();
                const std::size_t start = static_cast<std::size_t>(result->value.data() - reply.data());
                const std::size_t size = result->value.size();
                reply.erase(start + size);
                reply.erase(0, start);
                return JsonText::checked(std::move(reply));
            }
            if (error && error->value.front() == '"') {
                return err(json::parse(error->value).get<std::string>());
            }
            return err("Unknown tarvik-engine error");
        }
    }
    json parsed;
    try {
        parsed = json::parse(reply);
    } catch (const json::exception& e) {
        return err("Invalid JSON from tarvik-engine: " + json_error_text(e) + " (raw: " + reply + ")");
    }
    if (parsed.is_object()) {
        auto ok = parsed.find("ok");
        if (ok != parsed.end() && ok->is_boolean() && ok->get<bool>()) {
            auto result = parsed.find("result");
            if (result == parsed.end()) return JsonText();
            return JsonText::of(*result);
        }
        auto error = parsed.find("error");
        if (error != parsed.end() && error->is_string()) return err(error->get<std::string>());
    }
    return err("Unknown tarvik-engine error");
}

// `wanted`, when given, decides under the engine lock whether the request
// goes out at all; `skipped` then tells that it did not.
Result<JsonText> send_locked(EngineBridge& bridge, PoisonableMutex& lock,
                             std::unique_ptr<EngineWorker>& slot, std::atomic<std::uint64_t>& nextId,
                             const std::string& method, json params,
                             const std::function<bool(std::uint64_t)>* wanted = nullptr,
                             bool* skipped = nullptr) {
    PoisonableMutex::Guard guard(lock);
    if (guard.broken()) return err("Engine mutex poisoned");
    if (wanted && !(*wanted)(nextId.load(std::memory_order_seq_cst))) {
        if (skipped) *skipped = true;
        return err("");
    }

    if (!slot) {
        auto started = spawn_engine_worker(bridge);
        if (!started) return err(started.error());
        slot = std::move(*started);
    }

    const std::uint64_t id = nextId.fetch_add(1, std::memory_order_seq_cst);
    json request = json::object();
    request["id"] = std::to_string(id);
    request["method"] = method;
    request["params"] = std::move(params);
    // Texts that are not valid UTF-8 cannot travel as JSON; they reach the
    // engine with U+FFFD in place of the bad bytes, as paths do.
    std::string line = request.dump(-1, ' ', false, json::error_handler_t::replace);
    line.push_back('\n');

    if (int e1 = write_all_fd(slot->stdinFd, line.data(), line.size())) {
        auto restarted = spawn_engine_worker(bridge);
        if (!restarted) return err(restarted.error());
        slot.reset();  // stops the old engine
        slot = std::move(*restarted);
        if (int e2 = write_all_fd(slot->stdinFd, line.data(), line.size())) {
            return err("Failed writing to tarvik-engine (" + os_error_text(e1) +
                       "; retry: " + os_error_text(e2) + ")");
        }
    }

    std::string reply;
    reply.reserve(slot->lastReplyBytes + kReadBuffer);
    if (int e = read_line(*slot, reply)) {
        return err("Failed reading response from tarvik-engine: " + os_error_text(e));
    }
    if (reply.empty()) {
        // The engine has exited; let the drain thread take in its last
        // words. Its pipe ends right after the engine's exit, so this waits
        // only as long as the drain needs (bounded, in case another process
        // still holds the engine's stderr).
        if (slot->stderrTail) slot->stderrTail->wait_drained(kDrainWait);
        std::string tail = slot->stderrTail ? take_stderr_tail(*slot->stderrTail) : std::string();
        slot.reset();
        if (tail.empty()) return err("tarvik-engine worker exited unexpectedly");
        return err("tarvik-engine worker exited unexpectedly: " + tail);
    }
    slot->lastReplyBytes = reply.size();
    if (!is_valid_utf8(reply)) {
        return err("Failed reading response from tarvik-engine: stream did not contain valid UTF-8");
    }
    return reply_result(std::move(reply));
}

}  // namespace

// ---------------------------------------------------------------------------
// PoisonableMutex

PoisonableMutex::Guard::Guard(PoisonableMutex& m)
    : m_(m),
      lock_(m.mutex_),
      exceptionsOnEntry_(std::uncaught_exceptions()),
      brokenOnEntry_(m.broken_.load()) {}

PoisonableMutex::Guard::~Guard() {
    if (std::uncaught_exceptions() > exceptionsOnEntry_) m_.broken_.store(true);
}

// ---------------------------------------------------------------------------
// Engine and Java location

std::vector<fs::path> engine_jar_candidates(const std::optional<fs::path>& resourceDir) {
    std::vector<fs::path> candidates;
    auto add = [&](const fs::path& p) { candidates.push_back(strip_verbatim_prefix(p)); };
    if (auto v = env_unicode("TARVIK_ENGINE_JAR")) add(fs::path(*v));
    if (resourceDir) {
        add(*resourceDir / "engine" / kJarName);
        add(*resourceDir / "resources" / "engine" / kJarName);
    }
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) {
        add(cwd / "engine/target/tarvik-engine-all.jar");
        add(cwd / "../engine/target/tarvik-engine-all.jar");
    }
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        if (auto dir = parent_folder(exe)) {
            add(*dir / "resources/engine/tarvik-engine-all.jar");
            add(*dir / "../Resources/engine/tarvik-engine-all.jar");
        }
    }
    add(project_dir() / "../engine/target/tarvik-engine-all.jar");
    return candidates;
}

Result<fs::path> first_engine_jar(const std::vector<fs::path>& candidates) {
    for (const auto& c : candidates) {
        if (passes_file_test(c)) return strip_verbatim_prefix(c);
    }
    return err("Could not locate tarvik-engine-all.jar. Checked: " + debug_path_list(candidates));
}

Result<fs::path> locate_engine_jar(const std::optional<fs::path>& resourceDir) {
    return first_engine_jar(engine_jar_candidates(resourceDir));
}

fs::path locate_java(const EngineBridge& bridge) {
    if (auto v = env_unicode("TARVIK_JAVA_BIN")) {
        fs::path p = strip_verbatim_prefix(fs::path(*v));
        if (passes_file_test(p)) return p;
    }
    if (auto dir = parent_folder(bridge.jar_path())) {
        fs::path p = strip_verbatim_prefix(*dir / "jre" / "bin" / "java");
        if (passes_file_test(p)) return p;
    }
    return fs::path("java");
}

// ---------------------------------------------------------------------------
// Engine worker

EngineWorker::~EngineWorker() { stop_engine_worker(*this); }

void stop_engine_worker(EngineWorker& w) {
    // Released before the process is reaped, so the clean-up never kills a
    // process that got the same id later.
    w.onShutdown.release();
    if (w.pid > 0) {
        ::kill(w.pid, SIGKILL);
        while (::waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        w.pid = -1;
    }
    close_fd(w.stdinFd);
    close_fd(w.stdoutFd);
    w.stderrTail.reset();
}

void append_stderr_chunk(StderrTail& tail, std::string_view chunk) {
    std::string text = utf8_lossy(chunk);
    PoisonableMutex::Guard guard(tail.lock);
    if (guard.broken()) return;
    tail.text += text;
    if (tail.text.size() > StderrTail::kStderrTailMax) {
        std::size_t cut = tail.text.size() - StderrTail::kStderrTailMax;
        while (cut < tail.text.size() && (static_cast<unsigned char>(tail.text[cut]) & 0xC0) == 0x80)
            ++cut;
        tail.text.erase(0, cut);
    }
}

std::string take_stderr_tail(StderrTail& tail) {
    std::string text;
    {
        PoisonableMutex::Guard guard(tail.lock);
        if (guard.broken()) return std::string();
        text = tail.text;
    }
    std::string kept;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        const bool announcement = line.rfind("Picked up ", 0) == 0 || line.rfind("NOTE: Picked up ", 0) == 0;
        if (!announcement) kept.append(line);
        start = end;
    }
    return trim_unicode_white_space(kept);
}

void drain_engine_stderr(int fd, std::shared_ptr<StderrTail> tail) {
    try {
        std::string buf(StderrTail::kDrainChunk, '\0');
        for (;;) {
            ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (n == 0) break;
            append_stderr_chunk(*tail, std::string_view(buf.data(), static_cast<std::size_t>(n)));
        }
    } catch (...) {
        // The tail's lock is marked broken by the guard that was left; the
        // engine's later error output is no longer collected.
    }
    ::close(fd);
    tail->mark_drained();
}

void StderrTail::mark_drained() {
    {
        std::lock_guard<std::mutex> g(drainedMutex_);
        drained_ = true;
    }
    drainedCv_.notify_all();
}

bool StderrTail::wait_drained(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(drainedMutex_);
    return drainedCv_.wait_for(g, limit, [this] { return drained_; });
}

std::vector<std::string> engine_environment(char** inherited) {
    std::vector<std::string> env;
    for (char** e = inherited; e && *e; ++e) {
        const std::string_view entry(*e);
        if (entry.rfind("LC_ALL=", 0) == 0) continue;
        env.emplace_back(entry);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

Result<std::unique_ptr<EngineWorker>> spawn_engine_worker(const EngineBridge& bridge) {
    const fs::path java = locate_java(bridge);
    const fs::path jar = strip_verbatim_prefix(bridge.jar_path());
    auto fail = [&](const std::string& why) {
        return err("Failed to spawn tarvik-engine JVM (" + path_to_string(java) + " -jar " +
                   path_to_string(jar) + "): " + why);
    };

    std::vector<std::string> args = {java.native(),
                                     "-Xmx768m",
                                     "-Djava.awt.headless=true",
                                     "-Dfile.encoding=UTF-8",
                                     "-Dstdout.encoding=UTF-8",
                                     "-Dstdin.encoding=UTF-8",
                                     "-Duser.language=en",
                                     "-Duser.country=US"};
    args.insert(args.end(), std::begin(kJvmOutputToStderr), std::end(kJvmOutputToStderr));
    // The engine's class-data archive beside the jar (tarvik-engine-all.jsa), made by its
    // build, halves the cold start. A JVM that cannot use it starts without it; its CDS
    // log lines are switched off, as the JVM would print them on stdout, the reply stream.
    fs::path archive = jar;
    archive.replace_extension(".jsa");
    std::error_code archiveError;
    if (fs::is_regular_file(archive, archiveError)) {
        args.push_back("-XX:SharedArchiveFile=" + archive.native());
        args.push_back("-Xlog:cds*=off");
    }
    args.emplace_back("-jar");
    args.push_back(jar.native());
    args.emplace_back("--daemon");
    const std::vector<std::string> env = engine_environment(environ);
    auto child = spawn_child(args, &env, ChildStderr::kPipe);
    if (!child) return fail(child.error());
    const pid_t pid = child->pid;

    auto worker = std::make_unique<EngineWorker>();
    worker->pid = pid;
    // A stop by a signal ends the engine with us, whatever it is doing.
    worker->onShutdown = ShutdownAction([pid] { ::kill(pid, SIGKILL); });
    worker->stdinFd = child->stdinFd;
    worker->stdoutFd = child->stdoutFd;
    worker->buffer.assign(kReadBuffer, '\0');
    worker->stderrTail = std::make_shared<StderrTail>();

    const int stderrFd = child->stderrFd;
    try {
        std::thread(drain_engine_stderr, stderrFd, worker->stderrTail).detach();
    } catch (const std::exception& e) {
        ::close(stderrFd);
        return fail(std::string("could not start the standard error reader: ") + e.what());
    }
    return worker;
}

// ---------------------------------------------------------------------------
// Bridge

EngineBridge::EngineBridge(fs::path jarPath) : jarPath_(strip_verbatim_prefix(jarPath)) {
    ignore_sigpipe();
}

EngineBridge::~EngineBridge() { worker_.reset(); }

std::optional<pid_t> EngineBridge::worker_pid() {
    PoisonableMutex::Guard guard(lock_);
    if (!worker_) return std::nullopt;
    return worker_->pid;
}

std::shared_ptr<EngineBridge> new_engine_bridge(const fs::path& jarPath) {
    return std::make_shared<EngineBridge>(jarPath);
}

Result<json> send_engine_request(EngineBridge& bridge, const std::string& method, json params) {
    auto text = send_engine_request_text(bridge, method, std::move(params));
    if (!text) return err(text.error());
    return text->parse();
}

Result<JsonText> send_engine_request_text(EngineBridge& bridge, const std::string& method, json params) {
    try {
        return send_locked(bridge, bridge.lock_, bridge.worker_, bridge.nextRequestId_, method,
                           std::move(params));
    } catch (const std::exception& e) {
        // The engine lock was left by the exception and now counts as broken.
        return err(std::string("tarvik-engine request failed: ") + e.what());
    } catch (...) {
        return err("tarvik-engine request failed");
    }
}

std::optional<Result<JsonText>> send_engine_request_text_if(
    EngineBridge& bridge, const std::string& method, json params,
    const std::function<bool(std::uint64_t)>& wanted) {
    bool skipped = false;
    Result<JsonText> answer = err("");
    try {
        answer = send_locked(bridge, bridge.lock_, bridge.worker_, bridge.nextRequestId_, method,
                             std::move(params), &wanted, &skipped);
    } catch (const std::exception& e) {
        return Result<JsonText>(err(std::string("tarvik-engine request failed: ") + e.what()));
    } catch (...) {
        return Result<JsonText>(err("tarvik-engine request failed"));
    }
    if (skipped) return std::nullopt;
    return answer;
}

void hold_engine_lock_for_test(EngineBridge& bridge, const std::function<void()>& fn) {
    PoisonableMutex::Guard guard(bridge.lock_);
    fn();
}

}  // namespace tarvik
