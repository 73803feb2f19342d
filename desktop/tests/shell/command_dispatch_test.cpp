// Command dispatch: exact names, argument decoding in table order with the
// fixed error frames, and commands running side by side as tasks.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/command_dispatch.h"
#include "common/task_pool.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;
using tarvik::test::Workspace;

namespace {

// The table's names must match this set exactly, and every name must be found by find_command.
TEST(CommandDispatch, TableNamesAreExact) {
    const std::set<std::string> expected = {
        "engine_ping", "peek_pending_open_files", "ack_pending_open_files", "take_pending_open_files",
        "open_document", "create_sample_document", "revalidate", "render_page",
        "render_thumbnails", "render_figure_crop", "mark_node_as_artifact", "mark_nodes_as_artifact",
        "mark_untagged_as_artifact", "change_node_tag", "run_autofix", "run_offline_ocr_and_tag",
        "reorder_nodes",
        "update_table_cells", "unwrap_layout_table", "update_figures", "update_form_fields",
        "search_document_text", "update_metadata", "undo_edit", "redo_edit", "export_pdf",
        "cancel_batch_job", "batch_scan_folder", "batch_autofix_folder", "batch_ocr_folder", "export_compliance_report",
        "export_single_audit_report", "current_session", "keep_view_state"};
    std::set<std::string> names;
    for (const auto& e : command_table()) names.insert(std::string(e.name));
    EXPECT_EQ(names, expected);
    for (const auto& n : expected) EXPECT_NE(find_command(n), nullptr) << n;
    // Lookup is exact: a different case, surrounding spaces, a prefix or an empty name all give
    // nullptr.
    for (const char* n : {"RENDER_PAGE", "render_page ", " render_page", "render_pag", "render", ""}) {
        EXPECT_EQ(find_command(n), nullptr) << n;
    }
    // The not-found text keeps the name exactly as it was given.
    EXPECT_EQ(command_not_found_text("Render_Page"), "Command Render_Page not found");
}

// One decoding failure: the command, its JSON arguments, and the exact error text expected.
struct DecodeCase {
    const char* command;
    const char* args;
    const char* error;
};

TEST(CommandDispatch, ArgumentErrors) {
    // Every error names the first key that fails, in the table's order, followed by a detail:
    // open_document with both "path" and "flavour" wrong reports only path, and
    // search_document_text reports the missing query before looking at caseSensitive. Integers are
    // range-checked against their declared type, so 65536 fails u16 and -1 fails u64.
    const DecodeCase cases[] = {
        {"open_document", R"({})",
         "invalid args `path` for command `open_document`: command open_document missing required key path"},
        {"open_document", R"({"path":5,"flavour":3})",
         "invalid args `path` for command `open_document`: invalid type: integer `5`, expected a string"},
        {"open_document", R"({"path":"/x.pdf","flavour":3})",
         "invalid args `flavour` for command `open_document`: invalid type: integer `3`, expected a string"},
        {"revalidate", R"({})",
         "invalid args `flavour` for command `revalidate`: command revalidate missing required key flavour"},
        {"revalidate", R"({"flavour":null})",
         "invalid args `flavour` for command `revalidate`: invalid type: null, expected a string"},
        {"render_page", R"({"page":1,"width":65536})",
         "invalid args `width` for command `render_page`: invalid value: integer `65536`, expected u16"},
        {"render_page", R"({"page":-1})",
         "invalid args `page` for command `render_page`: invalid value: integer `-1`, expected u64"},
        {"render_page", R"({"page":2.5})",
         "invalid args `page` for command `render_page`: invalid type: floating point `2.5`, expected u64"},
        {"render_page", R"({"page":"1"})",
         "invalid args `page` for command `render_page`: invalid type: string \"1\", expected u64"},
        {"render_thumbnails", R"({"pages":[1,-2]})",
         "invalid args `pages` for command `render_thumbnails`: invalid value: integer `-2`, expected u64"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,1]})",
         "invalid args `normBox` for command `render_figure_crop`: invalid length 3, expected an array of length 4"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,1,1,1]})",
         "invalid args `normBox` for command `render_figure_crop`: invalid length 5, expected fewer elements in array"},
        {"render_figure_crop", R"({"page":1,"normBox":[0,0,"1",1]})",
         "invalid args `normBox` for command `render_figure_crop`: invalid type: string \"1\", expected f64"},
        {"render_figure_crop", R"({"page":1})",
         "invalid args `normBox` for command `render_figure_crop`: command render_figure_crop missing required key normBox"},
        {"mark_nodes_as_artifact", R"({"nodeIds":"s1"})",
         "invalid args `nodeIds` for command `mark_nodes_as_artifact`: invalid type: string \"s1\", expected a sequence"},
        {"mark_nodes_as_artifact", R"({"nodeIds":[1]})",
         "invalid args `nodeIds` for command `mark_nodes_as_artifact`: invalid type: integer `1`, expected a string"},
        {"mark_untagged_as_artifact", R"({"page":-3})",
         "invalid args `page` for command `mark_untagged_as_artifact`: invalid value: integer `-3`, expected u64"},
        {"change_node_tag", R"({"nodeId":"s1"})",
         "invalid args `newTag` for command `change_node_tag`: command change_node_tag missing required key newTag"},
        {"reorder_nodes", R"({"parentId":"root","orderedChildIds":null})",
         "invalid args `orderedChildIds` for command `reorder_nodes`: invalid type: null, expected a sequence"},
        {"update_table_cells", R"({})",
         "invalid args `updates` for command `update_table_cells`: command update_table_cells missing required key updates"},
        {"update_table_cells", R"({"updates":{}})",
         "invalid args `updates` for command `update_table_cells`: invalid type: map, expected a sequence"},
        {"update_figures", R"({"updates":[["s1","x"]]})",
         "invalid args `updates` for command `update_figures`: invalid length 2, expected struct FigureUpdateInput with 3 elements"},
        {"update_form_fields", R"({"updates":[{"fieldId":"f","page":1,"annotIndex":0,"ensureFormTag":null}]})",
         "invalid args `updates` for command `update_form_fields`: invalid type: null, expected a boolean"},
        {"search_document_text", R"({"query":"a","maxMatches":"5"})",
         "invalid args `maxMatches` for command `search_document_text`: invalid type: string \"5\", expected u64"},
        {"search_document_text", R"({"caseSensitive":1})",
         "invalid args `query` for command `search_document_text`: command search_document_text missing required key query"},
        {"update_metadata", R"({"displayDocTitle":"yes"})",
         "invalid args `displayDocTitle` for command `update_metadata`: invalid type: string \"yes\", expected a boolean"},
        {"run_autofix", R"({"flavour":["ua1"]})",
         "invalid args `flavour` for command `run_autofix`: invalid type: sequence, expected a string"},
        {"export_pdf", R"({"destPath":null})",
         "invalid args `destPath` for command `export_pdf`: invalid type: null, expected a string"},
        {"undo_edit", R"({"flavour":false})",
         "invalid args `flavour` for command `undo_edit`: invalid type: boolean `false`, expected a string"},
    };
    Workspace ws;
    for (const auto& c : cases) {
        auto r = ws.call(c.command, json::parse(c.args));
        ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
        EXPECT_EQ(r.error(), c.error);
    }
    // Nothing ran: no engine request, no file.
    EXPECT_TRUE(ws.request_lines().empty());
    EXPECT_TRUE(fs::is_empty(ws.session_dir()));
}

