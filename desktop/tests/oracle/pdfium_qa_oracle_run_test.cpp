// Oracle runs whose 150-DPI comparisons use the real PDFium: a fix that
// keeps every pixel, one that changes a pixel and one that changes the page
// count.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oracle/run.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using tarvik::test::read_file;
using namespace tarvik::oracle;
using nlohmann::json;
using tarvik::test::ScopedEnv;
using tarvik::test::TempDir;

namespace {

fs::path fixture(const char* name) { return tarvik::test::tests_dir() / "fixtures/oracle" / name; }

TEST(OracleWithPdfium, ComparisonsDecideTheVisualGates) {
    TempDir tmp;
    const fs::path corpus = tmp / "corpus";
    fs::create_directories(corpus / "s");
    // All four files are copies of one blank page. The -fail and -pass endings set what each file
    // is expected to be, and "s/" makes "s" their section.
    for (const char* name : {"s/a-fail.pdf", "s/b-fail.pdf", "s/c-fail.pdf", "s/d-pass.pdf"}) {
        fs::copy_file(fixture("blank.pdf"), corpus / name);
    }
    const json fixed = {{"afterFailedRules", 0}, {"afterFailedChecks", 0},
                        {"actionsApplied", json::array({{{"code", "META"}, {"title", "Title"}, {"count", 1}}})}};
    // Every file is analysed as non-compliant with one failed rule. The four autofix replies line
    // up with a, b, c and d in walk order, as the results below show: a copy of the input, a page
    // with a mark, a document of two pages, and bytes that are not a PDF.
    const json scenario = {
        {"methods",
         {{"ping", {{"result", {{"engine", "fake"}, {"rules", "r"}, {"pdfbox", "p"}}}}},
          {"analyze", {{"result", {{"validation", {{"compliant", false}, {"failedRules", 1}, {"failedChecks", 1}}}}}}},
          {"autofix", json::array({
                          {{"copy", true}, {"result", fixed}},
                          {{"writeOutput", read_file(fixture("mark.pdf"))}, {"result", fixed}},
                          {{"writeOutput", read_file(fixture("two-pages.pdf"))}, {"result", fixed}},
                          {{"writeOutput", "this is not a PDF"}, {"result", fixed}},
                      })}}}};
    std::ofstream(tmp / "scenario.json") << scenario.dump();
    // The fake engine runs where the Java binary would. It reads the scenario through the variable
    // that would name the engine jar.
    ScopedEnv java("TARVIK_JAVA_BIN", tarvik::test::fake_engine().string());
    ScopedEnv jar("TARVIK_ENGINE_JAR", (tmp / "scenario.json").string());
    ScopedEnv pdfium("TARVIK_PDFIUM_DIR", tarvik::test::pdfium_dir().string());

    std::ostringstream out, err;
    const fs::path report = tmp / "report.json";
    const int status = run_qa_oracle({corpus.string(), "ua1", report.string()}, tmp.path(), out, err);
    // Status 1 comes from the failed gates listed under gateReasons, since --allow-failures is not
    // given.
    EXPECT_EQ(status, 1);
    const json rep = json::parse(read_file(report));
    const json& rs = rep["results"];
    ASSERT_EQ(rs.size(), 4u);

    EXPECT_EQ(rs[0]["visualDiffChecked"], true);
    EXPECT_EQ(rs[0]["visualDiffZero"], true);
    EXPECT_EQ(rs[0]["visualDiffChangedPixels"], 0);

    EXPECT_EQ(rs[1]["visualDiffChecked"], true);
    EXPECT_EQ(rs[1]["visualDiffZero"], false);
    EXPECT_GT(rs[1]["visualDiffChangedPixels"].get<std::uint64_t>(), 0u);

    EXPECT_EQ(rs[2]["visualDiffChecked"], true);
    EXPECT_EQ(rs[2]["visualDiffZero"], false);
    // A fix that changes the page count has no pixel count to give, so it is reported as the
    // largest 64-bit value.
    EXPECT_EQ(rs[2]["visualDiffChangedPixels"].get<std::uint64_t>(), UINT64_MAX);

    EXPECT_EQ(rs[3]["outputFileExists"], true);
    EXPECT_EQ(rs[3]["visualDiffChecked"], false);
    // The output exists but cannot be loaded, so its comparison is skipped with an error. That
    // skip counts against --max-skipped-diffs, whose default is 0.
    EXPECT_FALSE(rs[3]["visualDiffError"].is_null());

    // The pass file that was not compliant is a false positive as well.
    EXPECT_EQ(rep["summary"]["gateReasons"],
              json::array({"passFP=1", "visualBad=2", "disallowedVisualSkips=1",
                           "visualDiffSkipped=1 exceeds --max-skipped-diffs=0"}));
    const std::string o = out.str();
    // Only the three loadable outputs are compared, so the total is 3. The two violations are b
    // and c, and d is counted as load-skipped.
    EXPECT_NE(o.find("Visual Diff (150 DPI)      : 1/3 zero-pixel diff (Violations: 2, Load-skipped: 1)\n"),
              std::string::npos)
        << o;
    // UINT64_MAX is printed in decimal. Each action is rendered as "code: title (count)".
    EXPECT_NE(o.find("  [PIXEL DIFF] s/c-fail.pdf => changed_pixels=18446744073709551615 actions=[\"META: Title (1)\"]\n"),
              std::string::npos)
        << o;
}

}  // namespace
