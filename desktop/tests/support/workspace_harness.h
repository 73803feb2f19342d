// A managed state wired to the scriptable fake engine, for the tests of the
// document workspace's commands.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_state.h"
#include "shell/command_dispatch.h"
#include "support/test_paths.h"

namespace tarvik::test {

// A command's reply parsed into values, its members in the order of its
// text, as the page sees them.
Result<nlohmann::ordered_json> parsed_reply(const Result<JsonText>& reply);

class Workspace {
public:
    // `methods` are the fake engine's per-method actions, laid over the
    // defaults: "analyze" echoes its request (so a session's analysis names
    // the file analysed), "ping" answers a small object, every other method
    // copies "inputPath" to "outputPath" and answers {}.
    explicit Workspace(const nlohmann::json& methods = nlohmann::json::object(),
                       const std::filesystem::path& pdfiumDir = "/nonexistent/pdfium");
    ~Workspace();

    AppState& state() { return *state_; }
    std::shared_ptr<AppState> shared_state() { return state_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path session_dir() const { return state_->snapshots.sessionDir(); }
    // A copy of a fixture of desktop/tests/fixtures/workspace in the test folder.
    std::filesystem::path fixture(const std::string& name);

    // Calls a command through the dispatch table on this thread; the reply
    // parsed as parsed_reply does.
    Result<nlohmann::ordered_json> call(const std::string& name,
                                        const nlohmann::json& args = nlohmann::json::object());

    // Every request line the engine received, in order, as sent.
    std::vector<std::string> request_lines() const;
    std::vector<nlohmann::json> requests() const;

private:
    TempDir dir_;
    ScopedEnv java_;
    ScopedEnv scenarioEnv_;
    ScopedEnv logEnv_;
    std::shared_ptr<AppState> state_;
};

// Waits until the file exists (up to 20 s); false on time-out.
bool wait_for_file(const std::filesystem::path& p);
// Creates an empty file.
void touch(const std::filesystem::path& p);
// How many entries the folder holds.
std::size_t files_in(const std::filesystem::path& dir);

}  // namespace tarvik::test

namespace tarvik::test {

// The environment that tarvik-cmd or qa_oracle, run as a child, gets in a
// test: the fake engine with a scenario (`engine` is the scenario file's
// JSON), the real libpdfium.so, and a temporary folder of its own. Set
// while the object lives.
class ProgramEnv {
public:
    explicit ProgramEnv(const nlohmann::json& engine = nlohmann::json::object());
    ~ProgramEnv();  // restores the variables, newest first
    ProgramEnv(const ProgramEnv&) = delete;
    ProgramEnv& operator=(const ProgramEnv&) = delete;
    // A folder for the test's own files (the scenario lives here too).
    const std::filesystem::path& dir() const { return dir_.path(); }
    // The programs' temporary folder (TMPDIR).
    const std::filesystem::path& tmp() const { return tmp_.path(); }
    // Writes another scenario file into dir() and uses it from now on.
    void use_engine(const std::string& name, const nlohmann::json& engine);
    // Sets (or, with nullptr, unsets) one more variable while the object lives.
    void set(const std::string& name, const std::string* value);
    void set(const std::string& name, const std::string& value) { set(name, &value); }

private:
    TempDir dir_;
    TempDir tmp_;
    std::vector<std::unique_ptr<ScopedEnv>> vars_;
};

// The tarvik-cmd program beside the test programs in the build tree (or
// another program of the build), run as a child with pipes. Every read gives
// up after a time-out, so a test never hangs.
class TarvikCmd {
public:
    // Starts build-dir/desktop/tarvik-cmd with the current environment.
    TarvikCmd();
    // Starts another program with these arguments.
    TarvikCmd(const std::filesystem::path& program, const std::vector<std::string>& args);
    ~TarvikCmd();
    TarvikCmd(const TarvikCmd&) = delete;
    TarvikCmd& operator=(const TarvikCmd&) = delete;

    static std::filesystem::path program();
    // A program of the build's desktop folder by name ("qa_oracle").
    static std::filesystem::path built_program(const std::string& name);

    int pid() const { return pid_; }

    // Writes one line (a JSON value, compact) and answers the next reply
    // line; event lines met on the way are kept in events().
    nlohmann::json call(const nlohmann::json& line);
    void send(const std::string& rawLine);
    // The next line that is not an event; null JSON on time-out or end.
    nlohmann::json read_reply(int timeoutMs = 120000);
    // Closes standard input and waits for the exit status (-1 on time-out,
    // after which the child is killed); 128 + n for a child ended by signal n.
    int finish(int timeoutMs = 60000);
    // Waits for the child to end by itself, its input still open; the status
    // as finish() gives it.
    int wait_end(int timeoutMs = 60000);

    const std::vector<nlohmann::json>& events() const { return events_; }
    const std::string& stderr_text() const { return err_; }

private:
    std::string read_line(int timeoutMs);

    int pid_ = -1;
    int in_ = -1, out_ = -1, errFd_ = -1;
    std::string buf_;
    std::string err_;
    std::vector<nlohmann::json> events_;
};

// The built engine jar and libpdfium.so, with a home and a temporary folder
// of the test's own, so no user settings or caches take part: the
// environment of tests that run tarvik-cmd against the real engine.
struct RealEngineEnv {
    TempDir home, tmp;
    ScopedEnv h{"HOME", home.path().string()};
    ScopedEnv x{"XDG_CACHE_HOME", nullptr};
    ScopedEnv t{"TMPDIR", tmp.path().string()};
    ScopedEnv jar{"TARVIK_ENGINE_JAR", built_jar().string()};
    ScopedEnv java{"TARVIK_JAVA_BIN", nullptr};
    ScopedEnv pdfium{"TARVIK_PDFIUM_DIR", pdfium_dir().string()};
};

// The call's result; a failed call fails the test with the reply and the
// program's standard error.
nlohmann::json ok_result(TarvikCmd& cmd, const nlohmann::json& call);

}  // namespace tarvik::test
