// Finding, binding and opening: the library folder, the loader's fallback,
// read and open errors, the page-count limit and the lock.
#include "render/pdfium_renderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "common/build_info.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

using namespace tarvik;
namespace fs = std::filesystem;
using tarvik::test::read_file;
using test::real_renderer;
using test::render_fixture;
using test::ScopedCwd;
using test::self_exe;
using test::shell_quote;

namespace {

// Writes a small text file at p, creating its parent folders. Only its presence as a regular file
// matters; it cannot be loaded as a library.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "not really a library";
}

}  // namespace

// ---------------------------------------------------------------------------
// locate_pdfium_dir

TEST(LocatePdfiumDir, CandidateOrder) {
    // The working folder is set to tmp, so C is known, and the environment variable points at
    // tmp/env. The expected list runs: the environment folder, three folders under the resource
    // folder, the project's lib and bin folders, then two under the working folder.
    test::TempDir tmp;
    const std::string env = (tmp / "env").string();
    test::ScopedEnv e("TARVIK_PDFIUM_DIR", env);
    ScopedCwd cwd(tmp.path());
    const fs::path R = tmp / "res";
    const fs::path P = project_dir();
    const fs::path C = fs::current_path();
    const std::vector<fs::path> expect = {
        env,
        R / "pdfium",
        R / "resources/pdfium",
        R / "libs/pdfium/lib",
        P / "libs/pdfium/lib",
        P / "libs/pdfium/bin",
        C / P.filename() / "libs/pdfium/lib",
        C / "libs/pdfium/lib",
    };
    // The order matters, because the first candidate that holds the library is the one chosen.
    EXPECT_EQ(pdfium_dir_candidates(R), expect);
    // Without a resource folder the three resource candidates are left out.
    const std::vector<fs::path> noRes = {expect[0], expect[4], expect[5], expect[6], expect[7]};
    EXPECT_EQ(pdfium_dir_candidates(std::nullopt), noRes);
}

TEST(LocatePdfiumDir, UnreadableWorkingFolderLeavesOnlyEnvironmentAndProject) {
    test::TempDir tmp;
    const std::string env = (tmp / "env").string();
    test::ScopedEnv e("TARVIK_PDFIUM_DIR", env);
    const fs::path gone = tmp / "gone";
    fs::create_directories(gone);
    // The working folder is entered while it exists and then removed, so the two candidates built
    // from the working folder are dropped.
    ScopedCwd cwd(gone);
    fs::remove(gone);  // the working folder no longer exists: getcwd fails
    const fs::path P = project_dir();
    EXPECT_EQ(pdfium_dir_candidates(std::nullopt),
              (std::vector<fs::path>{env, P / "libs/pdfium/lib", P / "libs/pdfium/bin"}));
}

TEST(LocatePdfiumDir, EnvironmentValueIgnoredWhenUnsetEmptyOrNotUtf8) {
    // Unset, empty and a path with a lone 0xE9 byte, which is not valid UTF-8, are all ignored. In
    // each case the list begins with the project's lib folder rather than an environment entry.
    for (const char* value : {static_cast<const char*>(nullptr), "", "/tmp/caf\xe9"}) {
        std::optional<std::string> v;
        if (value) v = value;
        test::ScopedEnv e("TARVIK_PDFIUM_DIR", v ? &*v : nullptr);
        const auto list = pdfium_dir_candidates(std::nullopt);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front(), project_dir() / "libs/pdfium/lib") << (value ? value : "(unset)");
    }
}

