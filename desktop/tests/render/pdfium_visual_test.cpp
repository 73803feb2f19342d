// The 150-DPI visual safety check: summaries, refusal texts, deletion of the
// output, and the pixel comparison itself.
#include "render/pdfium_renderer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <limits>
#include <map>
#include <new>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "support/render_test_support.h"
#include "support/test_paths.h"

using namespace tarvik;
namespace fs = std::filesystem;
using tarvik::test::read_file;
using test::real_renderer;
using test::render_fixture;

namespace {

// A copy of a fixture in the temporary folder, as the engine's output would be.
fs::path output_copy(const test::TempDir& tmp, const std::string& name, const std::string& as = "out.pdf") {
    // The temporary folder is shared by every iteration of a loop, so copying with
    // overwrite_existing lets the same name such as "out.pdf" be reused; without it, a copy left
    // by a case that passed would make copy_file throw.
    const fs::path out = tmp / as;
    fs::copy_file(render_fixture(name), out, fs::copy_options::overwrite_existing);
    return out;
}

// Checks all four summary fields at once; the RMSE goes through EXPECT_DOUBLE_EQ, so values that
// differ only in the last few units of precision still match.
void expect_summary(const VisualDiffSummary& s, std::uint64_t pages, std::uint64_t changed, double rmse,
                    bool zero) {
    EXPECT_EQ(s.pagesCompared, pages);
    EXPECT_EQ(s.totalChangedPixels, changed);
    EXPECT_DOUBLE_EQ(s.maxPageRmse, rmse);
    EXPECT_EQ(s.zeroPixelDiff, zero);
}

// Operation names that verify_visual_safety places verbatim at the start of its refusal text; the
// single-mark test runs every one of them through the same refusal.
const char* const kLabels[] = {"Auto-Fix",
                               "Mark Untagged as Artifact",
                               "Batch Auto-Fix",
                               "Vector Auto-Tag",
                               "Offline OCR & Auto-Tag",
                               "Hybrid Vector + Offline OCR Auto-Tag",
                               "Batch Offline OCR",
                               "Batch Vector Auto-Tag",
                               "Batch Hybrid Auto-Tag"};

// Detection idiom: the specialisation below is chosen, giving true, only when
// serialize_visual_diff(J&, const VisualDiffSummary&) is a well-formed call, which lets the JSON
// test assert at compile time which JSON types the two-argument form accepts.
template <typename J, typename = void>
struct CanSerializeInto : std::false_type {};
template <typename J>
struct CanSerializeInto<J, std::void_t<decltype(serialize_visual_diff(std::declval<J&>(),
                                                                      std::declval<const VisualDiffSummary&>()))>>
    : std::true_type {};

// Makes the n-th allocation on this thread from now on throw std::bad_alloc
// (0: none), to reach the paths that only an exception takes.
thread_local int tFailAllocation = 0;

}  // namespace

