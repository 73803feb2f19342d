/*
 * Builds test environments around the fake engine. Workspace writes a scenario file and builds an
 * AppState inside a temporary folder, then calls commands in this process. ProgramEnv prepares
 * environment variables for a child program. TarvikCmd spawns that child with three pipes and
 * trades JSON lines with it, under deadlines. Environment guards live exactly as long as their
 * owner, and programs started meanwhile inherit them.
 */
#include "support/workspace_harness.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace tarvik::test {

namespace {
// Worked out once at static initialisation and shared by every Workspace as the TARVIK_JAVA_BIN
// value.
const std::string kFakeEngine = fake_engine().string();
}

Workspace::Workspace(const json& methods, const fs::path& pdfiumDir)
    : java_("TARVIK_JAVA_BIN", kFakeEngine),
      scenarioEnv_("TARVIK_FAKE_SCENARIO", nullptr),
      logEnv_("TARVIK_FAKE_LOG", nullptr) {
    // These are defaults. "*" is the fallback for any method that is not named.
    json all = {{"analyze", {{"echo", true}}},
                {"ping", {{"result", {{"engine", "fake"}}}}},
                {"*", {{"copy", true}, {"result", json::object()}}}};
    // A given key replaces its default entry whole, with no merging. For example, {"ping":
    // {"error": …}} drops the default ping result entirely.
    for (auto it = methods.begin(); it != methods.end(); ++it) all[it.key()] = it.value();
    // requestLog tells the fake engine where to append each request, which request_lines() reads
    // back.
    json scenario = {{"requestLog", (dir_.path() / "requests.log").string()}, {"methods", all}};
    fs::path scenarioPath = dir_.path() / "scenario.json";
    std::ofstream(scenarioPath, std::ios::binary) << scenario.dump();
    fs::create_directory(dir_.path() / "tmp");
    auto store = create_snapshot_store_in(dir_.path() / "tmp");
    if (!store) throw std::runtime_error(store.error());
    // The scenario path is handed to the bridge directly, and the renderer loads from pdfiumDir,
    // which by default does not exist.
    state_ = std::make_shared<AppState>(std::move(*store), new_engine_bridge(scenarioPath),
                                        new_pdfium_renderer(pdfiumDir), nullptr);
}

Workspace::~Workspace() {
    // The state is disposed while dir_ and the environment guards still exist, since members are
    // destroyed only after this body runs; holders of shared_state() keep a disposed object.
    dispose_app_state(*state_);
    state_.reset();
}

fs::path Workspace::fixture(const std::string& name) {
    fs::path dest = dir_.path() / name;
    // The fixture is copied only once, so a second call returns the same copy, including any
    // changes a test made to it.
    if (!fs::exists(dest)) {
        fs::copy_file(tests_dir() / "fixtures" / "workspace" / name, dest);
    }
    return dest;
}

Result<nlohmann::ordered_json> Workspace::call(const std::string& name, const json& args) {
    const CommandEntry* entry = find_command(name);
    // An unknown name fails here without reaching the engine.
    if (!entry) return err(command_not_found_text(name));
    CommandPayload payload;
    payload.args = args;
    // The command runs on this thread, with an empty last argument.
    return parsed_reply(run_command(*entry, payload, *state_, {}));
}

Result<nlohmann::ordered_json> parsed_reply(const Result<JsonText>& reply) {
    // Errors pass through as they are. A reply that is not valid JSON makes parse throw, because
    // parse is called without its non-throwing flag.
    if (!reply) return err(reply.error());
    return nlohmann::ordered_json::parse(reply->text());
}

