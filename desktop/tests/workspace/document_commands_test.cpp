// The document and editing commands against the scriptable fake engine: the
// exact request lines, the sessions they answer, and every failure row of the
// edit pipeline, including the races that the snapshot token settles.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/task_pool.h"
#include "workspace/document_session.h"
#include "workspace/edit_commands.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;
using tarvik::test::Workspace;
using tarvik::test::files_in;

namespace {

// Runs the document and edit commands through a Workspace harness against a fake engine scripted
// per method (copy, echo, error, result, raw reply, or held at marker files); the harness records
// each request line. Tests open a two-page fixture, issue commands by name and compare the exact
// request lines, the session JSON answered, the history's cursor and undo/redo flags, and the
// files in the session folder. Gate-held requests let other threads undo, edit or reopen
// meanwhile, so the snapshot token's staleness decisions can be checked. kHex32 matches the 32
// lowercase hex digits of snapshot ids and output names.
const std::regex kHex32("[0-9a-f]{32}");

// Opens the two-page fixture and answers the session.
ordered_json open_fixture(Workspace& ws, const json& extra = json::object()) {
    json args = {{"path", ws.fixture("two_pages.pdf").string()}};
    // Extra members are added to the open's arguments or override them, for example a flavour.
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    auto r = ws.call("open_document", args);
    EXPECT_TRUE(r.ok()) << r.error();
    // On failure an empty session is returned so callers never dereference a failed result; the
    // EXPECT already reported it.
    return r.ok() ? *r : ordered_json();
}

// The path of the file a session's analysis was made from (the fake engine
// echoes the request).
std::string analysed_path(const ordered_json& session) {
    // The fake engine echoes the analyze request as the analysis, so analysis.params.path is the
    // snapshot file that was analysed.
    return session["analysis"]["params"]["path"].get<std::string>();
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
    }
    return s;
}

// `args` is what the command is called with; `method` and `params` are the expected edit request.
// `prefix` starts the output file name, and `reanalysedWith` is the profile of the closing
// analyze.
struct RequestCase {
    const char* command;
    const char* args;
    const char* method;
    const char* params;  // with <in> and <out> for the snapshot and the output
    const char* prefix;
    const char* reanalysedWith;
};

TEST(EditCommands, ExactRequestLines) {
    // The expected params are in sorted key order with no spaces, because whole lines are
    // compared. A null or missing flavour means ua1. In update_metadata, ua2 sends targetPart "2"
    // while ua1 and wcag22 send "1", absent fields go as null, and spaces or empty text are kept.
    const RequestCase cases[] = {
        {"mark_node_as_artifact", R"({"nodeId":"s12"})", "markArtifact",
         R"({"inputPath":"<in>","nodeId":"s12","outputPath":"<out>"})", "artifact", "ua1"},
        {"mark_nodes_as_artifact", R"({"nodeIds":["s3","s1","s3"],"flavour":"ua2"})", "markArtifact",
         R"({"inputPath":"<in>","nodeIds":["s3","s1","s3"],"outputPath":"<out>"})", "artifact_batch", "ua2"},
        {"change_node_tag", R"({"nodeId":"s4","newTag":"H2","flavour":null})", "changeNodeTag",
         R"({"inputPath":"<in>","newTag":"H2","nodeId":"s4","outputPath":"<out>"})", "retag", "ua1"},
        {"reorder_nodes", R"({"parentId":"root","orderedChildIds":[],"flavour":"ua2"})", "reorder",
         R"({"inputPath":"<in>","orderedChildIds":[],"outputPath":"<out>","parentId":"root"})", "reorder", "ua2"},
        {"unwrap_layout_table", R"({"tableId":"s9","flavour":"wcag22"})", "unwrapTable",
         R"({"inputPath":"<in>","outputPath":"<out>","tableId":"s9"})", "unwrap_table", "wcag22"},
        {"update_metadata", R"({"flavour":"ua1"})", "updateMetadata",
         R"({"displayDocTitle":null,"inputPath":"<in>","language":null,"outputPath":"<out>","targetPart":"1","title":null})",
         "metadata", "ua1"},
        {"update_metadata", R"({"title":"  Spaced  ","language":"","displayDocTitle":false,"flavour":"ua2"})",
         "updateMetadata",
         R"({"displayDocTitle":false,"inputPath":"<in>","language":"","outputPath":"<out>","targetPart":"2","title":"  Spaced  "})",
         "metadata", "ua2"},
        {"update_metadata", R"({"title":"T","flavour":"wcag22"})", "updateMetadata",
         R"({"displayDocTitle":null,"inputPath":"<in>","language":null,"outputPath":"<out>","targetPart":"1","title":"T"})",
         "metadata", "wcag22"},
        {"update_table_cells",
         R"({"updates":[{"cellId":"s5","tag":"TH","scope":"Column","rowSpan":null},["s6","TD","",1,2]]})",
         "updateTables",
         R"({"inputPath":"<in>","outputPath":"<out>","updates":[{"cellId":"s5","scope":"Column","tag":"TH"},{"cellId":"s6","colSpan":2,"rowSpan":1,"scope":"","tag":"TD"}]})",
         "tables", "ua1"},
        {"update_table_cells", R"({"updates":[]})", "updateTables",
         R"({"inputPath":"<in>","outputPath":"<out>","updates":[]})", "tables", "ua1"},
        {"update_figures", R"({"updates":[{"figureId":"s8","altText":"Logo","markAsArtifact":false}]})",
         "updateFigures",
         R"({"inputPath":"<in>","outputPath":"<out>","updates":[{"altText":"Logo","figureId":"s8","markAsArtifact":false}]})",
         "figures", "ua1"},
        {"update_form_fields",
         R"({"updates":[{"fieldId":"fld3","page":1,"annotIndex":0,"tooltip":null},{"fieldId":"fld4","page":2,"annotIndex":1,"tooltip":"Zip","updateTooltip":true,"ensureFormTag":false}]})",
         "updateFormFields",
         R"({"inputPath":"<in>","outputPath":"<out>","updates":[{"annotIndex":0,"ensureFormTag":true,"fieldId":"fld3","page":1},{"annotIndex":1,"ensureFormTag":false,"fieldId":"fld4","page":2,"tooltip":"Zip","updateTooltip":true}]})",
         "forms", "ua1"},
    };
    // For table cells, the array form [id, tag, scope, rowSpan, colSpan] becomes an object and a
    // null rowSpan is left out. For form fields, ensureFormTag defaults to true and a null tooltip
    // is dropped. Repeated node ids are sent as given.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // A fresh workspace per case restarts request ids: the open's analyze is id 1, so the edit
        // is always id 2.
        Workspace ws;
        ordered_json opened = open_fixture(ws);
        std::string in = analysed_path(opened);
        auto r = ws.call(c.command, json::parse(c.args));
        ASSERT_TRUE(r.ok()) << r.error();
        auto lines = ws.request_lines();
        ASSERT_EQ(lines.size(), 3u);  // analyze (open), the edit, analyze (edit)
        json req = json::parse(lines[1]);
        std::string out = req["params"]["outputPath"].get<std::string>();
        fs::path outPath(out);
        // Edit outputs go into the session folder, named with the prefix and 32 hex digits.
        EXPECT_EQ(outPath.parent_path(), ws.session_dir());
        EXPECT_TRUE(std::regex_match(outPath.filename().string(),
                                     std::regex(std::string(c.prefix) + "-[0-9a-f]{32}\\.pdf")))
            << out;
        // The expected line is built as text, with the snapshot and output paths put in, so member
        // order and spacing both count.
        std::string expected = std::string(R"({"id":"2","method":")") + c.method + R"(","params":)" +
                               replace_all(replace_all(c.params, "<in>", in), "<out>", out) + "}";
        EXPECT_EQ(lines[1], expected);
        // The new snapshot is the output, re-analysed with the profile.
        json again = json::parse(lines[2]);
        // The closing analyze reads the edit's output under the profile the command named.
        EXPECT_EQ(again["params"], (json{{"flavour", c.reanalysedWith}, {"path", out}}));
        EXPECT_EQ(analysed_path(*r), out);
        // After one edit from revision 0, the session is at revision 1, undo is possible, redo is
        // not, and the snapshot id has changed.
        EXPECT_EQ((*r)["revision"], 1);
        EXPECT_EQ((*r)["canUndo"], true);
        EXPECT_EQ((*r)["canRedo"], false);
        EXPECT_NE((*r)["snapshotId"], opened["snapshotId"]);
        EXPECT_TRUE(std::regex_match((*r)["snapshotId"].get<std::string>(), kHex32));
        // Only unwrap_layout_table and update_form_fields add an editSummary to the session.
        bool summarised = std::string(c.command) == "unwrap_layout_table" ||
                          std::string(c.command) == "update_form_fields";
        EXPECT_EQ(r->contains("editSummary"), summarised);
    }
}

