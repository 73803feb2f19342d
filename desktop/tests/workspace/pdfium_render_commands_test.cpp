// The rendering commands and the guarded rewrites on the real libpdfium.so
// (the engine is the scriptable fake, which writes the outputs).
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using namespace tarvik;
using nlohmann::json;
using nlohmann::ordered_json;
using tarvik::test::Workspace;
using tarvik::test::files_in;

namespace {

// Reads a fixture under tests_dir()/fixtures/workspace whole and in binary mode, so its bytes
// reach the fake engine unchanged; a file that cannot be opened yields an empty string.
std::string fixture_text(const std::string& name) {
    std::ifstream in(tarvik::test::tests_dir() / "fixtures" / "workspace" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test starts with two_pages.pdf open on an empty engine script. An ASSERT failing in SetUp
// ends that test before its body runs.
struct RenderFixture : ::testing::Test {
    Workspace ws{json::object(), tarvik::test::pdfium_dir()};
    void SetUp() override {
        auto r = ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}});
        ASSERT_TRUE(r.ok()) << r.error();
    }
};

TEST_F(RenderFixture, PageWidthsAreLimited) {
    // The widths show the clamp. A missing or null width gives 960, 100 and 0 are raised to 160,
    // 5000 is cut to 2200, and 700 stays as given.
    const std::pair<json, int> cases[] = {
        {json{{"page", 1}}, 960}, {json{{"page", 1}, {"width", nullptr}}, 960},
        {json{{"page", 1}, {"width", 100}}, 160}, {json{{"page", 1}, {"width", 0}}, 160},
        {json{{"page", 2}, {"width", 5000}}, 2200}, {json{{"page", 2}, {"width", 700}}, 700},
    };
    // The expected width is also the base of the height check: for 960, 960 * 792 / 612 is about
    // 1242.4, and the check allows a gap of 1.
    for (const auto& [args, width] : cases) {
        auto r = ws.call("render_page", args);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ((*r)["page"], args["page"]);
        EXPECT_EQ((*r)["width"], width) << args;
        // Letter portrait keeps its aspect ratio.
        EXPECT_NEAR((*r)["height"].get<double>(), width * 792.0 / 612.0, 1.0);
        EXPECT_EQ((*r)["dataUrl"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
        // The keys are collected in the reply's own iteration order, so this fixes the order of
        // the fields as well as which fields are present.
        std::vector<std::string> keys;
        for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"page", "width", "height", "dataUrl"}));
    }
    // The renderer's own error reaches the caller unchanged.
    auto beyond = ws.call("render_page", {{"page", 3}});
    ASSERT_FALSE(beyond.ok());
    // Page 3 lies past the two pages. The error must be the renderer's own text, not a generic
    // "worker failed" wrapper.
    EXPECT_EQ(beyond.error().find("worker failed"), std::string::npos) << beyond.error();
}

TEST_F(RenderFixture, ThumbnailsSkipRepeatsAndKeepRequestOrder) {
    // The repeated 2 is dropped, and 0 and 9 fall outside the two pages and are skipped, which
    // leaves [2, 1] in request order. Thumbnails default to 180 wide and come as JPEG.
    auto r = ws.call("render_thumbnails", {{"pages", {2, 2, 1, 0, 9}}});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0]["page"], 2);
    EXPECT_EQ((*r)[1]["page"], 1);
    EXPECT_EQ((*r)[0]["width"], 180);
    EXPECT_EQ((*r)[0]["dataUrl"].get<std::string>().rfind("data:image/jpeg;base64,", 0), 0u);
    // A requested width of 9000 is capped at 320 for thumbnails, far below the 2200 cap for full
    // pages.
    auto wide = ws.call("render_thumbnails", {{"pages", {1}}, {"width", 9000}});
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ((*wide)[0]["width"], 320);
}

TEST_F(RenderFixture, FigureCropIsAPngDataUrl) {
    // The box is four normalised numbers. The size check shows image data follows the prefix, and
    // a three-number box is refused.
    auto r = ws.call("render_figure_crop", {{"page", 1}, {"normBox", {0.3, 0.45, 0.2, 0.15}}});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->is_string());
    EXPECT_EQ(r->get<std::string>().rfind("data:image/png;base64,", 0), 0u);
    EXPECT_GT(r->get<std::string>().size(), 100u);
    EXPECT_FALSE(ws.call("render_figure_crop", {{"page", 1}, {"normBox", {0.3, 0.45, 0.2}}}).ok());
}

