// OCR of a document's pages through the real PDFium rasters and the real
// Tesseract: page choice, order and repeats, the layout and language of the
// result, and the failures that end a pass.
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "ocr/ocr_recognition.h"
#include "ocr/page_ocr.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tarvik;

namespace {

// OCR fixtures live under tests/fixtures/ocr, apart from the render fixtures that
// test::render_fixture returns.
fs::path ocr_fixture(const std::string& name) { return test::tests_dir() / "fixtures" / "ocr" / name; }

// Keeps the page numbers in result order, repeats included, so a whole sequence can be compared in
// one check.
std::vector<std::uint64_t> page_numbers(const DocumentOcrResult& r) {
    std::vector<std::uint64_t> out;
    for (const auto& p : r.pages) out.push_back(p.page);
    return out;
}

// Ends every line with a newline so one substring search can check both the words and their order
// across lines.
std::string page_text(const OcrPageLines& page) {
    std::string out;
    for (const auto& l : page.lines) out += l.text + "\n";
    return out;
}

TEST(TesseractPageOcr, ChosenPagesInTheirOrder) {
    auto renderer = test::real_renderer();
    const fs::path pdf = ocr_fixture("three_pages.pdf");
    struct Case {
        std::vector<std::uint64_t> asked;
        std::optional<std::string> hint;
        std::vector<std::uint64_t> recognised;
        const char* language;
    };
    // Pages asked explicitly keep their order and duplicates ({3, 1, 3}). An empty list means
    // every page, 1 to 3. Pages 0 and 4 fall outside the three-page document and are dropped,
    // leaving {2}. The hint " fr-FR " comes back trimmed, while no hint or "AUTO" is expected to
    // report "en-US".
    const Case cases[] = {
        {{3, 1, 3}, std::string(" fr-FR "), {3, 1, 3}, "fr-FR"},
        {{}, std::nullopt, {1, 2, 3}, "en-US"},
        {{0, 2, 4}, std::string("AUTO"), {2}, "en-US"},
    };
    for (const auto& c : cases) {
        auto r = ocr_document_pages(*renderer, pdf, c.asked, c.hint);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(page_numbers(*r), c.recognised);
        EXPECT_EQ(r->engine, tesseract_ocr_label());
        EXPECT_EQ(r->detectedLanguage, c.language);
        EXPECT_EQ(r->detectedLayout, "single_column");
        std::uint64_t total = 0;
        for (const auto& p : r->pages) {
            total += p.lines.size();
            const std::string text = page_text(p);
            // Page 2 of the fixture gives no lines. Every other page must name its own number in
            // the sentence, which ties each returned entry to the page that was rendered.
            if (p.page == 2) {
                EXPECT_TRUE(p.lines.empty()) << text;
            } else {
                EXPECT_NE(text.find("Page " + std::to_string(p.page) + " of the three page test"),
                          std::string::npos) << text;
                EXPECT_GE(p.lines.size(), 2u) << text;
                EXPECT_LE(p.lines.size(), 3u) << text;
            }
        }
        // totalLines sums the returned pages with repeats counted again, so page 3 asked twice
        // adds its lines twice.
        EXPECT_EQ(r->totalLines, total);
    }
}

TEST(TesseractPageOcr, PagesOutsideTheDocumentRecogniseNothing) {
    auto renderer = test::real_renderer();
    // Page 0 and page 6 both lie outside the document, yet the pass still succeeds with no pages.
    // A given hint is reported as the language.
    for (const auto& [asked, hint, language] :
         {std::tuple{std::vector<std::uint64_t>{0}, std::optional<std::string>(), "en-US"},
          std::tuple{std::vector<std::uint64_t>{6}, std::optional<std::string>("de-DE"), "de-DE"}}) {
        auto r = ocr_document_pages(*renderer, ocr_fixture("three_pages.pdf"), asked, hint);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->engine, "Native OS Offline OCR");
        EXPECT_EQ(r->detectedLayout, "single_column");
        EXPECT_EQ(r->detectedLanguage, language);
        EXPECT_TRUE(r->pages.empty());
        EXPECT_EQ(r->totalLines, 0u);
    }
}

TEST(TesseractPageOcr, TwoColumnPage) {
    auto renderer = test::real_renderer();
    auto r = ocr_document_pages(*renderer, ocr_fixture("two_columns.pdf"), {}, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->detectedLayout, "multi_column");
    ASSERT_EQ(r->pages.size(), 1u);
    const std::string text = page_text(r->pages[0]);
    // These orderings mean the heading comes first and each column is read to its end before the
    // next begins, rather than row by row across both columns.
    EXPECT_LT(text.find("Heading"), text.find("Apples")) << text;
    EXPECT_LT(text.find("Left column ends here"), text.find("Right column first line")) << text;
    EXPECT_LT(text.find("Winter"), text.find("Right column ends here")) << text;
}

TEST(TesseractPageOcr, FailuresEndThePass) {
    auto renderer = test::real_renderer();
    test::TempDir dir;
    const fs::path notPdf = dir / "not.pdf";
    // The file exists but holds plain text, so opening it fails in PDFium rather than in reading.
    std::ofstream(notPdf) << "plain text";
    struct Case {
        fs::path pdf;
        std::vector<std::uint64_t> pages;
        const char* errorStart;
    };
    // Messages are matched only by their start (rfind at 0) because the rest, such as a path,
    // varies. An empty PDF fails whether or not pages are asked.
    const Case cases[] = {
        {test::render_fixture("empty.pdf"), {1}, "PDF has 0 pages"},
        {test::render_fixture("empty.pdf"), {}, "PDF has 0 pages"},
        {notPdf, {}, "PDFium failed to open "},
        {dir / "missing.pdf", {}, "Failed to read PDF "},
        // Page 2 renders to an empty bitmap: only that failure comes back.
        {ocr_fixture("bad_second_page.pdf"), {}, "PDFium render failed: "},
    };
    for (const auto& c : cases) {
        auto r = ocr_document_pages(*renderer, c.pdf, c.pages, std::nullopt);
        ASSERT_FALSE(r.ok()) << c.pdf;
        EXPECT_EQ(r.error().rfind(c.errorStart, 0), 0u) << r.error();
    }
    // Asking only for pages 3 and 1 never renders page 2, so the same file gives a successful
    // pass.
    auto broken = ocr_document_pages(*test::real_renderer(), ocr_fixture("bad_second_page.pdf"), {3, 1}, std::nullopt);
    EXPECT_TRUE(broken.ok()) << broken.error();
}

TEST(TesseractPageOcr, RecognitionFailureComesBackUnchanged) {
    test::TempDir dir;
    fs::create_directory(dir / "tessdata");
    test::ScopedEnv prefix("TESSDATA_PREFIX", (dir / "tessdata").string());
    // An empty tessdata folder with LANG unset leaves no language model to load. The page pass
    // must return the recognition error exactly as kNoOcrLanguageText.
    test::ScopedEnv lang("LANG", nullptr);
    auto r = ocr_document_pages(*test::real_renderer(), ocr_fixture("three_pages.pdf"), {2}, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoOcrLanguageText);
}

}  // namespace
