// The document workspace through tarvik-cmd with the real engine jar and the
// real libpdfium.so: the sample document, the guarded rewrites, a metadata
// edit, undo, redo, export and reopening the exported file; and the analyses
// that undo and redo answer from against fresh analyses of the same files.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/engine_bridge.h"
#include "render/pdfium_renderer.h"
#include "support/workspace_harness.h"
#include "workspace/document_session.h"
#include "workspace/edit_commands.h"
#include "workspace/snapshot_store.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;
using tarvik::DocumentContext;
using tarvik::DocumentSession;
using tarvik::Result;

namespace {

TEST(RealEngineWorkspace, SampleEditUndoRedoExportRoundTrip) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    ASSERT_TRUE(fs::exists(TarvikCmd::program())) << TarvikCmd::program();
    RealEngineEnv env;
    TempDir out;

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
    json thumbs = ok_result(cmd, {{"cmd", "render_thumbnails"}, {"args", {{"pages", {1, 1}}}}});
    EXPECT_EQ(thumbs.size(), 1u);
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
    EXPECT_TRUE(wrapped["editSummary"]["wrappedUntagged"].is_number_unsigned());

    json titled = ok_result(cmd, {{"cmd", "update_metadata"},
                                  {"args", {{"title", "Round Trip Title"}, {"flavour", "ua1"}}}});
    EXPECT_EQ(titled["revision"], 3);
    EXPECT_EQ(titled["analysis"]["inspection"]["title"], "Round Trip Title");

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
    EXPECT_EQ(ok_result(cmd, {{"cmd", "export_pdf"}, {"args", {{"destPath", dest.string()}}}}), dest.string());
    json reopened = ok_result(cmd, {{"cmd", "open_document"}, {"args", {{"path", dest.string()}}}});
    EXPECT_EQ(reopened["revision"], 0);
    EXPECT_EQ(reopened["displayName"], "fixed.pdf");
    EXPECT_EQ(reopened["analysis"]["inspection"]["title"], "Round Trip Title");

    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
    for (auto& e : fs::directory_iterator(env.tmp.path())) {
        EXPECT_NE(e.path().filename().string().rfind("tarvik-session-", 0), 0u) << e.path();
    }
}