TEST(CommandDispatch, OptionalArgumentsAndRawPayloads) {
    Workspace ws;
    // "width" 0 decodes and reaches the body; absent and null mean not given.
    for (const char* args : {R"({"page":1,"width":0})", R"({"page":1,"width":null})", R"({"page":0})"}) {
        EXPECT_EQ(ws.call("render_page", json::parse(args)).error(), "No PDF document is currently open") << args;
    }
    // A payload that is not an object has no members.
    EXPECT_EQ(ws.call("export_pdf", json::array()).error(),
              "invalid args `destPath` for command `export_pdf`: command export_pdf missing required key destPath");

    CommandPayload bytes;
    // A bytes payload cannot supply keyed arguments, so open_document fails on its first key,
    // while engine_ping, which has no arguments, runs.
    bytes.rawBytes = true;
    auto r = run_command(*find_command("open_document"), bytes, ws.state(), {});
    EXPECT_EQ(r.error(),
              "invalid args `path` for command `open_document`: command open_document expected a value for key "
              "path but the IPC call used a bytes payload");
    // A command without arguments cannot fail in decoding.
    auto ping = run_command(*find_command("engine_ping"), bytes, ws.state(), {});
    EXPECT_TRUE(ping.ok()) << ping.error();
}

// Collects the answers of dispatched calls.
struct Answers {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, Result<ordered_json>>> got;

    Responder responder(std::string tag) {
        return [this, tag](Result<JsonText> r) {
            std::lock_guard<std::mutex> lock(mu);
            got.emplace_back(tag, tarvik::test::parsed_reply(r));
            cv.notify_all();
        };
    }
    // Returns true once at least n replies have arrived, or false once the limit passes, 60
    // seconds by default.
    bool wait_for(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
    }
    std::size_t count(const std::string& tag) {
        std::lock_guard<std::mutex> lock(mu);
        std::size_t n = 0;
        for (auto& [t, r] : got) n += t == tag ? 1 : 0;
        return n;
    }
};

