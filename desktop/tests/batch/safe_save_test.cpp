// Safe-save of batch outputs: the path keys, the naming loop against existing
// files and inputs in the output folder, and the exclusive move that never
// leaves a partial file under a final name.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "batch/safe_save.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tarvik;

namespace {

// Checks the batch safe-save functions in five steps. Output path keys fold letter case, slashes
// and links, so paths to one file compare equal. save_unique_output takes the first free numbered
// name, checked against the files on disk and a ReservedPathSet of job inputs. A failed save
// reports its destination and reserves nothing. The copy and move helpers create the destination
// exclusively, so only a whole file ever appears under it. Each test works in a fresh
// test::TempDir. The reserved set is passed by reference and a successful save adds its key to it,
// which keeps later saves of the same job off that name.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

fs::path temp_output(const fs::path& folder, const std::string& text) {
    // The temporary output sits in the destination folder under a hidden dot name. The name is
    // fixed, so each call truncates and rewrites the same file, which is fine because every save
    // moves it away before the next call.
    fs::path p = folder / ".tarvik-autofix-0123456789abcdef0123456789abcdef.tmp.pdf";
    write(p, text);
    return p;
}

// Only filePath is set, and that field is all reserve_input_paths needs from these rows.
BatchFileSummary row_for(const fs::path& p) {
    BatchFileSummary r;
    r.filePath = p.string();
    return r;
}

}  // namespace

