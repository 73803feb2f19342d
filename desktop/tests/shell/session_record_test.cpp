// What the back end knows of the open document without the page: whether
// there are changes not yet exported, and the current session a page that
// starts again picks up (at its revision, with its history, its profile and
// its last export, once a change still running has ended). Also the shell's
// rules that need no toolkit: how often the page is restarted, and where a
// file chooser starts.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/bridge_rules.h"
#include "shell/command_dispatch.h"
#include "shell/session_record.h"
#include "shell/view_restarts.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;
using tarvik::test::Workspace;

namespace {

bool unexported(Workspace& ws) { return has_unexported_changes(ws.state().snapshots, ws.state().record); }

// Runs a call through the dispatch table as the shell does (on the command
// pool) and waits for its answer.
class Dispatched {
public:
    Dispatched(Workspace& ws, const std::string& name, const json& args = json::object()) {
        CommandPayload payload;
        payload.args = args;
        EXPECT_TRUE(dispatch_command(ws.shared_state(), name, payload, [this](Result<JsonText> r) {
            std::lock_guard<std::mutex> lock(mu_);
            answer_ = tarvik::test::parsed_reply(r);
            cv_.notify_all();
        }));
    }
    bool answered(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, wait, [this] { return answer_.has_value(); });
    }
    Result<ordered_json> get() {
        EXPECT_TRUE(answered(std::chrono::seconds(60)));
        std::lock_guard<std::mutex> lock(mu_);
        return answer_ ? *answer_ : Result<ordered_json>(err("no answer"));
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<Result<ordered_json>> answer_;
};

ordered_json ok(Result<ordered_json> r) {
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : ordered_json();
}

// The profile of the newest analysis the engine was asked for.
std::string last_analysed_flavour(Workspace& ws) {
    std::string flavour;
    for (const json& r : ws.requests()) {
        if (r["method"] == "analyze") flavour = r["params"]["flavour"];
    }
    return flavour;
}

TEST(CurrentSession, NoDocumentIsNothingToExport) {
    Workspace ws;
    EXPECT_FALSE(unexported(ws));
    ordered_json s = ok(Dispatched(ws, "current_session").get());
    EXPECT_EQ(s.dump(),
              R"({"document":null,"flavour":"ua1","lastExportedSnapshot":null,"view":null,"viewIncomplete":false,)"
              R"("viewTooLarge":false})");
    EXPECT_TRUE(ws.requests().empty());
}

// Each step: the call, then whether the back end counts changes as not
// exported, and the revision and history the current session shows.
TEST(CurrentSession, FollowsOpenEditsExportUndoAndRedo) {
    Workspace ws;
    const fs::path out = ws.dir() / "fixed.pdf";
    const struct {
        const char* name;
        json args;
        bool unexported;
        int revision;
        bool canUndo, canRedo;
    } steps[] = {
        {"open_document", {{"path", ws.fixture("two_pages.pdf").string()}, {"flavour", "ua2"}}, false, 0, false, false},
        {"mark_node_as_artifact", {{"nodeId", "s1"}, {"flavour", "ua2"}}, true, 1, true, false},
        {"export_pdf", {{"destPath", out.string()}}, false, 1, true, false},
        {"undo_edit", {{"flavour", "ua2"}}, true, 0, false, true},
        {"redo_edit", {{"flavour", "ua2"}}, false, 1, true, false},
        {"change_node_tag", {{"nodeId", "s1"}, {"newTag", "H1"}, {"flavour", "wcag22"}}, true, 2, true, false},
        {"open_document", {{"path", ws.fixture("one_page.pdf").string()}, {"flavour", "ua1"}}, false, 0, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(Dispatched(ws, step.name, step.args).get().ok());
        EXPECT_EQ(unexported(ws), step.unexported);
        ordered_json s = ok(Dispatched(ws, "current_session").get());
        const ordered_json& doc = s["document"];
        ASSERT_TRUE(doc.is_object()) << s.dump();
        EXPECT_EQ(doc["revision"], step.revision);
        EXPECT_EQ(doc["canUndo"], step.canUndo);
        EXPECT_EQ(doc["canRedo"], step.canRedo);
        EXPECT_EQ(doc["snapshotId"], ws.state().snapshots.history_state().snapshotId);
        EXPECT_EQ(s["lastExportedSnapshot"] != doc["snapshotId"], step.unexported);
        // Analysed again with the profile the document was last analysed with.
        const std::string flavour = step.args.value("flavour", std::string("ua2"));
        EXPECT_EQ(s["flavour"], flavour);
        EXPECT_EQ(last_analysed_flavour(ws), flavour);
        EXPECT_EQ(doc["displayName"], fs::path(std::string(doc["originalPath"])).filename().string());
    }
    EXPECT_TRUE(fs::exists(out));
}

TEST(CurrentSession, FailedCommandsChangeNeitherExportNorProfile) {
    Workspace ws(json{{"changeNodeTag", {{"error", "Unknown structure element id: s99"}}}});
    ASSERT_TRUE(Dispatched(ws, "open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).get().ok());
    EXPECT_FALSE(Dispatched(ws, "change_node_tag", {{"nodeId", "s99"}, {"newTag", "P"}, {"flavour", "ua2"}}).get().ok());
    EXPECT_FALSE(Dispatched(ws, "export_pdf", {{"destPath", (ws.dir() / "no" / "such" / "x.pdf").string()}}).get().ok());
    EXPECT_FALSE(unexported(ws));
    EXPECT_EQ(ws.state().record.flavour(), "ua1");
    // An export that failed does not count as one.
    ASSERT_TRUE(Dispatched(ws, "mark_node_as_artifact", {{"nodeId", "s1"}}).get().ok());
    EXPECT_FALSE(Dispatched(ws, "export_pdf", {{"destPath", (ws.dir() / "no" / "x.pdf").string()}}).get().ok());
    EXPECT_TRUE(unexported(ws));
}

// The page went away while an automatic fix ran: closing now would lose it,
// and the page that starts again waits for it and shows its result.
TEST(CurrentSession, WaitsForAChangeStillRunning) {
    tarvik::test::TempDir gate;
    const fs::path arrived = gate.path() / "arrived", release = gate.path() / "release";
    Workspace ws(json{{"markArtifact", {{"touch", arrived.string()}, {"waitFor", release.string()}, {"copy", true},
                                        {"result", json::object()}}}});
    ASSERT_TRUE(Dispatched(ws, "open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).get().ok());
    EXPECT_FALSE(unexported(ws));
    Dispatched edit(ws, "mark_node_as_artifact", {{"nodeId", "s1"}});
    ASSERT_TRUE(tarvik::test::wait_for_file(arrived));
    EXPECT_TRUE(unexported(ws));  // the snapshot has not changed yet
    Dispatched current(ws, "current_session");
    EXPECT_FALSE(current.answered(std::chrono::milliseconds(500)));
    tarvik::test::touch(release);
    ASSERT_TRUE(edit.get().ok());
    ordered_json s = ok(current.get());
    EXPECT_EQ(s["document"]["revision"], 1);
    EXPECT_EQ(s["document"]["canUndo"], true);
    EXPECT_TRUE(unexported(ws));
}

TEST(CurrentSession, OnlyTheOpenThatIsCurrentCountsAsExported) {
    Workspace ws;
    ASSERT_TRUE(Dispatched(ws, "open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).get().ok());
    const std::string opened = ws.state().snapshots.history_state().snapshotId;
    ASSERT_TRUE(Dispatched(ws, "mark_node_as_artifact", {{"nodeId", "s1"}}).get().ok());
    // An open overtaken by an edit (its answer came late) changes nothing.
    ws.state().record.note_opened(ws.state().snapshots, opened);
    EXPECT_TRUE(unexported(ws));
    EXPECT_EQ(ws.state().record.exported_snapshot(), opened);
}

TEST(CurrentSession, CommandsThatChangeTheDocumentAndTheirProfile) {
    for (const auto& c : command_table()) {
        const std::string name(c.name);
        const bool changes = name.find("mark_") == 0 || name.find("update_") == 0 || name == "open_document" ||
                             name == "create_sample_document" || name == "change_node_tag" ||
                             name == "run_autofix" || name == "run_offline_ocr_and_tag" || name == "reorder_nodes" ||
                             name == "unwrap_layout_table" || name == "undo_edit" || name == "redo_edit" ||
                             name == "export_pdf";
        EXPECT_EQ(is_document_change_command(name), changes) << name;
    }
    EXPECT_EQ(analysed_flavour("revalidate", {{"flavour", "ua2"}}), "ua2");
    EXPECT_EQ(analysed_flavour("undo_edit", json::object()), "ua1");
    EXPECT_EQ(analysed_flavour("run_autofix", {{"flavour", nullptr}}), "ua1");
    EXPECT_EQ(analysed_flavour("export_pdf", {{"flavour", "ua2"}}), std::nullopt);
    EXPECT_EQ(analysed_flavour("render_page", {{"flavour", "ua2"}}), std::nullopt);
    EXPECT_EQ(analysed_flavour("batch_scan_folder", {{"flavour", "ua2"}}), std::nullopt);
}

// The page hands over its view (place and drafts) while it changes; the page
// that starts again gets the newest one, and learns when a change announced
// after it never came. Each step is one call of "keep_view_state", then what
// "current_session" hands over.
TEST(KeptView, NewestViewOfEachPageAndWhetherAChangeWentMissing) {
    Workspace ws;
    const json v1 = {{"snapshotId", "a"}, {"place", {{"tab", "alt-text"}}}};
    const json v2 = {{"snapshotId", "a"}, {"drafts", {{"alt-text", {{{"figureId", "s7"}, {"altText", "Gr\u00fcn \u2014 chart"}}}}}}};
    const json v3 = {{"snapshotId", "b"}};
    const std::string big(kKeptViewMaxBytes, 'x');
    const struct {
        const char* what;
        json args;
        const char* error;  // nullptr: accepted
        json view;          // kept afterwards
        bool incomplete;
        bool tooLarge = false;
    } steps[] = {
        {"a view", {{"pageId", "p1"}, {"seq", 1}, {"view", v1}}, nullptr, v1, false},
        {"a change under way", {{"pageId", "p1"}, {"seq", 2}, {"view", nullptr}}, nullptr, v1, true},
        {"the change", {{"pageId", "p1"}, {"seq", 3}, {"view", v2}}, nullptr, v2, false},
        // Calls of one page overtaken on the command pool are dropped.
        {"an older view", {{"pageId", "p1"}, {"seq", 2}, {"view", v1}}, nullptr, v2, false},
        {"an older word of change", {{"pageId", "p1"}, {"seq", 3}}, nullptr, v2, false},
        // The page that starts again counts afresh.
        {"a new page's word", {{"pageId", "p2"}, {"seq", 1}}, nullptr, v2, true},
        {"a new page's view", {{"pageId", "p2"}, {"seq", 2}, {"view", v3}}, nullptr, v3, false},
        {"a view too large", {{"pageId", "p2"}, {"seq", 3}, {"view", {{"text", big}}}},
         "The view is too large to keep (2097163 bytes; at most 2097152)", v3, true, true},
        {"not an object", {{"pageId", "p2"}, {"seq", 4}, {"view", json::array()}},
         "The view to keep is not a JSON object", v3, true, true},
        {"no page id", {{"pageId", ""}, {"seq", 5}, {"view", v1}}, "A page id is 1 to 64 characters long", v3, true, true},
        {"a page id too long", {{"pageId", std::string(65, 'p')}, {"seq", 5}, {"view", v1}},
         "A page id is 1 to 64 characters long", v3, true, true},
        {"no seq", {{"pageId", "p2"}, {"view", v1}},
         "invalid args `seq` for command `keep_view_state`: command keep_view_state missing required key seq", v3, true,
         true},
        {"a word of change after it", {{"pageId", "p2"}, {"seq", 4}}, nullptr, v3, true, true},
        {"the next view", {{"pageId", "p2"}, {"seq", 5}, {"view", v1}}, nullptr, v1, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        auto r = Dispatched(ws, "keep_view_state", step.args).get();
        if (step.error) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), step.error);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_TRUE(r->is_null());
        }
        ordered_json s = ok(Dispatched(ws, "current_session").get());
        EXPECT_EQ(json::parse(s["view"].dump()), step.view);
        EXPECT_EQ(s["viewIncomplete"], step.incomplete);
        EXPECT_EQ(s["viewTooLarge"], step.tooLarge);
    }
    // Keeping a view changes nothing of the document or its export.
    EXPECT_FALSE(is_document_change_command("keep_view_state"));
    EXPECT_EQ(analysed_flavour("keep_view_state", {{"flavour", "ua2"}}), std::nullopt);
}

// With a document open the view comes with it, whatever changed since.
TEST(KeptView, ComesWithTheOpenDocument) {
    Workspace ws;
    ASSERT_TRUE(Dispatched(ws, "keep_view_state", {{"pageId", "p"}, {"seq", 1}, {"view", {{"snapshotId", "x"}}}})
                    .get()
                    .ok());
    ASSERT_TRUE(Dispatched(ws, "open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).get().ok());
    ordered_json s = ok(Dispatched(ws, "current_session").get());
    ASSERT_TRUE(s["document"].is_object());
    EXPECT_EQ(s["view"].dump(), R"({"snapshotId":"x"})");
    EXPECT_EQ(s["viewIncomplete"], false);
    EXPECT_EQ(s["viewTooLarge"], false);
}

// What a close would lose while no page can ask: changes not exported, and
// the drafts the page named as unsaved in the newest view it handed over,
// while that view shows the current snapshot. Each step is one call, then
// the unsaved work the back end sees.
TEST(KeptView, TheDraftsItNamesOnTheCurrentSnapshotAreUnsavedWork) {
    Workspace ws;
    ASSERT_TRUE(Dispatched(ws, "open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).get().ok());
    const std::string opened = ws.state().snapshots.history_state().snapshotId;
    const json many = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    std::uint64_t seq = 0;
    const struct {
        const char* what;
        const char* call;    // nullptr: "keep_view_state"
        const char* shows;   // the view's snapshot: "current", "opened", or none
        json unsaved;        // its "unsavedDrafts"; null: no view (a word of change)
        std::vector<std::string> drafts;
        bool unexported;
    } steps[] = {
        {"nothing handed over yet", "current_session", nullptr, nullptr, {}, false},
        {"a draft", nullptr, "current", {"Alt-Text"}, {"Alt-Text"}, false},
        // the view before is the one a restarted page gets back
        {"a word of change", nullptr, nullptr, nullptr, {"Alt-Text"}, false},
        {"names that are not names are left out", nullptr, "current",
         {"Alt-Text", 7, "", std::string(65, 'x'), nullptr, "Document Metadata"}, {"Alt-Text", "Document Metadata"},
         false},
        {"as many as a question shows", nullptr, "current", many, {"a", "b", "c", "d", "e", "f", "g", "h"}, false},
        {"not a list", nullptr, "current", "Alt-Text", {}, false},
        {"no snapshot", nullptr, nullptr, {"Alt-Text"}, {}, false},
        {"drafts saved", nullptr, "current", json::array(), {}, false},
        {"tables", nullptr, "current", {"Tables"}, {"Tables"}, false},
        // an export writes the document, not the drafts
        {"export_pdf", "export_pdf", nullptr, nullptr, {"Tables"}, false},
        // a new snapshot: the page's drafts of the one before went with it
        {"mark_node_as_artifact", "mark_node_as_artifact", nullptr, nullptr, {}, true},
        {"a view of the snapshot before", nullptr, "opened", {"Forms"}, {}, true},
        {"a view of the new snapshot", nullptr, "current", {"Forms"}, {"Forms"}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string current = ws.state().snapshots.history_state().snapshotId;
        json args = json::object();
        const std::string call = step.call ? step.call : "keep_view_state";
        if (call == "export_pdf") args = {{"destPath", (ws.dir() / "fixed.pdf").string()}};
        if (call == "mark_node_as_artifact") args = {{"nodeId", "s1"}};
        if (call == "keep_view_state") {
            args = {{"pageId", "p"}, {"seq", ++seq}};
            if (!step.unsaved.is_null()) {
                json view = {{"place", {{"tab", "alt-text"}}}, {"unsavedDrafts", step.unsaved}};
                if (step.shows) view["snapshotId"] = std::string(step.shows) == "opened" ? opened : current;
                args["view"] = view;
            }
        }
        ASSERT_TRUE(Dispatched(ws, call, args).get().ok());
        const UnsavedWork work = unsaved_work(ws.state().snapshots, ws.state().record);
        EXPECT_EQ(work.drafts, step.drafts);
        EXPECT_EQ(work.unexported, step.unexported);
        EXPECT_EQ(work.any(), step.unexported || !step.drafts.empty());
    }
}

TEST(ViewRestarts, StopsAfterThreeEndsWithinAMinute) {
    using namespace std::chrono_literals;
    const auto t0 = ViewRestarts::Clock::time_point{} + 1000s;
    const struct {
        std::vector<std::chrono::seconds> ends;
        std::vector<bool> restart;
    } cases[] = {
        {{0s}, {true}},
        {{0s, 10s}, {true, true}},
        {{0s, 10s, 20s}, {true, true, false}},
        {{0s, 30s, 61s}, {true, true, true}},     // the first end has left the window
        {{0s, 59s, 60s, 61s}, {true, true, true, false}},
        {{0s, 200s, 400s, 600s}, {true, true, true, true}},
    };
    for (const auto& c : cases) {
        ViewRestarts restarts;
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            EXPECT_EQ(restarts.note_end(t0 + c.ends[i]), c.restart[i]) << "end " << i << " at " << c.ends[i].count();
        }
    }
    // The user asks for one more restart: the count starts afresh.
    ViewRestarts restarts;
    for (int i = 0; i < 3; ++i) restarts.note_end(t0);
    EXPECT_EQ(restarts.recent(), 3u);
    restarts.clear();
    EXPECT_TRUE(restarts.note_end(t0 + 1s));
}

TEST(FileChooser, StartsInTheFolderOfTheDefaultPath) {
    tarvik::test::TempDir tmp;
    const fs::path home = tmp.path() / "home", docs = tmp.path() / "docs", audit = tmp.path() / "audit";
    for (const auto& d : {home, docs, audit}) fs::create_directories(d);
    const fs::path doc = docs / "a.pdf";
    tarvik::test::touch(doc);
    const std::string gone = (tmp.path() / "gone" / "deeper").string();
    using K = ChooserKind;
    const struct {
        K kind;
        std::optional<std::string> defaultPath;
        std::optional<fs::path> folder;
        std::optional<std::string> name;
        std::optional<fs::path> file;
    } cases[] = {
        // Exports: beside the document, with the proposed name.
        {K::Save, (docs / "a_PDFUA_Fixed.pdf").string(), docs, "a_PDFUA_Fixed.pdf", {}},
        {K::Save, docs.string() + "/", docs, {}, {}},
        {K::Save, gone + "/x.pdf", tmp.path(), "x.pdf", {}},  // the nearest folder that exists
        {K::Save, "x.pdf", home, "x.pdf", {}},                // a bare name: the home folder
        {K::Save, {}, home, {}, {}},
        {K::Save, "", home, {}, {}},
        // Folder choosers: the audited folder, or beside it.
        {K::Folder, audit.string(), audit, {}, {}},
        {K::Folder, tmp.path().string(), tmp.path(), {}, {}},
        {K::Folder, gone, tmp.path(), {}, {}},
        {K::Folder, doc.string(), docs, {}, {}},
        {K::Folder, {}, home, {}, {}},
        // Open: the file itself, else its folder; nothing given keeps GTK's own start.
        {K::Open, doc.string(), {}, {}, doc},
        {K::Open, (docs / "missing.pdf").string(), docs, {}, {}},
        {K::Open, docs.string(), docs, {}, {}},
        {K::Open, {}, {}, {}, {}},
        {K::Open, "a.pdf", {}, {}, {}},  // relative: never the working folder
        {K::Folder, "docs", home, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defaultPath.value_or("(none)") + " kind " + std::to_string(static_cast<int>(c.kind)));
        ChooserStart s = chooser_start(c.kind, c.defaultPath, home);
        EXPECT_EQ(s.folder, c.folder);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.file, c.file);
    }
    // A path as the page sends it: bytes that are not UTF-8 as \xHH.
    const fs::path odd = tmp.path() / std::string("d\xff");
    fs::create_directories(odd);
    ChooserStart s = chooser_start(K::Save, (tmp.path() / "d").string() + "\\xff/r.pdf", home);
    EXPECT_EQ(s.folder, odd);
    EXPECT_EQ(s.name, "r.pdf");
    // Without a home folder a bare name has no start folder (GTK's own).
    EXPECT_EQ(chooser_start(K::Save, "x.pdf", tmp.path() / "nohome").folder, std::nullopt);
}

}  // namespace