// The environment folder comes first. The library file must resolve to a regular file, so folders,
// FIFOs and dangling links are passed over, while a link to a real file is accepted. R/pdfium does
// not exist, so when the environment folder fails the match falls to R/resources/pdfium.
TEST(LocatePdfiumDir, FirstFolderWithARegularLibraryWins) {
    test::TempDir tmp;
    const fs::path R = tmp / "res";
    struct Case {
        const char* what;
        std::function<void(const fs::path& envDir)> prepare;
        fs::path expect;
    };
    // In every case the resource folder's resources/pdfium holds a library.
    touch(R / "resources/pdfium" / kPdfiumLibraryName);
    // An empty expect means the environment folder itself should be chosen.
    const std::vector<Case> cases = {
        {"env folder with the library", [](const fs::path& d) { touch(d / kPdfiumLibraryName); }, {}},
        {"env folder without the library", [](const fs::path& d) { fs::create_directories(d); },
         R / "resources/pdfium"},
        {"env folder where the library is a folder",
         [](const fs::path& d) { fs::create_directories(d / kPdfiumLibraryName); }, R / "resources/pdfium"},
        {"env folder where the library is a FIFO",
         [](const fs::path& d) {
             fs::create_directories(d);
             ASSERT_EQ(mkfifo((d / kPdfiumLibraryName).c_str(), 0600), 0);
         },
         R / "resources/pdfium"},
        {"env folder with a link to the real library",
         [](const fs::path& d) {
             fs::create_directories(d);
             fs::create_symlink(test::pdfium_dir() / kPdfiumLibraryName, d / kPdfiumLibraryName);
         },
         {}},
        {"env folder with a dangling link",
         [](const fs::path& d) {
             fs::create_directories(d);
             fs::create_symlink(d / "gone.so", d / kPdfiumLibraryName);
         },
         R / "resources/pdfium"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a fresh env0, env1, … folder, so no case sees the files of another.
        const fs::path envDir = tmp / ("env" + std::to_string(n++));
        c.prepare(envDir);
        const std::string v = envDir.string();
        test::ScopedEnv e("TARVIK_PDFIUM_DIR", v);
        auto found = locate_pdfium_dir(R);
        ASSERT_TRUE(found.ok()) << c.what << ": " << found.error();
        // The placeholder file in R/resources/pdfium is found, so the search checks that the file
        // exists, not that it loads.
        EXPECT_EQ(*found, c.expect.empty() ? envDir : c.expect) << c.what;
    }
}

TEST(LocatePdfiumDir, DevelopmentTreeIsFoundWithoutOverrides) {
    test::ScopedEnv e("TARVIK_PDFIUM_DIR", nullptr);
    // With no override and no resource folder, the development tree's libs/pdfium/lib is the first
    // candidate that holds the library.
    auto found = locate_pdfium_dir(std::nullopt);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, project_dir() / "libs/pdfium/lib");
}

// ---------------------------------------------------------------------------
// Binding

TEST(NewPdfiumRenderer, KeepsTheDisplayFormOfItsFolder) {
    EXPECT_EQ(new_pdfium_renderer(R"(\\?\C:\Tarvik\pdfium)")->pdfium_dir(), fs::path(R"(C:\Tarvik\pdfium)"));
    EXPECT_EQ(new_pdfium_renderer(R"(\\?\UNC\srv\share\pdfium)")->pdfium_dir(),
              fs::path(R"(\\srv\share\pdfium)"));
    EXPECT_EQ(new_pdfium_renderer("/opt/tarvik/pdfium")->pdfium_dir(), fs::path("/opt/tarvik/pdfium"));
    // The bind error names the folder in that form.
    test::TempDir tmp;
    // Binding happens at the first operation, not at construction, so the error comes back from
    // count_pdf_pages and names the folder without its prefix.
    const std::string prefixed = "\\\\?\\" + tmp.path().string();
    EXPECT_EQ(count_pdf_pages(*new_pdfium_renderer(prefixed), render_fixture("letter.pdf")).error(),
              "Failed to bind PDFium library (" + tmp.path().string() +
                  "): libpdfium.so: cannot open shared object file: No such file or directory");
}