std::vector<std::string> Workspace::request_lines() const {
    // The log is absent until the engine gets a request; in that case the stream fails and no
    // lines are returned.
    std::ifstream in(dir_.path() / "requests.log", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<json> Workspace::requests() const {
    std::vector<json> out;
    // A line that is not valid JSON throws here.
    for (const auto& l : request_lines()) out.push_back(json::parse(l));
    return out;
}

bool wait_for_file(const fs::path& p) {
    // 2000 checks 10 ms apart give at least 20 s.
    for (int i = 0; i < 2000; ++i) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// An existing file is truncated to empty.
void touch(const fs::path& p) { std::ofstream(p) << ""; }

std::size_t files_in(const fs::path& dir) {
    // Only direct entries are counted, not the contents of subfolders.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace tarvik::test

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarvik::test {

// tmp_ is constructed before this body, so TMPDIR can point at it. The scenario's path goes into
// TARVIK_ENGINE_JAR, and TARVIK_FAKE_SCENARIO is unset for the child.
ProgramEnv::ProgramEnv(const json& engine) {
    set("TARVIK_JAVA_BIN", fake_engine().string());
    set("TARVIK_PDFIUM_DIR", pdfium_dir().string());
    set("TMPDIR", tmp().string());
    set("TARVIK_FAKE_SCENARIO", nullptr);
    use_engine("scenario.json", engine);
}

// Popping from the back restores the newest guard first. That matters when one name is set twice,
// as use_engine does for TARVIK_ENGINE_JAR: the oldest guard then restores the value from before
// the object.
ProgramEnv::~ProgramEnv() {
    while (!vars_.empty()) vars_.pop_back();
}

void ProgramEnv::use_engine(const std::string& name, const json& engine) {
    std::ofstream(dir() / name, std::ios::binary) << engine.dump();
    set("TARVIK_ENGINE_JAR", (dir() / name).string());
}

void ProgramEnv::set(const std::string& name, const std::string* value) {
    // Each call adds a guard and never replaces one, so even a name set earlier is restored in
    // order.
    vars_.push_back(std::make_unique<ScopedEnv>(name, value));
}

fs::path TarvikCmd::built_program(const std::string& name) {
    std::error_code ec;
    // The test program lives one folder below the build's desktop folder. For example,
    // build/desktop/tests/x gives build/desktop/<name>. If reading the link fails, the path is
    // empty and the bare name is answered.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path().parent_path() / name;
}

fs::path TarvikCmd::program() { return built_program("tarvik-cmd"); }

TarvikCmd::TarvikCmd() : TarvikCmd(program(), {}) {}

TarvikCmd::TarvikCmd(const fs::path& programPath, const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 copies onto 0, 1 and 2 do
    // not carry the flag, so only those stay open in the child.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC) || ::pipe2(errPipe, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    std::string prog = programPath.string();
    std::vector<std::string> store = args;
    std::vector<char*> argv = {prog.data()};
    for (auto& a : store) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so programPath must name the file itself; argv[0] is that
    // path.
    int rc = ::posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    in_ = inPipe[1];
    out_ = outPipe[0];
    errFd_ = errPipe[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + prog);
    }
}

TarvikCmd::~TarvikCmd() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // Descriptors already closed are -1 and are skipped.
    for (int fd : {in_, out_, errFd_}) {
        if (fd >= 0) ::close(fd);
    }
}

void TarvikCmd::send(const std::string& rawLine) {
    std::string line = rawLine + "\n";
    std::size_t off = 0;
    // Partial writes are resumed from off. A failed write drops the rest of the line without
    // reporting it.
    while (off < line.size()) {
        ssize_t n = ::write(in_, line.data() + off, line.size() - off);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

std::string TarvikCmd::read_line(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Lines already buffered are handed out before anything else is read.
        std::size_t lf = buf_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buf_.substr(0, lf);
            buf_.erase(0, lf + 1);
            return line;
        }
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
        if (left <= 0) return std::string();
        pollfd fds[2] = {{out_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        // When the error pipe has reached its end, only the output pipe is watched. A poll error
        // or time-out goes back round, so the deadline check ends the wait.
        if (::poll(fds, errFd_ >= 0 ? 2 : 1, left) <= 0) continue;
        char chunk[8192];
        // Standard error is drained on every pass, so a child writing much of it cannot block on a
        // full pipe; stderr_text() collects it.
        if (errFd_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            ssize_t n = ::read(errFd_, chunk, sizeof chunk);
            if (n > 0) {
                err_.append(chunk, static_cast<std::size_t>(n));
            } else {
                ::close(errFd_);
                errFd_ = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            // End-of-file or a read error on standard output ends the wait at once with "".
            if (n <= 0) return std::string();
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
}

json TarvikCmd::read_reply(int timeoutMs) {
    for (;;) {
        std::string line = read_line(timeoutMs);
        if (line.empty()) return json();
        // Parsing does not throw, and a malformed line comes back as a discarded value. Objects
        // with an "event" member are stored and skipped, so the caller sees the next reply.
        json j = json::parse(line, nullptr, false);
        if (j.is_object() && j.contains("event")) {
            events_.push_back(j);
            continue;
        }
        return j;
    }
}

json TarvikCmd::call(const json& line) {
    send(line.dump());
    return read_reply();
}

int TarvikCmd::finish(int timeoutMs) {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    return wait_end(timeoutMs);
}

int TarvikCmd::wait_end(int timeoutMs) {
    if (pid_ < 0) return -1;
    // Checks are 10 ms apart, so 60000 ms allows about 6000 of them.
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // For example, an exit with 2 answers 2, and a child killed by SIGKILL (9) answers
            // 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // After a time-out the child is killed and reaped, so pid_ never names a process that has
    // gone.
    pid_ = -1;
    return -1;
}

json ok_result(TarvikCmd& cmd, const json& call) {
    json r = cmd.call(call);
    // EXPECT rather than ASSERT lets the test go on. The message shows the call, the first 600
    // characters of the reply and the child's standard error.
    EXPECT_EQ(r["ok"], true) << call << " -> " << r.dump().substr(0, 600) << "\n" << cmd.stderr_text();
    // The answer is null when the reply has no "result".
    return r.value("result", json());
}

}  // namespace tarvik::test
