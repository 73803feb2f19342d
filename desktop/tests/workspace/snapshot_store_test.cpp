// The snapshot store: history, the open and snapshot tokens, export and the
// session folder's life.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "workspace/snapshot_store.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tarvik::test::read_file;
using namespace tarvik;
using tarvik::test::TempDir;

namespace {

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

struct StoreFixture : ::testing::Test {
    TempDir tmp;
    std::optional<SnapshotStore> store;
    fs::path source;

    void SetUp() override {
        auto s = create_snapshot_store_in(tmp.path());
        ASSERT_TRUE(s.ok()) << s.error();
        store.emplace(std::move(*s));
        source = tmp / "input.pdf";
        write_file(source, "%PDF-1.4 original");
    }

    // A new output file in the session folder, as an edit would write it.
    fs::path output(const std::string& name) {
        fs::path p = store->sessionDir() / name;
        write_file(p, name);
        return p;
    }

    SnapshotToken token() {
        auto t = store->current_snapshot();
        EXPECT_TRUE(t.ok()) << t.error();
        return *t;
    }
};

TEST(SnapshotStoreCreate, PrivateFreshFolderRemovedOnDispose) {
    TempDir tmp;
    auto s = create_snapshot_store_in(tmp.path());
    ASSERT_TRUE(s.ok()) << s.error();
    fs::path dir = s->sessionDir();
    EXPECT_TRUE(std::regex_match(dir.filename().string(),
                                 std::regex("tarvik-session-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    write_file(dir / "x.pdf", "x");
    dispose_snapshot_store(*s);
    EXPECT_FALSE(fs::exists(dir));
}

TEST(SnapshotStoreCreate, DefaultStoreLivesInTheTemporaryFolderAndFailsClearly) {
    TempDir tmp;
    {
        tarvik::test::ScopedEnv env("TMPDIR", tmp.path().string());
        auto s = create_snapshot_store();
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_EQ(s->sessionDir().parent_path(), tmp.path());
    }
    // A parent that is a file cannot hold the folder.
    write_file(tmp / "file", "x");
    auto bad = create_snapshot_store_in(tmp / "file");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("Failed creating temp session dir: ", 0), 0u) << bad.error();
    // A temporary folder that does not exist is named.
    tarvik::test::ScopedEnv env("TMPDIR", (tmp / "gone").string());
    auto gone = create_snapshot_store();
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "Failed creating temp session dir: the temporary folder " + (tmp / "gone").string() +
                                " (from TMPDIR) does not exist");
    EXPECT_FALSE(fs::exists(tmp / "gone"));
}

TEST_F(StoreFixture, EmptyStoreHasNoDocument) {
    EXPECT_EQ(store->current_snapshot().error(), "No PDF document is currently open");
    EXPECT_FALSE(store->original_path().has_value());
    EXPECT_EQ(store->undo_snapshot().error(), "Nothing to undo");
    EXPECT_EQ(store->redo_snapshot().error(), "Nothing to redo");
    HistoryState h = store->history_state();
    EXPECT_EQ(h.cursor, 0u);
    EXPECT_EQ(h.snapshotId, "");
    EXPECT_EQ(store->export_current(tmp / "out.pdf").error(), "No PDF document is currently open");
    EXPECT_FALSE(fs::exists(tmp / "out.pdf"));
}

TEST_F(StoreFixture, OpenMakesAWorkingCopyAtCursorZero) {
    auto copy = store->open_snapshot(source);
    ASSERT_TRUE(copy.ok()) << copy.error();
    EXPECT_EQ(copy->parent_path(), store->sessionDir());
    EXPECT_TRUE(std::regex_match(copy->filename().string(), std::regex("orig-[0-9a-f]{32}\\.pdf")));
    EXPECT_EQ(read_file(*copy), "%PDF-1.4 original");
    HistoryState h = store->history_state();
    EXPECT_EQ(h.cursor, 0u);
    EXPECT_FALSE(h.canUndo);
    EXPECT_FALSE(h.canRedo);
    EXPECT_TRUE(std::regex_match(h.snapshotId, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(token().path, *copy);
    EXPECT_EQ(*store->original_path(), source);
    EXPECT_EQ(store->undo_snapshot().error(), "Nothing to undo");
    EXPECT_EQ(store->redo_snapshot().error(), "Nothing to redo");
}

TEST_F(StoreFixture, CommitAfterUndoCutsTheRedoBranchButKeepsItsFiles) {
    ASSERT_TRUE(store->open_snapshot(source).ok());
    fs::path a = output("a.pdf"), b = output("b.pdf"), c = output("c.pdf");
    ASSERT_TRUE(store->commit_snapshot(token(), a).ok());
    ASSERT_TRUE(store->commit_snapshot(token(), b).ok());
    ASSERT_TRUE(store->undo_snapshot().ok());
    auto back = store->undo_snapshot();
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->history.cursor, 0u);
    EXPECT_TRUE(back->history.canRedo);
    auto h = store->commit_snapshot(token(), c);
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(h->cursor, 1u);
    EXPECT_TRUE(h->canUndo);
    EXPECT_FALSE(h->canRedo);
    EXPECT_EQ(token().path, c);
    EXPECT_EQ(store->redo_snapshot().error(), "Nothing to redo");
    EXPECT_TRUE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    // Only the working copy lies below C.
    ASSERT_TRUE(store->undo_snapshot().ok());
    EXPECT_EQ(store->undo_snapshot().error(), "Nothing to undo");
}

// The analyses kept with the history: those of the snapshots a commit cuts
// off go with them, an open drops them all, and an analysis of a snapshot
// no longer in the history is not kept.
TEST_F(StoreFixture, KeptAnalysesFollowTheHistory) {
    auto analysis = [](const std::string& name) { return JsonText::checked("\"" + name + "\""); };
    auto kept = [&](const std::string& id, const std::string& flavour) {
        auto a = store->kept_analysis(id, flavour);
        return a ? a->text() : std::string("none");
    };
    ASSERT_TRUE(store->open_snapshot(source).ok());
    const std::string s0 = token().id;
    store->keep_analysis(s0, "ua1", analysis("s0"));
    ASSERT_TRUE(store->commit_snapshot(token(), output("a.pdf")).ok());
    const std::string a = token().id;
    store->keep_analysis(a, "ua1", analysis("a"));
    store->keep_analysis(a, "ua2", analysis("a2"));
    ASSERT_TRUE(store->commit_snapshot(token(), output("b.pdf")).ok());
    const std::string b = token().id;
    store->keep_analysis(b, "ua1", analysis("b"));
    EXPECT_EQ(store->kept_analyses().count, 4u);

    // Undo and redo keep every entry.
    ASSERT_TRUE(store->undo_snapshot().ok());
    ASSERT_TRUE(store->undo_snapshot().ok());
    ASSERT_TRUE(store->redo_snapshot().ok());
    EXPECT_EQ(store->kept_analyses().count, 4u);
    // A commit at A cuts off B: its analysis goes, A's (both profiles) and
    // the working copy's stay.
    ASSERT_TRUE(store->commit_snapshot(token(), output("c.pdf")).ok());
    const std::string c = token().id;
    EXPECT_EQ(kept(b, "ua1"), "none");
    EXPECT_EQ(kept(a, "ua1"), "\"a\"");
    EXPECT_EQ(kept(a, "ua2"), "\"a2\"");
    EXPECT_EQ(kept(s0, "ua1"), "\"s0\"");
    // An analysis of B that finishes late is not kept.
    store->keep_analysis(b, "ua1", analysis("b late"));
    EXPECT_EQ(kept(b, "ua1"), "none");
    store->keep_analysis(c, "wcag22", analysis("c"));
    EXPECT_EQ(store->kept_analyses().count, 4u);

    // A budget too small for two drops the older.
    store->set_analysis_budget(3 + c.size() + 6 + 3);
    EXPECT_EQ(store->kept_analyses().count, 1u);
    EXPECT_EQ(kept(c, "wcag22"), "\"c\"");
    store->set_analysis_budget(kAnalysisCacheBudget);

    // A new open drops every analysis of the previous document.
    ASSERT_TRUE(store->open_snapshot(source).ok());
    EXPECT_EQ(store->kept_analyses().count, 0u);
    store->keep_analysis(c, "wcag22", analysis("c"));
    EXPECT_EQ(store->kept_analyses().count, 0u);
    const std::string fresh = token().id;
    store->keep_analysis(fresh, "ua1", analysis("new"));
    EXPECT_EQ(kept(fresh, "ua1"), "\"new\"");
    // Nothing is kept or found behind a broken lock.
    store->poison_lock_for_testing();
    EXPECT_EQ(kept(fresh, "ua1"), "none");
}

TEST_F(StoreFixture, TokenChecks) {
    ASSERT_TRUE(store->open_snapshot(source).ok());
    ASSERT_TRUE(store->commit_snapshot(token(), output("first.pdf")).ok());

    // Taken before an undo: refused, output deleted.
    SnapshotToken before_undo = token();
    ASSERT_TRUE(store->undo_snapshot().ok());
    fs::path stale = output("stale.pdf");
    EXPECT_EQ(store->commit_snapshot(before_undo, stale).error(), kStaleSession);
    EXPECT_FALSE(fs::exists(stale));

    // Taken before an undo and a redo back: accepted.
    ASSERT_TRUE(store->redo_snapshot().ok());
    SnapshotToken t = token();
    ASSERT_TRUE(store->undo_snapshot().ok());
    ASSERT_TRUE(store->redo_snapshot().ok());
    fs::path ok = output("ok.pdf");
    auto h = store->commit_snapshot(t, ok);
    ASSERT_TRUE(h.ok()) << h.error();
    EXPECT_EQ(h->cursor, 2u);

    // Two commits from one token: the second is refused.
    SnapshotToken shared = token();
    ASSERT_TRUE(store->commit_snapshot(shared, output("one.pdf")).ok());
    fs::path two = output("two.pdf");
    EXPECT_EQ(store->commit_snapshot(shared, two).error(), kStaleSession);
    EXPECT_FALSE(fs::exists(two));
}

TEST_F(StoreFixture, TokenOfAPreviousDocumentIsRefusedEvenWhenPositionsAgree) {
    ASSERT_TRUE(store->open_snapshot(source).ok());
    SnapshotToken old = token();
    ASSERT_TRUE(store->open_snapshot(source).ok());
    // Same cursor (0) and list length (1); only the generation differs.
    SnapshotToken fresh = token();
    EXPECT_EQ(fresh.generation, old.generation + 1);
    old.id = fresh.id;
    fs::path out = output("late.pdf");
    EXPECT_EQ(store->commit_snapshot(old, out).error(), kStaleSession);
    EXPECT_FALSE(fs::exists(out));
    // The previous document's files stay until disposal.
    EXPECT_TRUE(fs::exists(old.path));
}

TEST_F(StoreFixture, NewestOpenTokenWinsWhateverTheFinishingOrder) {
    auto first = store->copy_into_session(source);
    auto second = store->copy_into_session(source);
    ASSERT_TRUE(first.ok() && second.ok());
    std::uint64_t t1 = store->take_open_token();
    std::uint64_t t2 = store->take_open_token();
    EXPECT_EQ(t2, t1 + 1);
    // The older open finishes first and still loses.
    EXPECT_EQ(store->reset_session(t1, source, *first).error(), kStaleOpen);
    EXPECT_FALSE(fs::exists(*first));
    EXPECT_FALSE(store->current_snapshot().ok());
    auto id = store->reset_session(t2, source, *second);
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(token().path, *second);
}

TEST_F(StoreFixture, CopyRefusesWhatIsNotARegularFileAndSaysWhatItIs) {
    fs::create_directory(tmp / "folder.pdf");
    ASSERT_EQ(::mkfifo((tmp / "fifo.pdf").c_str(), 0600), 0);
    fs::create_symlink("loop-b.pdf", tmp / "loop-a.pdf");
    fs::create_symlink("loop-a.pdf", tmp / "loop-b.pdf");
    const std::pair<fs::path, std::string> cases[] = {
        {tmp / "missing.pdf", "PDF file does not exist: " + (tmp / "missing.pdf").string()},
        {tmp / "folder.pdf", "Cannot open PDF " + (tmp / "folder.pdf").string() + ": it is a folder"},
        {tmp / "fifo.pdf", "Cannot open PDF " + (tmp / "fifo.pdf").string() + ": it is a FIFO (named pipe)"},
        {"/dev/null", "Cannot open PDF /dev/null: it is a character device"},
        {tmp / "loop-a.pdf",
         "Cannot open PDF " + (tmp / "loop-a.pdf").string() + ": it is a symbolic link loop"},
    };
    for (const auto& [p, text] : cases) {
        auto r = store->copy_into_session(p);
        ASSERT_FALSE(r.ok()) << p;
        EXPECT_EQ(r.error(), text);
    }
    // Nothing was left in the session folder.
    EXPECT_TRUE(fs::is_empty(store->sessionDir()));
}

TEST_F(StoreFixture, ExportReplacesAnExistingFileAndKeepsItOnFailure) {
    // A private document stays private through the working copy and the export.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(store->open_snapshot(source).ok());
    fs::path dest = tmp / "export.pdf";
    write_file(dest, "previous contents");
    fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    auto r = store->export_current(dest);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, dest.string());
    EXPECT_EQ(read_file(dest), "%PDF-1.4 original");
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A name at the file-name limit is written too (and leaves nothing beside it).
    fs::path longName = tmp / (std::string(251, 'n') + ".pdf");
    auto longExport = store->export_current(longName);
    ASSERT_TRUE(longExport.ok()) << longExport.error();
    EXPECT_EQ(read_file(longName), "%PDF-1.4 original");
    fs::remove(longName);

    // A destination that cannot be written: an error, no stray temporary file.
    fs::path folder = tmp / "sub";
    fs::create_directory(folder);
    auto bad = store->export_current(folder);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("Failed exporting PDF to " + folder.string() + ": ", 0), 0u) << bad.error();
    auto missing = store->export_current(tmp / "no" / "such" / "x.pdf");
    ASSERT_FALSE(missing.ok());
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(tmp.path())) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 4u);  // input.pdf, export.pdf, sub, the session folder
    // The snapshot stays current and unchanged.
    EXPECT_EQ(store->history_state().cursor, 0u);
}