// Search fills in caseSensitive false and maxMatches 200 and sends even an empty query. The
// engine's result, extra members included, comes back unchanged.
TEST(EditCommands, SearchSendsDefaultsAndPassesTheResultThrough) {
    json found = {{"query", "x"}, {"matches", {{{"page", 1}, {"normBox", {0.1, 0.2, 0.3, 0.4}}}}},
                  {"truncated", false}, {"extra", {{"z", 1}, {"a", 2}}}};
    Workspace ws(json{{"searchText", {{"result", found}}}});
    ordered_json opened = open_fixture(ws);
    auto r = ws.call("search_document_text", {{"query", ""}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json(*r), found);
    auto lines = ws.request_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], R"({"id":"2","method":"searchText","params":{"caseSensitive":false,"maxMatches":200,"path":)" +
                            json(analysed_path(opened)).dump() + R"(,"query":""}})");
    auto r2 = ws.call("search_document_text",
                      {{"query", "Q"}, {"caseSensitive", true}, {"maxMatches", 18446744073709551615ull}});
    ASSERT_TRUE(r2.ok());
    // Index 2 is the second search; the open's analyze is index 0.
    json p = ws.requests()[2]["params"];
    EXPECT_EQ(p["caseSensitive"], true);
    EXPECT_EQ(p["maxMatches"].get<std::uint64_t>(), 18446744073709551615ull);
    // Read-only: the history did not move.
    EXPECT_EQ(ws.state().snapshots.history_state().cursor, 0u);
}

TEST(EditCommands, EditSummaries) {
    // unwrappedNodes is kept only as a non-negative integer: a missing field, -1, 2.5 and "3" all
    // become 0.
    const std::pair<json, json> unwrap[] = {
        {json::object(), {{"unwrappedNodes", 0}}},
        {{{"unwrappedNodes", -1}}, {{"unwrappedNodes", 0}}},
        {{{"unwrappedNodes", 2.5}}, {{"unwrappedNodes", 0}}},
        {{{"unwrappedNodes", "3"}}, {{"unwrappedNodes", 0}}},
        {{{"unwrappedNodes", 4}}, {{"unwrappedNodes", 4}}},
    };
    for (const auto& [result, summary] : unwrap) {
        // copy makes the engine produce an output, so the edit commits and the summary is built
        // from the scripted result.
        Workspace ws(json{{"unwrapTable", {{"copy", true}, {"result", result}}}});
        open_fixture(ws);
        auto r = ws.call("unwrap_layout_table", {{"tableId", "s1"}});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(json((*r)["editSummary"]), summary) << result;
    }
    // The engine's updated becomes applied, negative counts become 0, and a result that is not an
    // object gives all zeros. Members come out in sorted order.
    const std::pair<json, std::string> forms[] = {
        {{{"updated", 2}, {"tooltipApplied", -1}}, R"({"applied":2,"taggedApplied":0,"tooltipApplied":0})"},
        {json::object(), R"({"applied":0,"taggedApplied":0,"tooltipApplied":0})"},
        {json("done"), R"({"applied":0,"taggedApplied":0,"tooltipApplied":0})"},
        {{{"updated", 3}, {"tooltipApplied", 1}, {"taggedApplied", 2}}, R"({"applied":3,"taggedApplied":2,"tooltipApplied":1})"},
    };
    for (const auto& [result, summary] : forms) {
        Workspace ws(json{{"updateFormFields", {{"copy", true}, {"result", result}}}});
        open_fixture(ws);
        auto r = ws.call("update_form_fields", {{"updates", json::array()}});
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["editSummary"].dump(), summary);
        // The summary is the session's last member.
        EXPECT_EQ(std::prev(r->end()).key(), "editSummary");
    }
}

TEST(EditCommands, NoDocumentOpenSendsNothing) {
    Workspace ws;
    // Every command that needs a document fails with the same text and sends no request.
    const std::pair<const char*, json> calls[] = {
        {"mark_node_as_artifact", {{"nodeId", "s1"}}},
        {"mark_nodes_as_artifact", {{"nodeIds", {"s1"}}}},
        {"change_node_tag", {{"nodeId", "s1"}, {"newTag", "P"}}},
        {"reorder_nodes", {{"parentId", "root"}, {"orderedChildIds", json::array()}}},
        {"unwrap_layout_table", {{"tableId", "s1"}}},
        {"update_metadata", json::object()},
        {"update_table_cells", {{"updates", json::array()}}},
        {"update_figures", {{"updates", json::array()}}},
        {"update_form_fields", {{"updates", json::array()}}},
        {"run_autofix", json::object()},
        {"mark_untagged_as_artifact", json::object()},
        {"search_document_text", {{"query", "a"}}},
        {"revalidate", {{"flavour", "ua1"}}},
        {"export_pdf", {{"destPath", (ws.dir() / "x.pdf").string()}}},
        {"render_page", {{"page", 1}}},
        {"render_thumbnails", {{"pages", {1}}}},
        {"render_figure_crop", {{"page", 1}, {"normBox", {0, 0, 1, 1}}}},
    };
    for (const auto& [name, args] : calls) {
        auto r = ws.call(name, args);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), "No PDF document is currently open") << name;
    }
    // Undo and redo find no earlier or later snapshot.
    EXPECT_EQ(ws.call("undo_edit").error(), "Nothing to undo");
    EXPECT_EQ(ws.call("redo_edit").error(), "Nothing to redo");
    // An empty selection is refused before the document is even looked at.
    auto empty = ws.call("mark_nodes_as_artifact", {{"nodeIds", json::array()}});
    EXPECT_EQ(empty.error(), "Select at least one structure block to mark as /Artifact.");
    // The refused calls left the engine untouched and wrote nothing into the session folder.
    EXPECT_TRUE(ws.request_lines().empty());
    EXPECT_TRUE(fs::is_empty(ws.session_dir()));
    // After an open, the empty selection is still refused, and only the open's analyze was sent.
    open_fixture(ws);
    empty = ws.call("mark_nodes_as_artifact", {{"nodeIds", json::array()}});
    EXPECT_EQ(empty.error(), "Select at least one structure block to mark as /Artifact.");
    EXPECT_EQ(ws.request_lines().size(), 1u);
}

