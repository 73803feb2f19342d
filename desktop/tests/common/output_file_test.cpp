// Files written at a chosen path: only a missing destination or a regular
// file is written (through a temporary file and a rename); anything else is
// refused and left as it is; no temporary file outlives a failure, a stop by
// a signal or (for long) its dead writer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/output_file.h"
#include "common/shutdown.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tarvik::test::read_file;
using tarvik::test::TempDir;

namespace tarvik {
namespace {

Status write_text(const fs::path& dest, const std::string& text) {
    return write_file_atomically(dest, 0640, [&](int fd) { return write_all_fd(fd, text.data(), text.size()); });
}

std::size_t entries_in(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

TEST(OutputFile, OnlyMissingOrRegularDestinationsAreWritten) {
    TempDir tmp;
    std::ofstream(tmp / "old.txt") << "previous";
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    fs::create_directory(tmp / "folder");
    // A device, reached through a link so that a wrong rename could only
    // ever replace the link; the same for a FIFO.
    fs::create_symlink("/dev/full", tmp / "full-link");
    fs::create_symlink(tmp / "fifo", tmp / "fifo-link");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = (tmp / "sock").string();
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::copy(sockPath.begin(), sockPath.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    struct Case {
        const char* name;
        const char* refusal;  // nullptr: written
        fs::file_type typeAfter;
    };
    const Case cases[] = {
        {"new.txt", nullptr, fs::file_type::regular},
        {"old.txt", nullptr, fs::file_type::regular},
        {"fifo", "is a FIFO (named pipe), not a regular file", fs::file_type::fifo},
        {"fifo-link", "is a FIFO (named pipe), not a regular file", fs::file_type::fifo},
        {"full-link", "is a character device, not a regular file", fs::file_type::character},
        {"folder", "is a folder, not a regular file", fs::file_type::directory},
        {"sock", "is a socket, not a regular file", fs::file_type::socket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dest = tmp / c.name;
        Status r = write_text(dest, "content");
        if (c.refusal) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), dest.string() + " " + c.refusal);
        } else {
            ASSERT_TRUE(r.ok()) << r.error();
            EXPECT_EQ(read_file(dest), "content");
            EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        EXPECT_EQ(fs::status(dest).type(), c.typeAfter);
    }
    EXPECT_TRUE(fs::is_symlink(tmp / "full-link"));
    ::close(sock);
    // Nothing else appeared: no temporary file of any attempt is left.
    EXPECT_EQ(entries_in(tmp.path()), 7u);
}

TEST(OutputFile, AFailedWriteKeepsThePreviousFileAndLeavesNothing) {
    TempDir tmp;
    const fs::path dest = tmp / "report.json";
    std::ofstream(dest) << "previous";
    Status r = write_file_atomically(dest, 0644, [](int fd) {
        ::write(fd, "half", 4);
        return ENOSPC;
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "No space left on device (os error 28)");
    EXPECT_EQ(read_file(dest), "previous");
    EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(OutputFile, AStopBySignalRemovesTheTemporaryFile) {
    TempDir tmp;
    const fs::path dest = tmp / "export.pdf";
    fs::path seen;
    Status r = write_file_atomically(dest, 0644, [&](int fd) {
        for (const auto& e : fs::directory_iterator(tmp.path())) seen = e.path();
        ::write(fd, "part", 4);
        // What the shutdown thread runs when SIGTERM arrives mid-write.
        run_shutdown_actions();
        EXPECT_FALSE(fs::exists(seen));
        return EINTR;
    });
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(seen.parent_path(), tmp.path());
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(OutputFile, TemporaryFilesOfDeadWritersAreSweptLiveOnesKept) {
    TempDir tmp;
    auto make_temp = [&](const std::string& hex, bool old) {
        const fs::path p = tmp / (".tarvik-" + hex + ".tmp");
        std::ofstream(p) << "partial";
        if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return p;
    };
    const fs::path dead = make_temp(std::string(32, 'a'), true);
    const fs::path fresh = make_temp(std::string(32, 'b'), false);
    const fs::path locked = make_temp(std::string(32, 'c'), true);
    const fs::path notOurs = tmp / ".tarvik-notes.tmp";
    std::ofstream(notOurs) << "x";
    fs::last_write_time(notOurs, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // A writer still at work holds its lock.
    const int fd = ::open(locked.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(write_text(tmp / "out.pdf", "new").ok());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(notOurs));
    ::close(fd);
}

// The process id of a process that has ended.
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

fs::path stale(const fs::path& p, bool old = true) {
    std::ofstream(p) << "partial";
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return p;
}

TEST(OutputFile, TemporaryFilesOfStoppedEnginesAndBatchJobsAreSweptToo) {
    TempDir tmp;
    const std::string dead = std::to_string(ended_process());
    const std::string live = std::to_string(::getpid());
    const std::string hex12 = "0123456789ab", hex32 = std::string(32, 'e');
    // An engine that was killed while writing, or while reading back its scratch copy.
    const fs::path engineTmp = stale(tmp / (".tarvik-" + dead + "-" + hex12 + ".tmp"));
    const fs::path engineScratch = stale(tmp / (".tarvik-" + dead + "-" + hex12 + ".pdf"));
    // A running engine's files stay, however long since it wrote them.
    const fs::path running = stale(tmp / (".tarvik-" + live + "-" + hex12 + ".pdf"));
    const fs::path justWritten = stale(tmp / (".tarvik-" + dead + "-fedcba987654.tmp"), false);
    // A batch job's output that its job never saved.
    const fs::path batchOutput = stale(tmp / (".tarvik-autofix-" + hex32 + ".tmp.pdf"));
    // Names that only look alike.
    const std::vector<fs::path> others = {stale(tmp / (".tarvik-" + dead + "-short.tmp")),
                                          stale(tmp / (".tarvik-x" + dead + "-" + hex12 + ".tmp")),
                                          stale(tmp / (".tarvik-Auto-" + hex32 + ".tmp.pdf")),
                                          stale(tmp / ("tarvik-" + dead + "-" + hex12 + ".tmp"))};

    ASSERT_TRUE(write_text(tmp / "out.pdf", "new").ok());
    EXPECT_FALSE(fs::exists(engineTmp));
    EXPECT_FALSE(fs::exists(engineScratch));
    EXPECT_FALSE(fs::exists(batchOutput));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(justWritten));
    for (const auto& p : others) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(OutputFile, AHeldTemporaryIsKeptFromSweepsAndGoesWithASignal) {
    TempDir tmp;
    const fs::path path = tmp / (".tarvik-ocr-" + std::string(32, 'a') + ".tmp.pdf");
    {
        HeldTemporary held(path);
        stale(path);  // written by the engine, long ago
        held.lock();
        remove_stale_temporaries(tmp.path());
        EXPECT_TRUE(fs::exists(path));
    }
    remove_stale_temporaries(tmp.path());  // no longer held: a leftover
    EXPECT_FALSE(fs::exists(path));

    HeldTemporary held(path);
    stale(path);
    run_shutdown_actions();  // what a termination signal runs
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tarvik
