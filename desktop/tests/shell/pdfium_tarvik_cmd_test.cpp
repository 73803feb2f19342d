// tarvik-cmd end to end with the real libpdfium.so and the fake engine in
// copy mode: open, edit, render, undo, redo, export, then disposal.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using tarvik::test::read_file;
using nlohmann::json;
using namespace tarvik::test;

namespace {

// Collects the entries directly in dir whose names start with "tarvik-session-"; rfind from
// position 0 can only match at the start, so this is a prefix test. The callers use it to count
// session folders before and after a run.
std::vector<fs::path> sessions_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().rfind("tarvik-session-", 0) == 0) out.push_back(e.path());
    }
    return out;
}

// Each test gets a fresh ProgramEnv folder and its own copy of the two-page fixture, so nothing
// the program writes reaches the shared fixtures.
struct CmdFixture : ::testing::Test {
    ProgramEnv env;
    // This reference is bound to env.dir() while the fixture is built, which works only because
    // env is declared above it and members are initialised in declaration order.
    const fs::path& dir = env.dir();
    fs::path pdf;

    void SetUp() override {
        // Fails at once when the tarvik-cmd binary has not been built, and prints its expected
        // path.
        ASSERT_TRUE(fs::exists(TarvikCmd::program())) << TarvikCmd::program();
        // The engine's starts are logged, to see it stopped at the end.
        env.use_engine("scenario.json", json{{"startLog", (dir / "starts.log").string()},
                                             {"methods",
                                              {{"analyze", {{"echo", true}}},
                                               {"markArtifact", {{"copy", true}}},
                                               {"*", {{"error", "not in this scenario"}}}}}});
        pdf = dir / "in.pdf";
        // The export is later compared byte for byte with this copy.
        fs::copy_file(tests_dir() / "fixtures" / "workspace" / "two_pages.pdf", pdf);
    }
};

