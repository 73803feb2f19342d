// Working folders in the temporary folder: owned by a lock for the owner's
// life, removed by a later sweep once the owner has gone, never while it
// lives, and never someone else's.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/shutdown.h"
#include "common/work_folder.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tarvik::test::ScopedEnv;
using tarvik::test::TempDir;

namespace tarvik {
namespace {

// A folder made by a process that then ended without cleaning up (as after
// kill -9).
fs::path folder_of_a_dead_process(const fs::path& parent, const std::string& prefix) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto f = WorkFolder::create(parent, prefix);
        const std::string p = f ? f->path().string() : std::string();
        ::write(fds[1], p.data(), p.size());
        ::_exit(0);  // no destructors: the folder stays, the lock goes with the process
    }
    ::close(fds[1]);
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return fs::path(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0));
}

TEST(WorkFolder, PrivateFreshAndRemovedWithItsOwner) {
    TempDir tmp;
    fs::path path;
    {
        auto f = WorkFolder::create(tmp.path(), "tarvik-session-");
        ASSERT_TRUE(f.ok()) << f.error();
        path = f->path();
        EXPECT_TRUE(std::regex_match(path.filename().string(),
                                     std::regex("tarvik-session-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Nothing but what the owner puts there.
        EXPECT_TRUE(fs::is_empty(path));
        std::ofstream(path / "orig.pdf") << "x";
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(tmp.path()));

    auto missing = WorkFolder::create(tmp / "no/such", "tarvik-corpus-");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().rfind((tmp / "no/such/tarvik-corpus-").string(), 0), 0u) << missing.error();
    EXPECT_NE(missing.error().find(": No such file or directory (os error 2)"), std::string::npos);
}

TEST(WorkFolder, SweepRemovesOnlyFoldersOfGoneOwners) {
    TempDir tmp;
    const fs::path deadSession = folder_of_a_dead_process(tmp.path(), "tarvik-session-");
    const fs::path deadCorpus = folder_of_a_dead_process(tmp.path(), "tarvik-corpus-");
    ASSERT_TRUE(fs::is_directory(deadSession));
    std::ofstream(deadSession / "orig-1.pdf") << "a user's document";
    auto live = WorkFolder::create(tmp.path(), "tarvik-session-");
    ASSERT_TRUE(live.ok());
    // Not ours to judge: other names, links, files, fresh half-made folders.
    fs::create_directory(tmp / "tarvik-other-1");
    fs::create_directory(tmp / "target");
    fs::create_directory_symlink(tmp / "target", tmp / "tarvik-session-link");
    std::ofstream(tmp / "tarvik-session-file") << "x";
    fs::create_directory(tmp / ".tarvik-session-fresh.new");
    fs::create_directory(tmp / ".tarvik-session-old.new");
    fs::last_write_time(tmp / ".tarvik-session-old.new", fs::file_time_type::clock::now() - std::chrono::hours(1));

    const auto removed = sweep_stale_work_folders(tmp.path(), work_folder_prefixes());
    EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()),
              (std::set<fs::path>{deadSession, deadCorpus, tmp / ".tarvik-session-old.new"}));
    EXPECT_FALSE(fs::exists(deadSession));
    EXPECT_FALSE(fs::exists(deadCorpus));
    EXPECT_TRUE(fs::is_directory(live->path()));
    for (const char* kept : {"tarvik-other-1", "target", "tarvik-session-link", "tarvik-session-file",
                             ".tarvik-session-fresh.new"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(tmp / kept))) << kept;
    }
    // A second sweep finds nothing more; the live folder stays.
    EXPECT_TRUE(sweep_stale_work_folders(tmp.path(), work_folder_prefixes()).empty());
    EXPECT_TRUE(fs::is_directory(live->path()));
}