// The fake engine copies its input as the output and answers with `fix`. The copy renders the same
// at 150 DPI on both pages, so the rewrite is committed as revision 1, with the engine's result
// passed on unchanged and no editSummary.
TEST(PdfiumGuardedRewrites, AutofixThatRendersIdenticallyIsCommitted) {
    json fix = {{"actionsApplied", json::array({{{"code", "DOC-TITLE"}}})}, {"afterFailedRules", 0}};
    Workspace ws(json{{"autofix", {{"copy", true}, {"result", fix}}}}, tarvik::test::pdfium_dir());
    ASSERT_TRUE(ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).ok());
    auto r = ws.call("run_autofix", {{"flavour", "ua2"}});
    ASSERT_TRUE(r.ok()) << r.error();
    std::vector<std::string> keys;
    for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session", "autofix", "visualDiff"}));
    EXPECT_EQ(json((*r)["autofix"]), fix);
    EXPECT_EQ((*r)["visualDiff"]["totalChangedPixels"], 0);
    EXPECT_EQ((*r)["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_EQ((*r)["visualDiff"]["pagesCompared"], 2);
    EXPECT_EQ((*r)["session"]["revision"], 1);
    EXPECT_FALSE((*r)["session"].contains("editSummary"));
    // The last request the engine received carries the flavour the caller gave.
    EXPECT_EQ(ws.requests().back()["params"]["flavour"], "ua2");
}

// There are three refusals: a single changed pixel, a page count that differs from the original's,
// and an output that is not a PDF (nullptr output, written as "not a pdf"). Each has its own
// wording per command.
TEST(PdfiumGuardedRewrites, VisualRefusals) {
    struct Case {
        const char* command;
        json args;
        const char* output;  // fixture the fake engine writes as the output
        std::regex error;
    };
    const Case cases[] = {
        {"run_autofix", json::object(), "two_pages_dot.pdf",
         std::regex(R"(Auto-Fix aborted: 150 DPI visual safety check detected 1 changed pixel\(s\) \(max RMSE [0-9]+\.[0-9]{3}\)\. Output was discarded to preserve visual fidelity\.)")},
        {"run_autofix", json::object(), "one_page.pdf",
         std::regex(R"(Auto-Fix aborted: output page count changed compared to the original PDF\. Original document was preserved untouched\.)")},
        {"mark_untagged_as_artifact", json{{"page", 1}}, "one_page.pdf",
         std::regex(R"(Mark Untagged as Artifact aborted: output page count changed compared to the original PDF\. Original document was preserved untouched\.)")},
        {"mark_untagged_as_artifact", json::object(), nullptr,
         std::regex(R"(Mark Untagged as Artifact aborted: 150 DPI visual safety verification failed \(.+\)\. Output was discarded and original document was preserved\.)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + (c.output ? c.output : "garbage"));
        std::string text = c.output ? fixture_text(c.output) : std::string("not a pdf");
        // One action is scripted under both command keys, so the same Workspace setup serves
        // either rewrite.
        json action = {{"writeOutput", text}, {"result", {{"wrappedCount", 3}}}};
        Workspace ws(json{{"autofix", action}, {"markUntaggedArtifact", action}}, tarvik::test::pdfium_dir());
        auto opened = ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}});
        ASSERT_TRUE(opened.ok());
        auto r = ws.call(c.command, c.args);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(std::regex_match(r.error(), c.error)) << r.error();
        // Nothing committed, the output is gone, no re-analysis.
        HistoryState h = ws.state().snapshots.history_state();
        EXPECT_EQ(h.cursor, 0u);
        EXPECT_EQ(h.snapshotId, (*opened)["snapshotId"]);
        EXPECT_FALSE(h.canRedo);
        EXPECT_EQ(files_in(ws.session_dir()), 1u);
        EXPECT_EQ(ws.requests().size(), 2u);
    }
}

// The engine's wrappedCount is reported as editSummary.wrappedUntagged. A result without a count
// reports 0, and the edit is still revision 1.
TEST(PdfiumGuardedRewrites, MarkUntaggedReportsTheWrappedCount) {
    const std::pair<json, json> cases[] = {
        {json{{"wrappedCount", 12}}, json{{"wrappedUntagged", 12}}},
        {json::object(), json{{"wrappedUntagged", 0}}},
    };
    for (const auto& [result, summary] : cases) {
        Workspace ws(json{{"markUntaggedArtifact", {{"copy", true}, {"result", result}}}},
                     tarvik::test::pdfium_dir());
        ASSERT_TRUE(ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).ok());
        auto r = ws.call("mark_untagged_as_artifact", json::object());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(json((*r)["editSummary"]), summary);
        EXPECT_EQ((*r)["revision"], 1);
    }
}

