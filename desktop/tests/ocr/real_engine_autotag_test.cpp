// The auto-tag command with the real engine jar, PDFium and Tesseract through
// tarvik-cmd: a scanned page comes back searchable and tagged, an untagged
// text page comes back with a structure tree. Until the engine answers
// "ocrTag" and "vectorAutoTag" these tests prove the course the real
// "inspect" leads to and stop there (skipped, with the reason).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

// Renders each emitted event as "phase current/total". The page numbers are dumped as JSON, so
// they print bare, for example "ocr 1/1".
std::vector<std::string> progress(const TarvikCmd& cmd) {
    std::vector<std::string> out;
    for (const auto& e : cmd.events()) {
        out.push_back(e["payload"]["phase"].get<std::string>() + " " + e["payload"]["currentPage"].dump() + "/" +
                      e["payload"]["totalPages"].dump());
    }
    return out;
}

// Members are initialised in declaration order, so tmp exists before tmpdir reads tmp.path(), and
// every temporary file of the command lands in this test's own directory. The engine is the built
// jar, TARVIK_JAVA_BIN is given nullptr, and PDFium comes from the test build.
struct RealAutotag : ::testing::Test {
    TempDir dir, tmp;
    ScopedEnv jar{"TARVIK_ENGINE_JAR", built_jar().string()};
    ScopedEnv java{"TARVIK_JAVA_BIN", nullptr};
    ScopedEnv pdfium{"TARVIK_PDFIUM_DIR", pdfium_dir().string()};
    ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};

    // The fixture is copied into dir before opening, so the original file stays untouched. EXPECT
    // rather than ASSERT lets the caller go on, and a reply without "result" yields a null json.
    json open(TarvikCmd& cmd, const std::string& fixture) {
        fs::copy_file(tests_dir() / "fixtures" / "ocr" / fixture, dir / fixture);
        json r = cmd.call({{"cmd", "open_document"}, {"args", {{"path", (dir / fixture).string()}}}});
        EXPECT_EQ(r["ok"], true) << r.dump().substr(0, 400) << cmd.stderr_text();
        return r.value("result", json());
    }
};