// A profile the engine does not know is refused before anything changes:
// no request, no output file, and the revision, undo and redo as they were
// (an edit refused only by its closing analysis had already committed, and
// an undo or redo had already moved the cursor).
TEST(EditCommands, AnUnknownProfileIsRefusedBeforeAnythingChanges) {
    const std::pair<const char*, json> calls[] = {
        {"mark_node_as_artifact", {{"nodeId", "s1"}}},
        {"mark_nodes_as_artifact", {{"nodeIds", {"s1", "s2"}}}},
        {"mark_untagged_as_artifact", {{"page", 1}}},
        {"change_node_tag", {{"nodeId", "s1"}, {"newTag", "H3"}}},
        {"reorder_nodes", {{"parentId", "root"}, {"orderedChildIds", {"s2", "s1"}}}},
        {"unwrap_layout_table", {{"tableId", "s9"}}},
        {"update_table_cells", {{"updates", {{{"cellId", "s5"}, {"tag", "TH"}, {"scope", "Column"}}}}}},
        {"update_figures", {{"updates", {{{"figureId", "s8"}, {"altText", "Logo"}, {"markAsArtifact", false}}}}}},
        {"update_form_fields", {{"updates", {{{"fieldId", "f1"}, {"page", 1}, {"annotIndex", 0}}}}}},
        {"update_metadata", {{"title", "T"}}},
        {"run_autofix", json::object()},
        {"run_offline_ocr_and_tag", json::object()},
        {"undo_edit", json::object()},
        {"redo_edit", json::object()},
    };
    // Profiles are matched exactly, so empty text, a different case, an unknown name and a
    // trailing space are all refused.
    const char* profiles[] = {"", "UA2", "pdfua1", "ua1 "};
    Workspace ws;
    open_fixture(ws);
    // Two edits and an undo leave the cursor at 1 with both undo and redo possible, so a wrongly
    // applied undo, redo or edit would show in the state.
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s2"}}).ok());
    ASSERT_TRUE(ws.call("undo_edit").ok());  // both undo and redo to lose
    const HistoryState before = ws.state().snapshots.history_state();
    ASSERT_TRUE(before.canUndo && before.canRedo);
    const std::size_t requests = ws.request_lines().size();
    const std::size_t files = files_in(ws.session_dir());
    for (const auto& [name, args] : calls) {
        for (const char* profile : profiles) {
            SCOPED_TRACE(std::string(name) + " with \"" + profile + "\"");
            json withProfile = args;
            // The flavour is set for undo and redo too, so the profile check comes before they
            // move the cursor.
            withProfile["flavour"] = profile;
            auto r = ws.call(name, withProfile);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), std::string("Unknown validation profile \"") + profile +
                                     "\" (expected ua1, ua2 or wcag22)");
            const HistoryState after = ws.state().snapshots.history_state();
            EXPECT_EQ(after.cursor, before.cursor);
            EXPECT_EQ(after.snapshotId, before.snapshotId);
            EXPECT_EQ(after.canUndo, before.canUndo);
            EXPECT_EQ(after.canRedo, before.canRedo);
            EXPECT_EQ(ws.request_lines().size(), requests);
            EXPECT_EQ(files_in(ws.session_dir()), files);
        }
    }
    // The same commands with a known profile still go through.
    auto redone = ws.call("redo_edit", {{"flavour", "wcag22"}});
    ASSERT_TRUE(redone.ok()) << redone.error();
    EXPECT_EQ((*redone)["revision"], 2);
}