// No export lands in a work folder of the program: this session's, another
// running instance's (made under another temporary folder, reached by its
// own name, through a link or by "..", or not made yet), a half-made one; a
// user's folder that only looks alike is a destination like any other.
TEST_F(StoreFixture, NoExportLandsInAnyWorkFolderOfTheProgram) {
    ASSERT_TRUE(store->open_snapshot(source).ok());
    TempDir otherTmp;
    auto other = create_snapshot_store_in(otherTmp.path());
    ASSERT_TRUE(other.ok()) << other.error();
    ASSERT_TRUE(other->open_snapshot(source).ok());
    const fs::path theirs = other->sessionDir();
    const fs::path theirSnapshot = other->current_snapshot()->path;
    fs::create_directory_symlink(theirs, tmp / "shortcut");
    const std::string uuid = theirs.filename().string().substr(std::string("tarvik-session-").size());
    const fs::path refused[] = {
        store->sessionDir() / "new.pdf",
        theirSnapshot,
        theirs / "report.csv",
        theirs / "sub" / "new.pdf",
        tmp / "shortcut" / "new.pdf",
        otherTmp / "elsewhere" / ".." / theirs.filename() / "x.pdf",
        tmp / ("tarvik-session-" + uuid) / "not-made-yet.pdf",
        tmp / ("tarvik-corpus-" + uuid) / "out.pdf",
        tmp / (".tarvik-selftest-" + uuid + ".new") / "out.pdf",
    };
    for (const fs::path& p : refused) {
        EXPECT_TRUE(store->keeps_file(p)) << p;
        auto r = store->export_current(p);
        ASSERT_FALSE(r.ok()) << p;
        EXPECT_NE(r.error().find(kSessionFileDestination), std::string::npos) << r.error();
    }
    EXPECT_EQ(read_file(theirSnapshot), "%PDF-1.4 original");
    std::size_t files = 0;
    for (auto& e : fs::directory_iterator(theirs)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "only their working copy";
    EXPECT_FALSE(fs::exists(tmp / ("tarvik-session-" + uuid)));
    for (const fs::path& p : {tmp / "tarvik-session-notes" / "x.pdf", tmp / "tarvik-session-" / "x.pdf",
                              tmp / ("my-tarvik-session-" + uuid + ".pdf")}) {
        fs::create_directories(p.parent_path());
        EXPECT_FALSE(store->keeps_file(p)) << p;
        EXPECT_TRUE(store->export_current(p).ok()) << p;
    }
}

// A snapshot file changed behind the store's back (written over in place, its
// times put back, or replaced by another file) is never handed out as the
// document: the current snapshot, an export and a commit computed from it are
// refused in words, the output is dropped, and the rest of the history stays
// usable. Links made and removed, as a recovery does, change nothing.
TEST_F(StoreFixture, ASnapshotChangedOnDiskIsNeverTheDocument) {
    auto touched = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st;
    };
    const struct {
        const char* how;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"written over in place", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "Rule,Count\n"; }},
        {"replaced by a rename", [](const fs::path& p) {
             const fs::path t = p.parent_path() / "tmp.csv";
             write_file(t, "%PDF-1.4 original");
             fs::rename(t, p);
         }},
        {"same size, times put back", [&](const fs::path& p) {
             // File times move in the kernel's clock ticks: a change in the tick of the commit would not show.
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
             struct stat st = touched(p);
             std::fstream(p, std::ios::binary | std::ios::in | std::ios::out) << "%PDF-1.4 ORIGINAL";
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             EXPECT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(store->open_snapshot(source).ok());
        fs::path a = output("a.pdf");
        ASSERT_TRUE(store->commit_snapshot(token(), a).ok());
        SnapshotToken before = token();
        c.change(a);
        const std::string why = snapshot_changed_text(1);
        EXPECT_EQ(store->current_snapshot().error(), why);
        auto exported = store->export_current(tmp / "fixed.pdf");
        ASSERT_FALSE(exported.ok());
        EXPECT_NE(exported.error().find(why), std::string::npos) << exported.error();
        EXPECT_FALSE(fs::exists(tmp / "fixed.pdf"));
        // An edit computed from it before the change is not committed.
        fs::path b = output("b.pdf");
        EXPECT_EQ(store->commit_snapshot(before, b).error(), why);
        EXPECT_FALSE(fs::exists(b));
        HistoryState h = store->history_state();
        EXPECT_EQ(h.cursor, 1u);
        EXPECT_EQ(h.snapshotId, before.id);
        // The revision before it is intact, and is the document again after an undo.
        ASSERT_TRUE(store->undo_snapshot().ok());
        EXPECT_TRUE(store->current_snapshot().ok());
        EXPECT_TRUE(store->export_current(tmp / "fixed.pdf").ok());
        EXPECT_EQ(read_file(tmp / "fixed.pdf"), "%PDF-1.4 original");
        fs::remove(tmp / "fixed.pdf");
        EXPECT_TRUE(store->redo_snapshot().ok());
        EXPECT_EQ(store->current_snapshot().error(), why);
    }

    // A history brought back into the store is taken as its files are then;
    // the links a recovery makes and removes leave it the document.
    ASSERT_TRUE(store->open_snapshot(source).ok());
    fs::path a = output("a.pdf");
    ASSERT_TRUE(store->commit_snapshot(token(), a).ok());
    SavedHistory saved = store->saved_history();
    fs::create_hard_link(a, tmp / "old-name.pdf");
    ASSERT_TRUE(store->restore_history(saved).ok());
    fs::remove(tmp / "old-name.pdf");
    EXPECT_TRUE(store->current_snapshot().ok());
}