TEST(BindPdfium, FolderWithoutAUsableLibraryFailsWithTheFolderAndLoaderText) {
    test::TempDir tmp;
    const fs::path empty = tmp / "empty";
    fs::create_directories(empty);
    const fs::path fake = tmp / "fake";
    touch(fake / kPdfiumLibraryName);  // not an ELF file
    // A real shared object that lacks PDFium's entry points.
    const fs::path wrong = tmp / "wrong";
    fs::create_directories(wrong);
    // This libpng path is only present on some systems; without it the "wrong" case is skipped.
    const char* libpng = "/usr/lib/x86_64-linux-gnu/libpng16.so.16";
    bool haveWrong = fs::exists(libpng);
    if (haveWrong) fs::create_symlink(libpng, wrong / kPdfiumLibraryName);

    // All three folders fail to give a library with PDFium's entry points: one has no file, one
    // has a text file and one has a real shared object of the wrong kind. In each case the
    // reported error is the bare-name failure.
    for (const fs::path& dir : {empty, fake, wrong}) {
        if (dir == wrong && !haveWrong) continue;
        auto r = new_pdfium_renderer(dir);
        auto n = count_pdf_pages(*r, render_fixture("letter.pdf"));
        ASSERT_FALSE(n.ok()) << dir;
        // The fallback to the bare name is what fails last, and its text is
        // the one reported.
        EXPECT_EQ(n.error(), "Failed to bind PDFium library (" + dir.string() +
                                 "): libpdfium.so: cannot open shared object file: No such file or directory")
            << dir;
    }
}

TEST(BindPdfium, EntryPointMissingFailsTheAttempt) {
    // Seen through the fallback: a folder whose library lacks the entry
    // points, with the real library reachable on LD_LIBRARY_PATH, binds the
    // real one. Run in a child, because the loader reads LD_LIBRARY_PATH only
    // at start-up.
    if (std::getenv("TARVIK_BIND_CHILD_OUT")) GTEST_SKIP() << "child mode";
    const char* libpng = "/usr/lib/x86_64-linux-gnu/libpng16.so.16";
    if (!fs::exists(libpng)) GTEST_SKIP() << "no libpng16 to stand in";
    test::TempDir tmp;
    fs::create_directories(tmp / "wrong");
    fs::create_symlink(libpng, tmp / "wrong" / kPdfiumLibraryName);
    const fs::path out = tmp / "out.txt";
    // Reruns this test binary, limited to the child test below. The library folder and the output
    // file are passed through the environment, LD_LIBRARY_PATH points at the real PDFium, and
    // timeout ends a hung child after 120 seconds.
    const std::string cmd = "timeout 120 env TARVIK_BIND_CHILD_OUT=" + shell_quote(out.string()) +
                            " TARVIK_BIND_CHILD_DIR=" + shell_quote((tmp / "wrong").string()) +
                            " LD_LIBRARY_PATH=" + shell_quote(test::pdfium_dir().string()) + " " +
                            shell_quote(self_exe()) +
                            " --gtest_filter=BindPdfiumChild.CountPages >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file(out), "5");
}

// Writes either the page count or the error text to the file named by TARVIK_BIND_CHILD_OUT, so
// the parent can compare it. In ordinary runs this test is skipped.
TEST(BindPdfiumChild, CountPages) {
    const char* out = std::getenv("TARVIK_BIND_CHILD_OUT");
    const char* dir = std::getenv("TARVIK_BIND_CHILD_DIR");
    if (!out || !dir) GTEST_SKIP() << "runs only as the child of BindPdfium.EntryPointMissingFailsTheAttempt";
    auto r = new_pdfium_renderer(dir);
    auto n = count_pdf_pages(*r, render_fixture("five_pages.pdf"));
    std::ofstream(out) << (n.ok() ? std::to_string(*n) : n.error());
}

// ---------------------------------------------------------------------------
// Opening documents

