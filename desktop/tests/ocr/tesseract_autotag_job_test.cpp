// The OCR and auto-tag command end to end with the real PDFium and Tesseract
// and the scriptable fake engine in place of "inspect", "vectorAutoTag" and
// "ocrTag": the four courses with their exact requests, events and replies,
// every failure row, the commit and its races, and tarvik-cmd.
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ocr/ocr_command.h"
#include "ocr/ocr_recognition.h"
#include "ocr/page_ocr.h"
#include "shell/command_dispatch.h"
#include "support/render_test_support.h"
#include "support/test_paths.h"
#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;
using tarvik::test::Workspace;

namespace {

// Resolves a fixture under tests/fixtures/ocr.
fs::path ocr_fixture(const std::string& name) { return test::tests_dir() / "fixtures" / "ocr" / name; }

// The result starts as the error "not run", so a run that never stored a reply reads as a failure.
// Events are kept as "name payload-json" strings, the same shape that ev() builds.
struct OcrRun {
    Result<ordered_json> result = err("not run");
    std::vector<std::string> events;
};

// Calls the command through the command table, collecting its events.
OcrRun run_ocr(Workspace& ws, const json& args = json::object()) {
    // The emitter takes a lock, so each event is appended whole even if the job emits from another
    // thread, and the order of appends is the order of emission.
    OcrRun run;
    std::mutex m;
    EventEmitter emit = [&](const std::string& name, const ordered_json& payload) {
        std::lock_guard<std::mutex> lock(m);
        run.events.push_back(name + " " + payload.dump());
    };
    CommandPayload payload;
    payload.args = args;
    run.result = test::parsed_reply(run_command(*find_command("run_offline_ocr_and_tag"), payload, ws.state(), emit));
    return run;
}

// A fake engine that answers "inspect" with `inspect` and `method` with `action`.
json scripted(const json& inspect, const char* method, const json& action) {
    // Scenario for the fake engine: "inspect" replies with the given result, and the named method
    // gets the given action.
    return json{{"inspect", {{"result", inspect}}}, {method, action}};
}

// An action with the "copy" flag and the given reply as result. The tests that use it expect a
// zero pixel diff on the committed output.
json copy_and_answer(const json& reply) { return json{{"copy", true}, {"result", reply}}; }

// Builds the expected event string: page k of n in the given phase, serialised with the same
// ocr_progress_json the command uses.
std::string ev(std::uint64_t k, const char* phase, std::uint64_t n) {
    return "ocr-progress " + ocr_progress_json({k, phase, n}).dump();
}

// Opens a copy of an OCR fixture; answers the snapshot's path.
std::string open(Workspace& ws, const std::string& fixture) {
    // The copy is made only once per workspace. empty.pdf is taken from the render fixtures; every
    // other name comes from the OCR fixtures.
    fs::path copy = ws.dir() / fixture;
    if (!fs::exists(copy)) fs::copy_file(fixture == "empty.pdf" ? test::tests_dir() / "fixtures/render/empty.pdf"
                                                                 : ocr_fixture(fixture),
                                         copy);
    auto r = ws.call("open_document", {{"path", copy.string()}});
    EXPECT_TRUE(r.ok()) << r.error();
    // Returns the path the analysis reports, not the path that was opened, because requests are
    // expected to name this snapshot. On failure it returns an empty string.
    return r.ok() ? (*r)["analysis"]["params"]["path"].get<std::string>() : std::string();
}

// Params of every request sent for that method, in the order they were sent.
std::vector<json> requests_for(Workspace& ws, const std::string& method) {
    std::vector<json> out;
    for (auto& r : ws.requests()) {
        if (r["method"] == method) out.push_back(r["params"]);
    }
    return out;
}

// All methods sent to the engine, starting with the "analyze" made by open.
std::vector<std::string> methods(Workspace& ws) {
    std::vector<std::string> out;
    for (auto& r : ws.requests()) out.push_back(r["method"]);
    return out;
}

// Files in the session directory whose names begin with "ocr-"; rfind(prefix, 0) == 0 is a prefix
// test.
std::vector<fs::path> ocr_outputs(Workspace& ws) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(ws.session_dir())) {
        if (e.path().filename().string().rfind("ocr-", 0) == 0) out.push_back(e.path());
    }
    return out;
}