// The fixture starts as one scanned page with no structure tree, which leads the command down the
// OCR course.
TEST_F(RealAutotag, ScannedPageComesBackSearchableAndTagged) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    TarvikCmd cmd;
    json before = open(cmd, "scanned_page.pdf");
    EXPECT_EQ(before["analysis"]["inspection"]["scannedPages"], json::array({1}));
    EXPECT_EQ(before["analysis"]["inspection"]["hasStructTree"], false);

    json tagged = cmd.call({{"cmd", "run_offline_ocr_and_tag"}, {"args", json::object()}});
    // An engine without "ocrTag" still proves the course: recognition ran for the page and tagging
    // began before the request failed. GTEST_SKIP leaves the test at this point.
    if (tagged["ok"] == false && tagged["error"] == "Unknown method: ocrTag") {
        EXPECT_EQ(progress(cmd), (std::vector<std::string>{"ocr 1/1", "tagging 1/1"}));
        GTEST_SKIP() << "the engine does not answer \"ocrTag\" yet; the OCR course reached it";
    }
    ASSERT_EQ(tagged["ok"], true) << tagged.dump().substr(0, 600);
    const json& r = tagged["result"];
    // A third phase, verifying, appears only once the engine has answered and its output is
    // checked.
    EXPECT_EQ(progress(cmd), (std::vector<std::string>{"ocr 1/1", "tagging 1/1", "verifying 1/1"}));
    EXPECT_EQ(r["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_GE(r["totalLines"].get<int>(), 6);
    const json& inspection = r["session"]["analysis"]["inspection"];
    EXPECT_EQ(inspection["hasStructTree"], true);
    // value() with an empty-array default makes an absent "scannedPages" and an empty one equally
    // acceptable.
    EXPECT_EQ(inspection.value("scannedPages", json::array()), json::array());
    EXPECT_EQ(inspection["pageCount"], 1);
    // Each word must be found by a search of the new text layer, which shows that the recognised
    // text reached the PDF.
    for (const char* word : {"quick", "Recognition", "2026"}) {
        json found = cmd.call({{"cmd", "search_document_text"}, {"args", {{"query", word}}}});
        ASSERT_EQ(found["ok"], true) << found;
        EXPECT_FALSE(found["result"]["matches"].empty()) << word;
    }
}

// A scanned table ruled on every side of its short cells: every word of the
// table reaches the text layer (the find bar finds it). Tesseract took such a
// table for a picture when the raster did not say its resolution.
TEST_F(RealAutotag, EveryWordOfARuledTableReachesTheTextLayer) {
    // The jar check comes first, so a missing build fails here with its path rather than somewhere
    // inside the command.
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    TarvikCmd cmd;
    open(cmd, "scanned_table.pdf");
    json tagged = cmd.call({{"cmd", "run_offline_ocr_and_tag"}, {"args", json::object()}});
    ASSERT_EQ(tagged["ok"], true) << tagged.dump().substr(0, 600);
    EXPECT_EQ(tagged["result"]["visualDiff"]["zeroPixelDiff"], true);
    // Headers and cell words from every column of the table, each looked up separately.
    for (const char* word : {"Country", "Indonesia", "Germany", "Austria", "France", "Vatican", "Capital",
                             "Jakarta", "Berlin", "Vienna", "Paris", "Continent", "Asia", "Europe", "Currency",
                             "Rupiah", "Euro", "Language", "Indonesian", "German", "French", "Italian"}) {
        json found = cmd.call({{"cmd", "search_document_text"}, {"args", {{"query", word}}}});
        ASSERT_EQ(found["ok"], true) << found;
        EXPECT_FALSE(found["result"]["matches"].empty()) << word;
    }
}

// This page has text but no tags and no scanned pages, so it takes the vector course without OCR.
TEST_F(RealAutotag, UntaggedTextPageGetsAStructureTree) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    TarvikCmd cmd;
    json before = open(cmd, "text_page.pdf");
    EXPECT_EQ(before["analysis"]["inspection"]["hasStructTree"], false);
    EXPECT_EQ(before["analysis"]["inspection"].value("scannedPages", json::array()), json::array());
    // The count of failed validation rules before tagging; it must drop once the structure tree
    // exists.
    const int failedBefore = before["analysis"]["validation"]["failedRules"].get<int>();

    json tagged = cmd.call({{"cmd", "run_offline_ocr_and_tag"}, {"args", json::object()}});
    // Without "vectorAutoTag" in the engine, only the tagging phase has been emitted when the
    // request fails.
    if (tagged["ok"] == false && tagged["error"] == "Unknown method: vectorAutoTag") {
        EXPECT_EQ(progress(cmd), (std::vector<std::string>{"tagging 1/1"}));
        GTEST_SKIP() << "the engine does not answer \"vectorAutoTag\" yet; the vector course reached it";
    }
    ASSERT_EQ(tagged["ok"], true) << tagged.dump().substr(0, 600);
    const json& r = tagged["result"];
    // The vector course reports this fixed engine label, which says that no OCR was run.
    EXPECT_EQ(r["ocrEngine"], "Native Vector Auto-Tag (0 OCR)");
    EXPECT_EQ(r["visualDiff"]["zeroPixelDiff"], true);
    const json& analysis = r["session"]["analysis"];
    EXPECT_EQ(analysis["inspection"]["hasStructTree"], true);
    // As with scannedPages, an absent list and an empty one both pass.
    EXPECT_EQ(analysis["inspection"].value("untaggedItems", json::array()), json::array());
    EXPECT_LT(analysis["validation"]["failedRules"].get<int>(), failedBefore);
}

}  // namespace