TEST_F(StoreFixture, BrokenLockAnswersTheFixedTexts) {
    ASSERT_TRUE(store->open_snapshot(source).ok());
    SnapshotToken t = token();
    store->poison_lock_for_testing();
    EXPECT_EQ(store->current_snapshot().error(), "Snapshot mutex poisoned");
    EXPECT_FALSE(store->original_path().has_value());
    HistoryState h = store->history_state();
    EXPECT_EQ(h.cursor, 0u);
    EXPECT_FALSE(h.canUndo);
    EXPECT_EQ(h.snapshotId, "");
    fs::path out = output("kept.pdf");
    EXPECT_EQ(store->commit_snapshot(t, out).error(), "Snapshot mutex poisoned");
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(store->undo_snapshot().error(), "Snapshot mutex poisoned");
    EXPECT_EQ(store->redo_snapshot().error(), "Snapshot mutex poisoned");
    auto copy = store->copy_into_session(source);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(store->reset_session(store->take_open_token(), source, *copy).error(),
              "Snapshot mutex poisoned");
    EXPECT_TRUE(fs::exists(*copy));
    EXPECT_EQ(store->export_current(tmp / "e.pdf").error(), "Snapshot mutex poisoned");
}

TEST_F(StoreFixture, ConcurrentCommitsFromOneTokenAcceptExactlyOne) {
    ASSERT_TRUE(store->open_snapshot(source).ok());
    SnapshotToken t = token();
    std::vector<fs::path> outs;
    for (int i = 0; i < 8; ++i) outs.push_back(output("c" + std::to_string(i) + ".pdf"));
    std::atomic<int> accepted{0};
    std::vector<std::thread> threads;
    for (auto& o : outs) {
        threads.emplace_back([&, o] {
            if (store->commit_snapshot(t, o).ok()) ++accepted;
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(accepted.load(), 1);
    int existing = 0;
    for (auto& o : outs) existing += fs::exists(o) ? 1 : 0;
    EXPECT_EQ(existing, 1);
    EXPECT_EQ(store->history_state().cursor, 1u);
}

}  // namespace