// Thirty-two lowercase hex digits, then ".pdf".
const std::regex kOutputName("ocr-[0-9a-f]{32}\\.pdf");

// The members every successful run answers, in order, and the commit.
void expect_committed(Workspace& ws, const ordered_json& r, const json& tagReply, std::uint64_t pages) {
    // ordered_json keeps insertion order, so this checks the order of the reply's members as well
    // as their names.
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "ocrEngine", "detectedLanguage", "detectedLayout",
                                              "totalLines", "ocrTag", "visualDiff"}));
    EXPECT_EQ(json(r["ocrTag"]), tagReply);
    // Compared as text, which fixes the member order and the "0.0" spelling of the RMSE.
    EXPECT_EQ(r["visualDiff"].dump(), "{\"pagesCompared\":" + std::to_string(pages) +
                                          ",\"totalChangedPixels\":0,\"maxPageRmse\":0.0,\"zeroPixelDiff\":true}");
    // The commit is the first edit: revision 1, undo available, nothing to redo.
    EXPECT_EQ(r["session"]["revision"], 1);
    EXPECT_EQ(r["session"]["canUndo"], true);
    EXPECT_EQ(r["session"]["canRedo"], false);
    auto outputs = ocr_outputs(ws);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_TRUE(std::regex_match(outputs[0].filename().string(), kOutputName)) << outputs[0];
    // The re-analysis read the committed output.
    EXPECT_EQ(r["session"]["analysis"]["params"]["path"], outputs[0].string());
}

