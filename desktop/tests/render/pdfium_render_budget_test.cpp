// Rendering under a budget: pages that make PDFium take unbounded memory or
// time end the render worker, never the program; every operation answers
// its own clear error naming the page and the budget, and the next
// operation renders normally in a new worker.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/pdfium_renderer.h"
#include "support/fake_engine_harness.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

fs::path hostile(const std::string& name) { return test::tests_dir() / "fixtures/hostile" / name; }

// The operation's error, or "" when it succeeded.
using Operation = std::function<std::string(const PdfiumRenderer&, const fs::path&)>;

template <typename R>
std::string error_of(const R& r) {
    return r.ok() ? std::string() : r.error();
}

struct NamedOperation {
    const char* name;
    Operation run;
    std::string frame;  // how the operation words a render failure, "{e}" for the reason
};

const NamedOperation kOperations[] = {
    {"page image", [](const PdfiumRenderer& r, const fs::path& p) { return error_of(render_page_png(r, p, 1, 960)); },
     "PDFium render failed: {e}"},
    {"thumbnails",
     [](const PdfiumRenderer& r, const fs::path& p) { return error_of(render_thumbnail_batch(r, p, {1}, 180)); },
     "PDFium thumbnail render failed on p.1: {e}"},
    {"figure crop",
     [](const PdfiumRenderer& r, const fs::path& p) {
         return error_of(render_figure_crop_png(r, p, 1, {0.1, 0.1, 0.5, 0.5}));
     },
     "PDFium render failed: {e}"},
    {"OCR raster", [](const PdfiumRenderer& r, const fs::path& p) { return error_of(render_ocr_raster(r, p, 1, 1800)); },
     "PDFium render failed: {e}"},
    {"visual check", [](const PdfiumRenderer& r, const fs::path& p) { return error_of(compute_visual_diff(r, p, p)); },
     "{e}"},
};

std::string framed(const std::string& frame, const std::string& reason) {
    std::string out = frame;
    out.replace(out.find("{e}"), 3, reason);
    return out;
}

void expect_normal_rendering(const PdfiumRenderer& r) {
    auto page = render_page_png(r, test::render_fixture("letter.pdf"), 1, 960);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->height, 1242u);
}

// One hostile document per case (each takes a while to reach the budget in
// every operation, so they run side by side).
struct PagesBeyondTheMemoryBudget : ::testing::TestWithParam<const char*> {};

TEST_P(PagesBeyondTheMemoryBudget, FailEveryOperationClearly) {
    auto r = new_pdfium_renderer(test::pdfium_dir(), RenderBudget{384, 20});
    const std::string reason = "page 1 needs more than the 384 MiB memory budget for rendering";
    const char* fixture = GetParam();
    // The document opens: only its page is too much.
    auto count = count_pdf_pages(*r, hostile(fixture));
    ASSERT_TRUE(count.ok()) << fixture << ": " << count.error();
    EXPECT_EQ(*count, 1u);
    for (const auto& op : kOperations) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.run(*r, hostile(fixture)), framed(op.frame, reason));
        expect_normal_rendering(*r);
    }
    EXPECT_FALSE(r->poisoned());
}

INSTANTIATE_TEST_SUITE_P(RenderBudget, PagesBeyondTheMemoryBudget,
                         ::testing::Values("self_form.pdf", "nested_forms.pdf", "operator_flood.pdf",
                                           "deflate_bomb.pdf"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '_');
                             return name;
                         });

TEST(RenderBudget, EveryWorkerOfTheVisualCheckHasTheBudget) {
    // 24 pages over three workers; page 14 draws a form that draws itself.
    std::vector<test::TestPage> pages(24, test::TestPage{"0 g 72 72 100 100 re f"});
    const int form = 3 + 2 * 24;
    pages[13] = test::TestPage{"/F Do", "0 0 612 792", "<< /XObject << /F " + std::to_string(form) + " 0 R >> >>"};
    const std::string body = "0 g 0 0 10 10 re f /F Do 0.5 0 0 0.5 5 5 cm /F Do";
    const std::string selfForm = "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /XObject << /F " +
                                 std::to_string(form) + " 0 R >> >> /Length " + std::to_string(body.size()) +
                                 " >>\nstream\n" + body + "\nendstream";
    test::TempDir tmp;
    const fs::path source = tmp / "source.pdf";
    std::ofstream(source, std::ios::binary) << test::pdf_of_pages(pages, {selfForm});
    const fs::path out = tmp / "out.pdf";
    fs::copy_file(source, out);
    auto r = new_pdfium_renderer(test::pdfium_dir(), RenderBudget{384, 20, 3});
    auto v = verify_visual_safety(*r, source, out, "Auto-Fix", 24);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(),
              "Auto-Fix aborted: 150 DPI visual safety verification failed (page 14 needs more than the 384 MiB "
              "memory budget for rendering). Output was discarded and original document was preserved.");
    EXPECT_FALSE(fs::exists(out));
    expect_normal_rendering(*r);
    EXPECT_FALSE(r->poisoned());
}

TEST(RenderBudget, APageBeyondTheTimeBudgetFailsClearly) {
    // Memory enough for the flood's four million operators, a second of
    // processor time per page.
    auto r = new_pdfium_renderer(test::pdfium_dir(), RenderBudget{4096, 1});
    EXPECT_EQ(error_of(render_page_png(*r, hostile("operator_flood.pdf"), 1, 960)),
              "PDFium render failed: page 1 takes more than the 1 s time budget for rendering");
    EXPECT_EQ(error_of(compute_visual_diff(*r, hostile("operator_flood.pdf"), hostile("operator_flood.pdf"))),
              "page 1 takes more than the 1 s time budget for rendering");
    expect_normal_rendering(*r);
}

TEST(RenderBudget, AWorkerThatDiedIsReplacedByTheNextOperation) {
    auto r = new_pdfium_renderer(test::pdfium_dir());
    expect_normal_rendering(*r);
    const auto first = r->worker_pid_for_test();
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(test::kill_and_wait_ended(*first));
    // The worker is gone between two operations: the next one starts
    // another and renders as if nothing happened.
    expect_normal_rendering(*r);
    const auto second = r->worker_pid_for_test();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    // The renderer stops its worker when it goes.
    r.reset();
    EXPECT_NE(::kill(*second, 0), 0);
}

}  // namespace
}  // namespace tarvik