TEST(OpenPdf, ReadAndOpenErrorsNamePurposeThenPath) {
    test::TempDir tmp;
    fs::create_directories(tmp / "folder.pdf");
    ASSERT_EQ(mkfifo((tmp / "fifo.pdf").c_str(), 0600), 0);
    auto r = real_renderer();
    struct Case {
        fs::path path;
        std::string expect;
    };
    const auto missing = render_fixture("no_such_file.pdf");
    // Messages take the form "<step> for page count (<path>): <reason>". Read failures carry the
    // system error text and number, and open failures carry PDFium's reason.
    const std::vector<Case> cases = {
        {missing, "Failed to read PDF for page count (" + missing.string() +
                      "): No such file or directory (os error 2)"},
        {tmp / "folder.pdf", "Failed to read PDF for page count (" + (tmp / "folder.pdf").string() +
                                 "): Is a directory (os error 21)"},
        // A FIFO is refused at once instead of blocking the read.
        {tmp / "fifo.pdf", "Failed to read PDF for page count (" + (tmp / "fifo.pdf").string() +
                               "): not a regular file"},
        {render_fixture("not_a_pdf.pdf"), "PDFium failed to open for page count (" + render_fixture("not_a_pdf.pdf").string() +
                                       "): not a PDF file, or the file is damaged (format error)"},
        {render_fixture("damaged.pdf"), "PDFium failed to open for page count (" + render_fixture("damaged.pdf").string() +
                                     "): not a PDF file, or the file is damaged (format error)"},
        {render_fixture("encrypted_user.pdf"),
         "PDFium failed to open for page count (" + render_fixture("encrypted_user.pdf").string() +
             "): the document is protected by a password (password error)"},
        {render_fixture("many_pages.pdf"),
         "PDFium failed to open for page count (" + render_fixture("many_pages.pdf").string() +
             "): the document has 70000 pages; documents of more than 65535 pages are not supported"},
    };
    for (const auto& c : cases) {
        auto n = count_pdf_pages(*r, c.path);
        ASSERT_FALSE(n.ok()) << c.path;
        EXPECT_EQ(n.error(), c.expect);
    }
}

TEST(OpenPdf, PageCounts) {
    auto r = real_renderer();
    const std::vector<std::pair<const char*, int>> cases = {
        {"letter.pdf", 1}, {"five_pages.pdf", 5}, {"sizes.pdf", 7}, {"empty.pdf", 0},
        {"encrypted_owner.pdf", 1},  // an owner password alone does not stop opening
        {"form.pdf", 1},
    };
    for (const auto& [name, count] : cases) {
        auto n = count_pdf_pages(*r, render_fixture(name));
        ASSERT_TRUE(n.ok()) << name << ": " << n.error();
        EXPECT_EQ(*n, count) << name;
    }
}

TEST(OpenPdf, EveryOperationNamesItsPurpose) {
    auto r = real_renderer();
    const fs::path bad = render_fixture("not_a_pdf.pdf");
    // Each operation puts its own purpose into the same message. The visual diff says "before" or
    // "after" according to which of its two inputs failed to open.
    const std::string tail = " (" + bad.string() + "): not a PDF file, or the file is damaged (format error)";
    EXPECT_EQ(render_page_png(*r, bad, 1, 960).error(), "PDFium failed to open for page render" + tail);
    EXPECT_EQ(render_thumbnail_batch(*r, bad, {1}, 180).error(), "PDFium failed to open for thumbnails" + tail);
    EXPECT_EQ(render_figure_crop_png(*r, bad, 1, {0, 0, 1, 1}).error(),
              "PDFium failed to open for figure crop" + tail);
    EXPECT_EQ(render_ocr_raster(*r, bad, 1, 1800).error(), "PDFium failed to open for OCR" + tail);
    EXPECT_EQ(compute_visual_diff(*r, bad, render_fixture("letter.pdf")).error(), "PDFium failed to open before" + tail);
    EXPECT_EQ(compute_visual_diff(*r, render_fixture("letter.pdf"), bad).error(), "PDFium failed to open after" + tail);
}

TEST(OpenPdf, EncryptedOwnerOnlyDocumentRendersItsContent) {
    // The content stream is RC4-encrypted in the file: a blank page would mean
    // it was not decrypted.
    auto r = real_renderer();
    auto enc = render_page_png(*r, render_fixture("encrypted_owner.pdf"), 1, 300);
    auto plain = render_page_png(*r, render_fixture("letter.pdf"), 1, 300);
    auto blank = render_page_png(*r, render_fixture("blank.pdf"), 1, 300);
    ASSERT_TRUE(enc.ok() && plain.ok() && blank.ok());
    // The data URLs are compared byte for byte: the encrypted page must match letter.pdf exactly
    // and must differ from a blank page.
    EXPECT_EQ(enc->dataUrl, plain->dataUrl);
    EXPECT_NE(enc->dataUrl, blank->dataUrl);
}