// With no scanned pages, inspect leads to vectorAutoTag alone. In the first row the reply's
// language de-AT becomes the detected language and its elementsCreated, 17, becomes totalLines. In
// the second, a missing pageCount gives the events 1/1, " AUTO " detects en-US, and the layout is
// trimmed but keeps its case. In the third, rebuildAll lets a tagged document through, a null
// flavour becomes ua1, a non-string language falls back to the one sent, and 2.0 elements give 0
// lines.
TEST(AutotagJob, VectorCourse) {
    struct Case {
        const char* name;
        json inspect;
        json args;
        json reply;
        json sent;  // language, layoutMode, flavour of the request
        std::vector<std::string> events;
        const char* language;
        const char* layout;
        std::uint64_t lines;
    };
    const Case cases[] = {
        {"untagged", {{"hasStructTree", false}, {"pageCount", 3}, {"language", "de-DE"}, {"scannedPages", json::array()}},
         json::object(),
         {{"language", "de-AT"}, {"elementsCreated", 17}, {"pagesTagged", 3}, {"fontUsed", "Helvetica"}},
         {{"flavour", "ua1"}, {"language", "de-DE"}, {"layoutMode", "auto"}},
         {ev(3, "tagging", 3), ev(3, "verifying", 3)}, "de-AT", "auto", 17},
        {"no hasStructTree, no pageCount", json::object(),
         {{"langHint", "  AUTO "}, {"layoutMode", " Multi_Column "}, {"flavour", "ua2"}, {"rebuildAll", nullptr}},
         json::object(),
         {{"flavour", "ua2"}, {"language", "en-US"}, {"layoutMode", "Multi_Column"}},
         {ev(1, "tagging", 1), ev(1, "verifying", 1)}, "en-US", "Multi_Column", 0},
        {"tagged, rebuild all", {{"hasStructTree", true}, {"pageCount", 3}, {"scannedPages", json::array()}},
         {{"rebuildAll", true}, {"langHint", " en-GB "}, {"flavour", nullptr}},
         {{"language", 5}, {"elementsCreated", 2.0}},
         {{"flavour", "ua1"}, {"language", "en-GB"}, {"layoutMode", "auto"}},
         {ev(3, "tagging", 3), ev(3, "verifying", 3)}, "en-GB", "auto", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws(scripted(c.inspect, "vectorAutoTag", copy_and_answer(c.reply)), test::pdfium_dir());
        const std::string snapshot = open(ws, "three_pages.pdf");
        OcrRun run = run_ocr(ws, c.args);
        ASSERT_TRUE(run.result.ok()) << run.result.error();
        const ordered_json& r = *run.result;
        // Open's analyze, the pre-check, the tagging request, and a second analyze that re-reads
        // the committed output.
        EXPECT_EQ(methods(ws), (std::vector<std::string>{"analyze", "inspect", "vectorAutoTag", "analyze"}));
        EXPECT_EQ(requests_for(ws, "inspect")[0], (json{{"path", snapshot}}));
        json sent = requests_for(ws, "vectorAutoTag")[0];
        // The request also names the snapshot as input and the one output file left in the session
        // directory.
        json expected = c.sent;
        expected["inputPath"] = snapshot;
        expected["outputPath"] = ocr_outputs(ws).at(0).string();
        EXPECT_EQ(sent, expected);
        // The re-analysis uses the same flavour that was sent for tagging.
        EXPECT_EQ(requests_for(ws, "analyze")[1]["flavour"], c.sent["flavour"]);
        EXPECT_EQ(run.events, c.events);
        EXPECT_EQ(r["ocrEngine"], "Native Vector Auto-Tag (0 OCR)");
        EXPECT_EQ(r["detectedLanguage"], c.language);
        EXPECT_EQ(r["detectedLayout"], c.layout);
        EXPECT_EQ(r["totalLines"], c.lines);
        expect_committed(ws, r, c.reply, 3);
    }
}

// A document that already has a structure tree is refused after the pre-check unless rebuildAll is
// true; absent, null and false behave alike. Nothing is emitted, written or added to history.
TEST(AutotagJob, TaggedDocumentIsRefused) {
    for (const json& args : {json::object(), json{{"rebuildAll", nullptr}}, json{{"rebuildAll", false}}}) {
        Workspace ws(json{{"inspect", {{"result", {{"hasStructTree", true}, {"pageCount", 3}, {"scannedPages", json::array()}}}}}},
                     test::pdfium_dir());
        open(ws, "three_pages.pdf");
        OcrRun run = run_ocr(ws, args);
        ASSERT_FALSE(run.result.ok());
        EXPECT_EQ(run.result.error(), kAlreadyTaggedText);
        EXPECT_TRUE(run.events.empty());
        EXPECT_EQ(methods(ws), (std::vector<std::string>{"analyze", "inspect"}));
        EXPECT_TRUE(ocr_outputs(ws).empty());
        EXPECT_FALSE(ws.state().snapshots.history_state().canUndo);
    }
}

// In the first row, entries of scannedPages that are not whole numbers from 1 to pageCount ("2",
// 0, -1, 2.5, 7) are dropped and the order 3, 1 is kept. An untagged document, or rebuildAll,
// sends every page, 1 to 3, with rebuildAll true.
TEST(AutotagJob, OcrCourses) {
    struct Case {
        const char* name;
        json inspect;
        json args;
        std::vector<std::uint64_t> pages;
        bool rebuildAll;
        const char* language;
    };
    const Case cases[] = {
        {"tagged, scanned pages", {{"hasStructTree", true}, {"pageCount", 3},
                                   {"scannedPages", {3, 1, "2", 0, -1, 2.5, 7}}},
         {{"flavour", "ua2"}}, {3, 1}, false, "en-US"},
        {"untagged, repeats count", {{"hasStructTree", false}, {"pageCount", 3}, {"scannedPages", {1, 1, 2}}},
         {{"layoutMode", "rows"}}, {1, 2, 3}, true, "en-US"},
        {"tagged, rebuild all", {{"hasStructTree", true}, {"pageCount", 3}, {"scannedPages", {2, 5}}},
         {{"rebuildAll", true}, {"langHint", " de-DE "}}, {1, 2, 3}, true, "de-DE"},
    };
    const json reply = {{"pagesTagged", 2}, {"fontUsed", "GlyphLessFont"}, {"compliant", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws(scripted(c.inspect, "ocrTag", copy_and_answer(reply)), test::pdfium_dir());
        const std::string snapshot = open(ws, "three_pages.pdf");
        OcrRun run = run_ocr(ws, c.args);
        ASSERT_TRUE(run.result.ok()) << run.result.error();
        const ordered_json& r = *run.result;
        const std::uint64_t n = c.pages.size();
        std::vector<std::string> events;
        // One "ocr" event per recognised page k of n, then "tagging" and "verifying" at n/n.
        for (std::uint64_t k = 1; k <= n; ++k) events.push_back(ev(k, "ocr", n));
        events.push_back(ev(n, "tagging", n));
        events.push_back(ev(n, "verifying", n));
        EXPECT_EQ(run.events, events);
        EXPECT_EQ(methods(ws), (std::vector<std::string>{"analyze", "inspect", "ocrTag", "analyze"}));

        // The pages sent are exactly what the pass recognises.
        OcrPassRequest pass;
        pass.pages = c.pages;
        if (c.args.contains("langHint")) pass.langHint = c.args["langHint"].get<std::string>();
        if (c.args.contains("layoutMode")) pass.layoutMode = c.args["layoutMode"].get<std::string>();
        auto direct = run_ocr_pass(*test::real_renderer(), snapshot, pass);
        ASSERT_TRUE(direct.ok()) << direct.error();
        json sent = requests_for(ws, "ocrTag")[0];
        json expected = json::object();
        // Flavour defaults to ua1 when the arguments leave it out.
        expected["flavour"] = c.args.contains("flavour") ? c.args["flavour"] : json("ua1");
        expected["inputPath"] = snapshot;
        expected["language"] = c.language;
        expected["outputPath"] = ocr_outputs(ws).at(0).string();
        expected["pages"] = serialize_ocr_pages(direct->pages);
        expected["rebuildAll"] = c.rebuildAll;
        EXPECT_EQ(sent, expected);
        ASSERT_EQ(sent["pages"].size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(sent["pages"][i]["page"], c.pages[i]);
        // The text of the fixture's third page reaches the request.
        EXPECT_NE(sent["pages"].dump().find("Page 3 of the three page test"), std::string::npos);

        EXPECT_EQ(r["ocrEngine"], tesseract_ocr_label());
        EXPECT_EQ(r["detectedLanguage"], c.language);
        EXPECT_EQ(r["detectedLayout"], "single_column");
        EXPECT_EQ(r["totalLines"], direct->totalLines);
        EXPECT_GE(direct->totalLines, 4u);
        // The visual check compares all three pages, even when only some were recognised.
        expect_committed(ws, r, reply, 3);
    }
}

// The engine counting more pages than PDFium can draw: the visual check
// cannot vouch for the pages it never compared, so the job is refused and
// nothing is committed, in every course that writes a PDF.
TEST(AutotagJob, MorePagesThanPdfiumDrawsIsRefused) {
    // Both rows have the engine count more pages than the three PDFium draws. The refusal comes
    // after the tagging request, and no re-analysis follows it.
    const struct {
        const char* name;
        json inspect;
        json args;
        const char* method;
        const char* refusal;
    } cases[] = {
        {"OCR every page", {{"hasStructTree", true}, {"pageCount", 10}, {"scannedPages", {2}}},
         {{"rebuildAll", true}}, "ocrTag", "PDFium compared 3 of the document's 10 pages"},
        {"hybrid", {{"pageCount", 5}, {"scannedPages", {3}}}, json::object(), "vectorAutoTag",
         "PDFium compared 3 of the document's 5 pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws(scripted(c.inspect, c.method, copy_and_answer(json::object())), test::pdfium_dir());
        open(ws, "three_pages.pdf");
        OcrRun run = run_ocr(ws, c.args);
        ASSERT_FALSE(run.result.ok());
        EXPECT_NE(run.result.error().find(c.refusal), std::string::npos) << run.result.error();
        EXPECT_TRUE(ocr_outputs(ws).empty());
        EXPECT_EQ(methods(ws), (std::vector<std::string>{"analyze", "inspect", c.method}));
    }
}

// A document with some scanned pages and no tags recognises only those pages, then sends the
// recognised lines as ocrPages with vectorAutoTag. The tagging and verifying events count every
// page (3), while the ocr events count only the pages recognised. totalLines is the reply's
// elementsCreated when present, and otherwise the pass's own line count.
TEST(AutotagJob, HybridCourse) {
    struct Case {
        const char* name;
        json inspect;
        json args;
        json reply;
        std::vector<std::uint64_t> pages;
        std::uint64_t eventPages;
        bool recognisedAnything;
        const char* language;  // sent and detected
    };
    const Case cases[] = {
        {"scanned page with text", {{"pageCount", 3}, {"scannedPages", {3}}}, json::object(), json::object(),
         {3}, 3, true, "en-US"},
        {"blank scanned page", {{"hasStructTree", false}, {"pageCount", 3}, {"scannedPages", {2}}},
         {{"layoutMode", "columns"}}, {{"elementsCreated", 9}, {"language", "en-US"}}, {2}, 3, true, "en-US"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ws(scripted(c.inspect, "vectorAutoTag", copy_and_answer(c.reply)), test::pdfium_dir());
        const std::string snapshot = open(ws, "three_pages.pdf");
        OcrRun run = run_ocr(ws, c.args);
        ASSERT_TRUE(run.result.ok()) << run.result.error();
        const ordered_json& r = *run.result;
        std::vector<std::string> events;
        for (std::uint64_t k = 1; k <= c.pages.size(); ++k) events.push_back(ev(k, "ocr", c.pages.size()));
        events.push_back(ev(c.eventPages, "tagging", c.eventPages));
        events.push_back(ev(c.eventPages, "verifying", c.eventPages));
        EXPECT_EQ(run.events, events);

        OcrPassRequest pass;
        pass.pages = c.pages;
        auto direct = run_ocr_pass(*test::real_renderer(), snapshot, pass);
        ASSERT_TRUE(direct.ok()) << direct.error();
        json sent = requests_for(ws, "vectorAutoTag")[0];
        json expected = json::object();
        expected["flavour"] = "ua1";
        expected["inputPath"] = snapshot;
        expected["language"] = c.language;
        expected["layoutMode"] = c.args.contains("layoutMode") ? c.args["layoutMode"] : json("auto");
        expected["ocrPages"] = serialize_ocr_pages(direct->pages);
        expected["outputPath"] = ocr_outputs(ws).at(0).string();
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(r["ocrEngine"], std::string("Hybrid Vector + ") +
                                      (c.recognisedAnything ? tesseract_ocr_label() : "Native OS Offline OCR"));
        EXPECT_EQ(r["detectedLanguage"], c.language);
        EXPECT_EQ(r["detectedLayout"], "single_column");
        EXPECT_EQ(r["totalLines"], c.reply.contains("elementsCreated") ? c.reply["elementsCreated"]
                                                                        : json(direct->totalLines));
        expect_committed(ws, r, c.reply, 3);
    }
}

TEST(AutotagJob, FailuresBeforeAnyOutput) {
    // A tessdata directory that holds no language files.
    test::TempDir noLanguages;
    fs::create_directory(noLanguages / "tessdata");
    const json untaggedAllScanned = {{"pageCount", 3}, {"scannedPages", {1, 2, 3}}};
    struct Case {
        const char* name;
        const char* fixture;
        json methods;
        bool emptyTessdata;
        // "…" is three bytes in UTF-8, which is why the prefix check below strips three bytes.
        std::string error;  // exact, or a prefix ending in "…"
        std::vector<std::string> events;
        std::vector<std::string> requests;  // after the open's "analyze"
    };
    // Each failure happens before an output exists. Inspect errors are wrapped in the pre-check
    // message. A blank page fails after its one ocr event. Scanned pages beyond the document fail
    // before any event. A raster failure on page 2 stops after that page's event. A tagging error
    // is passed through as the engine gave it.
    const Case cases[] = {
        {"inspect fails", "three_pages.pdf", {{"inspect", {{"error", "engine said no"}}}}, false,
         "Document pre-check failed (engine said no). Aborted to avoid overwriting existing tags/tables.", {},
         {"inspect"}},
        {"no readable text", "blank_page.pdf",
         {{"inspect", {{"result", {{"pageCount", 1}, {"scannedPages", {1}}}}}}}, false, kNoReadableTextText,
         {ev(1, "ocr", 1)}, {"inspect"}},
        {"no page within the document", "three_pages.pdf",
         {{"inspect", {{"result", {{"hasStructTree", true}, {"pageCount", 9}, {"scannedPages", {7, 8}}}}}}}, false,
         kNoReadableTextText, {}, {"inspect"}},
        {"raster fails on page 2 of 3", "bad_second_page.pdf", {{"inspect", {{"result", untaggedAllScanned}}}},
         false, "PDFium render failed: …", {ev(1, "ocr", 3), ev(2, "ocr", 3)}, {"inspect"}},
        {"recognition fails", "three_pages.pdf", {{"inspect", {{"result", untaggedAllScanned}}}}, true,
         kNoOcrLanguageText, {ev(1, "ocr", 3)}, {"inspect"}},
        {"PDFium counts no page", "empty.pdf",
         {{"inspect", {{"result", {{"hasStructTree", true}, {"pageCount", 0}}}}}}, false, "PDF has 0 pages", {},
         {"inspect"}},
        {"tagging request fails", "three_pages.pdf",
         {{"inspect", {{"result", untaggedAllScanned}}}, {"ocrTag", {{"error", "tagging broke"}}}}, false,
         "tagging broke", {ev(1, "ocr", 3), ev(2, "ocr", 3), ev(3, "ocr", 3), ev(3, "tagging", 3)},
         {"inspect", "ocrTag"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Optional overrides, set only for the recognition row and released at the end of each
        // iteration. With LANG unset and an empty tessdata, no OCR language can be found.
        std::optional<test::ScopedEnv> prefix, lang;
        if (c.emptyTessdata) {
            prefix.emplace("TESSDATA_PREFIX", (noLanguages / "tessdata").string());
            lang.emplace("LANG", nullptr);
        }
        Workspace ws(c.methods, test::pdfium_dir());
        open(ws, c.fixture);
        OcrRun run = run_ocr(ws);
        ASSERT_FALSE(run.result.ok());
        // Rows ending in "…" are checked as prefixes of the error; every other row must match
        // exactly.
        if (c.error.size() > 3 && c.error.substr(c.error.size() - 3) == "…") {
            const std::string prefixText = c.error.substr(0, c.error.size() - 3);
            EXPECT_EQ(run.result.error().rfind(prefixText, 0), 0u) << run.result.error();
        } else {
            EXPECT_EQ(run.result.error(), c.error);
        }
        EXPECT_EQ(run.events, c.events);
        std::vector<std::string> expected = {"analyze"};
        expected.insert(expected.end(), c.requests.begin(), c.requests.end());
        EXPECT_EQ(methods(ws), expected);
        EXPECT_TRUE(ocr_outputs(ws).empty());
        // A failed run leaves nothing to undo.
        EXPECT_FALSE(ws.state().snapshots.history_state().canUndo);
    }
}

// The fake writes the given bytes as its output. "not a pdf" fails the 150 DPI comparison, and a
// one-page PDF changes the page count. Each error prefix names its course: vector, OCR or hybrid.
TEST(AutotagJob, VisualCheckDiscardsTheOutput) {
    const std::string onePage = test::read_file(test::tests_dir() / "fixtures/workspace/one_page.pdf");
    ASSERT_FALSE(onePage.empty());
    struct Case {
        json inspect;
        const char* method;
        std::string written;
        std::string error;  // prefix
    };
    const Case cases[] = {
        {json::object(), "vectorAutoTag", "not a pdf",
         "Vector Auto-Tag aborted: 150 DPI visual safety verification failed ("},
        {{{"pageCount", 3}, {"scannedPages", {1, 2, 3}}}, "ocrTag", onePage,
         "Offline OCR & Auto-Tag aborted: output page count changed compared to the original PDF. Original "
         "document was preserved untouched."},
        {{{"pageCount", 3}, {"scannedPages", {2}}}, "vectorAutoTag", onePage,
         "Hybrid Vector + Offline OCR Auto-Tag aborted: output page count changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        Workspace ws(scripted(c.inspect, c.method, {{"writeOutput", c.written}, {"result", json::object()}}),
                     test::pdfium_dir());
        open(ws, "three_pages.pdf");
        OcrRun run = run_ocr(ws);
        ASSERT_FALSE(run.result.ok());
        // rfind with position 0 tests that the error starts with the expected text.
        EXPECT_EQ(run.result.error().rfind(c.error, 0), 0u) << run.result.error();
        ASSERT_FALSE(run.events.empty());
        EXPECT_NE(run.events.back().find("\"verifying\""), std::string::npos);
        // The output the engine wrote has been removed, and history is unchanged.
        const std::string output = requests_for(ws, c.method).at(0)["outputPath"];
        EXPECT_FALSE(fs::exists(output));
        EXPECT_FALSE(ws.state().snapshots.history_state().canUndo);
        EXPECT_EQ(methods(ws).back(), c.method);  // no re-analysis
    }
}

TEST(AutotagJob, NoDocumentOpen) {
    Workspace ws(json::object(), test::pdfium_dir());
    OcrRun run = run_ocr(ws, {{"flavour", "ua2"}});
    ASSERT_FALSE(run.result.ok());
    EXPECT_EQ(run.result.error(), "No PDF document is currently open");
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(ws.requests().empty());
}

TEST(AutotagJob, ArgumentsOfTheWrongType) {
    Workspace ws(json::object(), test::pdfium_dir());
    open(ws, "three_pages.pdf");
    const std::pair<json, const char*> cases[] = {
        {{{"rebuildAll", "yes"}},
         "invalid args `rebuildAll` for command `run_offline_ocr_and_tag`: invalid type: string \"yes\", expected a boolean"},
        {{{"langHint", 5}},
         "invalid args `langHint` for command `run_offline_ocr_and_tag`: invalid type: integer `5`, expected a string"},
    };
    for (const auto& [args, error] : cases) {
        OcrRun run = run_ocr(ws, args);
        ASSERT_FALSE(run.result.ok());
        EXPECT_EQ(run.result.error(), error);
    }
    EXPECT_EQ(methods(ws), (std::vector<std::string>{"analyze"}));
}

TEST(AutotagJob, UndoDuringTheJobMakesItStale) {
    // Two files act as a handshake: the fake touches "arrived" while inside vectorAutoTag, then
    // waits for "release".
    test::TempDir gate;
    const fs::path arrived = gate / "arrived", release = gate / "release";
    Workspace ws(json{{"inspect", {{"result", {{"pageCount", 3}}}}},
                      {"vectorAutoTag", {{"touch", arrived.string()}, {"waitFor", release.string()}, {"copy", true},
                                         {"result", json::object()}}}},
                 test::pdfium_dir());
    open(ws, "three_pages.pdf");
    // A first edit, so that an undo is possible while the job runs.
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    auto job = std::async(std::launch::async, [&] { return run_ocr(ws); });
    // The undo happens only after the job is inside the engine call, so it always lands mid-job.
    ASSERT_TRUE(test::wait_for_file(arrived));
    ASSERT_TRUE(ws.state().snapshots.undo_snapshot().ok());
    test::touch(release);
    OcrRun run = job.get();
    ASSERT_FALSE(run.result.ok());
    // The job sees that the history moved under it: its output is discarded and the cursor stays
    // where the undo left it, at 0.
    EXPECT_EQ(run.result.error(), kStaleSession);
    EXPECT_TRUE(ocr_outputs(ws).empty());
    EXPECT_EQ(ws.state().snapshots.history_state().cursor, 0u);
    EXPECT_EQ(methods(ws).back(), "vectorAutoTag");
}

TEST(AutotagJob, ReanalysisFailureKeepsTheCommit) {
    // analyze is scripted as a list: the first call (from open) echoes, the second (the
    // re-analysis) fails.
    Workspace ws(json{{"analyze", json::array({{{"echo", true}}, {{"error", "analysis broke"}}})},
                      {"inspect", {{"result", {{"pageCount", 3}}}}},
                      {"vectorAutoTag", {{"copy", true}, {"result", json::object()}}}},
                 test::pdfium_dir());
    open(ws, "three_pages.pdf");
    OcrRun run = run_ocr(ws);
    ASSERT_FALSE(run.result.ok());
    // The command reports the analysis error, yet the commit stands: the output is the current
    // snapshot and can be undone.
    EXPECT_EQ(run.result.error(), "analysis broke");
    auto outputs = ocr_outputs(ws);
    ASSERT_EQ(outputs.size(), 1u);
    auto current = ws.state().snapshots.current_snapshot();
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(current->path, outputs[0]);
    EXPECT_TRUE(ws.state().snapshots.history_state().canUndo);
}

TEST(AutotagJob, WorkerThatEndsAbnormally) {
    Workspace ws(json::object(), test::pdfium_dir());
    open(ws, "three_pages.pdf");
    std::optional<OcrAutotagJob> seen;
    // The job is run directly with a worker that throws. The arguments are, in order, flavour,
    // langHint, layoutMode and rebuildAll.
    auto r = run_offline_ocr_and_tag(ws.state(), {}, {std::string("ua2"), std::string("de-DE"), std::nullopt, true},
                                     [&](OcrAutotagJob job) -> Result<OcrAutotagOutcome> {
                                         seen = job;
                                         throw std::runtime_error("recognizer blew up");
                                     });
    ASSERT_FALSE(r.ok());
    // The exception is turned into an error that quotes its message.
    EXPECT_EQ(r.error(), "Auto-Tag / Offline OCR worker failed: task panicked with message \"recognizer blew up\"");
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->flavour, "ua2");
    EXPECT_EQ(seen->langHint, std::optional<std::string>("de-DE"));
    EXPECT_EQ(seen->layoutMode, std::nullopt);
    EXPECT_TRUE(seen->rebuildAll);
    // The output path is chosen before the worker runs: a fresh "ocr-<hex>.pdf" in the session
    // directory.
    EXPECT_EQ(seen->outputPath.parent_path(), ws.session_dir());
    EXPECT_TRUE(std::regex_match(seen->outputPath.filename().string(), kOutputName));
    EXPECT_FALSE(ws.state().snapshots.history_state().canUndo);
    // Only open's analyze reached the engine; the inspect request belongs to the worker that was
    // replaced.
    EXPECT_EQ(methods(ws), (std::vector<std::string>{"analyze"}));
}

TEST(AutotagJob, ThroughTarvikCmd) {
    test::TempDir dir;
    test::TempDir tmp;
    // The "*" entry answers any method not listed with an error, so any extra request in this run
    // would fail the command.
    json scenario = {{"methods",
                      {{"analyze", {{"echo", true}}},
                       {"inspect", {{"result", {{"pageCount", 3}, {"scannedPages", {1, 2, 3}}}}}},
                       {"ocrTag", {{"copy", true}, {"result", {{"pagesTagged", 3}}}}},
                       {"*", {{"error", "not in this scenario"}}}}}};
    std::ofstream(dir / "scenario.json") << scenario.dump();
    // The fake engine stands in for the Java binary, and the scenario file is passed where the jar
    // path goes. TARVIK_FAKE_SCENARIO is given nullptr alongside them.
    test::ScopedEnv java("TARVIK_JAVA_BIN", test::fake_engine().string());
    test::ScopedEnv jar("TARVIK_ENGINE_JAR", (dir / "scenario.json").string());
    test::ScopedEnv pdfium("TARVIK_PDFIUM_DIR", test::pdfium_dir().string());
    test::ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    test::ScopedEnv noScenario("TARVIK_FAKE_SCENARIO", nullptr);
    fs::copy_file(ocr_fixture("three_pages.pdf"), dir / "in.pdf");

    test::TarvikCmd cmd;
    json opened = cmd.call({{"cmd", "open_document"}, {"args", {{"path", (dir / "in.pdf").string()}}}});
    ASSERT_EQ(opened["ok"], true) << opened << cmd.stderr_text();
    // A null langHint is accepted and treated as no hint.
    json tagged = cmd.call({{"cmd", "run_offline_ocr_and_tag"}, {"args", {{"langHint", nullptr}}}});
    ASSERT_EQ(tagged["ok"], true) << tagged << cmd.stderr_text();
    EXPECT_EQ(tagged["result"]["ocrEngine"], tesseract_ocr_label());
    EXPECT_EQ(tagged["result"]["session"]["revision"], 1);
    EXPECT_EQ(tagged["result"]["ocrTag"], (json{{"pagesTagged", 3}}));
    EXPECT_GE(tagged["result"]["totalLines"], 4);
    std::vector<std::string> events;
    for (const auto& e : cmd.events()) events.push_back(e["event"].get<std::string>() + " " + e["payload"].dump());
    EXPECT_EQ(events, (std::vector<std::string>{ev(1, "ocr", 3), ev(2, "ocr", 3), ev(3, "ocr", 3),
                                                ev(3, "tagging", 3), ev(3, "verifying", 3)}));
    // The process ends with exit code 0 and writes nothing to stderr.
    EXPECT_EQ(cmd.finish(), 0);
    EXPECT_EQ(cmd.stderr_text(), "");
}

}  // namespace
