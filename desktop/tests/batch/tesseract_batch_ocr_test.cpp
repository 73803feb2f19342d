// Batch OCR and auto-tag with the real PDFium and Tesseract and the
// scriptable fake engine in place of "inspect", "ocrTag" and
// "vectorAutoTag": the courses with their exact requests and row updates,
// every failure row, cancel, and the rule that inputs are never written and
// no partial or temporary output is left.
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "batch/batch_ocr.h"
#include "batch_test_support.h"
#include "ocr/ocr_recognition.h"

namespace fs = std::filesystem;
using namespace tarvik;
using namespace tarvik::test;
using nlohmann::json;

namespace {

// Runs batch_ocr_folder through a Workspace whose fake engine answers inspect, ocrTag and
// vectorAutoTag from scripted JSON, while real PDFium and Tesseract render and read the fixture
// pages. Each test compares the recorded requests, the returned rows, the output folder tree and
// the progress events. Scripted replies are taken one per call in order, so the candidate rows
// must be listed in the same order as their replies. The inspect reply decides the course for each
// row: OCR of every page, vector tagging, a hybrid of both, a skip note, or OCR of only the
// scanned pages.
fs::path ocr_fixture(const std::string& name) { return tests_dir() / "fixtures" / "ocr" / name; }

// A failing row for a copy of an OCR (or other) fixture under `folder`:
// 3 failed rules, 9 failed checks, none auto-fixable.
BatchFileSummary candidate(const fs::path& folder, const std::string& relPath, const fs::path& fixture,
                           bool tagged = false, bool scanned = true) {
    // These counts give the row the needs_ocr tier and a score of 49, and rows that end unchanged
    // are compared against exactly these values.
    BatchFileSummary r = failing_row(folder, relPath, fixture);
    r.isLikelyScanned = scanned;
    r.hasStructTree = tagged;
    r.failedRules = 3;
    r.failedChecks = 9;
    r.autoFixableChecks = 0;
    r.manualChecks = 9;
    r.triageTier = "needs_ocr";
    r.effortScore = 49;
    r.topIssues = {"[01-005] Untagged content (9x)"};
    return r;
}

// scannedPages lists 1-based page numbers. For example, {3} on a 3-page file marks only the last
// page as scanned.
json inspect(bool tagged, int pages, json scanned) {
    return json{{"result", {{"hasStructTree", tagged}, {"pageCount", pages}, {"language", ""}, {"scannedPages", scanned}}}};
}

// With copy set, the fake writes the input's bytes to outputPath, as the fixed-copy test reads
// back.
json copy_and(json reply) { return json{{"copy", true}, {"result", std::move(reply)}}; }

// Returns the params of every recorded request for one method, in call order, so the index follows
// the order of the candidate rows.
std::vector<json> requests_for(Workspace& ws, const std::string& method) {
    std::vector<json> out;
    for (auto& r : ws.requests()) {
        if (r["method"] == method) out.push_back(r["params"]);
    }
    return out;
}

// Sums the lines of every page, which is the count that ocrLinesAdded must report.
std::size_t line_count(const json& pages) {
    std::size_t n = 0;
    for (const auto& p : pages) n += p["lines"].size();
    return n;
}

// The defaults are an output folder, no language hint and the auto layout. Keys in extra replace
// these defaults or add new ones.
BatchScanReport run(Workspace& ws, const BatchScanReport& report, const fs::path& out, EventLog& log,
                    const json& extra = json::object()) {
    json args = {{"outputDir", out.string()}, {"langHint", nullptr}, {"layoutMode", "auto"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
    return run_keeping_inputs(ws, "batch_ocr_folder", report, args, log);
}

}  // namespace

// Of the eight rows, five are candidates. The compliant row, the row with an error and the tagged
// row without scanned pages are left out, which is why the progress total is 5.
TEST(BatchOcr, EveryCourseWithItsRequestsAndRow) {
    const json tagReply = {{"afterFailedRules", 0}, {"afterFailedChecks", 0}, {"compliant", true}};
    // The inspect replies follow the candidates scan, text, mixed, skip and tagged-scan. The two
    // vectorAutoTag replies belong to text and mixed.
    Workspace ws(json{{"inspect", json::array({inspect(false, 1, {1}),         // scan: OCR of every page
                                               inspect(false, 1, json::array()),  // digital text: vector
                                               inspect(false, 3, {3}),         // partly scanned: hybrid
                                               inspect(true, 1, json::array()),   // tagged, all text: skipped
                                               inspect(true, 3, {1})})},       // tagged, one scan: OCR of it
                      {"ocrTag", copy_and(tagReply)},
                      {"vectorAutoTag",
                       json::array({copy_and({{"afterFailedRules", 1}, {"afterFailedChecks", 2}, {"elementsCreated", 7},
                                              {"language", "en-GB"}}),
                                    copy_and(tagReply)})}},
                 pdfium_dir());
    const fs::path in = ws.dir() / "in";
    BatchFileSummary compliantScan = candidate(in, "ok.pdf", ocr_fixture("scanned_page.pdf"));
    compliantScan.compliant = true;
    BatchFileSummary broken = candidate(in, "broken.pdf", ocr_fixture("scanned_page.pdf"));
    broken.error = "scan failed";
    BatchFileSummary taggedText = candidate(in, "tagged-text.pdf", ocr_fixture("text_page.pdf"), true, false);
    const BatchScanReport report = report_of(
        {candidate(in, "scan.pdf", ocr_fixture("scanned_page.pdf")), compliantScan,
         candidate(in, "sub/text.pdf", ocr_fixture("text_page.pdf"), false, false), broken, taggedText,
         candidate(in, "mixed.pdf", ocr_fixture("three_pages.pdf")),
         candidate(in, "skip.pdf", ocr_fixture("text_page.pdf"), true, true),
         candidate(in, "tagged-scan.pdf", ocr_fixture("three_pages.pdf"), true, true)},
        "ua2");
    const fs::path out = ws.dir() / "out";
    EventLog log;
    const BatchScanReport after = run(ws, report, out, log);

    // The OCR engine's label is taken from the library, so the expected action texts do not depend
    // on the installed version.
    const std::string engine = tesseract_ocr_label();
    const auto ocrTags = requests_for(ws, "ocrTag");
    const auto vectors = requests_for(ws, "vectorAutoTag");
    // Two files go to ocrTag (scan and tagged-scan) and two go to vectorAutoTag (text and the
    // hybrid mixed).
    ASSERT_EQ(ocrTags.size(), 2u);
    ASSERT_EQ(vectors.size(), 2u);

    // OCR of every page.
    const json& scanReq = ocrTags[0];
    EXPECT_EQ(scanReq["inputPath"], report.files[0].filePath);
    // The tag output first goes to a hidden temporary name inside the output folder and is moved
    // to its final name afterwards.
    EXPECT_TRUE(std::regex_match(scanReq["outputPath"].get<std::string>(),
                                 std::regex(".*/out/\\.tarvik-ocr-[0-9a-f]{32}\\.tmp\\.pdf")));
    EXPECT_EQ(scanReq["flavour"], "ua2");
    // The file is untagged, so its whole structure is rebuilt.
    EXPECT_EQ(scanReq["rebuildAll"], true);
    EXPECT_EQ(scanReq["language"], "en-US");
    ASSERT_EQ(scanReq["pages"].size(), 1u);
    const std::size_t scanLines = line_count(scanReq["pages"]);
    // Real Tesseract decides the exact number of lines, so only a lower bound is fixed here and
    // the row is checked against the request's own count.
    EXPECT_GE(scanLines, 5u);
    const auto& scan = after.files[0];
    EXPECT_EQ(scan.fixedOutputPath, (out / "scan_OCR_PDFUA.pdf").string());
    EXPECT_EQ(scan.ocrLinesAdded, scanLines);
    EXPECT_EQ(scan.language, "en-US");
    EXPECT_EQ(scan.afterCompliant, true);
    // After OCR the row no longer counts as scanned and has a structure tree. The compliant reply
    // makes its tier pass.
    EXPECT_FALSE(scan.isLikelyScanned);
    EXPECT_TRUE(scan.hasStructTree);
    EXPECT_EQ(scan.triageTier, "pass");
    EXPECT_EQ(scan.visualDiffZero, true);
    EXPECT_EQ(scan.visualDiffChangedPixels, 0u);
    EXPECT_EQ(scan.actionsApplied, std::vector<std::string>{"[OCR] " + engine + " \u00b7 " +
                                                            std::to_string(scanLines) +
                                                            " lines (en-US, single_column)"});

    // Vector content.
    EXPECT_EQ(vectors[0], (json{{"flavour", "ua2"}, {"inputPath", report.files[2].filePath}, {"language", "en-US"},
                                {"layoutMode", "auto"}, {"outputPath", vectors[0]["outputPath"]}}));
    // The relative folder sub is mirrored under the output folder. The reply's language en-GB
    // replaces the requested one. Its count of 2 failed checks is recomputed into the
    // manual_review tier with a score of 57.
    const auto& text = after.files[2];
    EXPECT_EQ(text.fixedOutputPath, (out / "sub" / "text_Tagged_PDFUA.pdf").string());
    EXPECT_EQ(text.ocrLinesAdded, 0u);
    EXPECT_EQ(text.language, "en-GB");
    EXPECT_EQ(text.afterCompliant, false);
    EXPECT_EQ(text.afterFailedChecks, 2u);
    EXPECT_TRUE(text.hasStructTree);
    EXPECT_EQ(text.triageTier, "manual_review");
    EXPECT_EQ(text.effortScore, 57);
    EXPECT_EQ(text.actionsApplied,
              std::vector<std::string>{"[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) \u00b7 7 structure elements (en-GB)"});

    // Hybrid: the scanned page's text with the vector tagging.
    const json& hybrid = vectors[1];
    // Only scanned page 3 goes out with OCR text. The other pages keep their digital text for the
    // vector tagger.
    EXPECT_EQ(hybrid["layoutMode"], "auto");
    ASSERT_EQ(hybrid["ocrPages"].size(), 1u);
    EXPECT_EQ(hybrid["ocrPages"][0]["page"], 3);
    const auto& mixed = after.files[5];
    EXPECT_EQ(mixed.fixedOutputPath, (out / "mixed_Hybrid_PDFUA.pdf").string());
    // The lines added count only the OCR pages of the hybrid request.
    EXPECT_EQ(mixed.ocrLinesAdded, line_count(hybrid["ocrPages"]));
    EXPECT_EQ(mixed.actionsApplied.back(), "[HYBRID_TAG] Vector + " + engine + " \u00b7 " +
                                               std::to_string(line_count(hybrid["ocrPages"])) + " OCR lines (" +
                                               hybrid["language"].get<std::string>() + ")");

    // Tagged with text everywhere: only the note.
    BatchFileSummary skipped = report.files[6];
    skipped.actionsApplied = {
        "[OCR] Skipped: all pages already contain digital text (preserved existing tags/tables)"};
    EXPECT_EQ(after.files[6], skipped);

    // Tagged with one scanned page: OCR of that page, the tags kept.
    const json& onePage = ocrTags[1];
    // With rebuildAll false the existing tags are kept, and only page 1, the one marked as
    // scanned, is sent.
    EXPECT_EQ(onePage["rebuildAll"], false);
    ASSERT_EQ(onePage["pages"].size(), 1u);
    EXPECT_EQ(onePage["pages"][0]["page"], 1);
    EXPECT_EQ(after.files[7].fixedOutputPath, (out / "tagged-scan_OCR_PDFUA.pdf").string());

    // Rows that are no candidates are untouched.
    EXPECT_EQ(after.files[1], report.files[1]);
    EXPECT_EQ(after.files[3], report.files[3]);
    EXPECT_EQ(after.files[4], report.files[4]);

    // The tree holds only final names, so no temporary or partial file is left behind.
    EXPECT_EQ(tree(out), (std::vector<std::string>{"mixed_Hybrid_PDFUA.pdf", "scan_OCR_PDFUA.pdf", "sub",
                                                   "sub/text_Tagged_PDFUA.pdf", "tagged-scan_OCR_PDFUA.pdf"}));
    // There is one event per candidate, with its index, the total and its file name. None carries
    // the cancel flag.
    EXPECT_EQ(log.events(), (std::vector<std::string>{
                                progress("ocr", 1, 5, "scan.pdf", false), progress("ocr", 2, 5, "text.pdf", false),
                                progress("ocr", 3, 5, "mixed.pdf", false), progress("ocr", 4, 5, "skip.pdf", false),
                                progress("ocr", 5, 5, "tagged-scan.pdf", false)}));
    EXPECT_EQ(requests_for(ws, "inspect").size(), 5u);
    // The only error row is the broken one, whose error was there before the run.
    EXPECT_EQ(after.errorFiles, 1u);
    EXPECT_EQ(after.compliantFiles, 4u);  // the OCR'd scan, the hybrid, the tagged scan, the compliant row
    EXPECT_EQ(after.failingFiles, 3u);
    EXPECT_EQ(after.scannedFiles, 1u);  // the skipped one is still scanned and failing
    EXPECT_FALSE(after.cancelled);
}

// The nine rows each fail at a different step, and each failure must stay in its own row while
// later rows go on. Only the rows that reach the tagging step take an ocrTag reply: engine-error,
// refused, the long name and the odd reply, in that order.
TEST(BatchOcr, EveryFailureStaysInItsRow) {
    // The refused row's ocrTag reply makes the fake write mark.pdf's bytes as its output.
    const std::string mark = read_file(small_pdf("mark.pdf"));
    Workspace ws(json{{"inspect", json::array({{{"error", "boom"}},
                                               inspect(false, 0, json::array()),  // not a PDF
                                               inspect(false, 0, json::array()),  // no pages
                                               inspect(false, 3, {1, 2, 3}),      // page 2 cannot be rastered
                                               inspect(false, 1, {1}),            // blank scan
                                               inspect(false, 1, {1}),            // engine error
                                               inspect(false, 1, {1}),            // refused output
                                               inspect(false, 1, {1}),            // name too long
                                               {{"result", "not an object"}}})},  // every page, rebuildAll
                      {"ocrTag", json::array({{{"error", "cannot tag"}},
                                              {{"writeOutput", mark}, {"result", json::object()}},
                                              copy_and(json::object()),
                                              copy_and(json::object())})}},
                 pdfium_dir());
    const fs::path in = ws.dir() / "in";
    const std::string longName(245, 'n');
    BatchFileSummary refused = candidate(in, "refused.pdf", ocr_fixture("scanned_page.pdf"));
    // This value and the earlier copy are set up front so the test can see them cleared when the
    // output is refused.
    refused.visualDiffChangedPixels = 0;
    // An earlier job's copy (the job tags it, and a refused output drops it).
    fs::copy_file(ocr_fixture("scanned_page.pdf"), ws.dir() / "earlier.pdf");
    // Because the row points at an existing earlier copy, that copy is what the job tags.
    refused.fixedOutputPath = (ws.dir() / "earlier.pdf").string();
    BatchFileSummary taggedOddReply = candidate(in, "odd-reply.pdf", ocr_fixture("scanned_page.pdf"), true, true);
    const BatchScanReport report = report_of({
        candidate(in, "inspect-fails.pdf", ocr_fixture("scanned_page.pdf")),
        candidate(in, "not-a-pdf.pdf", tests_dir() / "fixtures/render/not_a_pdf.pdf"),
        candidate(in, "empty.pdf", tests_dir() / "fixtures/render/empty.pdf"),
        candidate(in, "bad-page.pdf", ocr_fixture("bad_second_page.pdf")),
        candidate(in, "blank.pdf", ocr_fixture("blank_page.pdf")),
        candidate(in, "engine-error.pdf", ocr_fixture("scanned_page.pdf")),
        refused,
        candidate(in, longName + ".pdf", ocr_fixture("scanned_page.pdf")),
        taggedOddReply,
    });
    const fs::path out = ws.dir() / "out";
    EventLog log;
    const BatchScanReport after = run(ws, report, out, log);

    // A failed inspect stops the file, because without it the existing tags cannot be protected.
    EXPECT_EQ(after.files[0].error,
              "Pre-check inspect failed (boom); skipped to avoid overwriting existing tags/tables.");
    ASSERT_TRUE(after.files[1].error);
    EXPECT_FALSE(after.files[1].error->empty());
    EXPECT_EQ(after.files[2].error, "PDF has 0 pages");
    ASSERT_TRUE(after.files[3].error);
    EXPECT_FALSE(after.files[3].error->empty());
    // A blank scan is no failure: a note, no copy.
    EXPECT_FALSE(after.files[4].error);
    EXPECT_EQ(after.files[4].actionsApplied, std::vector<std::string>{"[OCR] No readable text detected on scanned pages"});
    EXPECT_EQ(after.files[4].triageTier, "needs_ocr");
    EXPECT_EQ(after.files[5].error, "cannot tag");
    ASSERT_TRUE(after.files[6].error);
    // The prefix is checked with rfind at position 0, and the whole message is shown if the check
    // fails.
    EXPECT_EQ(after.files[6].error->rfind("Batch Offline OCR aborted: ", 0), 0u) << *after.files[6].error;
    EXPECT_FALSE(after.files[6].fixedOutputPath);
    EXPECT_EQ(after.files[6].visualDiffZero, false);
    EXPECT_FALSE(after.files[6].visualDiffChangedPixels);
    // Compares the error with a message whose long destination path is shortened as in the
    // safe-save test.
    EXPECT_TRUE(failed_save_of_long_path(after.files[7].error, out / (longName + "_OCR_PDFUA.pdf"),
                                         "File name too long (os error 36)"));
    // Row 4 is left out because a blank scan is no failure. Every other row of this test except
    // the last ends with the error tier and the maximum score of 100.
    for (int i : {0, 1, 2, 3, 5, 6, 7}) {
        EXPECT_EQ(after.files[i].triageTier, "error") << i;
        EXPECT_EQ(after.files[i].effortScore, 100) << i;
        EXPECT_FALSE(after.files[i].afterCompliant) << i;
        EXPECT_FALSE(after.files[i].ocrLinesAdded) << i;
    }
    // An inspection that is no object: every page, rebuilt, the row's tag
    // verdict kept for the course.
    const auto ocrTags = requests_for(ws, "ocrTag");
    ASSERT_EQ(ocrTags.size(), 4u);  // no request for the files whose pass failed
    EXPECT_EQ(ocrTags[3]["rebuildAll"], true);
    EXPECT_EQ(after.files[8].fixedOutputPath, (out / "odd-reply_OCR_PDFUA.pdf").string());
    // A reply without counts or verdict: the row's own counts, not compliant.
    EXPECT_EQ(after.files[8].afterCompliant, false);
    EXPECT_EQ(after.files[8].afterFailedChecks, 9u);
    // The reply gave no verdict, so the row keeps its scanned flag, its needs_ocr tier and its
    // score of 49 from before.
    EXPECT_TRUE(after.files[8].isLikelyScanned);
    EXPECT_EQ(after.files[8].triageTier, "needs_ocr");
    EXPECT_EQ(after.files[8].effortScore, 49);
    // Only the odd-reply output survives. Every failed row left no file in the output folder.
    EXPECT_EQ(tree(out), std::vector<std::string>{"odd-reply_OCR_PDFUA.pdf"});
    EXPECT_EQ(after.errorFiles, 7u);
    // Every one of the nine candidates reports progress, including the ones that fail.
    EXPECT_EQ(log.events().size(), 9u);
}

// The second inspect reply touches the file "second" and then waits for "go". The test cancels
// while the job is blocked there and then releases it. The second file still finishes, and the
// third is never started. The tagged holder row has no scanned pages, so it is not a candidate and
// the total is 3.
TEST(BatchOcr, OptionsNamesAndCancel) {
    TempDir signals;
    Workspace ws(json{{"inspect", json::array({inspect(false, 1, json::array()),
                                               {{"touch", (signals / "second").string()},
                                                {"waitFor", (signals / "go").string()},
                                                {"result", {{"hasStructTree", false}, {"pageCount", 1}}}},
                                               // no language: the row's own is used
                                               {{"result", {{"hasStructTree", false}, {"pageCount", 1}}}}})},
                      {"vectorAutoTag", copy_and({{"elementsCreated", -3}})}},
                 pdfium_dir());
    const fs::path in = ws.dir() / "in";
    // This row's language is fr-FR, and the hint must win over it.
    BatchFileSummary german = candidate(in, "a.pdf", ocr_fixture("text_page.pdf"), false, false);
    german.language = "fr-FR";
    // The output folder is the audited folder, where an input already holds
    // a first-choice name.
    BatchFileSummary taken = candidate(in, "b.pdf", ocr_fixture("text_page.pdf"), false, false);
    // The padding checks that the row's language is trimmed before it is sent.
    taken.language = "  nl-NL ";
    BatchFileSummary holder = candidate(in, "b_Tagged_PDFUA.pdf", ocr_fixture("text_page.pdf"), true, false);
    const BatchScanReport report = report_of({german, taken, holder, candidate(in, "c.pdf", ocr_fixture("text_page.pdf"),
                                                                               false, false)});
    EventLog log;
    // The job runs on another thread so this thread can cancel while the job is blocked in the
    // second inspect.
    auto job = std::async(std::launch::async, [&] {
        return run(ws, report, in, log, {{"langHint", " de-DE "}, {"layoutMode", "  "}});
    });
    // Waiting for the marker makes sure the cancel lands during the second file and not before it
    // starts.
    ASSERT_TRUE(wait_for_file(signals / "second"));
    ASSERT_TRUE(ws.call("cancel_batch_job").ok());
    touch(signals / "go");
    const BatchScanReport after = job.get();

    const auto vectors = requests_for(ws, "vectorAutoTag");
    ASSERT_EQ(vectors.size(), 2u);
    EXPECT_EQ(vectors[0]["language"], "de-DE");  // the hint over the document's language
    // A layout mode made only of spaces counts as not given and becomes auto.
    EXPECT_EQ(vectors[0]["layoutMode"], "auto");
    EXPECT_EQ(after.files[0].fixedOutputPath, (in / "a_Tagged_PDFUA.pdf").string());
    EXPECT_EQ(after.files[0].language, "de-DE");
    // The reply's negative count of -3 elements is reported as 0.
    EXPECT_EQ(after.files[0].actionsApplied,
              std::vector<std::string>{"[VECTOR_TAG] Native Vector Auto-Tag (0 OCR) \u00b7 0 structure elements (de-DE)"});
    EXPECT_EQ(after.files[1].fixedOutputPath, (in / "b_Tagged_PDFUA_2.pdf").string());
    // The safe-save note names the numbered file that the input b_Tagged_PDFUA.pdf forced.
    EXPECT_EQ(after.files[1].actionsApplied.back(), "[SAFE_SAVE] Existing file preserved; saved as b_Tagged_PDFUA_2.pdf");
    EXPECT_TRUE(after.cancelled);
    EXPECT_EQ(after.files[3], report.files[3]);
    // The cancel event repeats the index of the last started file, with an empty name and the
    // cancel flag set.
    EXPECT_EQ(log.events(), (std::vector<std::string>{progress("ocr", 1, 3, "a.pdf", false),
                                                      progress("ocr", 2, 3, "b.pdf", false),
                                                      progress("ocr", 2, 3, "", true)}));

    // Without a hint, the document's own language (trimmed) goes to the engine.
    BatchCancelFlag none(false);
    EventLog quiet;
    // A hint of "AUTO" is treated like no hint, so the row's trimmed language is used.
    auto again = run_batch_ocr(report_of({taken}), ws.dir() / "out2", BatchOcrOptions{std::string("AUTO"), std::nullopt},
                               *ws.state().engine, *ws.state().renderer, none, quiet.emitter());
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(requests_for(ws, "vectorAutoTag").back()["language"], "nl-NL");
    // A cancel before the first candidate: one event, nothing done.
    BatchCancelFlag early(true);
    EventLog one;
    auto stopped = run_batch_ocr(report_of({taken}), ws.dir() / "out3", {}, *ws.state().engine, *ws.state().renderer,
                                 early, one.emitter());
    ASSERT_TRUE(stopped.ok());
    EXPECT_TRUE(stopped->cancelled);
    EXPECT_EQ(one.events(), std::vector<std::string>{progress("ocr", 0, 1, "", true)});
    // The cancelled job wrote nothing into its output folder.
    EXPECT_TRUE(tree(ws.dir() / "out3").empty());
}

// The fixed row points at the copy an earlier fix job left, so inspect and ocrTag must read that
// copy and not the input. The second row points at a copy that does not exist.
TEST(BatchOcr, ARowThatWasFixedIsTaggedFromItsFixedCopy) {
    const json tagReply = {{"afterFailedRules", 1}, {"afterFailedChecks", 1}, {"compliant", false},
                           {"afterIssues", json::array({{{"matterhornCode", "13-004"}, {"title", "Figure without alt"},
                                                         {"failedChecks", 1}}})}};
    Workspace ws(json{{"inspect", inspect(false, 1, {1})}, {"ocrTag", copy_and(tagReply)}}, pdfium_dir());
    const fs::path in = ws.dir() / "in";
    // What the batch fix left: its copy (the input with its repairs; here one
    // more comment line, which renders the same) and the actions it applied.
    const fs::path fixedCopy = ws.dir() / "fixed" / "scan_PDFUA_Fixed.pdf";
    fs::create_directories(fixedCopy.parent_path());
    // The appended comment line changes the bytes but not the rendering. The output can therefore
    // be told apart from the plain input while the visual check still passes.
    std::ofstream(fixedCopy, std::ios::binary) << read_file(ocr_fixture("scanned_page.pdf")) << "% repaired\n";
    BatchFileSummary fixedRow = candidate(in, "scan.pdf", ocr_fixture("scanned_page.pdf"));
    fixedRow.fixedOutputPath = fixedCopy.string();
    fixedRow.actionsApplied = {"[DISPLAY_DOC_TITLE] DisplayDocTitle set"};
    fixedRow.afterCompliant = false;
    fixedRow.afterFailedChecks = 5;
    BatchFileSummary goneRow = candidate(in, "gone.pdf", ocr_fixture("scanned_page.pdf"));
    goneRow.fixedOutputPath = (ws.dir() / "fixed" / "gone_PDFUA_Fixed.pdf").string();
    const fs::path out = ws.dir() / "out";
    EventLog log;
    const BatchScanReport after = run(ws, report_of({fixedRow, goneRow}), out, log);

    const auto inspected = requests_for(ws, "inspect");
    ASSERT_EQ(inspected.size(), 1u);
    // Only the fixed row is inspected. The row whose copy is gone fails before any request is
    // sent.
    EXPECT_EQ(inspected[0], (json{{"path", fixedCopy.string()}}));
    const auto tags = requests_for(ws, "ocrTag");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]["inputPath"], fixedCopy.string());
    const auto& row = after.files[0];
    ASSERT_FALSE(row.error) << *row.error;
    EXPECT_EQ(row.fixedOutputPath, (out / "scan_OCR_PDFUA.pdf").string());
    EXPECT_EQ(read_file(out / "scan_OCR_PDFUA.pdf"), read_file(fixedCopy));  // the fixed copy, tagged
    ASSERT_EQ(row.actionsApplied.size(), 2u);
    EXPECT_EQ(row.actionsApplied[0], "[DISPLAY_DOC_TITLE] DisplayDocTitle set");  // true of the new copy too
    EXPECT_EQ(row.actionsApplied[1].rfind("[OCR] ", 0), 0u);
    // The top issues are rebuilt from afterIssues in the form "[code] title (Nx)".
    EXPECT_EQ(row.topIssues, std::vector<std::string>{"[13-004] Figure without alt (1x)"});

    // The missing earlier copy becomes a row error that names its path.
    EXPECT_EQ(after.files[1].error, "The copy saved by the earlier batch job is gone: " + *goneRow.fixedOutputPath +
                                        " (run that job again, or scan the folder again)");
    EXPECT_EQ(after.files[1].triageTier, "error");
}