TEST(RealEngineWorkspace, OpenErrorsNameTheUsersFile) {
    RealEngineEnv env;
    TempDir in;
    std::ofstream(in / "notes.pdf") << "just some text, not a PDF";
    std::ofstream(in / "empty.pdf") << "";
    TarvikCmd cmd;
    for (const char* name : {"notes.pdf", "empty.pdf"}) {
        SCOPED_TRACE(name);
        const std::string path = (in / name).string();
        json r = cmd.call({{"cmd", "open_document"}, {"args", {{"path", path}}}});
        ASSERT_EQ(r["ok"], false) << r;
        const std::string error = r["error"];
        // The engine read the working copy; the text names what the user opened.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(error.find("tarvik-session-"), std::string::npos) << error;
    }
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// A document whose owner forbids changes (an empty user password; qpdf
// encrypts the exported sample), under a Latin-1 name: it opens, and its
// analysis says so; an edit and the automatic fix are refused in the same
// words, naming the file the user opened as the desktop shows it (not the
// working copy, the engine's method or the "\xHH" form of its path), and
// leave the history alone: no new revision, no undo step, no output left in
// the session. A file that needs a password is refused as it opens, named
// the same way.
TEST(RealEngineWorkspace, AProtectedDocumentIsRefusedInWordsNamingTheUsersFile) {
    RealEngineEnv env;
    FileNameEncoding names("ISO-8859-1");
    TempDir in;
    TarvikCmd cmd;
    ok_result(cmd, {{"cmd", "create_sample_document"}});
    const fs::path plain = in / "plain.pdf", locked = in / "Grades r\xe9sum\xe9.pdf", pw = in / "pw_r\xe9sum\xe9.pdf";
    ok_result(cmd, {{"cmd", "export_pdf"}, {"args", {{"destPath", plain.string()}}}});
    for (const auto& [dest, args] : {std::pair{locked, std::string("'' owner-secret 128 --use-aes=y --modify=none")},
                                     std::pair{pw, std::string("secret owner-secret 128 --use-aes=y")}}) {
        const std::string encrypt = "qpdf --encrypt " + args + " -- '" + plain.string() + "' '" + dest.string() + "'";
        ASSERT_EQ(std::system(encrypt.c_str()), 0) << encrypt;
    }
    const std::string shown = in.path().string() + "/Grades r\xC3\xA9sum\xC3\xA9.pdf";

    json password = cmd.call({{"cmd", "open_document"}, {"args", {{"path", in.path().string() + "/pw_r\\xE9sum\\xE9.pdf"}}}});
    ASSERT_EQ(password["ok"], false) << password;
    EXPECT_EQ(password["error"], "The PDF is protected by a password and cannot be opened: " + in.path().string() +
                                     "/pw_r\xC3\xA9sum\xC3\xA9.pdf");

    json opened = ok_result(cmd, {{"cmd", "open_document"}, {"args", {{"path", in.path().string() + "/Grades r\\xE9sum\\xE9.pdf"}}}});
    EXPECT_EQ(opened["analysis"]["inspection"]["encryption"], json({{"changesAllowed", false}}));
    const std::string why = "The PDF's owner has protected it against changes, and Tarvik does not remove that "
                            "protection, so it cannot be edited: " + shown;
    std::string cellId = opened["analysis"]["inspection"]["tables"].at(0)["rows"][0][0]["cellId"];
    json refused = cmd.call({{"cmd", "update_table_cells"},
                             {"args", {{"updates", {{{"cellId", cellId}, {"tag", "TH"}, {"scope", "Column"}}}}}}});
    ASSERT_EQ(refused["ok"], false) << refused;
    EXPECT_EQ(refused["error"], why);

    json fixed = cmd.call({{"cmd", "run_autofix"}, {"args", {{"options", {{"targetPart", "1"}}}}}});
    ASSERT_EQ(fixed["ok"], false) << fixed.dump().substr(0, 600);
    EXPECT_EQ(fixed["error"], why);
    json same = ok_result(cmd, {{"cmd", "revalidate"}, {"args", {{"flavour", "ua1"}}}});
    EXPECT_EQ(same["revision"], 0);
    EXPECT_EQ(same["canUndo"], false);
    EXPECT_EQ(same["snapshotId"], opened["snapshotId"]);
    json undo = cmd.call({{"cmd", "undo_edit"}});
    EXPECT_EQ(undo["ok"], false) << undo;
    for (const auto& e : fs::recursive_directory_iterator(env.tmp.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.rfind("autofix-", 0) != 0 && name.rfind("tables-", 0) != 0) << e.path();
    }
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// The failures of a session's analysis: rule id and count, in order.
std::vector<std::string> failures(const json& session) {
    std::vector<std::string> out;
    for (const auto& i : session["analysis"]["validation"]["issues"]) {
        out.push_back(i["id"].get<std::string>() + " x" + std::to_string(i["failedChecks"].get<int>()));
    }
    return out;
}

// Metadata typed or pasted with characters an XMP packet cannot hold, once
// the automatic fix has declared PDF/UA-1: each title and language is refused
// in words and changes nothing (no revision, the same failures, the
// declaration kept); titles with markup characters, a tab or a line break are
// written and read back as written; a fix run afterwards finds nothing left to
// repair.
TEST(RealEngineWorkspace, MetadataAnXmpPacketCannotHoldIsRefusedAndBreaksNothing) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealEngineEnv env;
    TarvikCmd cmd;
    ok_result(cmd, {{"cmd", "create_sample_document"}});
    json fixed = ok_result(cmd, {{"cmd", "run_autofix"}, {"args", {{"options", {{"language", "en-US"}, {"targetPart", "1"}}}}}});
    ASSERT_EQ(fixed["session"]["analysis"]["inspection"]["pdfUaPart"], "1");
    const std::vector<std::string> before = failures(fixed["session"]);

    const struct {
        json args;
        std::string says;
    } refused[] = {
        {{{"title", "Annual\fReport"}}, "the character U+000C"},       // copied from a PDF
        {{{"title", "Annual\vReport"}}, "the character U+000B"},       // a line break from a word processor
        {{{"title", "Bell\a"}}, "the character U+0007"},
        {{{"title", std::string("N\0UL", 4)}}, "the character U+0000"},
        {{{"title", "End\xEF\xBF\xBF"}}, "the character U+FFFF"},
        {{{"title", "Kept"}, {"language", "en\fUS"}}, "\"en[U+000C]US\" is not a valid language tag"},
        {{{"language", std::string("de\0", 3)}}, "\"de[U+0000]\" is not a valid language tag"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.dump());
        json args = c.args;
        args["flavour"] = "ua1";
        json r = cmd.call({{"cmd", "update_metadata"}, {"args", args}});
        ASSERT_EQ(r["ok"], false) << r.dump().substr(0, 400);
        EXPECT_NE(r["error"].get<std::string>().find(c.says), std::string::npos) << r["error"];
    }
    json same = ok_result(cmd, {{"cmd", "revalidate"}, {"args", {{"flavour", "ua1"}}}});
    EXPECT_EQ(same["revision"], 1);
    EXPECT_EQ(same["analysis"]["inspection"]["pdfUaPart"], "1");
    EXPECT_EQ(failures(same), before);

    int revision = 1;
    for (const std::string title : {"Annual <Report> & ]]> \"2026\"", "Tab\there", "Two\nlines"}) {
        SCOPED_TRACE(title);
        json r = ok_result(cmd, {{"cmd", "update_metadata"}, {"args", {{"title", title}, {"language", "de-DE"}, {"flavour", "ua1"}}}});
        EXPECT_EQ(r["revision"], ++revision);
        EXPECT_EQ(r["analysis"]["inspection"]["title"], title);
        EXPECT_EQ(r["analysis"]["inspection"]["language"], "de-DE");
        EXPECT_EQ(r["analysis"]["inspection"]["pdfUaPart"], "1");
        EXPECT_EQ(failures(r), before);
    }
    json again = ok_result(cmd, {{"cmd", "run_autofix"}, {"args", {{"options", {{"language", "en-US"}, {"targetPart", "1"}}}}}});
    EXPECT_EQ(again["autofix"]["actionsApplied"], json::array()) << again["autofix"].dump();
    EXPECT_EQ(failures(again["session"]), before);
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// A span that reaches past its table or lies over another cell is refused by
// the engine in the words the table editor uses, and the refusal reaches the
// user as it is: no revision is made, and a sound change still goes through.
TEST(RealEngineWorkspace, ATableSpanPastTheTableOrOverACellIsRefusedWithoutARevision) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealEngineEnv env;
    TarvikCmd cmd;
    json s = ok_result(cmd, {{"cmd", "create_sample_document"}});
    const json table = s["analysis"]["inspection"]["tables"].at(0);
    ASSERT_EQ(table["rowCount"], 5);
    ASSERT_EQ(table["colCount"], 4);
    auto cell = [&](int row, int col, int rowSpan, int colSpan) {
        const json& c = table["rows"][row][col];
        EXPECT_EQ(c["colIndex"], col);
        return json{{"cellId", c["cellId"]}, {"tag", c["tag"]}, {"scope", c["scope"]}, {"rowSpan", rowSpan}, {"colSpan", colSpan}};
    };
    const json header = {{"cellId", table["rows"][0][0]["cellId"]}, {"tag", "TH"}, {"scope", "Column"}};
    struct Case {
        json bad;
        std::string error;
    };
    const std::vector<Case> cases = {
        {cell(0, 1, 1, 2), "Table #1: the span of R1C2 “Topic” lies over R1C3 “Reading”, so the table would be irregular."},
        {cell(4, 0, 99, 1), "Table #1: R5C1 “4” cannot span 99 rows: from that cell on, the table has 1 row."},
        {cell(2, 2, 1, 50), "Table #1: R3C3 “Chapter 2” cannot span 50 columns: from that cell on, the table has 2 columns."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.dump());
        json refused = cmd.call({{"cmd", "update_table_cells"}, {"args", {{"updates", {header, c.bad}}}}});
        ASSERT_EQ(refused["ok"], false) << refused;
        EXPECT_EQ(refused["error"], c.error + " Reduce the span; nothing was changed.");
        json same = ok_result(cmd, {{"cmd", "revalidate"}, {"args", {{"flavour", "ua1"}}}});
        EXPECT_EQ(same["revision"], 0);
        EXPECT_EQ(same["snapshotId"], s["snapshotId"]);
        EXPECT_EQ(same["canUndo"], false);
        EXPECT_EQ(same["analysis"]["inspection"]["tables"][0]["rows"][0][0]["scope"], table["rows"][0][0]["scope"]);
    }
    json saved = ok_result(cmd, {{"cmd", "update_table_cells"}, {"args", {{"updates", {header, cell(4, 0, 1, 1)}}}}});
    EXPECT_EQ(saved["revision"], 1);
    EXPECT_EQ(saved["analysis"]["inspection"]["tables"][0]["rows"][0][0]["scope"], "Column");
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// The first reading-order block with this tag, from a session's analysis.
json block_tagged(const json& session, const std::string& tag) {
    for (const auto& b : session["analysis"]["inspection"]["readingOrder"]) {
        if (b["tag"] == tag) return b;
    }
    return json();
}

bool has_block(const json& session, const std::string& nodeId) {
    for (const auto& b : session["analysis"]["inspection"]["readingOrder"]) {
        if (b["nodeId"] == nodeId) return true;
    }
    return false;
}

// The ids of the blocks under one parent, in reading order.
std::vector<std::string> children_of(const json& session, const std::string& parentId) {
    std::vector<std::string> ids;
    for (const auto& b : session["analysis"]["inspection"]["readingOrder"]) {
        if (b["parentId"] == parentId) ids.push_back(b["nodeId"]);
    }
    return ids;
}

// Every document command once, each edit on ids that the previous answer's
// analysis reported, and each checked in the analysis of its own output.
TEST(RealEngineWorkspace, EveryDocumentCommandOnTheSample) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    ASSERT_TRUE(fs::exists(TarvikCmd::program())) << TarvikCmd::program();
    RealEngineEnv env;
    TarvikCmd cmd;
    auto run = [&](const char* name, const json& args) { return ok_result(cmd, {{"cmd", name}, {"args", args}}); };

    json s = run("create_sample_document", {{"flavour", "ua1"}});
    ASSERT_TRUE(s.is_object());
    json again = run("revalidate", {{"flavour", "ua2"}});
    EXPECT_EQ(again["snapshotId"], s["snapshotId"]);
    EXPECT_EQ(again["revision"], 0);
    EXPECT_EQ(again["analysis"]["validation"]["profileName"], "PDF/UA-2");

    json found = run("search_document_text", {{"query", "syllabus"}});
    EXPECT_EQ(found["query"], "syllabus");
    EXPECT_FALSE(found["matches"].empty()) << found;
    json exact = run("search_document_text", {{"query", "syllabus"}, {"caseSensitive", true}, {"maxMatches", 1}});
    EXPECT_TRUE(exact["matches"].empty()) << exact;

    std::uint64_t revision = 0;
    auto edited = [&](const json& session) {
        EXPECT_EQ(session["revision"], ++revision);
        EXPECT_EQ(session["canUndo"], true);
        EXPECT_EQ(session["canRedo"], false);
    };

    json h2 = block_tagged(s, "H2");
    ASSERT_TRUE(h2.is_object());
    s = run("change_node_tag", {{"nodeId", h2["nodeId"]}, {"newTag", "H3"}});
    edited(s);
    EXPECT_EQ(block_tagged(s, "H3")["nodeId"], h2["nodeId"]);

    // A profile the engine does not know changes nothing: neither the edit
    // nor an undo happens, and the next export would not carry them.
    for (const char* name : {"change_node_tag", "undo_edit"}) {
        json refused = cmd.call({{"cmd", name},
                                 {"args", {{"nodeId", block_tagged(s, "H3")["nodeId"]}, {"newTag", "H4"}, {"flavour", ""}}}});
        EXPECT_EQ(refused["ok"], false) << name;
        EXPECT_EQ(refused["error"], "Unknown validation profile \"\" (expected ua1, ua2 or wcag22)") << name;
    }
    json unchanged = run("revalidate", {{"flavour", "ua1"}});
    EXPECT_EQ(unchanged["revision"], revision);
    EXPECT_EQ(unchanged["snapshotId"], s["snapshotId"]);
    EXPECT_EQ(block_tagged(unchanged, "H3")["nodeId"], h2["nodeId"]);

    std::string parent = h2["parentId"];
    std::vector<std::string> order = children_of(s, parent);
    ASSERT_GE(order.size(), 3u);
    std::swap(order.front(), order.back());
    s = run("reorder_nodes", {{"parentId", parent}, {"orderedChildIds", order}});
    edited(s);
    EXPECT_EQ(children_of(s, parent), order);

    json caption = block_tagged(s, "Caption");
    ASSERT_TRUE(caption.is_object());
    s = run("mark_node_as_artifact", {{"nodeId", caption["nodeId"]}});
    edited(s);
    EXPECT_FALSE(has_block(s, caption["nodeId"]));

    std::vector<std::string> paragraphs;
    for (const auto& b : s["analysis"]["inspection"]["readingOrder"]) {
        if (b["tag"] == "P" && paragraphs.size() < 2) paragraphs.push_back(b["nodeId"]);
    }
    ASSERT_EQ(paragraphs.size(), 2u);
    s = run("mark_nodes_as_artifact", {{"nodeIds", paragraphs}});
    edited(s);
    for (const auto& id : paragraphs) EXPECT_FALSE(has_block(s, id)) << id;

    const json& table = s["analysis"]["inspection"]["tables"].at(0);
    std::string cellId = table["rows"][0][0]["cellId"];
    s = run("update_table_cells", {{"updates", {{{"cellId", cellId}, {"tag", "TH"}, {"scope", "Column"}}}}});
    edited(s);
    EXPECT_EQ(s["analysis"]["inspection"]["tables"][0]["rows"][0][0]["scope"], "Column");

    std::string figureId = s["analysis"]["inspection"]["figures"].at(0)["figureId"];
    s = run("update_figures", {{"updates", {{{"figureId", figureId}, {"altText", "Bar chart of weekly hours"},
                                             {"markAsArtifact", false}}}}});
    edited(s);
    EXPECT_EQ(s["analysis"]["inspection"]["figures"][0]["altText"], "Bar chart of weekly hours");

    const json& field = s["analysis"]["inspection"]["formFields"].at(0);
    s = run("update_form_fields", {{"updates", {{{"fieldId", field["fieldId"]}, {"page", field["page"]},
                                                 {"annotIndex", field["annotIndex"]}, {"tooltip", "Student name"},
                                                 {"updateTooltip", true}}}}});
    edited(s);
    EXPECT_EQ(s["editSummary"]["tooltipApplied"], 1) << s["editSummary"];
    EXPECT_EQ(s["analysis"]["inspection"]["formFields"][0]["tooltip"], "Student name");
    EXPECT_EQ(s["analysis"]["inspection"]["formFields"][0]["isTaggedInForm"], true);

    std::string tableId = s["analysis"]["inspection"]["tables"][0]["tableId"];
    s = run("unwrap_layout_table", {{"tableId", tableId}});
    edited(s);
    EXPECT_GT(s["editSummary"]["unwrappedNodes"].get<std::uint64_t>(), 0u) << s["editSummary"];
    EXPECT_TRUE(s["analysis"]["inspection"]["tables"].empty());

    json undone = run("undo_edit", {{"flavour", "ua1"}});
    EXPECT_EQ(undone["revision"], revision - 1);
    EXPECT_EQ(undone["analysis"]["inspection"]["tables"].size(), 1u);
    EXPECT_FALSE(undone.contains("editSummary"));
    json redone = run("redo_edit", json::object());
    EXPECT_EQ(redone["snapshotId"], s["snapshotId"]);
    EXPECT_TRUE(redone["analysis"]["inspection"]["tables"].empty());

    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// What one command answered: the analysis of which snapshot file, under
// which profile.
struct Answered {
    std::string step;
    std::string snapshotId;
    fs::path file;
    std::string flavour;
    std::string analysis;
};

// Edit, undo, redo, edit, and edits after undo, in one session of the real
// engine. Undo and redo answer from the analyses the session kept (the same
// text the edit or open answered), and an edit after an undo starts from the
// snapshot undone to, although the engine last read another file. Every
// analysis answered must equal what a fresh engine makes of that snapshot
// file under that profile.
TEST(RealEngineWorkspace, KeptAnalysesEqualFreshAnalysesOfTheirSnapshots) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealEngineEnv env;
    TempDir dir;
    auto store = tarvik::create_snapshot_store_in(dir.path());
    ASSERT_TRUE(store.ok()) << store.error();
    DocumentContext ctx(std::move(*store), tarvik::new_engine_bridge(built_jar()),
                        tarvik::new_pdfium_renderer(pdfium_dir()));
    std::vector<Answered> answers;
    // The session's analysis parsed (null after a failure, which fails the test).
    auto answered = [&](const std::string& step, const Result<DocumentSession>& r, const std::string& flavour) {
        if (!r.ok()) {
            ADD_FAILURE() << step << ": " << r.error();
            return json();
        }
        auto current = ctx.snapshots.current_snapshot();
        EXPECT_TRUE(current.ok());
        EXPECT_EQ(r->snapshotId, current->id) << step;
        answers.push_back({step, r->snapshotId, current->path, flavour, r->analysis.text()});
        return json::parse(r->analysis.text());
    };
    auto text_of = [&](std::size_t i) { return answers.at(i).analysis; };
    // The tag of a block in reading order; "" when it is not there.
    auto tag_of = [](const json& analysis, const std::string& nodeId) {
        for (const auto& b : analysis["inspection"]["readingOrder"]) {
            if (b["nodeId"] == nodeId) return b["tag"].get<std::string>();
        }
        return std::string();
    };

    json a = answered("open", tarvik::create_sample_document(ctx, "ua1"), "ua1");
    ASSERT_TRUE(a.is_object());
    const json h2 = block_tagged({{"analysis", a}}, "H2");
    const json caption = block_tagged({{"analysis", a}}, "Caption");
    ASSERT_TRUE(h2.is_object() && caption.is_object());
    const std::string heading = h2["nodeId"], captionId = caption["nodeId"];

    a = answered("retag", tarvik::change_node_tag(ctx, heading, "H3", "ua1"), "ua1");  // 1
    EXPECT_EQ(tag_of(a, heading), "H3");
    a = answered("undo", tarvik::undo_edit(ctx, "ua1"), "ua1");  // 2
    EXPECT_EQ(tag_of(a, heading), "H2");
    EXPECT_EQ(text_of(2), text_of(0));
    a = answered("redo", tarvik::redo_edit(ctx, std::nullopt), "ua1");  // 3
    EXPECT_EQ(text_of(3), text_of(1));
    // The engine still holds what it read for the retag's analysis.
    a = answered("artifact after redo", tarvik::mark_node_as_artifact(ctx, captionId, "ua1"), "ua1");  // 4
    EXPECT_EQ(tag_of(a, heading), "H3");
    EXPECT_EQ(tag_of(a, captionId), "");
    a = answered("undo", tarvik::undo_edit(ctx, "ua1"), "ua1");  // 5
    EXPECT_EQ(text_of(5), text_of(1));
    a = answered("undo", tarvik::undo_edit(ctx, "ua1"), "ua1");  // 6
    EXPECT_EQ(text_of(6), text_of(0));
    // From the working copy, although the engine last read the artifact edit.
    a = answered("retag after undo", tarvik::change_node_tag(ctx, heading, "H4", "ua1"), "ua1");  // 7
    EXPECT_EQ(tag_of(a, heading), "H4");
    EXPECT_EQ(tag_of(a, captionId), "Caption");
    EXPECT_EQ(ctx.snapshots.history_state().cursor, 1u);
    EXPECT_FALSE(ctx.snapshots.history_state().canRedo);
    // Another profile is analysed; the profile back is kept.
    a = answered("undo under ua2", tarvik::undo_edit(ctx, "ua2"), "ua2");  // 8
    EXPECT_EQ(a["validation"]["profileName"], "PDF/UA-2");
    a = answered("redo", tarvik::redo_edit(ctx, "ua1"), "ua1");  // 9
    EXPECT_EQ(text_of(9), text_of(7));
    a = answered("artifact after undo and redo", tarvik::mark_node_as_artifact(ctx, captionId, "ua1"), "ua1");
    EXPECT_EQ(tag_of(a, heading), "H4");
    EXPECT_EQ(tag_of(a, captionId), "");

    // A fresh engine reads each file itself (an analysis of another file,
    // or of the same file again, reads it).
    auto fresh = tarvik::new_engine_bridge(built_jar());
    for (const auto& x : answers) {
        SCOPED_TRACE(x.step + " " + x.file.filename().string() + " " + x.flavour);
        auto again = tarvik::send_engine_request_text(*fresh, "analyze",
                                                      json{{"flavour", x.flavour}, {"path", x.file.string()}});
        ASSERT_TRUE(again.ok()) << again.error();
        // All but the time the validation took.
        auto compared = [](const std::string& text) {
            json v = json::parse(text);
            v["validation"].erase("durationMs");
            return v;
        };
        const json diff = json::diff(compared(x.analysis), compared(again->text()));
        EXPECT_TRUE(diff.empty()) << diff.dump().substr(0, 2000);
    }
}


// Texts a person types are read back as typed through every command that
// writes one, in the session's own analysis and after an export and a new
// open: also those that begin with the characters whose bytes are a UTF-16 or
// UTF-8 marker ("þÿ", "ï»¿").
TEST(RealEngineWorkspace, TypedTextsReadBackAsTyped) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealEngineEnv env;
    TempDir out;
    TarvikCmd cmd;
    const std::string texts[] = {
        "\xC3\xBE\xC3\xBF" "AB",  // þÿAB
        "\xC3\xBE\xC3\xBF",       // þÿ
        "\xC3\xAF\xC2\xBB\xC2\xBF" "x",  // ï»¿x
        "Plain text",
        "\xE6\x96\x87\xE4\xBB\xB6 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A",  // 文件 عربي
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        json s = ok_result(cmd, {{"cmd", "create_sample_document"}});
        const json figure = s["analysis"]["inspection"]["figures"].at(0);
        const json field = s["analysis"]["inspection"]["formFields"].at(0);
        s = ok_result(cmd, {{"cmd", "update_metadata"}, {"args", {{"title", text}}}});
        EXPECT_EQ(s["analysis"]["inspection"]["title"], text);
        s = ok_result(cmd, {{"cmd", "update_figures"},
                            {"args", {{"updates", {{{"figureId", figure["figureId"]}, {"altText", text}, {"markAsArtifact", false}}}}}}});
        EXPECT_EQ(s["analysis"]["inspection"]["figures"][0]["altText"], text);
        s = ok_result(cmd, {{"cmd", "update_form_fields"},
                            {"args", {{"updates", {{{"fieldId", field["fieldId"]}, {"page", field["page"]}, {"annotIndex", field["annotIndex"]},
                                                    {"tooltip", text}, {"updateTooltip", true}}}}}}});
        EXPECT_EQ(s["analysis"]["inspection"]["formFields"][0]["tooltip"], text);
        const fs::path dest = out / "texts.pdf";
        ok_result(cmd, {{"cmd", "export_pdf"}, {"args", {{"destPath", dest.string()}}}});
        json again = ok_result(cmd, {{"cmd", "open_document"}, {"args", {{"path", dest.string()}}}});
        EXPECT_EQ(again["analysis"]["inspection"]["title"], text);
        EXPECT_EQ(again["analysis"]["inspection"]["figures"][0]["altText"], text);
        EXPECT_EQ(again["analysis"]["inspection"]["formFields"][0]["tooltip"], text);
        const std::string check = "qpdf --check '" + dest.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << check;
    }
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// The automatic fix takes a title only from the document or the name of the
// file the user opened: a file named with blanks or a control character
// gets none (neither the program's snapshot name nor a placeholder), and the
// reply says why. Its language is written as given, read as the tag it
// plainly means, or written nowhere with a warning naming it.
TEST(RealEngineWorkspace, TheFixWritesNoTitleOrLanguageOfItsOwn) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealEngineEnv env;
    TempDir in;
    TarvikCmd cmd;
    ok_result(cmd, {{"cmd", "create_sample_document"}});
    json bare = ok_result(cmd, {{"cmd", "update_metadata"}, {"args", {{"title", ""}, {"language", ""}}}});
    ASSERT_EQ(bare["analysis"]["inspection"]["title"], "");
    ASSERT_EQ(bare["analysis"]["inspection"]["language"], "");
    const struct {
        std::string file;
        std::string language;
        std::string title;          // after the fix
        std::string writtenLanguage;
        std::string warning;        // a warning that holds this ("" for none of the two)
    } cases[] = {
        {"   ", "en-GB", "", "en-GB", "Not done: Set the document title in the XMP metadata (dc:title) (the document's metadata has no title, and its file name, \"   \", has no text"},
        {"\x01", "en-GB", "", "en-GB", "its file name, \"[U+0001]\", has no text"},
        {"   .pdf", "en-GB", "", "en-GB", "its file name, \"   .pdf\", has no text"},
        {"Field Notes.pdf", "fr_FR", "Field Notes", "fr-FR", "The language given for the fix, \"fr_FR\", was written as the language tag fr-FR."},
        {"Field Notes.pdf", "x", "Field Notes", "", "Not done: Set the document language (catalog /Lang) (the language given for the fix, \"x\", is not a language tag"},
        {"Field Notes.pdf", "en\xE2\x80\xAE", "Field Notes", "", "the language given for the fix, \"en[U+202E]\", is not a language tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.language);
        const fs::path file = in / c.file;
        ok_result(cmd, {{"cmd", "export_pdf"}, {"args", {{"destPath", file.string()}}}});
        ok_result(cmd, {{"cmd", "open_document"}, {"args", {{"path", file.string()}}}});
        json fixed = ok_result(cmd, {{"cmd", "run_autofix"}, {"args", {{"options", {{"language", c.language}, {"targetPart", "1"}}}}}});
        const json& inspection = fixed["session"]["analysis"]["inspection"];
        EXPECT_EQ(inspection["title"], c.title);
        EXPECT_EQ(inspection["language"], c.writtenLanguage);
        bool languageListed = false;
        for (const auto& a : fixed["autofix"]["actionsApplied"]) languageListed |= a["code"] == "CATALOG_LANG";
        EXPECT_EQ(languageListed, !c.writtenLanguage.empty()) << fixed["autofix"].dump();
        std::string warnings;
        for (const auto& w : fixed["autofix"].value("warnings", json::array())) warnings += w.get<std::string>() + "\n";
        EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("orig-"), std::string::npos) << warnings;
        EXPECT_EQ(warnings.find("Untitled"), std::string::npos) << warnings;
        // back to the bare document for the next case
        ok_result(cmd, {{"cmd", "open_document"}, {"args", {{"path", file.string()}}}});
    }
    EXPECT_EQ(cmd.finish(120000), 0) << cmd.stderr_text();
}

