// Batch OCR and auto-tag as a script would run it, through tarvik-cmd with
// the real engine, PDFium and Tesseract: a folder with a scanned page, an
// untagged text page and a tagged file that passes is scanned, then tagged
// into an output folder. Until the engine answers "ocrTag" and
// "vectorAutoTag", the test proves that both files reached their tagging
// request (the scan after a real OCR pass) and stops there (skipped, with the
// reason).
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "render/pdfium_renderer.h"
#include "support/render_test_support.h"
#include "batch_test_support.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik;
using namespace tarvik::test;

TEST(RealEngineBatchOcr, ScannedAndUntaggedFilesGetTaggedCopies) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealToolsEnv env;
    const fs::path in = env.work / "in";
    fs::create_directories(in / "sub");
    fs::copy_file(tests_dir() / "fixtures/ocr/scanned_page.pdf", in / "scanned.pdf");
    fs::copy_file(tests_dir() / "fixtures/ocr/text_page.pdf", in / "sub" / "text.pdf");
    fs::copy_file(source_root() / "qa/corpus/verapdf-corpus/PDF_UA-1/7.4 Headings/7.4.2 Numbered headings/7.4.2-t01-pass-a.pdf",
                  in / "tagged.pdf");
    std::map<std::string, std::string> inputs;
    for (const char* name : {"scanned.pdf", "sub/text.pdf", "tagged.pdf"}) inputs[name] = read_file(in / name);

    TarvikCmd cmd;
    json scan = cmd.call({{"cmd", "batch_scan_folder"}, {"args", {{"folderPath", in.string()}}}});
    ASSERT_EQ(scan["ok"], true) << scan.dump().substr(0, 600);
    const json& report = scan["result"];
    ASSERT_EQ(report["files"].size(), 3u);
    const json& scannedRow = report["files"][0];
    const json& textRow = report["files"][1];
    EXPECT_EQ(scannedRow["isLikelyScanned"], true);
    EXPECT_EQ(textRow["hasStructTree"], false);
    EXPECT_EQ(report["files"][2]["compliant"], true);

    const fs::path out = env.work / "out";
    json tagged = cmd.call({{"cmd", "batch_ocr_folder"},
                            {"args", {{"report", report}, {"outputDir", out.string()}, {"langHint", nullptr},
                                      {"layoutMode", "auto"}}}});
    ASSERT_EQ(tagged["ok"], true) << tagged.dump().substr(0, 600);
    const json& after = tagged["result"];
    for (const auto& [name, bytes] : inputs) EXPECT_EQ(read_file(in / name), bytes) << name;
    EXPECT_EQ(after["files"][2], report["files"][2]);  // passes: no candidate

    const json& scanned = after["files"][0];
    const json& text = after["files"][1];
    if (scanned["error"] == "Unknown method: ocrTag") {
        EXPECT_EQ(text["error"], "Unknown method: vectorAutoTag");
        EXPECT_TRUE(scanned["fixedOutputPath"].is_null());
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            EXPECT_TRUE(e.is_directory()) << e.path();  // no copy, no temporary file
        }
        GTEST_SKIP() << "the engine does not answer \"ocrTag\" and \"vectorAutoTag\" yet; both files reached them";
    }
    auto renderer = real_renderer();
    for (const json* row : {&scanned, &text}) {
        ASSERT_TRUE((*row)["error"].is_null()) << (*row)["error"];
        const fs::path copy = (*row)["fixedOutputPath"].get<std::string>();
        auto diff = compute_visual_diff(*renderer, (*row)["filePath"].get<std::string>(), copy);
        ASSERT_TRUE(diff.ok()) << diff.error();
        EXPECT_EQ(diff->totalChangedPixels, 0u) << copy;
        EXPECT_EQ((*row)["hasStructTree"], true);
    }
    EXPECT_EQ(fs::path(scanned["fixedOutputPath"].get<std::string>()), out / "scanned_OCR_PDFUA.pdf");
    EXPECT_GT(scanned["ocrLinesAdded"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(fs::path(text["fixedOutputPath"].get<std::string>()), out / "sub" / "text_Tagged_PDFUA.pdf");

    // The copies, audited in turn: tagged, and the scan is searchable now.
    json rescan = cmd.call({{"cmd", "batch_scan_folder"}, {"args", {{"folderPath", out.string()}}}});
    ASSERT_EQ(rescan["ok"], true);
    for (const auto& row : rescan["result"]["files"]) {
        EXPECT_EQ(row["hasStructTree"], true) << row["relPath"];
        EXPECT_EQ(row["isLikelyScanned"], false) << row["relPath"];
    }
}
