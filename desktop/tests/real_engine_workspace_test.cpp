// The document workspace through tarvik-cmd with the real engine jar and the
// real libpdfium.so: the sample document, the guarded rewrites, a metadata
// edit, undo, redo, export and reopening the exported file.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

// Sends one request and expects ok to be true; on failure it prints the request, the first 600
// characters of the reply and the child's stderr. It returns the result member, or a null JSON
// value when the reply has none.
json ok_result(TarvikCmd& cmd, const json& call) {
    json r = cmd.call(call);
    EXPECT_EQ(r["ok"], true) << call << " -> " << r.dump().substr(0, 600) << "\n" << cmd.stderr_text();
    return r.value("result", json());
}

// Drives one tarvik-cmd process through a whole session. Revisions start at 0 for a newly opened
// document and go up by one for each accepted edit, so the expected values 1, 2 and 3 follow the
// order of the calls.
TEST(RealEngineWorkspace, SampleEditUndoRedoExportRoundTrip) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    ASSERT_TRUE(fs::exists(TarvikCmd::program())) << TarvikCmd::program();
    // Separate folders for HOME, TMPDIR and the export, so what is left in TMPDIR can be checked
    // at the end.
    TempDir home, tmp, out;
    ScopedEnv h("HOME", home.path().string());
    // With XDG_CACHE_HOME cleared, the process sees only the temporary HOME.
    ScopedEnv x("XDG_CACHE_HOME", nullptr);
    ScopedEnv t("TMPDIR", tmp.path().string());
    ScopedEnv jar("TARVIK_ENGINE_JAR", built_jar().string());
    ScopedEnv java("TARVIK_JAVA_BIN", nullptr);
    ScopedEnv pdfium("TARVIK_PDFIUM_DIR", pdfium_dir().string());

    TarvikCmd cmd;
    json ping = ok_result(cmd, {{"cmd", "engine_ping"}});
    EXPECT_EQ(ping["engine"], "tarvik-engine");

    json sample = ok_result(cmd, {{"cmd", "create_sample_document"}});
    ASSERT_TRUE(sample.is_object());
    EXPECT_EQ(sample["displayName"], "Syllabus_Fall2026_Sample.pdf");
    EXPECT_EQ(sample["revision"], 0);
    EXPECT_GT(sample["analysis"]["validation"]["failedChecks"].get<int>(), 0);

    // The rendering commands on a real PDF.
    json page = ok_result(cmd, {{"cmd", "render_page"}, {"args", {{"page", 1}}}});
    EXPECT_EQ(page["width"], 960);
    EXPECT_GE(page["height"].get<int>(), 500);
    // Asking for page 1 twice yields a single thumbnail.
    json thumbs = ok_result(cmd, {{"cmd", "render_thumbnails"}, {"args", {{"pages", {1, 1}}}}});
    EXPECT_EQ(thumbs.size(), 1u);
    // normBox is given in fractions of the page, and the reply is a PNG data URL string.
    json crop = ok_result(cmd, {{"cmd", "render_figure_crop"},
                                {"args", {{"page", 1}, {"normBox", {0.1, 0.1, 0.3, 0.2}}}}});
    EXPECT_EQ(crop.get<std::string>().rfind("data:image/png;base64,", 0), 0u);

    // Guarded rewrites pass the real 150-DPI check.
    json fixed = ok_result(cmd, {{"cmd", "run_autofix"},
                                 {"args", {{"options", {{"language", "en-US"}, {"targetPart", "1"}}}}}});
    ASSERT_TRUE(fixed.is_object());
    EXPECT_EQ(fixed["visualDiff"]["zeroPixelDiff"], true);
    EXPECT_EQ(fixed["session"]["revision"], 1);
    json wrapped = ok_result(cmd, {{"cmd", "mark_untagged_as_artifact"}});
    EXPECT_EQ(wrapped["revision"], 2);
    // wrappedUntagged is a count, which may be zero; only its type is checked.
    EXPECT_TRUE(wrapped["editSummary"]["wrappedUntagged"].is_number_unsigned());

    json titled = ok_result(cmd, {{"cmd", "update_metadata"},
                                  {"args", {{"title", "Round Trip Title"}, {"flavour", "ua1"}}}});
    EXPECT_EQ(titled["revision"], 3);
    EXPECT_EQ(titled["analysis"]["inspection"]["title"], "Round Trip Title");

    // Undo returns to revision 2 with the old title and allows a redo, and redo brings back
    // revision 3 with the new title.
    json undone = ok_result(cmd, {{"cmd", "undo_edit"}});
    EXPECT_EQ(undone["revision"], 2);
    EXPECT_NE(undone["analysis"]["inspection"]["title"], "Round Trip Title");
    EXPECT_EQ(undone["canRedo"], true);
    json redone = ok_result(cmd, {{"cmd", "redo_edit"}});
    EXPECT_EQ(redone["revision"], 3);
    EXPECT_EQ(redone["analysis"]["inspection"]["title"], "Round Trip Title");

    // An edit the engine refuses leaves the history alone.
    json refused = cmd.call({{"cmd", "mark_node_as_artifact"}, {"args", {{"nodeId", "s999999"}}}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_FALSE(refused["error"].get<std::string>().empty());

    fs::path dest = out.path() / "fixed.pdf";
    // On success, export_pdf replies with the destination path.
    EXPECT_EQ(ok_result(cmd, {{"cmd", "export_pdf"}, {"args", {{"destPath", dest.string()}}}}), dest.string());
    // Reopening the exported file starts a new history at revision 0, and the title edit is read
    // back from the file itself.
    json reopened = ok_result(cmd, {{"cmd", "open_document"}, {"args", {{"path", dest.string()}}}});
    EXPECT_EQ(reopened["revision"], 0);
    EXPECT_EQ(reopened["displayName"], "fixed.pdf");
    EXPECT_EQ(reopened["analysis"]["inspection"]["title"], "Round Trip Title");

    // The process must exit with 0 within the limit of 120000.
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
    // Once the process has exited, no entry whose name starts with tarvik-session- may remain in
    // TMPDIR.
    for (auto& e : fs::directory_iterator(tmp.path())) {
        EXPECT_NE(e.path().filename().string().rfind("tarvik-session-", 0), 0u) << e.path();
    }
}

}  // namespace