// The scripted edit writes a one-page PDF. Page 2 then falls outside the document and its
// thumbnail is skipped; after undo both pages render again. This shows rendering reads the current
// snapshot.
TEST(PdfiumRenderCommands, RenderingFollowsTheCurrentSnapshot) {
    Workspace ws(json{{"markArtifact", {{"writeOutput", fixture_text("one_page.pdf")}}}},
                 tarvik::test::pdfium_dir());
    ASSERT_TRUE(ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).ok());
    ASSERT_TRUE(ws.call("mark_node_as_artifact", {{"nodeId", "s1"}}).ok());
    auto after = ws.call("render_thumbnails", {{"pages", {1, 2}}});
    ASSERT_TRUE(after.ok()) << after.error();
    EXPECT_EQ(after->size(), 1u);
    ASSERT_TRUE(ws.call("undo_edit").ok());
    auto before = ws.call("render_thumbnails", {{"pages", {1, 2}}});
    ASSERT_TRUE(before.ok());
    EXPECT_EQ(before->size(), 2u);
}

// The fake engine touches `arrived` when the edit reaches it and holds the edit until `release`
// exists. Renders sent between those two moments must answer without waiting for the edit.
TEST(PdfiumRenderCommands, RendersAnswerWhileAnEditWaitsForTheEngine) {
    tarvik::test::TempDir gate;
    fs::path arrived = gate.path() / "arrived", release = gate.path() / "release";
    Workspace ws(json{{"markArtifact", {{"touch", arrived.string()}, {"waitFor", release.string()}, {"copy", true}}}},
                 tarvik::test::pdfium_dir());
    ASSERT_TRUE(ws.call("open_document", {{"path", ws.fixture("two_pages.pdf").string()}}).ok());
    // Held by the responders too, so an answer that comes after a failed
    // assertion has somewhere to go.
    struct Collected {
        std::mutex mu;
        std::condition_variable cv;
        std::map<std::string, Result<ordered_json>> answers;
    };
    auto got = std::make_shared<Collected>();
    std::mutex& mu = got->mu;
    auto& answers = got->answers;
    // Each responder files its parsed reply under its tag and wakes every waiter. A tag is stored
    // once, because emplace ignores a second answer under the same key.
    auto responder = [got](std::string tag) {
        return [got, tag](Result<JsonText> r) {
            std::lock_guard<std::mutex> lock(got->mu);
            got->answers.emplace(tag, tarvik::test::parsed_reply(r));
            got->cv.notify_all();
        };
    };
    // Waits at most 60 seconds for n answers and returns false on timeout, so a stuck command
    // fails the ASSERT instead of hanging the run.
    auto wait_for = [got](std::size_t n) {
        std::unique_lock<std::mutex> lock(got->mu);
        return got->cv.wait_for(lock, std::chrono::seconds(60), [&] { return got->answers.size() >= n; });
    };
    CommandPayload edit;
    edit.args = {{"nodeId", "s1"}};
    ASSERT_TRUE(dispatch_command(ws.shared_state(), "mark_node_as_artifact", edit, responder("edit")));
    // The renders are dispatched only after the engine holds the edit. Without this wait, they
    // could be answered before the edit even started.
    ASSERT_TRUE(tarvik::test::wait_for_file(arrived));
    for (int page : {1, 2}) {
        CommandPayload render;
        render.args = {{"page", page}};
        ASSERT_TRUE(dispatch_command(ws.shared_state(), "render_page", render, responder("page" + std::to_string(page))));
    }
    // Both renders answer while the edit still waits for the engine.
    ASSERT_TRUE(wait_for(2));
    {
        std::lock_guard<std::mutex> lock(mu);
        EXPECT_EQ(answers.count("edit"), 0u);
        for (const char* tag : {"page1", "page2"}) {
            ASSERT_EQ(answers.count(tag), 1u) << tag;
            const auto& r = answers.at(tag);
            ASSERT_TRUE(r.ok()) << r.error();
            // tag[4] is the digit after "page", so subtracting '0' gives page 1 or 2.
            EXPECT_EQ((*r)["page"], tag[4] - '0');
        }
    }
    // Creating the release file lets the engine finish the copy. The edit then answers as the
    // first revision.
    tarvik::test::touch(release);
    ASSERT_TRUE(wait_for(3));
    std::lock_guard<std::mutex> lock(mu);
    const auto& e = answers.at("edit");
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ((*e)["revision"], 1);
}

}  // namespace