// One process handles the whole sequence: open gives revision 0 and one session folder, the edit
// gives 1, undo returns to 0 with redo possible, redo restores 1 with the edit's snapshotId, and
// the export must equal the input because the scenario answers markArtifact with a copy.
TEST_F(CmdFixture, RoundTripAndDisposal) {
    TarvikCmd cmd;
    json opened = cmd.call({{"cmd", "open_document"}, {"args", {{"path", pdf.string()}}}});
    ASSERT_EQ(opened["ok"], true) << opened << cmd.stderr_text();
    EXPECT_EQ(opened["result"]["revision"], 0);
    auto sessions = sessions_in(env.tmp());
    ASSERT_EQ(sessions.size(), 1u);

    json edited = cmd.call({{"cmd", "mark_node_as_artifact"}, {"args", {{"nodeId", "s1"}}}});
    ASSERT_EQ(edited["ok"], true) << edited;
    EXPECT_EQ(edited["result"]["revision"], 1);
    json page = cmd.call({{"cmd", "render_page"}, {"args", {{"page", 2}}}});
    ASSERT_EQ(page["ok"], true) << page;
    EXPECT_EQ(page["result"]["width"], 960);
    json undone = cmd.call({{"cmd", "undo_edit"}, {"args", json::object()}});
    EXPECT_EQ(undone["result"]["revision"], 0);
    EXPECT_EQ(undone["result"]["canRedo"], true);
    json redone = cmd.call({{"cmd", "redo_edit"}});
    EXPECT_EQ(redone["result"]["revision"], 1);
    EXPECT_EQ(redone["result"]["snapshotId"], edited["result"]["snapshotId"]);
    fs::path dest = dir / "exported.pdf";
    json exported = cmd.call({{"cmd", "export_pdf"}, {"args", {{"destPath", dest.string()}}}});
    EXPECT_EQ(exported, (json{{"ok", true}, {"result", dest.string()}}));
    EXPECT_EQ(read_file(dest), read_file(pdf));

    // Unknown names, argument errors and bad lines are answered too.
    EXPECT_EQ(cmd.call({{"cmd", "Render_page"}}), (json{{"ok", false}, {"error", "Command Render_page not found"}}));
    // A negative page number fails argument parsing because the page must fit an unsigned 64-bit
    // integer.
    EXPECT_EQ(cmd.call({{"cmd", "render_page"}, {"args", {{"page", -1}}}})["error"],
              "invalid args `page` for command `render_page`: invalid value: integer `-1`, expected u64");
    // rawBytes true sends the call as a bytes payload, so the open has no key "path" to read.
    EXPECT_EQ(cmd.call({{"cmd", "open_document"}, {"rawBytes", true}})["error"],
              "invalid args `path` for command `open_document`: command open_document expected a value for "
              "key path but the IPC call used a bytes payload");
    // Text that is not JSON still gets a reply with ok false, and later calls are still answered.
    cmd.send("not json");
    EXPECT_EQ(cmd.read_reply()["ok"], false);
    // Only a literal true asks for a raw payload; any other value is no
    // reason to stop answering.
    for (const json& raw : {json("yes"), json(1), json::array(), json(nullptr)}) {
        // Each of these rawBytes values still goes through normal argument parsing, so the error
        // is the same u64 error as for a plain call.
        json r = cmd.call({{"cmd", "render_page"}, {"args", {{"page", -1}}}, {"rawBytes", raw}});
        EXPECT_EQ(r["error"], "invalid args `page` for command `render_page`: invalid value: integer `-1`, expected u64")
            << raw << " -> " << r << cmd.stderr_text();
    }

    // Calls with ids run side by side and carry their ids back.
    cmd.send(json{{"cmd", "render_thumbnails"}, {"args", {{"pages", {1, 2}}}}, {"id", 7}}.dump());
    cmd.send(json{{"cmd", "render_figure_crop"}, {"args", {{"page", 1}, {"normBox", {0, 0, 0.5, 0.5}}}}, {"id", "b"}}.dump());
    // Each id is stored as its JSON text, so the number 7 becomes "7" and the string b becomes
    // "\"b\"" and both fit in one set.
    std::set<std::string> ids;
    // The two calls run side by side, so their replies can arrive in either order.
    for (int i = 0; i < 2; ++i) {
        json r = cmd.read_reply();
        ASSERT_EQ(r["ok"], true) << r;
        ids.insert(r["id"].dump());
    }
    EXPECT_EQ(ids, (std::set<std::string>{"7", "\"b\""}));

    EXPECT_EQ(cmd.finish(), 0) << cmd.stderr_text();
    // The session folder is gone and the engine was stopped.
    EXPECT_TRUE(sessions_in(env.tmp()).empty());
    // The engine logs one JSON line per start, and the first one holds its pid.
    std::ifstream starts(dir / "starts.log");
    std::string line;
    ASSERT_TRUE(std::getline(starts, line));
    int pid = json::parse(line)["pid"];
    // Signal 0 delivers nothing and only checks whether the process exists, so a nonzero return
    // means the engine is gone.
    EXPECT_NE(::kill(pid, 0), 0);
}

// Input ends right after two calls, so the exit must wait for both replies and still remove the
// session folder.
TEST_F(CmdFixture, AnswersEveryStartedCallBeforeExiting) {
    TarvikCmd cmd;
    // Two calls started with ids, then end of input at once.
    cmd.send(json{{"cmd", "open_document"}, {"args", {{"path", pdf.string()}}}, {"id", 1}}.dump());
    cmd.send(json{{"cmd", "engine_ping"}, {"id", 2}}.dump());
    EXPECT_EQ(cmd.finish(), 0);
    std::set<int> ids;
    for (int i = 0; i < 2; ++i) {
        json r = cmd.read_reply(5000);
        // A reply that is not an object means no reply came, and the stderr text is printed to
        // show why.
        ASSERT_TRUE(r.is_object()) << cmd.stderr_text();
        ids.insert(r["id"].get<int>());
    }
    EXPECT_EQ(ids, (std::set<int>{1, 2}));
    EXPECT_TRUE(sessions_in(env.tmp()).empty());
}

}  // namespace
