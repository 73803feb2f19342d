// Stopping the programs from outside: SIGTERM, SIGINT and SIGHUP get the
// normal disposal at once (work folder removed, engine and render worker
// stopped) and end the program by the signal; after a kill -9 the next start
// removes the folder that was left. A running instance's folder is never
// touched by another instance's start.
#include <signal.h>
#include <sys/wait.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/uuid.h"
#include "support/fake_engine_harness.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

std::vector<fs::path> folders_in(const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    }
    return out;
}

// Processes whose environment holds `mark` (every child of a program this
// test started inherits it).
std::vector<pid_t> processes_marked(const std::string& mark) {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream env("/proc/" + name + "/environ", std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
        if (text.find(mark) != std::string::npos) out.push_back(std::stoi(name));
    }
    ::closedir(d);
    return out;
}

bool all_ended(const std::vector<pid_t>& pids) {
    for (pid_t p : pids) {
        if (!process_ended(p)) return false;
    }
    return true;
}

struct KillFixture : ::testing::Test {
    ProgramEnv env;
    const fs::path& dir = env.dir();
    const fs::path& tmp = env.tmp();  // the programs' temporary folder
    // Marks the processes of this test in their environment.
    const std::string mark = "TARVIK_KILL_TEST=" + tarvik::random_hex32();
    const json cmdEngine = {{"methods",
                             {{"analyze", {{"echo", true}}},
                              {"ping", {{"result", {{"engine", "fake"}}}}},
                              {"*", {{"error", "not in this scenario"}}}}}};
    // The oracle's engine waits in "analyze" until the test ends it.
    const json oracleEngine = {{"methods",
                                {{"ping", {{"result", {{"engine", "fake"}}}}},
                                 {"analyze", {{"touch", (dir / "analyzing").string()},
                                              {"waitFor", (dir / "never").string()},
                                              {"waitLimitS", 30}}}}}};
    fs::path corpus;

    void SetUp() override {
        env.set("TARVIK_KILL_TEST", mark.substr(mark.find('=') + 1));
        corpus = dir / "corpus";
        fs::create_directories(corpus);
        fs::copy_file(tests_dir() / "fixtures/workspace/two_pages.pdf", corpus / "a-pass.pdf");
    }

    // A tarvik-cmd with a document open and a page rendered: a session
    // folder, an engine and a render worker.
    std::unique_ptr<TarvikCmd> busy_cmd() {
        env.use_engine("cmd.json", cmdEngine);
        auto cmd = std::make_unique<TarvikCmd>();
        const std::string pdf = (tests_dir() / "fixtures/workspace/two_pages.pdf").string();
        EXPECT_EQ(cmd->call({{"cmd", "open_document"}, {"args", {{"path", pdf}}}}).value("ok", false), true)
            << cmd->stderr_text();
        EXPECT_EQ(cmd->call({{"cmd", "render_page"}, {"args", {{"page", 1}}}}).value("ok", false), true);
        return cmd;
    }

    // A qa_oracle in the middle of its run: a corpus folder and an engine.
    std::unique_ptr<TarvikCmd> busy_oracle() {
        env.use_engine("oracle.json", oracleEngine);
        fs::remove(dir / "analyzing");
        auto oracle = std::make_unique<TarvikCmd>(
            TarvikCmd::built_program("qa_oracle"),
            std::vector<std::string>{corpus.string(), "ua1", (dir / "report.json").string(), "--min-files", "1"});
        EXPECT_TRUE(wait_for_file(dir / "analyzing"));
        return oracle;
    }
};

TEST_F(KillFixture, EachSignalLeavesNoStaleFolderAfterTheNextStart) {
    struct Program {
        const char* name;
        std::string prefix;
        std::function<std::unique_ptr<TarvikCmd>()> start;
    };
    const Program programs[] = {
        {"tarvik-cmd", "tarvik-session-", [&] { return busy_cmd(); }},
        {"qa_oracle", "tarvik-corpus-", [&] { return busy_oracle(); }},
    };
    for (const auto& program : programs) {
        for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
            SCOPED_TRACE(std::string(program.name) + " " + ::sigabbrev_np(sig));
            auto victim = program.start();
            const auto folders = folders_in(tmp, program.prefix);
            ASSERT_EQ(folders.size(), 1u);
            const auto children = processes_marked(mark);
            ASSERT_GE(children.size(), 2u);  // the program and its engine (and render worker)

            ASSERT_EQ(::kill(victim->pid(), sig), 0);
            // Ended by the signal itself, as without a handler.
            EXPECT_EQ(victim->wait_end(), 128 + sig);
            if (sig != SIGKILL) {
                // The normal disposal ran before the end.
                EXPECT_FALSE(fs::exists(folders[0]));
                EXPECT_TRUE(wait_until([&] { return all_ended(processes_marked(mark)); })) << "children left";
            }
            victim.reset();

            // The next start removes what a kill -9 left, and nothing else.
            env.use_engine("cmd.json", cmdEngine);
            TarvikCmd next;
            EXPECT_TRUE(next.call({{"cmd", "engine_ping"}}).is_object()) << next.stderr_text();
            const auto left = folders_in(tmp, program.prefix);
            EXPECT_TRUE(program.prefix == "tarvik-session-" ? left.size() == 1u && left[0] != folders[0]
                                                            : left.empty())
                << left.size();
            EXPECT_EQ(next.finish(), 0);
            EXPECT_TRUE(fs::is_empty(tmp)) << "left in the temporary folder";
            // Children of a killed program end when their input ends (the
            // oracle's fake engine when its wait gives up): kill them so
            // that the next round counts only its own.
            for (pid_t p : processes_marked(mark)) kill_and_wait_ended(p);
        }
    }
}

TEST_F(KillFixture, AStartNeverTouchesTheFolderOfARunningInstance) {
    auto first = busy_cmd();
    const auto folders = folders_in(tmp, "tarvik-session-");
    ASSERT_EQ(folders.size(), 1u);
    TarvikCmd second;
    EXPECT_TRUE(second.call({{"cmd", "engine_ping"}}).is_object());
    EXPECT_TRUE(fs::is_directory(folders[0]));
    EXPECT_EQ(first->call({{"cmd", "render_page"}, {"args", {{"page", 2}}}}).value("ok", false), true);
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(first->finish(), 0);
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