TEST(EditCommands, EngineErrorLeavesTheHistoryAndTheEnginesLeftoverAlone) {
    // The engine writes a partial output and then reports an error; the error text reaches the
    // caller unchanged.
    Workspace ws(json{{"changeNodeTag",
                   {{"writeOutput", "partial"}, {"error", "Unknown structure element id: s99"}}}});
    open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    // The undo leaves a redo branch, which a committed edit would have cut off, so an unchanged
    // canRedo shows nothing was committed.
    ASSERT_TRUE(ws.call("undo_edit").ok());
    HistoryState before = ws.state().snapshots.history_state();
    auto r = ws.call("change_node_tag", {{"nodeId", "s99"}, {"newTag", "P"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Unknown structure element id: s99");
    HistoryState after = ws.state().snapshots.history_state();
    EXPECT_EQ(after.cursor, before.cursor);
    EXPECT_EQ(after.snapshotId, before.snapshotId);
    EXPECT_EQ(after.canRedo, true);
    std::string out = ws.requests().back()["params"]["outputPath"];
    EXPECT_TRUE(fs::exists(out));  // not the pipeline's to delete
    // No re-analysis after a failed edit.
    EXPECT_EQ(ws.requests().back()["method"], "changeNodeTag");
}

TEST(EditCommands, FailedReanalysisKeepsTheCommit) {
    // The analyze replies are used in order: the open's echo, the failing closing analysis of the
    // edit, and the revalidate's echo.
    Workspace ws(json{{"analyze",
                   json::array({{{"echo", true}}, {{"error", "analysis crashed"}}, {{"echo", true}}})}});
    ordered_json opened = open_fixture(ws);
    auto r = ws.call("update_figures", {{"updates", json::array()}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "analysis crashed");
    // The revalidate finds revision 1 and an output named figures-, so the edit stayed committed
    // although its closing analysis failed.
    auto again = ws.call("revalidate", {{"flavour", "ua1"}});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ((*again)["revision"], 1);
    EXPECT_EQ((*again)["canUndo"], true);
    EXPECT_NE(analysed_path(*again), analysed_path(opened));
    EXPECT_EQ(fs::path(analysed_path(*again)).filename().string().rfind("figures-", 0), 0u);
}

// Markers that let a test hold an engine request until it releases it.
struct Gate {
    // The engine touches arrived when it receives the held request and waits until release exists
    // before answering.
    tarvik::test::TempDir dir;
    fs::path arrived() const { return dir.path() / "arrived"; }
    fs::path release() const { return dir.path() / "release"; }
    // Held, then copies the input to the output (an edit) or echoes (analyze).
    json action(bool copy = true) const {
        // touch and waitFor make the request hold; copy makes an edit produce its output, and echo
        // makes an analyze answer with its request.
        json a = {{"touch", arrived().string()}, {"waitFor", release().string()}};
        a[copy ? "copy" : "echo"] = true;
        return a;
    }
};

void wait_for_cursor(Workspace& ws, std::uint64_t cursor) {
    // Polls every 5 ms, up to 2000 times or about 10 seconds, and then asserts the cursor reached
    // the value.
    for (int i = 0; i < 2000 && ws.state().snapshots.history_state().cursor != cursor; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(ws.state().snapshots.history_state().cursor, cursor);
}

TEST(EditRaces, UndoWhileAnEditWaitsMakesItStale) {
    Gate gate;
    // The first markArtifact copies at once; the second waits at the gate.
    Workspace ws(json{{"markArtifact", json::array({{{"copy", true}}, gate.action()})}});
    open_fixture(ws);
    // The first markArtifact copies at once, so the held edit starts from revision 1 with the
    // cursor at 1.
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    auto edit = std::async(std::launch::async,
                           [&] { return ws.call("mark_node_as_artifact", {{"nodeId", "s2"}}); });
    ASSERT_TRUE(tarvik::test::wait_for_file(gate.arrived()));
    // The undo moves the cursor at once; its re-analysis (under a profile
    // not analysed yet) queues behind the edit.
    auto undo = std::async(std::launch::async, [&] { return ws.call("undo_edit", {{"flavour", "ua2"}}); });
    // The edit is released only once the undo has moved the cursor, so the edit finishes against a
    // changed history.
    wait_for_cursor(ws, 0);
    tarvik::test::touch(gate.release());
    auto r = edit.get();
    ASSERT_FALSE(r.ok());
    // The held edit read the revision-1 token, which no longer matches after the undo, so it is
    // refused as stale.
    EXPECT_EQ(r.error(), kStaleSession);
    auto u = undo.get();
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ((*u)["revision"], 0);
    EXPECT_EQ((*u)["canRedo"], true);
    // Request 3 is the held edit (after the open's analyze, the first edit and its analyze). Its
    // output is removed once it is stale.
    std::string out = ws.requests()[3]["params"]["outputPath"];
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(ws.state().snapshots.history_state().cursor, 0u);
}

TEST(EditRaces, UndoAndRedoBackWhileAnEditWaitsIsNotStale) {
    Gate gate;
    Workspace ws(json{{"markArtifact", json::array({{{"copy", true}}, gate.action()})}});
    open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    auto edit = std::async(std::launch::async,
                           [&] { return ws.call("mark_node_as_artifact", {{"nodeId", "s2"}}); });
    ASSERT_TRUE(tarvik::test::wait_for_file(gate.arrived()));
    // The store's own undo and redo send no engine request and bring the cursor back to the same
    // snapshot. The held edit's token still matches, so it commits as revision 2.
    ASSERT_TRUE(ws.state().snapshots.undo_snapshot().ok());
    ASSERT_TRUE(ws.state().snapshots.redo_snapshot().ok());
    tarvik::test::touch(gate.release());
    auto r = edit.get();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["revision"], 2);
    EXPECT_EQ((*r)["canUndo"], true);
}

TEST(EditRaces, TwoConcurrentEditsOnOneSnapshotCommitOnce) {
    Gate gate;
    // Only change_node_tag is held; unwrapTable copies at once once it reaches the engine.
    Workspace ws(json{{"changeNodeTag", gate.action()}, {"unwrapTable", {{"copy", true}}}});
    open_fixture(ws);
    auto first = std::async(std::launch::async, [&] {
        return ws.call("change_node_tag", {{"nodeId", "s1"}, {"newTag", "H1"}});
    });
    ASSERT_TRUE(tarvik::test::wait_for_file(gate.arrived()));
    // The second edit reads the same token, then queues on the engine lock.
    auto second = std::async(std::launch::async,
                             [&] { return ws.call("unwrap_layout_table", {{"tableId", "s2"}}); });
    // The pause gives the second edit time to read the same token before the first is released.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tarvik::test::touch(gate.release());
    auto a = first.get();
    auto b = second.get();
    // Exactly one of the two must commit, and the other must fail as stale.
    ASSERT_NE(a.ok(), b.ok()) << (a.ok() ? b.error() : a.error());
    EXPECT_EQ(a.ok() ? b.error() : a.error(), kStaleSession);
    // Only one commit moved the cursor from 0 to 1. The folder then holds the working copy and the
    // winner's output, since the loser's was removed.
    EXPECT_EQ(ws.state().snapshots.history_state().cursor, 1u);
    // Only the winner's output is left beside the working copy.
    EXPECT_EQ(files_in(ws.session_dir()), 2u);
}

TEST(EditRaces, OpenWhileAnEditWaitsMakesItStale) {
    Gate gate;
    Workspace ws(json{{"reorder", gate.action()}});
    open_fixture(ws);
    auto edit = std::async(std::launch::async, [&] {
        return ws.call("reorder_nodes", {{"parentId", "root"}, {"orderedChildIds", {"s2", "s1"}}});
    });
    ASSERT_TRUE(tarvik::test::wait_for_file(gate.arrived()));
    // A newer document replaces the history while the edit waits (the
    // store's own open: it needs no engine request).
    auto reopened = ws.state().snapshots.open_snapshot(ws.fixture("one_page.pdf"));
    // The held edit's token belongs to the replaced history, so after release it is refused as
    // stale and its output removed.
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    tarvik::test::touch(gate.release());
    auto r = edit.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kStaleSession);
    EXPECT_FALSE(fs::exists(ws.requests().back()["params"]["outputPath"].get<std::string>()));
    auto t = ws.state().snapshots.current_snapshot();
    ASSERT_TRUE(t.ok());
    // The current snapshot is the one the direct open made, so the stale edit changed nothing.
    EXPECT_EQ(t->path, *reopened);
}

TEST(EditRaces, BrokenStoreLockAtTheCommitKeepsTheOutput) {
    Gate gate;
    Workspace ws(json{{"updateTables", gate.action()}});
    open_fixture(ws);
    auto edit = std::async(std::launch::async,
                           [&] { return ws.call("update_table_cells", {{"updates", json::array()}}); });
    ASSERT_TRUE(tarvik::test::wait_for_file(gate.arrived()));
    // The lock breaks while the edit is held, so the commit after release can't reach the store.
    ws.state().snapshots.poison_lock_for_testing();
    tarvik::test::touch(gate.release());
    auto r = edit.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Snapshot mutex poisoned");
    // The output file stays, because the store can't be read to settle whether it belongs to a
    // snapshot.
    EXPECT_TRUE(fs::exists(ws.requests().back()["params"]["outputPath"].get<std::string>()));
    // Every later command meets the broken lock.
    EXPECT_EQ(ws.call("render_page", {{"page", 1}}).error(), "Snapshot mutex poisoned");
    // Revalidate, undo and open fail the same way, so the broken lock is never silently bypassed.
    EXPECT_EQ(ws.call("revalidate", {{"flavour", "ua1"}}).error(), "Snapshot mutex poisoned");
    EXPECT_EQ(ws.call("undo_edit").error(), "Snapshot mutex poisoned");
    EXPECT_EQ(ws.call("open_document", {{"path", ws.fixture("one_page.pdf").string()}}).error(),
              "Snapshot mutex poisoned");
}

// --- Document sessions -----------------------------------------------------

TEST(DocumentSessions, OpenAnswersAFreshSession) {
    Workspace ws;
    fs::path pdf = ws.fixture("two_pages.pdf");
    // A null flavour is treated like a missing one and analyses under ua1.
    auto r = ws.call("open_document", {{"path", pdf.string()}, {"flavour", nullptr}});
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> keys;
    for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
    // The session members come in a fixed order, which the raw-text test relies on.
    EXPECT_EQ(keys, (std::vector<std::string>{"displayName", "originalPath", "analysis", "canUndo",
                                              "canRedo", "revision", "snapshotId"}));
    EXPECT_EQ((*r)["displayName"], "two_pages.pdf");
    EXPECT_EQ((*r)["originalPath"], pdf.string());
    EXPECT_EQ((*r)["canUndo"], false);
    EXPECT_EQ((*r)["canRedo"], false);
    EXPECT_EQ((*r)["revision"], 0);
    EXPECT_TRUE(std::regex_match((*r)["snapshotId"].get<std::string>(), kHex32));
    // The engine analysed the working copy with the default profile.
    auto req = ws.requests().at(0);
    EXPECT_EQ(req["method"], "analyze");
    EXPECT_EQ(req["params"]["flavour"], "ua1");
    fs::path copy = req["params"]["path"].get<std::string>();
    EXPECT_EQ(copy.parent_path(), ws.session_dir());
    // The engine analysed a working copy named orig-<32 hex>.pdf in the session folder, not the
    // user's file.
    EXPECT_TRUE(std::regex_match(copy.filename().string(), std::regex("orig-[0-9a-f]{32}\\.pdf")));
}

TEST(DocumentSessions, TheAnalysisReachesTheReplyAsTheEngineWroteIt) {
    // Members in the engine's order and numbers in its notation: the back end
    // passes the analysis on without reading it into values.
    const std::string analysis =
        R"({"validation":{"compliant":false,"issues":[]},"inspection":{"pageCount":2,"ratio":1.0E-5,"title":"\u00dcber"}})";
    Workspace ws(json{{"analyze", {{"raw", R"({"ok":true,"result":)" + analysis + "}\n"}}}});
    // Calls run_command directly to get the reply text, not a parsed value, so the analysis bytes
    // can be compared.
    auto text_of = [&](const char* command, const json& args) {
        CommandPayload payload;
        payload.args = args;
        auto r = run_command(*find_command(command), payload, ws.state(), {});
        EXPECT_TRUE(r.ok()) << r.error();
        return r.ok() ? r->text() : std::string();
    };
    const std::string opened = text_of("open_document", {{"path", ws.fixture("two_pages.pdf").string()}});
    // The reply starts with displayName and then originalPath, so the session's member order holds
    // in the text too.
    EXPECT_EQ(opened.rfind(R"({"displayName":"two_pages.pdf","originalPath":)", 0), 0u) << opened;
    // The analysis text sits unchanged between originalPath's value and canUndo, with the flags
    // and revision in order after it.
    EXPECT_NE(opened.find(R"(,"analysis":)" + analysis + R"(,"canUndo":false,"canRedo":false,"revision":0,)"),
              std::string::npos)
        << opened;
    for (const auto& [command, args] : {std::pair<const char*, json>{"revalidate", {{"flavour", "ua2"}}},
                                        std::pair<const char*, json>{"unwrap_layout_table", {{"tableId", "t1"}}}}) {
        SCOPED_TRACE(command);
        const std::string text = text_of(command, args);
        EXPECT_NE(text.find(R"("analysis":)" + analysis + ","), std::string::npos) << text;
        // The reply with the analysis spliced in must still be strict JSON.
        EXPECT_TRUE(is_strict_json(text)) << text;
    }
}

TEST(DocumentSessions, VerbatimPrefixIsStrippedFromTheOpenedPath) {
    Workspace ws;
    fs::path pdf = ws.fixture("two_pages.pdf");
    auto r = ws.call("open_document", {{"path", "\\\\?\\" + pdf.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["originalPath"], pdf.string());
    EXPECT_EQ((*r)["displayName"], "two_pages.pdf");
}

TEST(DocumentSessions, OpenFailuresLeaveThePreviousDocument) {
    // The analyze replies are the first open's echo, the second open's error, and then an echo for
    // the revalidate.
    Workspace ws(json{{"analyze", json::array({{{"echo", true}}, {{"error", "Not a PDF: header missing"}},
                                           {{"echo", true}}})}});
    ordered_json first = open_fixture(ws);
    auto bad = ws.call("open_document", {{"path", ws.fixture("one_page.pdf").string()}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Not a PDF: header missing");
    // Its working copy is gone; the first document is still current.
    EXPECT_EQ(files_in(ws.session_dir()), 1u);
    // Revalidate still sees the first document's snapshot, under the newly named profile.
    auto again = ws.call("revalidate", {{"flavour", "ua2"}});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ((*again)["snapshotId"], first["snapshotId"]);
    EXPECT_EQ((*again)["displayName"], "two_pages.pdf");
    EXPECT_EQ(ws.requests().back()["params"]["flavour"], "ua2");

    // A missing file and a folder are refused before any request is sent. The three requests are
    // the two opens' analyses and the revalidate.
    const std::string missing = (ws.dir() / "missing.pdf").string();
    EXPECT_EQ(ws.call("open_document", {{"path", missing}}).error(), "PDF file does not exist: " + missing);
    EXPECT_EQ(ws.call("open_document", {{"path", ws.dir().string()}}).error(),
              "Cannot open PDF " + ws.dir().string() + ": it is a folder");
    EXPECT_EQ(ws.requests().size(), 3u);
}

TEST(DocumentSessions, TheOpenStartedLastWins) {
    Gate gate;
    // Only the first analyze is held; the second open's analyze echoes at once.
    Workspace ws(json{{"analyze", json::array({gate.action(false), {{"echo", true}}})}});
    auto first = std::async(std::launch::async, [&] {
        return ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}});
    });
    ASSERT_TRUE(tarvik::test::wait_for_file(gate.arrived()));
    auto second = std::async(std::launch::async, [&] {
        return ws.call("open_document", {{"path", ws.fixture("one_page.pdf").string()}});
    });
    // The pause lets the second open start while the first is held, so the first is the older one
    // when it finishes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tarvik::test::touch(gate.release());
    auto a = first.get();
    auto b = second.get();
    ASSERT_FALSE(a.ok());
    // The earlier open, finishing last, is refused with kStaleOpen rather than replacing the newer
    // document.
    EXPECT_EQ(a.error(), kStaleOpen);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ((*b)["displayName"], "one_page.pdf");
    // The loser's working copy was removed, leaving only the winner's.
    EXPECT_EQ(files_in(ws.session_dir()), 1u);
}

TEST(DocumentSessions, UndoRedoAndRevalidate) {
    Workspace ws;
    open_fixture(ws);
    auto nothing = ws.call("undo_edit");
    EXPECT_EQ(nothing.error(), "Nothing to undo");
    EXPECT_EQ(ws.call("redo_edit").error(), "Nothing to redo");
    EXPECT_EQ(ws.requests().size(), 1u);  // no engine request for either

    auto edited = ws.call("mark_node_as_artifact", {{"nodeId", "s1"}});
    ASSERT_TRUE(edited.ok());
    // No analysis of revision 0 under wcag22 is kept yet, so the undo sends an analyze under that
    // profile.
    auto undone = ws.call("undo_edit", {{"flavour", "wcag22"}});
    ASSERT_TRUE(undone.ok()) << undone.error();
    EXPECT_EQ((*undone)["revision"], 0);
    EXPECT_EQ((*undone)["canUndo"], false);
    EXPECT_EQ((*undone)["canRedo"], true);
    EXPECT_EQ(ws.requests().back()["params"]["flavour"], "wcag22");
    // Redo without a flavour uses ua1; the edit's analysis under ua1 is kept, so the analysis
    // shown was made under ua1.
    auto redone = ws.call("redo_edit");
    ASSERT_TRUE(redone.ok());
    EXPECT_EQ((*redone)["revision"], 1);
    EXPECT_EQ((*redone)["canUndo"], true);
    EXPECT_EQ((*redone)["canRedo"], false);
    EXPECT_EQ((*redone)["snapshotId"], (*edited)["snapshotId"]);
    EXPECT_EQ((*redone)["analysis"]["params"]["flavour"], "ua1");

    // Revalidate keeps the revision and snapshot and reports the user's original path, not the
    // working copy.
    auto re = ws.call("revalidate", {{"flavour", "ua2"}});
    ASSERT_TRUE(re.ok());
    EXPECT_EQ((*re)["revision"], 1);
    EXPECT_EQ((*re)["snapshotId"], (*edited)["snapshotId"]);
    EXPECT_EQ((*re)["originalPath"], ws.fixture("two_pages.pdf").string());
}

// --- Undo and redo from the analyses kept -----------------------------------

std::size_t analyze_requests(const Workspace& ws) {
    // Counts analyze requests among everything sent, so tests can see whether a move was answered
    // from a kept analysis.
    std::size_t n = 0;
    for (const auto& r : ws.requests()) n += r["method"] == "analyze" ? 1 : 0;
    return n;
}

struct MoveStep {
    const char* command;
    json flavour;  // null: the default
    // The analyze count is compared as a difference, so it covers only this step.
    bool analysed;  // an "analyze" request went out
    std::uint64_t revision;
};

TEST(KeptAnalyses, UndoAndRedoAnswerFromTheAnalysisOfTheirSnapshotUnderTheirProfile) {
    Workspace ws;
    ordered_json opened = open_fixture(ws);
    auto edited = ws.call("mark_node_as_artifact", {{"nodeId", "s1"}});
    ASSERT_TRUE(edited.ok()) << edited.error();
    // Both arrays are indexed by revision, 0 for the open and 1 for the edit.
    const std::string paths[] = {analysed_path(opened), analysed_path(*edited)};
    const ordered_json ids[] = {opened["snapshotId"], (*edited)["snapshotId"]};
    // Analyses are kept per snapshot and profile: ua1 is kept for both revisions from the start,
    // ua2 only once each has been analysed, and wcag22 only for revision 1 after its redo.
    const MoveStep steps[] = {
        {"undo_edit", "ua1", false, 0},   // the open's analysis
        {"redo_edit", nullptr, false, 1}, // the edit's (under the default profile)
        {"undo_edit", "ua2", true, 0},    // not analysed under ua2 yet
        {"redo_edit", "ua2", true, 1},
        {"undo_edit", "ua2", false, 0},   // now it is
        {"redo_edit", "wcag22", true, 1},
        {"undo_edit", nullptr, false, 0},
        {"redo_edit", "ua2", false, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " " + step.flavour.dump());
        const std::size_t before = analyze_requests(ws);
        // A null flavour sends no flavour member at all, which must behave as ua1.
        json args = step.flavour.is_null() ? json::object() : json{{"flavour", step.flavour}};
        auto r = ws.call(step.command, args);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(analyze_requests(ws) - before, step.analysed ? 1u : 0u);
        EXPECT_EQ((*r)["revision"], step.revision);
        EXPECT_EQ((*r)["snapshotId"], ids[step.revision]);
        EXPECT_EQ((*r)["canUndo"], step.revision == 1);
        EXPECT_EQ((*r)["canRedo"], step.revision == 0);
        EXPECT_EQ((*r)["displayName"], "two_pages.pdf");
        // The fake engine echoes its request: whether kept or new, the
        // analysis is that of this snapshot's file under this profile.
        EXPECT_EQ(analysed_path(*r), paths[step.revision]);
        EXPECT_EQ((*r)["analysis"]["params"]["flavour"], step.flavour.is_null() ? "ua1" : step.flavour);
    }
}

TEST(KeptAnalyses, AnAnalysisDroppedByTheBudgetIsMadeAgain) {
    Workspace ws;
    SnapshotStore& store = ws.state().snapshots;
    open_fixture(ws);
    // Right after the open, the kept bytes are the cost of the working copy's analysis alone.
    const std::size_t workingCopy = store.kept_analyses().bytes;
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s2"}}).ok());
    ASSERT_EQ(store.kept_analyses().count, 3u);
    // Room for the two edits' analyses: the working copy's, the oldest, goes.
    const std::size_t budget = store.kept_analyses().bytes - workingCopy;
    // This budget equals the two edits' costs, so lowering it at once drops the least recently
    // used analysis, the working copy's.
    store.set_analysis_budget(budget);
    ASSERT_EQ(store.kept_analyses().count, 2u);
    // The cursor starts at 2. Each step must keep exactly two analyses within the budget,
    // analysing again only when the target's was dropped.
    const MoveStep steps[] = {
        {"undo_edit", nullptr, false, 1},
        // Dropped: analysed again, which drops the least recently used, the
        // second edit's (the first edit's was just used).
        {"undo_edit", nullptr, true, 0},
        {"redo_edit", nullptr, false, 1},
        {"redo_edit", nullptr, true, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.command) + " to " + std::to_string(step.revision));
        const std::size_t before = analyze_requests(ws);
        auto r = ws.call(step.command);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(analyze_requests(ws) - before, step.analysed ? 1u : 0u);
        EXPECT_EQ((*r)["revision"], step.revision);
        EXPECT_EQ(analysed_path(*r), store.current_snapshot()->path.string());
        EXPECT_LE(store.kept_analyses().bytes, budget);
        EXPECT_EQ(store.kept_analyses().count, 2u);
    }
}

TEST(KeptAnalyses, AnEditAfterUndoStartsThereAndDropsTheRedoBranchsAnalyses) {
    Workspace ws;
    SnapshotStore& store = ws.state().snapshots;
    ordered_json opened = open_fixture(ws);
    auto first = ws.call("mark_node_as_artifact", {{"nodeId", "s1"}});
    auto second = ws.call("change_node_tag", {{"nodeId", "s2"}, {"newTag", "H1"}});
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(ws.call("undo_edit").ok());
    ASSERT_TRUE(ws.call("undo_edit").ok());
    // The undos were answered from kept analyses, so only the open and the two edits were
    // analysed.
    EXPECT_EQ(analyze_requests(ws), 3u);  // the open's and the edits'
    auto third = ws.call("reorder_nodes", {{"parentId", "root"}, {"orderedChildIds", {"s2", "s1"}}});
    ASSERT_TRUE(third.ok()) << third.error();
    // The edit named the snapshot undone to, whatever the engine read last.
    json edit = ws.requests().back();
    // The last request is the new edit's closing analyze; the edit request comes just before it.
    ASSERT_EQ(edit["method"], "analyze");
    edit = ws.requests()[ws.requests().size() - 2];
    EXPECT_EQ(edit["method"], "reorder");
    EXPECT_EQ(edit["params"]["inputPath"], analysed_path(opened));
    EXPECT_EQ((*third)["revision"], 1);
    // The cut-off snapshots' analyses are gone under every profile.
    for (const auto& cut : {*first, *second}) {
        // Cutting the redo branch drops its snapshots' kept analyses, leaving revision 0 and the
        // new edit.
        EXPECT_FALSE(store.kept_analysis(cut["snapshotId"], "ua1"));
    }
    EXPECT_EQ(store.kept_analyses().count, 2u);
    // The new edit replaced the redo branch, so nothing is left to redo.
    EXPECT_EQ(ws.call("redo_edit").error(), "Nothing to redo");
    const std::size_t before = analyze_requests(ws);
    auto undone = ws.call("undo_edit");
    ASSERT_TRUE(undone.ok());
    // The undo to revision 0 is answered from the analysis kept since the open, with no new
    // request.
    EXPECT_EQ(analyze_requests(ws), before);
    EXPECT_EQ((*undone)["snapshotId"], opened["snapshotId"]);
    EXPECT_EQ((*undone)["analysis"], opened["analysis"]);
}

TEST(KeptAnalyses, RevalidateAnalysesAgainAndItsAnalysisIsTheOneKept) {
    // Each analyze reply marks which call made it: the open, the edit, and then two revalidates.
    Workspace ws(json{{"analyze", json::array({{{"result", {{"made", "open"}}}},
                                           {{"result", {{"made", "edit"}}}},
                                           {{"result", {{"made", "revalidate"}}}},
                                           {{"result", {{"made", "again"}}}}})}});
    open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    // Revalidate sends a new analyze even though one is kept for this snapshot and profile, and
    // its reply replaces the kept one.
    auto re = ws.call("revalidate", {{"flavour", "ua1"}});
    ASSERT_TRUE(re.ok()) << re.error();
    EXPECT_EQ((*re)["analysis"]["made"], "revalidate");
    EXPECT_EQ(analyze_requests(ws), 3u);
    auto undone = ws.call("undo_edit");
    auto redone = ws.call("redo_edit");
    ASSERT_TRUE(undone.ok() && redone.ok());
    // Undo and redo answer from kept analyses: the open's for revision 0 and the revalidate's for
    // revision 1, with no new request.
    EXPECT_EQ((*undone)["analysis"]["made"], "open");
    EXPECT_EQ((*redone)["analysis"]["made"], "revalidate");
    EXPECT_EQ(analyze_requests(ws), 3u);
    // Revalidation asks the engine whatever is kept.
    auto again = ws.call("revalidate", {{"flavour", "ua1"}});
    // The fourth reply shows revalidate went to the engine again rather than answering from the
    // kept analysis.
    ASSERT_TRUE(again.ok());
    EXPECT_EQ((*again)["analysis"]["made"], "again");
    EXPECT_EQ(analyze_requests(ws), 4u);
}

// --- The engine's read of the snapshot an undo or redo made current ------

TEST(EngineWarmup, AnUndoAnsweredFromAKeptAnalysisWantsTheEngineToReadItsSnapshot) {
    Workspace ws;
    SnapshotStore& store = ws.state().snapshots;
    ordered_json opened = open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    // The edit's closing analyze left the engine holding its output, so no warmup is pending.
    EXPECT_FALSE(store.take_engine_warmup());  // an edit leaves the engine holding its output
    ASSERT_TRUE(ws.call("undo_edit", {{"flavour", "ua1"}}).ok());
    // Answered from a kept analysis, the undo made current a snapshot the engine last read before
    // the edit, so a warmup is due.
    auto warmup = store.take_engine_warmup();
    ASSERT_TRUE(warmup);
    // take_engine_warmup hands a pending warmup out once; a second take finds none.
    EXPECT_FALSE(store.take_engine_warmup());  // handed out once
    EXPECT_EQ(warmup->snapshotId, opened["snapshotId"]);
    const std::size_t before = ws.requests().size();
    // warm_engine sends one analyze of the undone snapshot under the undo's profile and reports
    // that it ran.
    EXPECT_TRUE(warm_engine(ws.state(), *warmup));
    ASSERT_EQ(ws.requests().size(), before + 1);
    EXPECT_EQ(ws.requests().back()["method"], "analyze");
    EXPECT_EQ(ws.requests().back()["params"]["path"], analysed_path(opened));
    EXPECT_EQ(ws.requests().back()["params"]["flavour"], "ua1");
    // The warmup leaves the kept analysis for that snapshot and profile in place.
    EXPECT_TRUE(store.kept_analysis(opened["snapshotId"], "ua1"));

    // An undo that had to analyse left the engine holding its snapshot.
    ASSERT_TRUE(ws.call("redo_edit", {{"flavour", "ua2"}}).ok());
    // The redo under ua2 had no kept analysis, so it analysed and left nothing to warm.
    EXPECT_FALSE(store.take_engine_warmup());
}

TEST(EngineWarmup, GivesWayToAnythingTheUserDidMeanwhile) {
    struct Case {
        const char* name;
        std::function<void(Workspace&)> meanwhile;
    };
    // Each action runs after the warmup was taken but before it is used; any of them makes
    // warm_engine skip.
    const Case cases[] = {
        {"a search reached the engine", [](Workspace& ws) {
             ASSERT_TRUE(ws.call("search_document_text", {{"query", "x"}}).ok());
         }},
        {"an edit", [](Workspace& ws) {
             ASSERT_TRUE(ws.call("change_node_tag", {{"nodeId", "s2"}, {"newTag", "H1"}}).ok());
         }},
        {"a redo", [](Workspace& ws) { ASSERT_TRUE(ws.call("redo_edit").ok()); }},
        {"another open", [](Workspace& ws) { open_fixture(ws); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // searchText is scripted to succeed, so the search case reaches the engine.
        Workspace ws(json{{"searchText", {{"result", {{"matches", json::array()}}}}}});
        open_fixture(ws);
        ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
        ASSERT_TRUE(ws.call("undo_edit").ok());
        auto warmup = ws.state().snapshots.take_engine_warmup();
        ASSERT_TRUE(warmup);
        c.meanwhile(ws);
        const std::size_t before = ws.requests().size();
        // warm_engine reports false and sends no request once anything newer has happened.
        EXPECT_FALSE(warm_engine(ws.state(), *warmup));
        EXPECT_EQ(ws.requests().size(), before);
    }
}

TEST(EngineWarmup, TheDesktopProgramReadsTheSnapshotOnceTheUserPauses) {
    Workspace ws;
    // This flag makes the program run the warmup on its own after an undo, without the test taking
    // it.
    ws.state().warmEngineWhenIdle = true;
    ordered_json opened = open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    const std::size_t before = analyze_requests(ws);
    std::promise<void> answered;
    CommandPayload payload;
    // dispatch_command runs the undo on the command pool and hands the result to the callback,
    // which fulfils the promise.
    ASSERT_TRUE(dispatch_command(ws.shared_state(), "undo_edit", payload,
                                 [&](Result<JsonText>) { answered.set_value(); }, {}));
    answered.get_future().wait();
    // Right after the answer, no analyze has gone out, since the undo used the kept analysis.
    EXPECT_EQ(analyze_requests(ws), before);  // the answer came from the kept analysis
    // Waits up to 20 seconds in 50 ms steps for the warmup's analyze to go out.
    for (int waited = 0; waited < 20000 && analyze_requests(ws) == before; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Waiting for the pool to go idle lets the count be checked with no request still under way.
    command_pool().wait_idle();
    ASSERT_EQ(analyze_requests(ws), before + 1);
    EXPECT_EQ(ws.requests().back()["params"]["path"], analysed_path(opened));
}

TEST(DocumentSessions, UndoStaysDoneWhenItsReanalysisFails) {
    // The third analyze, the undo's under ua2, is the one that fails.
    Workspace ws(json{{"analyze", json::array({{{"echo", true}}, {{"echo", true}},
                                           {{"error", "engine broke"}}, {{"echo", true}}})}});
    open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    EXPECT_EQ(ws.call("undo_edit", {{"flavour", "ua2"}}).error(), "engine broke");
    // The cursor stays at 0 although the undo's analysis failed, since the move was made before
    // the analysis.
    EXPECT_EQ(ws.state().snapshots.history_state().cursor, 0u);
}

TEST(DocumentSessions, PingPassesAnyResultThrough) {
    json odd = {{"engine", "x"}, {"verapdf", nullptr}, {"nested", {{"b", {1, 2}}, {"a", true}}}};
    Workspace ws(json{{"ping", {{"result", odd}}}});
    auto r = ws.call("engine_ping");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(json(*r), odd);
    // Ping is the first request, so its id is "1", and it sends empty params.
    EXPECT_EQ(ws.request_lines().at(0), R"({"id":"1","method":"ping","params":{}})");
    // An engine error for ping reaches the caller unchanged.
    Workspace failing(json{{"ping", {{"error", "ping refused"}}}});
    EXPECT_EQ(failing.call("engine_ping").error(), "ping refused");
}

TEST(DocumentSessions, SampleIsWrittenIntoAPrivateUserFolder) {
    tarvik::test::TempDir home;
    // With HOME pointed at a temporary folder and XDG_CACHE_HOME unset, the sample goes under
    // HOME/.cache.
    tarvik::test::ScopedEnv h("HOME", home.path().string());
    tarvik::test::ScopedEnv x("XDG_CACHE_HOME", nullptr);
    Workspace ws(json{{"createSamplePdf", {{"writeOutput", "%PDF-1.7 sample"}, {"result", json::object()}}}});
    auto r = ws.call("create_sample_document", {{"flavour", "ua2"}});
    ASSERT_TRUE(r.ok()) << r.error();
    fs::path folder = home.path() / ".cache" / "tarvik";
    // The sample's file name is fixed, and the engine is told to write it straight to that path.
    fs::path sample = folder / "Syllabus_Fall2026_Sample.pdf";
    EXPECT_EQ(ws.request_lines().at(0),
              R"({"id":"1","method":"createSamplePdf","params":{"outputPath":)" + json(sample.string()).dump() + "}}");
    // The folder is made with owner-only permissions, with no group or other bits set.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ((*r)["displayName"], "Syllabus_Fall2026_Sample.pdf");
    EXPECT_EQ((*r)["originalPath"], sample.string());
    EXPECT_EQ(ws.requests().at(1)["params"]["flavour"], "ua2");

    // The engine's error for the sample reaches the caller unchanged.
    Workspace failing(json{{"createSamplePdf", {{"error", "cannot write sample"}}}});
    EXPECT_EQ(failing.call("create_sample_document").error(), "cannot write sample");
    // Only the createSamplePdf request went out; there is no analyze after the failure.
    EXPECT_EQ(failing.request_lines().size(), 1u);

    // A link planted at the folder's name is not followed.
    tarvik::test::TempDir other;
    tarvik::test::ScopedEnv x2("XDG_CACHE_HOME", other.path().string());
    // A directory link stands where the folder would be made, so the check must refuse the link
    // rather than write through it.
    fs::create_directory_symlink(home.path(), other.path() / "tarvik");
    auto refused = failing.call("create_sample_document");
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("not a private folder"), std::string::npos) << refused.error();
}

TEST(DocumentSessions, ExportWritesTheCurrentSnapshot) {
    // Every markArtifact output holds this text, so the export's contents show which snapshot was
    // written.
    Workspace ws(json{{"markArtifact", {{"writeOutput", "%PDF edited"}}}});
    open_fixture(ws);
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    fs::path dest = ws.dir() / "out.pdf";
    // An existing file at the destination is overwritten.
    std::ofstream(dest) << "old";
    auto r = ws.call("export_pdf", {{"destPath", dest.string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    // A successful export answers the destination path.
    EXPECT_EQ(*r, dest.string());
    std::ifstream in(dest);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "%PDF edited");
    // A missing parent folder is not created; the export fails with a prefixed message.
    fs::path bad = ws.dir() / "nowhere" / "out.pdf";
    auto failed = ws.call("export_pdf", {{"destPath", bad.string()}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().rfind("Failed exporting PDF to " + bad.string() + ": ", 0), 0u);
}

// An export writes only where the user keeps files. Over a file the session
// keeps (a snapshot of any revision, the journal, a new name in its folder,
// reached through ".." or a link, or another name of a snapshot) each of the
// three exports is refused in words, as a missing folder is; a destination
// holding a NUL character (which would name the file before it) is refused as
// an argument, as is any path with one that a command takes from the page.
// Nothing on disk, in the history or at the engine changes.
TEST(DocumentSessions, ExportsRefuseTheSessionsOwnFilesAndPathsHoldingANul) {
    Workspace ws(json{{"markArtifact", {{"writeOutput", "%PDF edited"}}}});
    // rev0 is the working copy made by the open, and rev1 is the edit's output.
    const fs::path rev0 = analysed_path(open_fixture(ws));
    auto edited = ws.call("mark_node_as_artifact", {{"nodeId", "s1"}});
    ASSERT_TRUE(edited.ok()) << edited.error();
    const fs::path rev1 = analysed_path(*edited);
    const fs::path session = ws.session_dir();
    const std::string rev0Bytes = test::read_file(rev0), rev1Bytes = test::read_file(rev1);
    // The two revisions must differ, so the later byte checks can tell which one was touched.
    ASSERT_NE(rev0Bytes, rev1Bytes);

    const fs::path user = ws.dir() / "user";
    fs::create_directory(user);
    std::ofstream(user / "report") << "the user's report";
    // The folder link, the symlink and the hard link reach session files under names that sit in
    // the user's folder.
    fs::create_directory_symlink(session, user / "into-session");
    fs::create_symlink(rev0, user / "link-to-revision-0.pdf");
    fs::create_hard_link(rev0, user / "another-name-of-revision-0.pdf");
    // These counts are compared at the end to prove no file was added or removed.
    const std::size_t sessionFiles = files_in(session), userFiles = files_in(user);
    const std::size_t requests = ws.request_lines().size();

    // The length 5 keeps the NUL as the first byte of the suffix, which a plain string literal
    // would end at.
    const std::string nul = (user / "report").string() + std::string("\0.pdf", 5);
    // Each path reaches a session file or the session folder: the revisions, the journal, a new
    // name, a ../ path, the folder link, a symlink and a hard link to revision 0.
    const std::vector<std::string> ownFiles = {
        rev0.string(),
        rev1.string(),
        (session / "recoverable.json").string(),
        (session / "not-yet-there.pdf").string(),
        (user / fs::relative(session, user) / rev1.filename()).string(),  // through ".."
        (user / "into-session" / rev0.filename()).string(),
        (user / "into-session" / "not-yet-there.csv").string(),
        (user / "link-to-revision-0.pdf").string(),
        (user / "another-name-of-revision-0.pdf").string(),
    };
    // Both report exports take the same arguments; only the destination changes.
    const json reportArgs = {{"format", "csv"}, {"reportTitle", "T"}, {"flavour", "ua1"}, {"rows", json::array()}};
    for (const std::string command : {"export_pdf", "export_single_audit_report", "export_compliance_report"}) {
        const bool pdf = command == "export_pdf";
        auto call = [&](const std::string& dest) {
            json args = pdf ? json::object() : reportArgs;
            args["destPath"] = dest;
            return ws.call(command, args);
        };
        for (const auto& dest : ownFiles) {
            auto r = call(dest);
            ASSERT_FALSE(r.ok()) << command << " " << dest;
            // PDF exports and report exports word the prefix differently, but both end with
            // kSessionFileDestination.
            EXPECT_EQ(r.error(), (pdf ? "Failed exporting PDF to " + dest + ": "
                                      : "Failed writing compliance report to \"" + dest + "\": ") +
                                     kSessionFileDestination);
        }
        auto r = call(nul);
        ASSERT_FALSE(r.ok()) << command;
        // A NUL is refused as an invalid destPath argument that names the command, not as an
        // export failure.
        EXPECT_EQ(r.error(), "invalid args `destPath` for command `" + command + "`: " + kNulInPath);
    }
    // Commands that take a path from the page refuse a NUL in the same way.
    for (const auto& [command, key] : {std::pair<std::string, std::string>{"open_document", "path"},
                                       {"batch_scan_folder", "folderPath"}}) {
        auto r = ws.call(command, {{key, (ws.dir() / "two_pages.pdf").string() + std::string("\0.pdf", 5)}});
        ASSERT_FALSE(r.ok()) << command;
        EXPECT_EQ(r.error(), "invalid args `" + key + "` for command `" + command + "`: " + kNulInPath);
    }

    // Both revisions, the user's report and both folders' file counts are unchanged.
    EXPECT_EQ(test::read_file(rev0), rev0Bytes);
    EXPECT_EQ(test::read_file(rev1), rev1Bytes);
    EXPECT_EQ(test::read_file(user / "report"), "the user's report");
    EXPECT_EQ(files_in(session), sessionFiles);
    EXPECT_EQ(files_in(user), userFiles);
    // No request was sent and the cursor is still at revision 1.
    EXPECT_EQ(ws.request_lines().size(), requests) << "nothing was analysed";
    EXPECT_EQ(ws.state().snapshots.history_state().cursor, 1u);
    // A place of the user's own is written as before.
    auto fine = ws.call("export_pdf", {{"destPath", (user / "fixed.pdf").string()}});
    ASSERT_TRUE(fine.ok()) << fine.error();
    // An export to a new name in the user's folder still writes the current snapshot's bytes.
    EXPECT_EQ(test::read_file(user / "fixed.pdf"), rev1Bytes);
}

// --- Guarded rewrites without a renderer: the request goes out, the failed
// comparison discards the output.

TEST(GuardedRewrites, RequestsAndAFailedComparison) {
    Workspace ws;
    ordered_json opened = open_fixture(ws);
    std::string in = analysed_path(opened);

    // With no renderer, the visual comparison after the autofix fails, so the output is discarded.
    auto fix = ws.call("run_autofix", {{"options", {{"targetPart", "1"}, {"language", "en"}}}});
    ASSERT_FALSE(fix.ok());
    EXPECT_EQ(fix.error().rfind("Auto-Fix aborted: 150 DPI visual safety verification failed (", 0), 0u)
        << fix.error();
    EXPECT_NE(fix.error().find("). Output was discarded and original document was preserved."),
              std::string::npos);
    json req = ws.requests().back();
    std::string out = req["params"]["outputPath"];
    // The discarded output no longer exists, though its name still matched the autofix prefix.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(std::regex_match(fs::path(out).filename().string(), std::regex("autofix-[0-9a-f]{32}\\.pdf")));
    // The autofix request adds sourceFileName, the opened file's display name, to the given
    // options.
    EXPECT_EQ(ws.request_lines().back(),
              R"({"id":"2","method":"autofix","params":{"flavour":"ua1","inputPath":)" + json(in).dump() +
                  R"(,"options":{"language":"en","sourceFileName":"two_pages.pdf","targetPart":"1"},"outputPath":)" +
                  json(out).dump() + "}}");

    ASSERT_FALSE(ws.call("mark_untagged_as_artifact", {{"flavour", "ua2"}}).ok());
    req = ws.requests().back();
    EXPECT_EQ(req["method"], "markUntaggedArtifact");
    EXPECT_TRUE(req["params"]["page"].is_null());
    // Only inputPath, outputPath and page are sent. page goes as null when not given, and the
    // given flavour is not among them.
    EXPECT_EQ(req["params"].size(), 3u);
    EXPECT_TRUE(std::regex_match(fs::path(req["params"]["outputPath"].get<std::string>()).filename().string(),
                                 std::regex("untagged_artifact-[0-9a-f]{32}\\.pdf")));
    ASSERT_FALSE(ws.call("mark_untagged_as_artifact", {{"page", 3}}).ok());
    // A given page number is sent as it is.
    EXPECT_EQ(ws.requests().back()["params"]["page"], 3);
    // Nothing was committed.
    EXPECT_EQ(ws.state().snapshots.history_state().snapshotId, opened["snapshotId"]);
    // Both guarded rewrites failed, so the snapshot is unchanged and only the working copy is in
    // the folder.
    EXPECT_EQ(files_in(ws.session_dir()), 1u);
}

TEST(GuardedRewrites, AutofixOptions) {
    // Options that are missing, null, an array or text become just sourceFileName. A given object
    // keeps its own sourceFileName, even null, and other members pass through. A language has
    // surrounding whitespace trimmed, a blank one becomes en-US, and any other value goes
    // unchanged.
    const std::pair<json, json> cases[] = {
        {json::object(), {{"sourceFileName", "two_pages.pdf"}}},
        {{{"options", nullptr}}, {{"sourceFileName", "two_pages.pdf"}}},
        {{{"options", {1, 2}}}, {{"sourceFileName", "two_pages.pdf"}}},
        {{{"options", "text"}}, {{"sourceFileName", "two_pages.pdf"}}},
        {{{"options", {{"sourceFileName", nullptr}, {"x", 1}}}}, {{"sourceFileName", nullptr}, {"x", 1}}},
        {{{"options", {{"sourceFileName", "mine.pdf"}}}}, {{"sourceFileName", "mine.pdf"}}},
        // A document's own malformed /Lang handed back by the user interface
        // goes as it is: the engine reads it or writes none, never another.
        {{{"options", {{"language", "portugues-pt"}}}}, {{"language", "portugues-pt"}, {"sourceFileName", "two_pages.pdf"}}},
        {{{"options", {{"language", " fr_FR\n"}}}}, {{"language", "fr_FR"}, {"sourceFileName", "two_pages.pdf"}}},
        {{{"options", {{"language", " de-CH "}}}}, {{"language", "de-CH"}, {"sourceFileName", "two_pages.pdf"}}},
        {{{"options", {{"language", " "}}}}, {{"language", "en-US"}, {"sourceFileName", "two_pages.pdf"}}},
    };
    for (const auto& [args, options] : cases) {
        Workspace ws;
        open_fixture(ws);
        // Every case fails the visual check, but the request has already gone out and is read
        // below.
        ASSERT_FALSE(ws.call("run_autofix", args).ok());
        json p = ws.requests().back()["params"];
        EXPECT_EQ(p["options"], options) << args;
        // With no flavour given, ua1 is sent.
        EXPECT_EQ(p["flavour"], "ua1");
    }
}

}  // namespace