// What a folder holds: each entry below it, with the size of each file.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        out.push_back(e.path().lexically_relative(dir).string() + (e.is_regular_file() ? " " + std::to_string(e.file_size()) : "/"));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The session folder of the one program found below `tmp`.
fs::path session_folder_in(const fs::path& tmp) {
    fs::path found;
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().rfind("tarvik-session-", 0) == 0) found = e.path();
    }
    return found;
}

// Two open documents, each in its own program with its own temporary
// folder: neither exports anything (the PDF, either report) into the other's
// work folder, onto its snapshot or as a new file there, and the other's
// document stays what it was. A snapshot written over behind the program's
// back is then neither analysed, edited nor exported; the revision before it
// still is, and nothing of the history is lost.
TEST(RealEngineWorkspace, NoDocumentWritesIntoAnotherDocumentsWorkFolder) {
    ASSERT_TRUE(fs::exists(built_jar())) << built_jar();
    RealEngineEnv env;
    TempDir otherTmp, out;
    TarvikCmd a;
    ok_result(a, {{"cmd", "create_sample_document"}});
    json edited = ok_result(a, {{"cmd", "update_metadata"}, {"args", {{"title", "Kept by A"}}}});
    ASSERT_EQ(edited["revision"], 1);
    const fs::path theirs = session_folder_in(env.tmp.path());
    ASSERT_FALSE(theirs.empty());
    fs::path snapshot;
    for (const auto& e : fs::directory_iterator(theirs)) {
        if (e.path().filename().string().rfind("metadata-", 0) == 0) snapshot = e.path();
    }
    ASSERT_FALSE(snapshot.empty());

    const std::vector<std::string> before = listing(theirs);
    std::optional<TarvikCmd> b;
    {
        ScopedEnv otherTemp("TMPDIR", otherTmp.path().string());
        b.emplace();
    }
    ok_result(*b, {{"cmd", "create_sample_document"}});
    const struct {
        const char* cmd;
        json args;
    } exports[] = {
        {"export_single_audit_report", {{"destPath", snapshot.string()}, {"format", "csv"}}},
        {"export_single_audit_report", {{"destPath", (theirs / "audit.html").string()}, {"format", "html"}}},
        {"export_compliance_report", {{"destPath", (theirs / "sub" / "batch.csv").string()}, {"format", "csv"}, {"reportTitle", "T"},
                                      {"flavour", "ua1"}, {"rows", json::array()}}},
        {"export_pdf", {{"destPath", snapshot.string()}}},
        {"export_pdf", {{"destPath", (theirs / ".." / theirs.filename() / "new.pdf").string()}}},
    };
    for (const auto& e : exports) {
        SCOPED_TRACE(std::string(e.cmd) + " " + e.args.dump());
        json r = b->call({{"cmd", e.cmd}, {"args", e.args}});
        ASSERT_EQ(r["ok"], false) << r;
        EXPECT_NE(r["error"].get<std::string>().find(tarvik::kSessionFileDestination), std::string::npos) << r["error"];
    }
    EXPECT_EQ(listing(theirs), before);
    json same = ok_result(a, {{"cmd", "revalidate"}, {"args", {{"flavour", "ua1"}}}});
    EXPECT_EQ(same["analysis"]["inspection"]["title"], "Kept by A");
    EXPECT_EQ(b->finish(120000), 0) << b->stderr_text();

    // Another program writes over A's current snapshot.
    std::ofstream(snapshot, std::ios::binary | std::ios::trunc) << "Rule,Failed checks\n7.1-t9,1\n";
    const std::string why = tarvik::snapshot_changed_text(1);
    const fs::path exported = out / "fixed.pdf";
    const struct {
        const char* cmd;
        json args;
    } refused[] = {
        {"revalidate", {{"flavour", "ua1"}}},
        {"export_pdf", {{"destPath", exported.string()}}},
        {"update_metadata", {{"title", "Changed"}}},
        {"run_autofix", {{"options", {{"targetPart", "1"}}}}},
        {"export_single_audit_report", {{"destPath", (out / "audit.csv").string()}, {"format", "csv"}}},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.cmd);
        json reply = a.call({{"cmd", r.cmd}, {"args", r.args}});
        ASSERT_EQ(reply["ok"], false) << reply.dump().substr(0, 400);
        EXPECT_EQ(reply["error"], why);
    }
    EXPECT_FALSE(fs::exists(exported));
    EXPECT_FALSE(fs::exists(out / "audit.csv"));
    json undone = ok_result(a, {{"cmd", "undo_edit"}});
    EXPECT_EQ(undone["revision"], 0);
    EXPECT_EQ(undone["canRedo"], true);
    EXPECT_EQ(ok_result(a, {{"cmd", "export_pdf"}, {"args", {{"destPath", exported.string()}}}}), exported.string());
    json reopened = ok_result(a, {{"cmd", "open_document"}, {"args", {{"path", exported.string()}}}});
    EXPECT_EQ(reopened["analysis"]["inspection"]["title"], "CS 101 Syllabus \xE2\x80\x94 Fall 2026");
    EXPECT_EQ(a.finish(120000), 0) << a.stderr_text();
}

}  // namespace