TEST(CommandDispatch, UnknownNamesAreNotTaken) {
    Workspace ws;
    Answers answers;
    EXPECT_FALSE(dispatch_command(ws.shared_state(), "Render_page", {}, answers.responder("x")));
    EXPECT_FALSE(dispatch_command(ws.shared_state(), "render_page ", {}, answers.responder("x")));
    // Reading `got` without the lock is acceptable here because no responder was ever accepted, so
    // none can run.
    EXPECT_TRUE(answers.got.empty());
}

TEST(CommandDispatch, CommandsBlockedOnTheEngineDoNotStarveOthers) {
    tarvik::test::TempDir gate;
    fs::path arrived = gate.path() / "arrived", release = gate.path() / "release";
    // The workspace's scripted engine answers "ping" from this list: the first entry touches
    // `arrived` and waits for `release`, which keeps pings waiting until the test creates that
    // file.
    Workspace ws(json{{"ping", json::array({{{"touch", arrived.string()},
                                              {"waitFor", release.string()},
                                              {"result", {{"engine", "held"}}}},
                                             {{"result", {{"engine", "fake"}}}}})}});
    Answers answers;
    // More engine-bound calls than the machine has cores.
    const std::size_t blocked = 3 * std::max(4u, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < blocked; ++i) {
        ASSERT_TRUE(dispatch_command(ws.shared_state(), "engine_ping", {}, answers.responder("ping")));
    }
    // Waiting for `arrived` ensures the engine is already holding a ping before the quick commands
    // are sent.
    ASSERT_TRUE(tarvik::test::wait_for_file(arrived));
    // Quick commands still answer while every ping waits for the engine.
    CommandPayload args;
    args.args = {{"page", 1}};
    ASSERT_TRUE(dispatch_command(ws.shared_state(), "render_page", args, answers.responder("render")));
    args.args = {{"destPath", "/tmp/x.pdf"}};
    ASSERT_TRUE(dispatch_command(ws.shared_state(), "export_pdf", args, answers.responder("export")));
    // Both quick commands must answer while every ping is still waiting, so engine-bound calls
    // cannot be holding all the threads.
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_EQ(answers.count("render"), 1u);
    EXPECT_EQ(answers.count("export"), 1u);
    EXPECT_EQ(answers.count("ping"), 0u);
    // Creating the release file lets every ping finish, for blocked + 2 replies in all.
    tarvik::test::touch(release);
    ASSERT_TRUE(answers.wait_for(blocked + 2));
    std::lock_guard<std::mutex> lock(answers.mu);
    EXPECT_EQ(answers.got.size(), blocked + 2);
    for (auto& [tag, r] : answers.got) {
        if (tag == "ping") {
            ASSERT_TRUE(r.ok()) << r.error();
        } else {
            // The two quick commands fail the same way, because no document is open.
            EXPECT_EQ(r.error(), "No PDF document is currently open");
        }
    }
}

TEST(TaskRuntime, BlockingWorkersReportHowTheyEnded) {
    auto fine = run_blocking([] { return 41 + 1; });
    ASSERT_TRUE(fine.ok());
    EXPECT_EQ(*fine, 42);
    // An exception thrown inside the worker becomes an error result containing its what() text,
    // and is not rethrown.
    auto thrown = run_blocking([]() -> int { throw std::runtime_error("render exploded"); });
    ASSERT_FALSE(thrown.ok());
    EXPECT_EQ(thrown.error(), "task panicked with message \"render exploded\"");
    // Workers that wait for each other all run: the pool grows past the
    // number of cores instead of queueing them behind one another.
    const int n = 64;
    std::atomic<int> arrived{0};
    std::vector<std::future<Result<int>>> all;
    for (int i = 0; i < n; ++i) {
        // Each of the 64 workers waits, checking every 5 ms for at most 6000 × 5 ms = 30 s, until
        // all 64 have arrived, then returns the count. If the pool ran fewer than 64 at once, some
        // workers would time out and return less than 64.
        all.push_back(std::async(std::launch::async, [&arrived, n] {
            return run_blocking([&arrived, n] {
                ++arrived;
                for (int spin = 0; spin < 6000 && arrived.load() < n; ++spin) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                return arrived.load();
            });
        }));
    }
    for (auto& f : all) {
        auto r = f.get();
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(*r, n);
    }
}

}  // namespace
