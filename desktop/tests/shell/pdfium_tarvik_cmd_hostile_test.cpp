// tarvik-cmd under hostile input: pages that would take unbounded memory,
// nesting that would overflow the stack, destinations that are not files.
// Every case is answered with a clear error within its budget, nothing of
// the user's is lost, and the same program answers the next call normally.
// Real PDFium; the fake engine in copy mode stands in for the analysis.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

fs::path hostile(const std::string& name) { return tests_dir() / "fixtures/hostile" / name; }

// The budget the program runs under here: small, so that the hostile pages
// exceed it in a moment.
const std::string kMemoryBudget = "384";
const std::string kOverMemory = "page 1 needs more than the 384 MiB memory budget for rendering";

std::string refused_fix(const std::string& why) {
    return "Auto-Fix aborted: 150 DPI visual safety verification failed (" + why +
           "). Output was discarded and original document was preserved.";
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct HostileCmd : ::testing::Test {
    // The engine counts two pages in every document.
    ProgramEnv env{json{{"methods",
                         {{"analyze", {{"result", {{"inspection", {{"pageCount", 2}}}, {"validation", json::object()}}}}},
                          {"autofix", {{"copy", true}, {"result", json::object()}}},
                          {"*", {{"error", "not in this scenario"}}}}}}};
    const fs::path& dir = env.dir();

    void SetUp() override {
        env.set("TARVIK_RENDER_MEMORY_MIB", kMemoryBudget);
        env.set("TARVIK_RENDER_SECONDS", "20");
    }
};

TEST_F(HostileCmd, EveryHostileCaseIsAnsweredAndTheProgramCarriesOn) {
    ASSERT_EQ(::mkfifo((dir / "fifo.pdf").c_str(), 0600), 0);
    fs::create_symlink("/dev/full", dir / "full.pdf");
    const std::string fifo = (dir / "fifo.pdf").string();
    const std::string full = (dir / "full.pdf").string();
    auto open = [](const std::string& fixture) {
        return json{{"cmd", "open_document"}, {"args", {{"path", hostile(fixture).string()}}}}.dump();
    };
    const std::string fix = json{{"cmd", "run_autofix"}}.dump();

    struct Case {
        const char* what;
        std::vector<std::string> before;  // lines whose answers must be ok
        std::string line;                 // the hostile call
        std::string error;                // its answer
    };
    const Case cases[] = {
        {"a form that draws itself: page image", {open("self_form.pdf")},
         json{{"cmd", "render_page"}, {"args", {{"page", 1}}}}.dump(), "PDFium render failed: " + kOverMemory},
        {"a form that draws itself: automatic fix", {open("self_form.pdf")}, fix, refused_fix(kOverMemory)},
        {"nested forms: thumbnails", {open("nested_forms.pdf")},
         json{{"cmd", "render_thumbnails"}, {"args", {{"pages", {1}}}}}.dump(),
         "PDFium thumbnail render failed on p.1: " + kOverMemory},
        {"nested forms: automatic fix", {open("nested_forms.pdf")}, fix, refused_fix(kOverMemory)},
        {"operator flood: figure crop", {open("operator_flood.pdf")},
         json{{"cmd", "render_figure_crop"}, {"args", {{"page", 1}, {"normBox", {0, 0, 1, 1}}}}}.dump(),
         "PDFium render failed: " + kOverMemory},
        {"operator flood: automatic fix", {open("operator_flood.pdf")}, fix, refused_fix(kOverMemory)},
        {"deflate bomb: page image", {open("deflate_bomb.pdf")},
         json{{"cmd", "render_page"}, {"args", {{"page", 1}}}}.dump(), "PDFium render failed: " + kOverMemory},
        {"deflate bomb: automatic fix", {open("deflate_bomb.pdf")}, fix, refused_fix(kOverMemory)},
        {"pages PDFium does not see: automatic fix", {open("zero_pages.pdf")}, fix,
         refused_fix("PDFium compared 0 of the document's 2 pages")},
        {"nested call arguments", {},
         R"({"cmd":"render_page","args":)" + nested(100000) + "}",
         "Invalid call line: JSON nested deeper than 128 levels"},
        {"nested fix options", {open("self_form.pdf")},
         R"({"cmd":"run_autofix","args":{"options":{"x":)" + nested(100000) + "}}}",
         "Invalid call line: JSON nested deeper than 128 levels"},
        {"a line longer than the limit", {}, std::string((64u << 20) + 1, ' ') + "{}",
         "Invalid call line: JSON text longer than 67108864 bytes"},
        {"export onto a FIFO", {open("self_form.pdf")},
         json{{"cmd", "export_pdf"}, {"args", {{"destPath", fifo}}}}.dump(),
         "Failed exporting PDF to " + fifo + ": " + fifo + " is a FIFO (named pipe), not a regular file"},
        {"export onto a device", {open("self_form.pdf")},
         json{{"cmd", "export_pdf"}, {"args", {{"destPath", full}}}}.dump(),
         "Failed exporting PDF to " + full + ": " + full + " is a character device, not a regular file"},
        {"open a FIFO", {}, json{{"cmd", "open_document"}, {"args", {{"path", fifo}}}}.dump(),
         "Cannot open PDF " + fifo + ": it is a FIFO (named pipe)"},
        {"open a device", {}, json{{"cmd", "open_document"}, {"args", {{"path", "/dev/zero"}}}}.dump(),
         "Cannot open PDF /dev/zero: it is a character device"},
    };

    TarvikCmd cmd;
    const std::string normal = (tests_dir() / "fixtures/workspace/two_pages.pdf").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& line : c.before) {
            cmd.send(line);
            const json r = cmd.read_reply();
            ASSERT_EQ(r.value("ok", false), true) << r << cmd.stderr_text();
        }
        cmd.send(c.line);
        // Generous: a hang guard, not a speed target.
        const json answer = cmd.read_reply(120000);
        ASSERT_TRUE(answer.is_object()) << "no answer; stderr: " << cmd.stderr_text();
        EXPECT_EQ(answer, (json{{"ok", false}, {"error", c.error}}));

        // The same program answers the next calls normally.
        const json opened = cmd.call({{"cmd", "open_document"}, {"args", {{"path", normal}}}});
        ASSERT_EQ(opened.value("ok", false), true) << opened << cmd.stderr_text();
        const json page = cmd.call({{"cmd", "render_page"}, {"args", {{"page", 2}}}});
        ASSERT_EQ(page.value("ok", false), true) << page;
        EXPECT_EQ(page["result"]["height"], 1242);
    }
    // The refused destinations are what they were.
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.pdf"));
    EXPECT_TRUE(fs::is_symlink(dir / "full.pdf"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    EXPECT_EQ(cmd.finish(), 0) << cmd.stderr_text();
    EXPECT_TRUE(fs::is_empty(env.tmp()));
}

}  // namespace