TEST(SafeSave, PathKeys) {
    test::TempDir dir;
    fs::create_directory(dir / "Sub");
    write(dir / "Sub" / "Report.PDF", "x");
    // The link points at the file, so its key must be the file's key and not one built from the
    // name link.pdf.
    fs::create_symlink(dir / "Sub" / "Report.PDF", dir / "link.pdf");
    // The expected keys of existing paths are built on the folder's own key, so they stay correct
    // whatever path the temp folder has.
    const std::string root = output_path_key(dir.path());
    struct Case {
        std::string path;
        std::string key;
    } cases[] = {
        {"/nowhere/A/../B.PDF", "/nowhere/a/../b.pdf"},
        {"\\\\?\\C:\\Data\\Report.PDF", "c:/data/report.pdf"},
        {"/nowhere/\xce\x9f\xce\x94\xce\x9f\xce\xa3", "/nowhere/\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},       // final sigma
        {"/nowhere/\xce\xa3\xce\x91", "/nowhere/\xcf\x83\xce\xb1"},                                     // sigma first
        {"/nowhere/\xc4\xb0x", "/nowhere/i\xcc\x87x"},                                                  // I with dot
        {"/nowhere/\xc3\x85NGSTR\xc3\x96M", "/nowhere/\xc3\xa5ngstr\xc3\xb6m"},
        {(dir / "Sub" / ".." / "Sub" / "Report.PDF").string(), root + "/sub/report.pdf"},
        {(dir / "link.pdf").string(), root + "/sub/report.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(output_path_key(c.path), c.key) << c.path;
    // Keying the canonical form of the folder gives the same key as keying its plain path.
    EXPECT_EQ(root, tarvik::output_path_key(fs::canonical(dir.path())));
}

// Each case starts in its own empty folder. Inputs are written as files and also reserved as job
// inputs. Existing entries are plain files, folders (prefix dir:) or dangling links (prefix
// link:). The expected name is the first of stem+suffix.pdf, then _2, _3 and so on, that is
// neither on disk nor reserved. For example, with _PDFUA_Fixed.pdf on disk and _2 reserved, the
// result is _3.
TEST(SafeSave, NamesAgainstExistingFilesAndInputs) {
    struct Case {
        const char* what;
        std::vector<std::string> inputs;    // files in the folder that are inputs of the job
        std::vector<std::string> existing;  // other files already there
        std::string stem;
        std::string expected;
    } cases[] = {
        {"empty folder", {}, {}, "Report", "Report_PDFUA_Fixed.pdf"},
        {"an input holds the first choice", {"Report.pdf", "Report_PDFUA_Fixed.pdf"}, {}, "Report",
         "Report_PDFUA_Fixed_2.pdf"},
        {"an input in another letter case", {"REPORT_pdfua_fixed.PDF"}, {}, "Report", "Report_PDFUA_Fixed_2.pdf"},
        {"unrelated files hold the first two", {}, {"Report_PDFUA_Fixed.pdf", "Report_PDFUA_Fixed_2.pdf"}, "Report",
         "Report_PDFUA_Fixed_3.pdf"},
        {"an input and a file", {"a_PDFUA_Fixed_2.pdf"}, {"a_PDFUA_Fixed.pdf"}, "a", "a_PDFUA_Fixed_3.pdf"},
        {"a folder holds the name", {}, {"dir:r_PDFUA_Fixed.pdf"}, "r", "r_PDFUA_Fixed_2.pdf"},
        {"a dangling link holds the name", {}, {"link:r_PDFUA_Fixed.pdf"}, "r", "r_PDFUA_Fixed_2.pdf"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        std::vector<BatchFileSummary> rows;
        for (const auto& name : c.inputs) {
            write(dir / name, "input " + name);
            rows.push_back(row_for(dir / name));
        }
        for (const auto& name : c.existing) {
            // rfind with position 0 only matches at the start, so this is a prefix test.
            if (name.rfind("dir:", 0) == 0) {
                fs::create_directory(dir / name.substr(4));
            } else if (name.rfind("link:", 0) == 0) {
                // The link's target is never created. The expected _2 name shows that the link
                // itself holds the name, even though it leads nowhere.
                fs::create_symlink(dir / "nowhere.pdf", dir / name.substr(5));
            } else {
                write(dir / name, "existing " + name);
            }
        }
        // Builds the reservations from the rows' paths, keyed like output_path_key, so a different
        // letter case in an input still blocks the name.
        ReservedPathSet reserved = reserve_input_paths(rows);
        const fs::path tmp = temp_output(dir.path(), "fixed bytes");
        auto saved = save_unique_output(tmp, dir.path(), c.stem, "_PDFUA_Fixed", reserved);
        ASSERT_TRUE(saved.ok()) << c.what << ": " << saved.error();
        EXPECT_EQ(saved->path, dir / c.expected) << c.what;
        // firstNameTaken is true exactly when the plain stem+suffix name could not be used.
        EXPECT_EQ(saved->firstNameTaken, c.expected != c.stem + "_PDFUA_Fixed.pdf") << c.what;
        EXPECT_EQ(test::read_file(saved->path), "fixed bytes") << c.what;
        // The temporary file is moved, not copied, so nothing is left under its hidden name.
        EXPECT_FALSE(fs::exists(tmp)) << c.what;
        // The chosen name is now reserved, so a later save in the same job cannot pick it even
        // before the file is looked up on disk.
        EXPECT_TRUE(reserved.count(output_path_key(saved->path))) << c.what;
        for (const auto& name : c.inputs) EXPECT_EQ(test::read_file(dir / name), "input " + name) << c.what;
        for (const auto& name : c.existing) {
            // Folders and links have no content to compare, so only the plain files are read back.
            if (name.find(':') == std::string::npos) {
                EXPECT_EQ(test::read_file(dir / name), "existing " + name) << c.what;
            }
        }
        // Saving next to the dangling link never wrote through it to its target.
        EXPECT_FALSE(fs::exists(dir / "nowhere.pdf")) << c.what;
    }
}

// Each run uses a fresh, empty reserved set. The second run still gets _3 and _4 because the first
// run's files are on disk, so disk checks alone keep separate runs apart.
TEST(SafeSave, RunsIntoOneFolderNeverTouchEachOther) {
    test::TempDir dir;
    for (int run = 1; run <= 2; ++run) {
        ReservedPathSet reserved;
        for (int i = 0; i < 2; ++i) {
            const fs::path tmp = temp_output(dir.path(), "run " + std::to_string(run) + " file " + std::to_string(i));
            ASSERT_TRUE(save_unique_output(tmp, dir.path(), "x", "_OCR_PDFUA", reserved).ok());
        }
    }
    EXPECT_EQ(test::read_file(dir / "x_OCR_PDFUA.pdf"), "run 1 file 0");
    EXPECT_EQ(test::read_file(dir / "x_OCR_PDFUA_2.pdf"), "run 1 file 1");
    EXPECT_EQ(test::read_file(dir / "x_OCR_PDFUA_3.pdf"), "run 2 file 0");
    EXPECT_EQ(test::read_file(dir / "x_OCR_PDFUA_4.pdf"), "run 2 file 1");
}

// With the base name and every number from 2 to 9999 reserved, no numbered name is free. The name
// then ends in an underscore and 32 lowercase hex characters.
TEST(SafeSave, EveryNumberTakenGivesARandomName) {
    test::TempDir dir;
    ReservedPathSet reserved;
    reserved.insert(output_path_key(dir / "x_PDFUA_Fixed.pdf"));
    for (int n = 2; n <= 9999; ++n) {
        reserved.insert(output_path_key(dir / ("x_PDFUA_Fixed_" + std::to_string(n) + ".pdf")));
    }
    const fs::path tmp = temp_output(dir.path(), "pdf");
    auto saved = save_unique_output(tmp, dir.path(), "x", "_PDFUA_Fixed", reserved);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(saved->firstNameTaken);
    EXPECT_TRUE(std::regex_match(saved->path.filename().string(), std::regex("x_PDFUA_Fixed_[0-9a-f]{32}\\.pdf")))
        << saved->path;
    EXPECT_EQ(test::read_file(saved->path), "pdf");
}

// A failure comes back as a message naming the first-choice destination, followed by the OS error
// text and its number. The temporary source stays in place and nothing is reserved.
TEST(SafeSave, FailuresNameTheDestinationAndKeepTheSource) {
    test::TempDir dir;
    const fs::path tmp = temp_output(dir.path(), "pdf");
    ReservedPathSet reserved;
    auto missing = save_unique_output(tmp, dir / "missing", "x", "_PDFUA_Fixed", reserved);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Failed saving fixed copy to " + (dir / "missing" / "x_PDFUA_Fixed.pdf").string() +
                                   ": No such file or directory (os error 2)");
    // A stem of 250 characters makes the file name 266 bytes, which is past the usual 255-byte
    // limit for one name component, so the OS refuses it.
    const std::string longStem(250, 'a');
    auto tooLong = save_unique_output(tmp, dir.path(), longStem, "_PDFUA_Fixed", reserved);
    ASSERT_FALSE(tooLong.ok());
    // A name that long is shown by its first 79 and last 80 characters.
    const std::string full = (dir / (longStem + "_PDFUA_Fixed.pdf")).string();
    // For a path of length L, the message keeps characters 0 to 78, one ellipsis character, and
    // then the last 80 characters, from L-80 to L-1.
    EXPECT_EQ(tooLong.error(), "Failed saving fixed copy to " + full.substr(0, 79) + "\u2026" + full.substr(full.size() - 80) +
                                   ": File name too long (os error 36)");
    EXPECT_EQ(test::read_file(tmp), "pdf");
    // Neither failed save left a reservation behind.
    EXPECT_TRUE(reserved.empty());
}

// The copy used where a rename cannot take the name: created exclusively,
// deleted again on any failure, the source kept until the copy is complete.
TEST(SafeSave, CopyIntoNewFile) {
    // copy_into_new_file returns 0 or an errno value. An existing destination gives EEXIST before
    // anything is written, and the old content stays.
    test::TempDir dir;
    write(dir / "src.pdf", std::string(100000, 'p'));
    write(dir / "taken.pdf", "keep");
    EXPECT_EQ(copy_into_new_file(dir / "src.pdf", dir / "taken.pdf"), EEXIST);
    EXPECT_EQ(test::read_file(dir / "taken.pdf"), "keep");
    // A read error in the middle of the copy (a folder opens, but cannot be
    // read): nothing under the destination name, the source stays.
    fs::create_directory(dir / "unreadable");
    // The folder opens, but reading it fails with EISDIR. The failure therefore comes after the
    // destination was created, and the next check shows that file was removed again.
    EXPECT_EQ(copy_into_new_file(dir / "unreadable", dir / "out.pdf"), EISDIR);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    EXPECT_TRUE(fs::is_directory(dir / "unreadable"));
    // A missing source gives ENOENT and creates nothing.
    EXPECT_EQ(copy_into_new_file(dir / "absent.pdf", dir / "out.pdf"), ENOENT);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    EXPECT_EQ(copy_into_new_file(dir / "src.pdf", dir / "out.pdf"), 0);
    EXPECT_EQ(test::read_file(dir / "out.pdf"), std::string(100000, 'p'));
    // On success the source is deleted, so the copy works as a move.
    EXPECT_FALSE(fs::exists(dir / "src.pdf"));
}

// A disk that fills up in the middle of the copy (here: a file size limit in
// a child process): the partial destination is removed, the source stays.
TEST(SafeSave, CopyThatRunsOutOfSpaceLeavesNothing) {
    // The limit is set in a forked child, so the lowered limit and the ignored signal never reach
    // the test process. The child's exit code carries the errno value that copy_into_new_file
    // returns.
    test::TempDir dir;
    write(dir / "src.pdf", std::string(200000, 'p'));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past 50000 bytes fails with EFBIG instead of killing the
        // child, and the 200000-byte source must cross that limit.
        struct rlimit limit {50000, 50000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(copy_into_new_file(dir / "src.pdf", dir / "out.pdf"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit status is read only if the child ended through _exit and not through a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    EXPECT_EQ(test::read_file(dir / "src.pdf"), std::string(200000, 'p'));
}

// A rename cannot cross devices, so the move has to copy. The test skips when /dev/shm is missing
// or is on the same device as the temp folder.
TEST(SafeSave, MoveAcrossFileSystemsCopies) {
    struct stat tmpSt {}, shmSt {};
    test::TempDir dir;
    if (::stat(dir.path().c_str(), &tmpSt) != 0 || ::stat("/dev/shm", &shmSt) != 0 || tmpSt.st_dev == shmSt.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The process id in the name keeps test processes that run at the same time from sharing one
    // source file.
    const fs::path src = fs::path("/dev/shm") / ("tarvik-test-" + std::to_string(::getpid()) + ".pdf");
    write(src, "across");
    EXPECT_EQ(move_into_new_file(src, dir / "out.pdf"), 0);
    EXPECT_EQ(test::read_file(dir / "out.pdf"), "across");
    EXPECT_FALSE(fs::exists(src));
    write(src, "again");
    // A second move onto the now-existing name fails with EEXIST and keeps the first file's
    // content.
    EXPECT_EQ(move_into_new_file(src, dir / "out.pdf"), EEXIST);
    EXPECT_EQ(test::read_file(dir / "out.pdf"), "across");
    // A failed move leaves the source in place, so the test removes it from /dev/shm itself.
    fs::remove(src);
}