// Replaces the global allocator for the whole test binary: while tFailAllocation is positive each
// call counts it down, and the call that brings it to zero throws; e.g. with 1 the very next
// allocation throws and later ones see 0 and allocate normally. A zero-byte request is raised to
// one byte because new must return a distinct non-null pointer even then.
void* operator new(std::size_t size) {
    if (tFailAllocation > 0 && --tFailAllocation == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Both the plain and the sized delete go to free, matching the malloc in the replaced operator new
// above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// For six fixtures covering multiple pages, mixed page sizes, a form, rotation and a crop box, a
// byte-identical copy must compare as zero change on every page, and a passing verification must
// leave the output file in place.
TEST(VisualDiff, IdenticalCopiesPassAndTheOutputStays) {
    test::TempDir tmp;
    auto r = real_renderer();
    for (const auto& [name, pages] :
         std::vector<std::pair<const char*, int>>{{"letter.pdf", 1}, {"five_pages.pdf", 5}, {"sizes.pdf", 7},
                                                  {"form.pdf", 1}, {"rotated.pdf", 1}, {"cropped.pdf", 1}}) {
        const fs::path out = output_copy(tmp, name);
        auto d = compute_visual_diff(*r, render_fixture(name), out);
        ASSERT_TRUE(d.ok()) << name << ": " << d.error();
        expect_summary(*d, pages, 0, 0.0, true);
        auto v = verify_visual_safety(*r, render_fixture(name), out, "Auto-Fix");
        ASSERT_TRUE(v.ok()) << name << ": " << v.error();
        expect_summary(*v, pages, 0, 0.0, true);
        EXPECT_TRUE(fs::exists(out)) << name;
    }
}

TEST(VisualDiff, AComparisonOfFewerPagesThanTheDocumentHasFails) {
    test::TempDir tmp;
    auto r = real_renderer();
    // Two empty documents compare equal...
    auto d = compute_visual_diff(*r, render_fixture("empty.pdf"), render_fixture("empty.pdf"));
    ASSERT_TRUE(d.ok()) << d.error();
    expect_summary(*d, 0, 0, 0.0, true);
    // ...but a check that compared no page checked nothing, and one that
    // compared fewer pages than the engine counts left pages out.
    struct Case {
        const char* fixture;
        std::optional<std::uint64_t> enginePages;
        std::string why;  // empty: the check passes
    };
    // enginePages, when given, is the page count the check must have compared; with nullopt only
    // an empty comparison fails. So empty.pdf fails either way, five_pages.pdf fails when 6 pages
    // are claimed, and passes with 5 or with no count given.
    const Case cases[] = {
        {"empty.pdf", std::nullopt, "PDFium found no page to compare"},
        {"empty.pdf", 2, "PDFium compared 0 of the document's 2 pages"},
        {"five_pages.pdf", 6, "PDFium compared 5 of the document's 6 pages"},
        {"five_pages.pdf", 5, ""},
        {"five_pages.pdf", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const fs::path out = output_copy(tmp, c.fixture);
        auto v = verify_visual_safety(*r, render_fixture(c.fixture), out, "Auto-Fix", c.enginePages);
        // A pass keeps the output file; a failure must give the exact "verification failed" text,
        // with the reason in parentheses, and delete the output.
        if (c.why.empty()) {
            EXPECT_TRUE(v.ok()) << c.fixture << ": " << v.error();
            EXPECT_TRUE(fs::exists(out));
        } else {
            ASSERT_FALSE(v.ok()) << c.fixture;
            EXPECT_EQ(v.error(), "Auto-Fix aborted: 150 DPI visual safety verification failed (" + c.why +
                                     "). Output was discarded and original document was preserved.");
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(VisualDiff, OneSmallMarkIsRefusedForEveryLabel) {
    test::TempDir tmp;
    auto r = real_renderer();
    // The source bytes are captured before any comparison so the last check can prove the source
    // file was only read, never rewritten.
    const std::string sourceBytes = read_file(render_fixture("letter.pdf"));
    auto d = compute_visual_diff(*r, render_fixture("letter.pdf"), render_fixture("letter_mark.pdf"));
    ASSERT_TRUE(d.ok()) << d.error();
    EXPECT_EQ(d->pagesCompared, 1u);
    // Half a point at 150 DPI touches a handful of pixels.
    EXPECT_GE(d->totalChangedPixels, 1u);
    EXPECT_LE(d->totalChangedPixels, 16u);
    EXPECT_GT(d->maxPageRmse, 0.0);
    EXPECT_FALSE(d->zeroPixelDiff);
    // The reported RMSE must already be rounded to three decimals: it has to equal itself rounded
    // at a scale of 1000, so a value such as 1.2345 would fail this check.
    EXPECT_DOUBLE_EQ(d->maxPageRmse, std::round(d->maxPageRmse * 1000.0) / 1000.0);  // three decimals

    // Formatted under the default "C" locale, so it has a decimal point, the same form the refusal
    // text must use.
    char rmse[32];
    std::snprintf(rmse, sizeof rmse, "%.3f", d->maxPageRmse);
    for (const char* label : kLabels) {
        // A fresh copy is made for each label because every refusal deletes the output.
        const fs::path out = output_copy(tmp, "letter_mark.pdf");
        auto v = verify_visual_safety(*r, render_fixture("letter.pdf"), out, label);
        ASSERT_FALSE(v.ok()) << label;
        EXPECT_EQ(v.error(), std::string(label) + " aborted: 150 DPI visual safety check detected " +
                                 std::to_string(d->totalChangedPixels) + " changed pixel(s) (max RMSE " + rmse +
                                 "). Output was discarded to preserve visual fidelity.");
        EXPECT_FALSE(fs::exists(out)) << label;
    }
    EXPECT_EQ(read_file(render_fixture("letter.pdf")), sourceBytes);  // the source is only read
}

TEST(VisualDiff, PageCountChangeIsRefusedWithoutRendering) {
    test::TempDir tmp;
    auto r = real_renderer();
    auto d = compute_visual_diff(*r, render_fixture("letter.pdf"), render_fixture("five_pages.pdf"));
    ASSERT_TRUE(d.ok()) << d.error();
    // With one page against five, only the first page is counted as compared, and the change is
    // reported as the uint64 maximum with RMSE 255. The reverse direction gives the same sentinel,
    // kPageCountChanged.
    expect_summary(*d, 1, std::numeric_limits<std::uint64_t>::max(), 255.0, false);
    auto back = compute_visual_diff(*r, render_fixture("five_pages.pdf"), render_fixture("letter.pdf"));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->pagesCompared, 1u);
    EXPECT_EQ(back->totalChangedPixels, kPageCountChanged);

    const fs::path out = output_copy(tmp, "five_pages.pdf");
    auto v = verify_visual_safety(*r, render_fixture("letter.pdf"), out, "Batch Auto-Fix");
    ASSERT_FALSE(v.ok());
    // A page-count change has its own refusal text, with no pixel count or RMSE in it.
    EXPECT_EQ(v.error(),
              "Batch Auto-Fix aborted: output page count changed compared to the original PDF. Original "
              "document was preserved untouched.");
    EXPECT_FALSE(fs::exists(out));
}

TEST(VisualDiff, BlackOverWhiteAndChangedHeight) {
    test::TempDir tmp;
    auto r = real_renderer();
    // Letter at 150 DPI is 1275 x 1650: every pixel changes, by 255 each.
    auto black = compute_visual_diff(*r, render_fixture("blank.pdf"), render_fixture("black.pdf"));
    ASSERT_TRUE(black.ok()) << black.error();
    // 1275 × 1650 = 2,103,750 pixels, each channel moving from 255 to 0, so the RMSE is exactly
    // 255.
    expect_summary(*black, 1, 1275u * 1650u, 255.0, false);

    // Same width, taller page: counted as 1,000,000 with RMSE 255.
    auto taller = compute_visual_diff(*r, render_fixture("blank.pdf"), render_fixture("taller.pdf"));
    ASSERT_TRUE(taller.ok()) << taller.error();
    // A height change is not compared pixel by pixel: it is reported as a fixed 1,000,000 changed
    // pixels with RMSE 255, and the refusal prints that RMSE as "255.000".
    expect_summary(*taller, 1, 1'000'000, 255.0, false);
    const fs::path out = output_copy(tmp, "taller.pdf");
    auto v = verify_visual_safety(*r, render_fixture("blank.pdf"), out, "Mark Untagged as Artifact");
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(),
              "Mark Untagged as Artifact aborted: 150 DPI visual safety check detected 1000000 changed "
              "pixel(s) (max RMSE 255.000). Output was discarded to preserve visual fidelity.");
    EXPECT_FALSE(fs::exists(out));
}

TEST(VisualDiff, FailuresOfTheComparisonDiscardTheOutput) {
    test::TempDir tmp;
    auto r = real_renderer();
    struct Case {
        const char* what;
        fs::path source;
        std::string outputFixture;  // empty: no output file at all
        std::string expectInner;    // the {e} of the verification-failed text
    };
    // This path is never created, so reading the source fails before anything is rendered.
    const fs::path missing = tmp / "gone.pdf";
    const fs::path out = tmp / "out.pdf";
    const std::vector<Case> cases = {
        {"unreadable output", render_fixture("letter.pdf"), "",
         "Failed to read PDF after (" + out.string() + "): No such file or directory (os error 2)"},
        {"unreadable source", missing, "letter.pdf",
         "Failed to read PDF before (" + missing.string() + "): No such file or directory (os error 2)"},
        {"password-protected output", render_fixture("letter.pdf"), "encrypted_user.pdf",
         "PDFium failed to open after (" + out.string() + "): the document is protected by a password (password error)"},
        {"output that is not a PDF", render_fixture("letter.pdf"), "not_a_pdf.pdf",
         "PDFium failed to open after (" + out.string() + "): not a PDF file, or the file is damaged (format error)"},
        // 10 x 14400 pt at 150 DPI: 300 x 432,000 pixels, above the limit.
        {"oversized page", render_fixture("huge_page.pdf"), "huge_page.pdf",
         "the page would need a bitmap of 300 x 432000 pixels, more than the limit of 100000000 pixels"},
    };
    // Each case starts without an output file; remove takes an error_code so that a file already
    // missing is not an error. A fixture is then copied in unless the case tests a missing output.
    for (const auto& c : cases) {
        std::error_code ec;
        fs::remove(out, ec);
        if (!c.outputFixture.empty()) output_copy(tmp, c.outputFixture);
        auto v = verify_visual_safety(*r, c.source, out, "Offline OCR & Auto-Tag");
        ASSERT_FALSE(v.ok()) << c.what;
        EXPECT_EQ(v.error(), "Offline OCR & Auto-Tag aborted: 150 DPI visual safety verification failed (" +
                                 c.expectInner + "). Output was discarded and original document was preserved.")
            << c.what;
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST(VisualDiff, ExceptionInsideTheComparisonStillDiscardsTheOutput) {
    test::TempDir tmp;
    auto r = real_renderer();
    const fs::path source = render_fixture("letter.pdf");
    const fs::path out = output_copy(tmp, "letter.pdf");
    const std::string label = "Auto-Fix";
    // The counter is reset right after the call so that the test's own assertions can allocate
    // again. The exception's what() text, "std::bad_alloc", must reach the refusal, and the output
    // must still be deleted.
    tFailAllocation = 1;  // the first allocation: building the request
    auto v = verify_visual_safety(*r, source, out, label);
    tFailAllocation = 0;
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(),
              "Auto-Fix aborted: 150 DPI visual safety verification failed (the comparison failed "
              "unexpectedly: std::bad_alloc). Output was discarded and original document was preserved.");
    EXPECT_FALSE(fs::exists(out));
}

// ---------------------------------------------------------------------------
// The check on several workers.

namespace {

// Letter pages, each with a bar of its own; `marks` puts a black square of
// the given side (points) on a page, `pages` replaces whole pages.
std::string bar_pages(int count, const std::map<int, int>& marks = {},
                      const std::map<int, test::TestPage>& pages = {}) {
    // Page n gets a blue bar at height 100 + (n % 40) × 12, so each of 40 pages looks different:
    // page 5 at 160, page 40 at 100. A mark adds a black square of the given side at (300, 300),
    // and an entry in `pages` replaces the page entirely.
    std::vector<test::TestPage> out;
    for (int n = 1; n <= count; ++n) {
        if (auto it = pages.find(n); it != pages.end()) {
            out.push_back(it->second);
            continue;
        }
        std::string content = "0.2 0.4 0.8 rg 72 " + std::to_string(100 + (n % 40) * 12) + " 200 12 re f";
        if (auto it = marks.find(n); it != marks.end()) {
            content += "\n0 g 300 300 " + std::to_string(it->second) + " " + std::to_string(it->second) + " re f";
        }
        out.push_back({content});
    }
    return test::pdf_of_pages(out);
}

fs::path write_pdf(const test::TempDir& tmp, const std::string& name, const std::string& bytes) {
    const fs::path p = tmp / name;
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete, and any earlier file of that name truncated, before the path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

PdfiumRendererPtr renderer_with_workers(std::uint32_t workers, std::uint64_t memoryMiB = 2048) {
    // memoryMiB, 2048 unless given, is the first field of the budget, and the worker count is the
    // third.
    return new_pdfium_renderer(test::pdfium_dir(), RenderBudget{memoryMiB, 30, workers});
}

// The render workers running as children of this process.
int render_worker_children() {
    // Scans /proc/<pid>/status for processes whose parent is this process and whose name matches
    // the first 15 characters of kRenderWorkerName, since Linux truncates a process name to 15
    // characters. Entries that are not processes have no readable status, so they read no lines
    // and are not counted.
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::ifstream status(e.path() / "status");
        std::string line, name;
        bool child = false;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0) child = std::stol(line.substr(5)) == ::getpid();
        }
        n += child && name == std::string(kRenderWorkerName).substr(0, 15) ? 1 : 0;
    }
    return n;
}

}  // namespace

TEST(ParallelVisualCheck, AnyNumberOfWorkersAnswersAsOne) {
    test::TempDir tmp;
    const fs::path before = write_pdf(tmp, "before.pdf", bar_pages(40));
    // A 612 × 800 media box is taller than the 612 × 792 letter pages, so this page changes height
    // as well as content.
    const test::TestPage taller{"0 g 10 10 5 5 re f", "0 0 612 800"};
    struct Case {
        const char* what;
        std::map<int, int> marks;
        std::map<int, test::TestPage> pages;
        std::uint64_t firstPage;  // 0: nothing differs
    };
    const std::vector<Case> cases = {
        {"identical", {}, {}, 0},
        {"two pages marked", {{5, 20}, {33, 40}}, {}, 5},
        {"a taller page before a mark", {{30, 20}}, {{12, taller}}, 12},
        {"the last page marked", {{40, 10}}, {}, 40},
    };
    // A one-worker renderer gives the reference figures that every worker count must reproduce.
    auto r1 = renderer_with_workers(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path after = write_pdf(tmp, "after.pdf", bar_pages(40, c.marks, c.pages));
        auto full = compute_visual_diff(*r1, before, after);
        ASSERT_TRUE(full.ok()) << full.error();
        // The pages that differ, each on its own: the full count is their
        // sum, and a check that stops counts the first of them alone.
        std::uint64_t sum = 0;
        double firstRmse = 0.0, maxRmse = 0.0;
        std::uint64_t firstChanged = 0;
        std::vector<int> differing;
        for (const auto& [page, side] : c.marks) differing.push_back(page);
        for (const auto& [page, p] : c.pages) differing.push_back(page);
        std::sort(differing.begin(), differing.end());
        // Each differing page is diffed alone against `before`. The sum of those counts must equal
        // the full count, the largest RMSE must equal the full maximum, and the first page's
        // figures are what a check that stops early must report.
        for (int page : differing) {
            std::map<int, int> oneMark;
            std::map<int, test::TestPage> onePage;
            if (c.marks.count(page)) oneMark[page] = c.marks.at(page);
            if (c.pages.count(page)) onePage.emplace(page, c.pages.at(page));
            auto alone = compute_visual_diff(*r1, before, write_pdf(tmp, "one.pdf", bar_pages(40, oneMark, onePage)));
            ASSERT_TRUE(alone.ok()) << alone.error();
            sum += alone->totalChangedPixels;
            maxRmse = std::max(maxRmse, alone->maxPageRmse);
            if (page == differing.front()) {
                firstChanged = alone->totalChangedPixels;
                firstRmse = alone->maxPageRmse;
            }
        }
        expect_summary(*full, 40, sum, maxRmse, sum == 0);
        for (std::uint32_t workers : {1u, 3u, 5u}) {
            SCOPED_TRACE("workers " + std::to_string(workers));
            auto r = renderer_with_workers(workers);
            auto d = compute_visual_diff(*r, before, after);
            ASSERT_TRUE(d.ok()) << d.error();
            expect_summary(*d, full->pagesCompared, full->totalChangedPixels, full->maxPageRmse, full->zeroPixelDiff);
            // The second option stops the comparison at the first difference, so only the lowest
            // differing page is counted, whatever the number of workers; with no difference the
            // result is zero.
            auto stopped = compute_visual_diff(*r, before, after, VisualDiffOptions{40, true});
            ASSERT_TRUE(stopped.ok()) << stopped.error();
            expect_summary(*stopped, 40, firstChanged, firstRmse, c.firstPage == 0);

            const fs::path out = write_pdf(tmp, "out.pdf", read_file(after));
            // The verification likewise reports only the first differing page, so its refusal
            // shows firstChanged and firstRmse even when later pages differ too.
            auto v = verify_visual_safety(*r, before, out, "Auto-Fix", 40);
            if (c.firstPage == 0) {
                ASSERT_TRUE(v.ok()) << v.error();
                expect_summary(*v, 40, 0, 0.0, true);
            } else {
                ASSERT_FALSE(v.ok());
                EXPECT_EQ(v.error(), "Auto-Fix aborted: 150 DPI visual safety check detected " +
                                         std::to_string(firstChanged) + " changed pixel(s) (max RMSE " +
                                         render_detail::format_rmse(firstRmse) +
                                         "). Output was discarded to preserve visual fidelity.");
                EXPECT_FALSE(fs::exists(out));
            }
            // The workers started for the check are gone; the renderer's own stays.
            EXPECT_EQ(render_worker_children(), 2);  // this renderer's and r1's
        }
    }
}

TEST(ParallelVisualCheck, TheFirstPageThatDecidesWins) {
    test::TempDir tmp;
    // 10 x 14400 points at 150 DPI: a bitmap above the pixel limit.
    const test::TestPage huge{"0 g 1 1 5 5 re f", "0 0 10 14400"};
    const std::string hugeError =
        "the page would need a bitmap of 300 x 432000 pixels, more than the limit of 100000000 pixels";
    struct Case {
        const char* what;
        int hugePage;
        int markedPage;
        bool refusedAsChange;  // else refused with the page's error
    };
    const Case cases[] = {
        {"a difference before a failing page", 30, 3, true},
        {"a failing page before a difference", 3, 30, false},
    };
    for (const auto& c : cases) {
        // The oversized page is in both files, so only its bitmap limit, not a difference, makes
        // it fail.
        const fs::path before = write_pdf(tmp, "before.pdf", bar_pages(40, {}, {{c.hugePage, huge}}));
        const std::string after = bar_pages(40, {{c.markedPage, 30}}, {{c.hugePage, huge}});
        for (std::uint32_t workers : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + ", workers " + std::to_string(workers));
            auto r = renderer_with_workers(workers);
            // Counting every page meets the failing page whatever comes first.
            auto full = compute_visual_diff(*r, before, write_pdf(tmp, "after.pdf", after));
            ASSERT_FALSE(full.ok());
            EXPECT_EQ(full.error(), hugeError);
            const fs::path out = write_pdf(tmp, "out.pdf", after);
            auto v = verify_visual_safety(*r, before, out, "Batch Auto-Fix", 40);
            ASSERT_FALSE(v.ok());
            // The verification decides by page order, not by which worker finishes first: a mark
            // on page 3 makes it a pixel refusal even though page 30 fails, while a failing page 3
            // wins over a mark on page 30. The rfind(…, 0) == 0 check only tests the prefix, since
            // the pixel count is not fixed here.
            if (c.refusedAsChange) {
                EXPECT_EQ(v.error().rfind("Batch Auto-Fix aborted: 150 DPI visual safety check detected ", 0), 0u)
                    << v.error();
            } else {
                EXPECT_EQ(v.error(), "Batch Auto-Fix aborted: 150 DPI visual safety verification failed (" +
                                         hugeError + "). Output was discarded and original document was preserved.");
            }
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(ParallelVisualCheck, WorkersForTheMachineThePagesAndTheMemory) {
    struct Case {
        std::uint64_t pages;
        std::uint32_t processors;
        std::uint64_t physicalMiB;
        std::uint64_t memoryMiB;
        std::uint32_t setting;
        std::uint32_t workers;
    };
    // The memory rows work out from three quarters of physical memory divided by the budget: 24576
    // → 18432 / 2048 = 9, capped at 8 processors; 16384 → 12288 / 2048 = 6; 2048 → 0, raised to 1;
    // with 4096 MiB, 18432 / 4096 = 4, which limits a setting of 6.
    const Case cases[] = {
        {5000, 8, 24576, 2048, 0, 8},   // one per processor
        {5000, 8, 16384, 2048, 0, 6},   // three quarters of 16 GiB hold six budgets
        {5000, 8, 2048, 2048, 0, 1},    // not even one budget: one worker all the same
        {20, 8, 24576, 2048, 0, 3},     // at least 8 pages each
        {1, 8, 24576, 2048, 0, 1},
        {0, 8, 24576, 2048, 0, 1},
        {5000, 8, 24576, 2048, 3, 3},   // the setting
        {5000, 2, 24576, 2048, 6, 6},   // the setting goes beyond the processors
        {5000, 2, 24576, 4096, 6, 4},   // but never beyond the memory
        {5000, 64, 1u << 20, 2048, 0, 64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_detail::visual_check_workers(c.pages, c.processors, c.physicalMiB, c.memoryMiB, c.setting),
                  c.workers)
            << c.pages << " pages, " << c.processors << " processors, " << c.physicalMiB << " MiB, setting "
            << c.setting;
    }
}

// ---------------------------------------------------------------------------
// Pixel comparison and JSON.

TEST(ComparePixels, CountsAlphaButMeasuresColourOnly) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> a, b;
        std::uint64_t changed;
        double rmse;
    };
    const std::vector<Case> cases = {
        {"identical", {1, 2, 3, 255, 4, 5, 6, 255}, {1, 2, 3, 255, 4, 5, 6, 255}, 0, 0.0},
        {"alpha only", {1, 2, 3, 255, 4, 5, 6, 255}, {1, 2, 3, 0, 4, 5, 6, 255}, 1, 0.0},
        {"white to black", {255, 255, 255, 255, 255, 255, 255, 255}, {0, 0, 0, 255, 0, 0, 0, 255}, 2, 255.0},
        // One pixel off by 3 in red: (9 / 3) over 2 pixels.
        {"small change", {10, 10, 10, 255, 10, 10, 10, 255}, {13, 10, 10, 255, 10, 10, 10, 255}, 1,
         std::sqrt(3.0 / 2.0)},
        {"all channels", {0, 0, 0, 255, 0, 0, 0, 255}, {3, 4, 5, 255, 0, 0, 0, 255}, 1,
         std::sqrt((9.0 + 16.0 + 25.0) / 3.0 / 2.0)},
    };
    for (const auto& c : cases) {
        // Arguments are two buffers, each with its row stride in bytes, then width and height in
        // pixels. A pixel counts as changed if any of its four bytes differ, but the RMSE covers
        // only R, G and B: sqrt(sum of squared channel differences / 3 / pixels). White to black
        // gives 3 × 255² × 2 / 3 / 2 = 255².
        const auto cmp = render_detail::compare_rgba(c.a.data(), 8, c.b.data(), 8, 2, 1);
        EXPECT_EQ(cmp.changed, c.changed) << c.what;
        EXPECT_DOUBLE_EQ(cmp.rmse, c.rmse) << c.what;
    }
    // Rows with padding: the bytes past the row are ignored.
    const std::uint8_t a[] = {1, 1, 1, 255, 9, 9, 2, 2, 2, 255, 9, 9};
    const std::uint8_t b[] = {1, 1, 1, 255, 0, 0, 2, 2, 2, 255, 7, 7};
    EXPECT_EQ(render_detail::compare_rgba(a, 6, b, 6, 1, 2).changed, 0u);
}

TEST(ComparePixels, RmseIsPrintedWithThreeDecimals) {
    // Rounding is to the nearest thousandth: 1.2345678 becomes "1.235", and 0.0004 becomes
    // "0.000".
    EXPECT_EQ(render_detail::format_rmse(0.0), "0.000");
    EXPECT_EQ(render_detail::format_rmse(255.0), "255.000");
    EXPECT_EQ(render_detail::format_rmse(1.2345678), "1.235");
    EXPECT_EQ(render_detail::format_rmse(0.0004), "0.000");

    // Under a locale with a decimal comma (a GTK program takes the user's
    // locale at start-up) the text still has a point.
    test::TempDir tmp;
    // localedef writes a de_DE locale into the temporary folder, with timeout bounding how long it
    // may run. If it cannot be built the test is skipped instead of failing.
    const std::string build = "timeout 120 localedef -i de_DE -f UTF-8 " + test::shell_quote((tmp / "de").string()) +
                              " >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef cannot build de_DE here";
    // LOCPATH lets setlocale find the "de" locale just built in the temporary folder.
    test::ScopedEnv locpath("LOCPATH", tmp.path().string());
    ASSERT_NE(std::setlocale(LC_ALL, "de"), nullptr);
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.3f", 1.5);
    const std::string commaForm = printed;
    const std::string ours = render_detail::format_rmse(1.5);
    // The "C" locale is restored before the expectations run, so a failed expectation does not
    // leave later tests formatting numbers with a comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(commaForm, "1,500");  // the locale is really in force
    EXPECT_EQ(ours, "1.500");
}

TEST(VisualDiffJson, MembersInOrderWithIntegerCounts) {
    const VisualDiffSummary s{5, 0, 0.0, true};
    // Members must appear in this fixed order, counts as integers, and the RMSE always with a
    // fractional part ("0.0").
    EXPECT_EQ(serialize_visual_diff(s).dump(),
              R"({"pagesCompared":5,"totalChangedPixels":0,"maxPageRmse":0.0,"zeroPixelDiff":true})");
    const VisualDiffSummary changed{1, kPageCountChanged, 255.0, false};
    EXPECT_EQ(serialize_visual_diff(changed).dump(),
              R"({"pagesCompared":1,"totalChangedPixels":18446744073709551615,"maxPageRmse":255.0,"zeroPixelDiff":false})");

    nlohmann::ordered_json answer;
    answer["session"] = "x";
    // The two-argument form adds a "visualDiff" member after the object's existing members.
    serialize_visual_diff(answer, VisualDiffSummary{2, 7, 1.5, false});
    EXPECT_EQ(answer.dump(),
              R"({"session":"x","visualDiff":{"pagesCompared":2,"totalChangedPixels":7,"maxPageRmse":1.5,"zeroPixelDiff":false}})");

    // A sorted nlohmann::json would put "maxPageRmse" first: there is no
    // such form, and neither for the page image.
    static_assert(CanSerializeInto<nlohmann::ordered_json>::value);
    static_assert(!CanSerializeInto<nlohmann::json>::value);
    static_assert(!std::is_constructible_v<nlohmann::json, RenderedPage>);
    EXPECT_EQ(nlohmann::ordered_json(RenderedPage{3, 4, 5, "data:x"}).dump(),
              R"({"page":3,"width":4,"height":5,"dataUrl":"data:x"})");
}
