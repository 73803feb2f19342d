// The open document kept on disk while it has changes not yet exported: the
// journal follows every change through the dispatch table, a later start
// finds the folder an ended run left behind, refuses a journal it cannot
// trust, and brings the document back at its revision with its history, its
// last export and its profile.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/shutdown.h"
#include "common/work_folder.h"
#include "shell/command_dispatch.h"
#include "shell/session_recovery.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;
using tarvik::test::TempDir;
using tarvik::test::Workspace;

namespace {

fs::path journal_of(Workspace& ws) { return ws.session_dir() / kRecoverableWorkFile; }

std::vector<std::string> ids_of(const SavedHistory& h) {
    std::vector<std::string> ids;
    for (const Snapshot& s : h.snapshots) ids.push_back(s.id);
    return ids;
}

// A copy of `ws`'s session folder as a run that ended would leave it: under
// `parent`, with nobody holding its lock.
fs::path left_behind(Workspace& ws, const fs::path& parent, const std::string& name) {
    const fs::path folder = parent / name;
    fs::copy(ws.session_dir(), folder, fs::copy_options::recursive);
    return folder;
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Opens a document and changes it: revision 1, not exported.
void open_and_edit(Workspace& ws) {
    ASSERT_TRUE(ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}, {"flavour", "ua2"}}).ok());
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}, {"flavour", "ua2"}}).ok());
}