// ---------------------------------------------------------------------------
// The lock

TEST(PdfiumLock, BrokenByAFailedHolderForEveryLaterOperation) {
    test::TempDir tmp;
    auto r = real_renderer();
    // Confirms that the renderer works before it is poisoned.
    ASSERT_TRUE(count_pdf_pages(*r, render_fixture("letter.pdf")).ok());
    // An exception thrown while the lock is held leaves the renderer poisoned, and every later
    // operation on it then fails with the same text instead of rendering.
    EXPECT_THROW(hold_pdfium_lock_for_test(*r, [] { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_TRUE(r->poisoned());
    EXPECT_EQ(count_pdf_pages(*r, render_fixture("letter.pdf")).error(), "PDFium mutex poisoned");
    EXPECT_EQ(render_page_png(*r, render_fixture("letter.pdf"), 1, 960).error(), "PDFium mutex poisoned");
    EXPECT_EQ(render_thumbnail_batch(*r, render_fixture("letter.pdf"), {1}, 180).error(), "PDFium mutex poisoned");
    EXPECT_EQ(render_figure_crop_png(*r, render_fixture("letter.pdf"), 1, {0, 0, 1, 1}).error(), "PDFium mutex poisoned");
    EXPECT_EQ(render_ocr_raster(*r, render_fixture("letter.pdf"), 1, 1800).error(), "PDFium mutex poisoned");
    // The safety check fails safe: the output goes.
    const fs::path out = tmp / "out.pdf";
    fs::copy_file(render_fixture("letter.pdf"), out);
    // verify_visual_safety turns the lock failure into an abort, and the output file at out is
    // deleted.
    EXPECT_EQ(verify_visual_safety(*r, render_fixture("letter.pdf"), out, "Auto-Fix").error(),
              "Auto-Fix aborted: 150 DPI visual safety verification failed (PDFium mutex poisoned). "
              "Output was discarded and original document was preserved.");
    EXPECT_FALSE(fs::exists(out));
    // Another renderer is unaffected.
    EXPECT_TRUE(count_pdf_pages(*real_renderer(), render_fixture("letter.pdf")).ok());
}

TEST(PdfiumLock, ConcurrentCallersAreServedOneAfterTheOther) {
    auto r = real_renderer();
    auto reference = render_page_png(*r, render_fixture("five_pages.pdf"), 3, 300);
    ASSERT_TRUE(reference.ok());
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    // 8 threads each make 3 calls, 24 in all: even threads count pages and odd threads render page
    // 3. Each call must give the same result as a single-threaded call, and the renderer must not
    // end up poisoned.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                if (t % 2 == 0) {
                    auto n = count_pdf_pages(*r, render_fixture("five_pages.pdf"));
                    if (n.ok() && *n == 5) ++good;
                } else {
                    auto p = render_page_png(*r, render_fixture("five_pages.pdf"), 3, 300);
                    if (p.ok() && p->dataUrl == reference->dataUrl) ++good;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 24);
    EXPECT_FALSE(r->poisoned());
}

TEST(LocatePdfiumDir, NotFoundTextListsCandidatesInDebugForm) {
    EXPECT_EQ(render_detail::pdfium_not_found_text({"/opt/a", "/x/b\"q\\z", "/n\nl\x01"}),
              "Could not find libpdfium.so in any candidate directory: "
              "[\"/opt/a\", \"/x/b\\\"q\\\\z\", \"/n\\nl\\u{1}\"]");
    EXPECT_EQ(render_detail::pdfium_not_found_text({}), "Could not find libpdfium.so in any candidate directory: []");
}