// A folder left holding recoverable work is not swept: it is taken over by
// the start that offers the work back, and only once its owner has gone.
TEST(WorkFolder, RecoverableWorkOutlivesSweepsUntilTakenAndRemoved) {
    TempDir tmp;
    const fs::path dead = folder_of_a_dead_process(tmp.path(), "tarvik-session-");
    const fs::path deadEmpty = folder_of_a_dead_process(tmp.path(), "tarvik-session-");
    ASSERT_TRUE(fs::is_directory(dead));
    std::ofstream(dead / kRecoverableWorkFile) << "{}";
    auto live = WorkFolder::create(tmp.path(), "tarvik-session-");
    ASSERT_TRUE(live.ok());
    std::ofstream(live->path() / kRecoverableWorkFile) << "{}";
    // A link to recoverable work is not a folder of ours.
    fs::create_directory_symlink(dead, tmp / "tarvik-session-link");

    EXPECT_EQ(sweep_stale_work_folders(tmp.path(), work_folder_prefixes()), std::vector<fs::path>{deadEmpty});
    EXPECT_TRUE(fs::exists(dead / kRecoverableWorkFile));

    {
        auto taken = take_recoverable_work_folders(tmp.path(), "tarvik-session-");
        ASSERT_EQ(taken.size(), 1u);
        EXPECT_EQ(taken[0].path(), dead);
        // Taken: a second start finds nothing to take meanwhile.
        EXPECT_TRUE(take_recoverable_work_folders(tmp.path(), "tarvik-session-").empty());
    }
    // Let go, it is kept for a later start.
    auto again = take_recoverable_work_folders(tmp.path(), "tarvik-session-");
    ASSERT_EQ(again.size(), 1u);
    again[0].remove();
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live->path() / kRecoverableWorkFile));
}

// A stop by a signal removes a folder, unless it holds work to recover: the
// program could not ask, so the work stays for the next start, as after an
// abort.
TEST(WorkFolder, AStopBySignalRemovesTheFolderUnlessItHoldsRecoverableWork) {
    TempDir tmp;
    const struct {
        const char* prefix;
        bool journal;
    } cases[] = {{"tarvik-corpus-", false}, {"tarvik-session-", false}, {"tarvik-session-", true}};
    std::vector<WorkFolder> folders;
    for (const auto& c : cases) {
        auto f = WorkFolder::create(tmp.path(), c.prefix);
        ASSERT_TRUE(f.ok()) << f.error();
        std::ofstream(f->path() / "out_0.pdf") << "x";
        if (c.journal) std::ofstream(f->path() / kRecoverableWorkFile) << "{}";
        folders.push_back(std::move(*f));
    }
    run_shutdown_actions();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].prefix) + (cases[i].journal ? " with a journal" : ""));
        EXPECT_EQ(fs::exists(folders[i].path() / "out_0.pdf"), cases[i].journal);
        EXPECT_EQ(fs::exists(folders[i].path() / kRecoverableWorkFile), cases[i].journal);
    }
    // A normal end still removes every one of them.
    folders.clear();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Letting a folder go at an end the user did not choose keeps it (and frees
// it for the next start) only while it holds work to recover; remove(), the
// normal end and a discard, always removes it.
TEST(WorkFolder, LettingGoKeepsOnlyRecoverableWork) {
    TempDir tmp;
    const struct {
        const char* what;
        bool journal;
        bool keep;  // remove_unless_recoverable() rather than remove()
        bool kept;
    } cases[] = {
        {"let go with a journal", true, true, true},
        {"let go without one", false, true, false},
        {"removed with a journal", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = WorkFolder::create(tmp.path(), "tarvik-session-");
        ASSERT_TRUE(f.ok()) << f.error();
        const fs::path path = f->path();
        std::ofstream(path / "orig-1.pdf") << "x";
        if (c.journal) std::ofstream(path / kRecoverableWorkFile) << "{}";
        if (c.keep) {
            f->remove_unless_recoverable();
        } else {
            f->remove();
        }
        EXPECT_EQ(fs::exists(path / "orig-1.pdf"), c.kept);
        // Its lock went with it: a start may take it over now.
        auto taken = take_recoverable_work_folders(tmp.path(), "tarvik-session-");
        ASSERT_EQ(taken.size(), c.kept ? 1u : 0u);
        if (c.kept) {
            EXPECT_EQ(taken[0].path(), path);
            taken[0].remove();
        }
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

TEST(WorkFolder, TheTemporaryFolderIsNamedWhenItCannotBeUsed) {
    TempDir tmp;
    std::ofstream(tmp / "file") << "x";
    struct Case {
        const char* var;
        fs::path value;
        std::string expected;  // empty: the value itself is answered
    };
    const Case cases[] = {
        {"TMPDIR", tmp.path(), ""},
        {"TMPDIR", tmp / "gone", "the temporary folder " + (tmp / "gone").string() + " (from TMPDIR) does not exist"},
        {"TMPDIR", tmp / "file", "the temporary folder " + (tmp / "file").string() + " (from TMPDIR) is not a folder"},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.var, c.value.string());
        auto r = system_temp_dir();
        if (c.expected.empty()) {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(*r, c.value);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), c.expected);
        }
    }
}

}  // namespace
}  // namespace tarvik