// The journal is there exactly while the current snapshot is not the one
// last exported or opened, and then holds the history as it stands.
TEST(RecoveryJournal, FollowsEveryChangeThroughTheDispatchTable) {
    Workspace ws;
    ws.state().keepRecoveryJournal = true;
    const fs::path out = ws.dir() / "fixed.pdf";
    const struct {
        const char* name;
        json args;
        bool kept;
    } steps[] = {
        {"open_document", {{"path", ws.fixture("two_pages.pdf").string()}, {"flavour", "ua2"}}, false},
        {"mark_node_as_artifact", {{"nodeId", "s1"}, {"flavour", "ua2"}}, true},
        {"export_pdf", {{"destPath", out.string()}}, false},
        {"change_node_tag", {{"nodeId", "s1"}, {"newTag", "H1"}, {"flavour", "wcag22"}}, true},
        {"undo_edit", {{"flavour", "wcag22"}}, false},
        {"undo_edit", {{"flavour", "ua1"}}, true},
        {"revalidate", {{"flavour", "ua2"}}, true},
        {"open_document", {{"path", ws.fixture("one_page.pdf").string()}}, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(ws.call(step.name, step.args).ok());
        EXPECT_EQ(fs::exists(journal_of(ws)), step.kept);
        if (!step.kept) continue;
        auto journal = read_recovery_journal(ws.session_dir());
        ASSERT_TRUE(journal.ok()) << journal.error();
        const SavedHistory now = ws.state().snapshots.saved_history();
        EXPECT_EQ(ids_of(journal->history), ids_of(now));
        EXPECT_EQ(journal->history.cursor, now.cursor);
        EXPECT_EQ(journal->history.originalPath, now.originalPath);
        EXPECT_EQ(journal->exported, ws.state().record.exported_snapshot());
        EXPECT_EQ(journal->flavour, ws.state().record.flavour());
        struct stat st {};
        ASSERT_EQ(::stat(journal_of(ws).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(RecoveryJournal, NotKeptUnlessAskedFor) {
    Workspace ws;  // as tarvik-cmd runs
    open_and_edit(ws);
    ASSERT_TRUE(ws.call("update_metadata", {{"title", "x"}}).ok());
    EXPECT_FALSE(fs::exists(journal_of(ws)));
}

// A journal that cannot be trusted is refused, and says why.
TEST(RecoveryJournal, RefusesWhatItCannotBringBack) {
    Workspace ws;
    ws.state().keepRecoveryJournal = true;
    open_and_edit(ws);
    save_recovery_journal(ws.state().snapshots, ws.state().record);
    std::ifstream in(journal_of(ws));
    const json good = json::parse(in);
    const std::string current = good["snapshots"][1]["file"];

    auto with = [&](const std::function<void(json&)>& change) {
        json j = good;
        change(j);
        return j.dump();
    };
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"not JSON", "{\"snapshots\": [", "the journal is not JSON"},
        {"not an object", "[1]", "the journal is not an object"},
        {"no snapshots", with([](json& j) { j["snapshots"] = json::array(); }), "the journal lists no snapshots"},
        {"an entry without a file", with([](json& j) { j["snapshots"][0].erase("file"); }),
         "a snapshot entry is not {id, file}"},
        {"an id that is not one", with([](json& j) { j["snapshots"][0]["id"] = "ABC"; }),
         "snapshot id ABC is not 32 hex digits"},
        {"a missing file", with([](json& j) { j["snapshots"][0]["file"] = "gone.pdf"; }),
         "snapshot file gone.pdf is missing"},
        {"a file outside the folder", with([](json& j) { j["snapshots"][0]["file"] = "../fixed.pdf"; }),
         "snapshot file ../fixed.pdf is missing"},
        {"a cursor past the end", with([](json& j) { j["cursor"] = 2; }), "the journal's cursor is outside its history"},
        {"a negative cursor", with([](json& j) { j["cursor"] = -1; }), "the journal's cursor is outside its history"},
        {"nothing unexported", with([&](json& j) { j["exported"] = j["snapshots"][1]["id"]; }),
         "the journal holds no changes that were not exported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(journal_of(ws), c.text);
        auto r = read_recovery_journal(ws.session_dir());
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    }
    // A folder holding a link in a snapshot's place is refused too.
    write_text(journal_of(ws), good.dump());
    fs::rename(ws.session_dir() / current, ws.dir() / "moved.pdf");
    fs::create_symlink(ws.dir() / "moved.pdf", ws.session_dir() / current);
    EXPECT_FALSE(read_recovery_journal(ws.session_dir()).ok());
}

// A later start takes the newest folder an ended run left with work in it,
// removes one whose journal cannot be used, leaves the others for later, and
// brings the document back in its own session folder as it was.
TEST(RecoverSession, BringsTheDocumentBackAsItWas) {
    TempDir tmp;
    Workspace before;
    before.state().keepRecoveryJournal = true;
    open_and_edit(before);
    const fs::path out = before.dir() / "fixed.pdf";
    ASSERT_TRUE(before.call("export_pdf", {{"destPath", out.string()}}).ok());
    ASSERT_TRUE(before.call("change_node_tag", {{"nodeId", "s1"}, {"newTag", "H1"}, {"flavour", "wcag22"}}).ok());
    ASSERT_TRUE(before.call("change_node_tag", {{"nodeId", "s1"}, {"newTag", "H2"}, {"flavour", "wcag22"}}).ok());
    ASSERT_TRUE(before.call("undo_edit", {{"flavour", "wcag22"}}).ok());
    const SavedHistory was = before.state().snapshots.saved_history();
    const auto exported = before.state().record.exported_snapshot();
    ASSERT_EQ(was.snapshots.size(), 4u);
    ASSERT_EQ(was.cursor, 2u);

    const fs::path older = left_behind(before, tmp.path(), "tarvik-session-older");
    const fs::path newest = left_behind(before, tmp.path(), "tarvik-session-newest");
    const fs::path broken = left_behind(before, tmp.path(), "tarvik-session-broken");
    write_text(broken / kRecoverableWorkFile, "{");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(older / kRecoverableWorkFile, now - std::chrono::hours(2));
    fs::last_write_time(newest / kRecoverableWorkFile, now - std::chrono::hours(1));
    fs::last_write_time(broken / kRecoverableWorkFile, now);

    auto found = take_recoverable_session(tmp.path());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->folder.path(), newest);
    EXPECT_FALSE(fs::exists(broken));
    EXPECT_TRUE(fs::exists(older / kRecoverableWorkFile));

    Workspace after;
    after.state().keepRecoveryJournal = true;
    Status recovered = recover_session(after.state().snapshots, after.state().record, *found);
    ASSERT_TRUE(recovered.ok()) << recovered.error();
    EXPECT_FALSE(fs::exists(newest));
    const SavedHistory now_ = after.state().snapshots.saved_history();
    EXPECT_EQ(ids_of(now_), ids_of(was));
    EXPECT_EQ(now_.cursor, was.cursor);
    EXPECT_EQ(now_.originalPath, was.originalPath);
    for (std::size_t i = 0; i < now_.snapshots.size(); ++i) {
        EXPECT_EQ(now_.snapshots[i].path.parent_path(), after.session_dir());
        std::ifstream a(now_.snapshots[i].path, std::ios::binary), b(was.snapshots[i].path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
    }
    EXPECT_EQ(after.state().record.exported_snapshot(), exported);
    EXPECT_EQ(after.state().record.flavour(), "wcag22");
    // Kept again in its new folder, should this run end unexpectedly too.
    EXPECT_TRUE(fs::exists(after.session_dir() / kRecoverableWorkFile));

    // The page finds it there, with undo and redo, and changes go on from it.
    auto session = after.call("current_session");
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_EQ((*session)["document"]["revision"], 2);
    EXPECT_EQ((*session)["document"]["canUndo"], true);
    EXPECT_EQ((*session)["document"]["canRedo"], true);
    EXPECT_EQ((*session)["lastExportedSnapshot"], *exported);
    EXPECT_EQ((*session)["flavour"], "wcag22");
    ASSERT_TRUE(after.call("undo_edit", {{"flavour", "wcag22"}}).ok());
    EXPECT_EQ(after.state().snapshots.history_state().snapshotId, *exported);
    EXPECT_FALSE(fs::exists(after.session_dir() / kRecoverableWorkFile));
    ASSERT_TRUE(after.call("mark_node_as_artifact", {{"nodeId", "s2"}, {"flavour", "wcag22"}}).ok());
    EXPECT_EQ(after.state().snapshots.history_state().cursor, 2u);
}

// A termination signal ends the desktop program without asking: changes not
// yet exported stay on disk for the next start, as after an abort, while a
// session with nothing to lose goes as at every end.
TEST(RecoverSession, AnEndBySignalKeepsOnlyUnexportedWork) {
    const struct {
        const char* what;
        bool edit;
        bool exportIt;
        bool kept;
    } cases[] = {
        {"edited", true, false, true},
        {"opened only", false, false, false},
        {"edited, then exported", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace before;
        before.state().keepRecoveryJournal = true;
        const fs::path parent = before.session_dir().parent_path();
        if (c.edit) {
            open_and_edit(before);
        } else {
            ASSERT_TRUE(before.call("open_document", {{"path", before.fixture("two_pages.pdf").string()}}).ok());
        }
        if (c.exportIt) ASSERT_TRUE(before.call("export_pdf", {{"destPath", (before.dir() / "fixed.pdf").string()}}).ok());
        const SavedHistory was = before.state().snapshots.saved_history();

        // What the desktop program does on the signal: the journal as the
        // store stands, every clean-up action, then its disposal.
        save_recovery_journal(before.state().snapshots, before.state().record);
        run_shutdown_actions();
        EXPECT_EQ(fs::exists(before.session_dir()), c.kept);
        before.state().snapshots.dispose_keeping_recoverable_work();
        EXPECT_EQ(fs::exists(before.session_dir()), c.kept);

        auto found = take_recoverable_session(parent);
        ASSERT_EQ(found.has_value(), c.kept);
        if (!c.kept) {
            EXPECT_TRUE(fs::is_empty(parent));
            continue;
        }
        Workspace after;
        Status recovered = recover_session(after.state().snapshots, after.state().record, *found);
        ASSERT_TRUE(recovered.ok()) << recovered.error();
        EXPECT_EQ(ids_of(after.state().snapshots.saved_history()), ids_of(was));
        auto session = after.call("current_session");
        ASSERT_TRUE(session.ok()) << session.error();
        EXPECT_EQ((*session)["document"]["revision"], 1);
        EXPECT_EQ((*session)["document"]["canUndo"], true);
        EXPECT_TRUE(fs::is_empty(parent));
    }
}

// A history that cannot be restored leaves the folder as it was.
TEST(RecoverSession, AFailureKeepsTheWorkForLater) {
    TempDir tmp;
    Workspace before;
    before.state().keepRecoveryJournal = true;
    open_and_edit(before);
    const fs::path folder = left_behind(before, tmp.path(), "tarvik-session-x");
    auto found = take_recoverable_session(tmp.path());
    ASSERT_TRUE(found.has_value());
    Workspace after;
    after.state().snapshots.poison_lock_for_testing();
    EXPECT_FALSE(recover_session(after.state().snapshots, after.state().record, *found).ok());
    EXPECT_TRUE(fs::exists(folder / kRecoverableWorkFile));
    EXPECT_TRUE(read_recovery_journal(folder).ok());
    // Nothing of it was left in the new session folder.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(after.session_dir())) names.insert(e.path().filename().string());
    EXPECT_TRUE(names.empty()) << *names.begin();
}

}  // namespace
