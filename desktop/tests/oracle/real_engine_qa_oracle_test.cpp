// The oracle against the real engine jar and the real PDFium on a few corpus
// files: the engine's replies carry what the oracle reads, and its fixes go
// through the 150-DPI comparison.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "oracle/run.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tarvik::oracle;
using nlohmann::json;
using tarvik::test::ScopedEnv;
using tarvik::test::TempDir;

namespace {

// Copies three veraPDF corpus files into a temporary tree, runs run_qa_oracle over that tree with
// the built engine jar and PDFium, then checks the printed header and every entry of the JSON
// report.
TEST(OracleWithRealEngine, SmallCorpusRunsEndToEnd) {
    // The test is skipped, not failed, when the engine jar has not been built.
    if (!fs::exists(tarvik::test::built_jar())) GTEST_SKIP() << "engine jar not built";
    TempDir tmp;
    const fs::path src = tarvik::test::source_root() / "qa/corpus/verapdf-corpus/PDF_UA-1";
    const std::vector<std::string> files = {
        "7.1 General/7.1-t01-fail-a.pdf",
        "7.1 General/7.1-t01-pass-a.pdf",
        "7.18 Annotations/7.18.1 General/7.18.1-t03-pass-f.pdf",  // two pages
    };
    // Each file keeps its relative path under tmp/corpus, so the report's relPath values match the
    // entries of the list above.
    for (const auto& rel : files) {
        fs::create_directories((tmp / "corpus" / rel).parent_path());
        fs::copy_file(src / rel, tmp / "corpus" / rel);
    }
    ScopedEnv jar("TARVIK_ENGINE_JAR", tarvik::test::built_jar().string());
    ScopedEnv pdfium("TARVIK_PDFIUM_DIR", tarvik::test::pdfium_dir().string());
    // Clearing TARVIK_JAVA_BIN keeps any Java override in the outer environment out of the run.
    ScopedEnv java("TARVIK_JAVA_BIN", nullptr);

    std::ostringstream out, err;
    const fs::path report = tmp / "report.json";
    // Arguments: the corpus folder, the flavour ua1, the report path and --allow-failures; the
    // status must still be 0 although the fail file fails rules.
    const int status = run_qa_oracle({(tmp / "corpus").string(), "ua1", report.string(),
                                      "--allow-failures"},
                                     tmp.path(), out, err);
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_NE(out.str().find("Engine: tarvik-engine (Rules "), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(", PDFBox 2.0.27) | Flavour: ua1"), std::string::npos);

    std::ifstream f(report);
    const json rep = json::parse(f);
    // One result per copied file; each must be analysed, fixed, written and pass a zero-pixel
    // visual diff.
    ASSERT_EQ(rep["results"].size(), files.size());
    for (const auto& r : rep["results"]) {
        SCOPED_TRACE(r["relPath"].get<std::string>());
        EXPECT_EQ(r["analyzeOk"], true) << r["analyzeError"];
        EXPECT_EQ(r["autofixOk"], true) << r["autofixError"];
        EXPECT_EQ(r["outputFileExists"], true);
        EXPECT_EQ(r["visualDiffChecked"], true) << r["visualDiffError"];
        EXPECT_EQ(r["visualDiffZero"], true);
    }
    // A fail file fails at least one rule, each with its label.
    const json& fail = rep["results"][0];
    // results[0] is read as the fail-a file, the first entry of the list.
    EXPECT_EQ(fail["beforeCompliant"], false);
    // beforeRules holds one entry per failed rule, so its size equals the beforeFailedRules count.
    EXPECT_EQ(fail["beforeRules"].size(), fail["beforeFailedRules"].get<std::size_t>());
    EXPECT_GT(fail["beforeFailedChecks"].get<std::uint64_t>(), 0u);
}

}  // namespace
