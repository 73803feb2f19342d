// qa_oracle, the program, under hostile input: corpus files whose pages
// exceed the rendering budget or that PDFium reads as fewer pages than the
// document has, report paths that are not files, an unknown flavour, a
// temporary folder that does not exist. Each case ends with a clear error
// (a failed check, a usage or fatal error), no file that is not ours is
// replaced, and a corpus file after a hostile one is still checked.
// Real PDFium; the fake engine stands in for the analysis.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/workspace_harness.h"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace tarvik::test;

namespace {

struct Ran {
    int status = -1;
    std::string err;
};

struct HostileOracle : ::testing::TestWithParam<std::size_t> {
    // The engine counts two pages in every document and "fixes" by copying.
    ProgramEnv env{json{
        {"methods",
         {{"ping", {{"result", {{"engine", "fake"}}}}},
          {"analyze",
           {{"result",
             {{"inspection", {{"pageCount", 2}}},
              {"validation", {{"compliant", false}, {"failedRules", 1}, {"failedChecks", 1}}}}}}},
          {"autofix", {{"copy", true}, {"result", {{"afterFailedRules", 0}}}}}}}}};
    const fs::path& dir = env.dir();
    fs::path corpus;

    void SetUp() override {
        env.set("TARVIK_RENDER_MEMORY_MIB", "384");
        env.set("TARVIK_RENDER_SECONDS", "20");
        corpus = dir / "corpus";
        fs::create_directories(corpus);
        auto add = [&](const fs::path& from, const std::string& as) { fs::copy_file(from, corpus / as); };
        const fs::path hostile = tests_dir() / "fixtures/hostile";
        add(hostile / "self_form.pdf", "1-self-form-fail.pdf");
        add(hostile / "nested_forms.pdf", "2-nested-forms-fail.pdf");
        add(hostile / "operator_flood.pdf", "3-operator-flood-fail.pdf");
        add(hostile / "deflate_bomb.pdf", "4-deflate-bomb-fail.pdf");
        add(hostile / "zero_pages.pdf", "5-zero-pages-fail.pdf");
        add(tests_dir() / "fixtures/workspace/two_pages.pdf", "6-two-pages-pass.pdf");
    }

    Ran run(const std::vector<std::string>& args) {
        TarvikCmd oracle(TarvikCmd::built_program("qa_oracle"), args);
        Ran r;
        r.status = oracle.finish(600000);
        // Standard error is read along with the output.
        while (!oracle.read_reply(100).is_null()) {
        }
        r.err = oracle.stderr_text();
        return r;
    }
};

// Each case runs the oracle over the corpus once; they run side by side.
const char* const kCaseNames[] = {"HostileCorpusFiles", "ReportPathIsAFifo", "ReportPathIsADevice",
                                  "UnknownFlavour", "MissingTemporaryFolder"};

TEST_P(HostileOracle, EndsClearly) {
    const fs::path report = dir / "report.json";
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    fs::create_symlink("/dev/full", dir / "full.json");
    const std::string fifo = (dir / "fifo.json").string();
    const std::string full = (dir / "full.json").string();
    const std::string over = "page 1 needs more than the 384 MiB memory budget for rendering";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::function<void()> prepare;
        int status;
        std::string err;                    // the standard error stream, exactly ("" to skip)
        std::function<void()> check;        // more checks after the run
    };
    const std::vector<Case> cases = {
        {"hostile corpus files fail their visual check; the file after them is checked",
         {corpus.string(), "ua1", report.string(), "--min-files", "1", "--allow-failures"},
         [] {}, 0, "",
         [&] {
             std::ifstream f(report);
             const json results = json::parse(f)["results"];
             ASSERT_EQ(results.size(), 6u);
             for (std::size_t i = 0; i < 4; ++i) {
                 EXPECT_EQ(results[i]["visualDiffChecked"], false) << results[i];
                 EXPECT_EQ(results[i]["visualDiffError"], over) << results[i]["relPath"];
             }
             EXPECT_EQ(results[4]["visualDiffError"], "PDFium compared 0 of the document's 2 pages");
             EXPECT_EQ(results[5]["relPath"], "6-two-pages-pass.pdf");
             EXPECT_EQ(results[5]["visualDiffChecked"], true) << results[5];
             EXPECT_EQ(results[5]["visualDiffZero"], true);
         }},
        {"a report path that is a FIFO", {corpus.string(), "ua1", fifo, "--min-files", "1"},
         [] {}, 101, "Failed to write JSON report: " + fifo + " is a FIFO (named pipe), not a regular file\n",
         [&] { EXPECT_TRUE(fs::is_fifo(fifo)); }},
        {"a report path that is a device", {corpus.string(), "ua1", full, "--min-files", "1"},
         [] {}, 101,
         "Failed to write JSON report: " + full + " is a character device, not a regular file\n",
         [&] {
             EXPECT_TRUE(fs::is_symlink(full));
             EXPECT_TRUE(fs::is_character_file("/dev/full"));
         }},
        {"an unknown flavour", {corpus.string(), "pdfua1", report.string()}, [] {}, 2,
         "Unknown flavour: pdfua1 (expected ua1, ua2 or wcag22)\n", [] {}},
        {"a temporary folder that does not exist", {corpus.string(), "ua1", report.string(), "--min-files", "1"},
         [&] { env.set("TMPDIR", (dir / "gone").string()); }, 101,
         "qa_oracle: fatal error: the temporary folder " + (dir / "gone").string() +
             " (from TMPDIR) does not exist\n",
         [] {}},
    };
    ASSERT_EQ(cases.size(), std::size(kCaseNames));
    const Case& c = cases.at(GetParam());
    SCOPED_TRACE(c.what);
    c.prepare();
    const Ran r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (!c.err.empty()) {
        EXPECT_EQ(r.err, c.err);
    }
    c.check();
    // Nothing of the run is left in the temporary folder.
    EXPECT_TRUE(fs::is_empty(env.tmp()));
}

INSTANTIATE_TEST_SUITE_P(EveryHostileCase, HostileOracle, ::testing::Range<std::size_t>(0, std::size(kCaseNames)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return kCaseNames[info.param]; });

}  // namespace
